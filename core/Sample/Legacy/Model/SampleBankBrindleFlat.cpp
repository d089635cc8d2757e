// The conversion of a legacy bank into the flat bank's metadata. Tables are created and their fields
// added in a fixed order, so that one bank always gives the same buffer.

#include "Sample/Bank/SampleStartCache.h"
#include "Sample/Format/SampleBank_generated.h"
#include "Sample/Legacy/Model/CleanLegacyName.h"
#include "Sample/Legacy/Model/SampleBankBrindle.h"

#include <algorithm>
#include <cmath>

namespace Corvane
{

namespace Format = SampleBankFormat;
using flatbuffers::FlatBufferBuilder;
using flatbuffers::Offset;

namespace
{
// Turns a raw offset, as the WriteFlat methods return it, back into a typed flatbuffers offset for
// a field or vector.
template <typename T> Offset<T> Cast(uint32_t offset)
{
    return Offset<T>(offset);
}

template <typename T> std::vector<Offset<T>> CastAll(const std::vector<uint32_t>& offsets)
{
    std::vector<Offset<T>> result;
    result.reserve(offsets.size());
    for (uint32_t offset : offsets)
        result.push_back(Offset<T>(offset));
    return result;
}

bool IsZeroOrNan(float value)
{
    // NaN counts as empty, so a zone whose parameters are all zero or NaN writes no parameters
    // table.
    return value == 0.0f || std::isnan(value);
}
} // namespace

//==============================================================================
uint32_t MultiSampleKeyZoneBrindle::WriteFlat(FlatBufferBuilder& builder) const
{
    // Nested tables, vectors and strings must be finished before the enclosing table's builder
    // starts. For that reason the link table, levels and parameters are built first.
    Format::SampleLinkTableBuilder link(builder);
    link.add_sample_index(GetSampleIndex());
    link.add_channel_select(static_cast<uint8_t>(GetChannelSelect()));
    const auto linkOffset = link.Finish();

    std::vector<float> levels;
    // The vector is empty when both values are zero, holds only the first when only the second is
    // zero, and holds both otherwise. For example, (0, 12.5) gives [0, 12.5] and (30.3, 0) gives
    // [30.3]. Values are written in percent.
    if (levelPair[0] != 0.0f || levelPair[1] != 0.0f)
        levels.push_back(levelPair[0]);
    if (levelPair[1] != 0.0f)
        levels.push_back(levelPair[1]);
    const auto levelOffset = builder.CreateVector(levels);

    const bool hasParameters = !std::all_of(parameters.begin(), parameters.end(), IsZeroOrNan);
    Offset<Format::KeyZoneParametersTable> parametersOffset;
    if (hasParameters)
    {
        // Fields are added from the seventh down to the first.
        Format::KeyZoneParametersTableBuilder table(builder);
        table.add_parameter_7(parameters[6]);
        table.add_parameter_6(parameters[5]);
        table.add_parameter_5(parameters[4]);
        table.add_parameter_4(parameters[3]);
        table.add_parameter_3(parameters[2]);
        table.add_parameter_2(parameters[1]);
        table.add_parameter_1(parameters[0]);
        parametersOffset = table.Finish();
    }

    // Converts tune from tenths to units: 25 gives 2.5.
    const float tune = static_cast<float>(GetTune() * 0.1);

    Format::KeyZoneTableBuilder zone(builder);
    zone.add_sample(linkOffset);
    zone.add_bottom_key(static_cast<uint8_t>(bottomKey));
    zone.add_top_key(record[3]);
    zone.add_root_key(record[4]);
    zone.add_zone_flag((record[5] & 1) != 0);
    zone.add_tune(tune);
    zone.add_level_pair(levelOffset);
    // The field is left out, rather than given an empty offset, when no table was built.
    if (hasParameters)
        zone.add_parameters(parametersOffset);
    return zone.Finish().o;
}

//==============================================================================
uint32_t MultiSampleBrindle::WriteFlat(FlatBufferBuilder& builder)
{
    std::vector<Offset<Format::KeyZoneTable>> zones;
    // Walks the zone's range in the bank's shared key zone list. Indices past the end of the list
    // are skipped, so the vector can be shorter than zoneCount.
    for (int i = 0; i < zoneCount; ++i)
        if (const auto* zone = brindleBank.GetKeyZoneBrindle(firstZone + i))
            zones.push_back(Cast<Format::KeyZoneTable>(zone->WriteFlat(builder)));
    const auto nameOffset = builder.CreateString(GetName());
    const auto zonesOffset = builder.CreateVector(zones);

    Format::MultiSampleTableBuilder table(builder);
    table.add_key_zones(zonesOffset);
    table.add_name(nameOffset);
    table.add_attribute(attribute);
    return table.Finish().o;
}

//==============================================================================
uint32_t SampleDataSourceBrindle::WriteFlat(FlatBufferBuilder& builder) const
{
    std::vector<Offset<Format::ChannelCodingTable>> codings;
    // Uncompressed data writes an empty coding list. Compressed data writes two entries for a
    // two-channel source and one otherwise.
    if (IsCompressed())
        for (int channel = 0; channel < (GetNumChannels() == 2 ? 2 : 1); ++channel)
        {
            // The format keeps each 16-bit coefficient zero-extended; readers take the low 16 bits.
            const auto [first, second] = GetPredictorCoefficients(channel);
            // For example, −2 is written as 65534.
            const std::vector<int32_t> coefficients = {static_cast<uint16_t>(first),
                                                       static_cast<uint16_t>(second)};
            const auto coefficientsOffset = builder.CreateVector(coefficients);
            Format::ChannelCodingTableBuilder coding(builder);
            coding.add_gain(GetChannelGain(channel));
            coding.add_predictor_coefficients(coefficientsOffset);
            codings.push_back(coding.Finish());
        }

    std::vector<Offset<Format::PrecacheRangeTable>> ranges;
    // Writes one range per start cache, in the order of the cache list.
    for (const auto& cache : startCaches)
    {
        Format::PrecacheRangeTableBuilder range(builder);
        range.add_end(static_cast<uint32_t>(cache->GetLast()));
        range.add_start(static_cast<uint32_t>(cache->GetFirst()));
        range.add_precache_offset(cache->precacheOffset);
        ranges.push_back(range.Finish());
    }

    const auto codingsOffset = builder.CreateVector(codings);
    const auto rangesOffset = builder.CreateVector(ranges);
    // This is always an empty vector.
    const auto reservedOffset = builder.CreateVector(std::vector<Offset<Format::PrecacheRangeTable>>());
    // Gives semitones relative to 48 kHz, which equals 12 × log2(rate / 48000): 24000 gives −12
    // and 96000 gives +12.
    const float pitch = 12.0f * std::log2(static_cast<float>(GetSampleRate())) - 12.0f * std::log2(48000.0f);

    Format::SampleDataTableBuilder data(builder);
    data.add_reserved_ranges(reservedOffset);
    data.add_precache_ranges(rangesOffset);
    data.add_pitch(pitch);
    data.add_channel_coding(codingsOffset);
    data.add_sample_rate(GetSampleRate());
    data.add_frames(GetNumFrames());
    data.add_byte_offset(GetDataOffset());
    data.add_reserved_byte(0);
    data.add_compressed(IsCompressed() ? 1 : 0);
    data.add_channels(static_cast<uint8_t>(GetNumChannels()));
    data.add_bytes_per_sample(static_cast<uint8_t>(GetBytesPerSample()));
    data.add_file_index(static_cast<uint8_t>(GetPcmFileIndex()));
    return data.Finish().o;
}

//==============================================================================
uint32_t SampleBrindle::WriteStartState(FlatBufferBuilder& builder, int position, bool always) const
{
    // Start states are indexed by channel first, then by position.
    const auto& channel0 = startStates[0][static_cast<size_t>(position)];
    const auto& channel1 = startStates[1][static_cast<size_t>(position)];
    // Channel 1 counts as present only when either of its values is nonzero. A mono sample or a
    // silent second channel therefore writes one entry.
    const bool hasChannel1 = channel1[0] != 0 || channel1[1] != 0;
    // A return of 0 means no table. Unless forced, a position whose states are all zero writes
    // nothing.
    if (!always && channel0[0] == 0 && channel0[1] == 0 && !hasChannel1)
        return 0;

    std::vector<Offset<Format::ChannelStateTable>> channels;
    for (const auto* state : {&channel0, &channel1})
    {
        if (state == &channel1 && !hasChannel1)
            break;
        Format::ChannelStateTableBuilder table(builder);
        table.add_state_b((*state)[1]);
        table.add_state_a((*state)[0]);
        channels.push_back(table.Finish());
    }
    const auto channelsOffset = builder.CreateVector(channels);
    Format::StartStateTableBuilder table(builder);
    table.add_channel_states(channelsOffset);
    return table.Finish().o;
}

uint32_t SampleBrindle::WriteFlat(FlatBufferBuilder& builder) const
{
    const uint32_t length = GetLength();
    const uint32_t lastFrame = length - 1; // wraps for an empty sample, so that nothing is clamped
    // A linked sample writes a link to the other sample in place of its own data table. The union
    // type set further down follows the same choice.
    const bool linked = GetLinkIndex() != noLink;

    uint32_t dataOffset;
    if (linked)
    {
        Format::SampleLinkTableBuilder link(builder);
        link.add_sample_index(GetLinkIndex());
        dataOffset = link.Finish().o;
    }
    else
        dataOffset = dataSource.WriteFlat(builder);

    std::vector<uint32_t> starts;
    // Collects start positions 1 to 6, each clamped to the last frame.
    for (int k = 1; k <= 6; ++k)
        starts.push_back(std::min(GetStartPosition(k), lastFrame));
    int last = 5;
    // Trailing zeros are dropped first, then trailing repeats: {100, 200, 200, 0, 0, 0} trims to
    // {100, 200}. All zeros give an empty list and no field. A repeat that is not at the end is
    // kept.
    while (last >= 0 && starts[static_cast<size_t>(last)] == 0)
        --last;
    while (last > 0 && starts[static_cast<size_t>(last)] == starts[static_cast<size_t>(last - 1)])
        --last;
    starts.resize(static_cast<size_t>(last + 1));
    const bool hasStarts = !starts.empty();
    Offset<flatbuffers::Vector<uint32_t>> startsOffset;
    if (hasStarts)
        startsOffset = builder.CreateVector(starts);

    // Positions 0, 8 and 7 are optional; each returns 0 when its states are empty.
    const uint32_t state0 = WriteStartState(builder, 0, false);
    const uint32_t state8 = WriteStartState(builder, 8, false);
    const uint32_t state7 = WriteStartState(builder, 7, false);
    Offset<flatbuffers::Vector<Offset<Format::StartStateTable>>> statesOffset;
    if (hasStarts)
    {
        std::vector<Offset<Format::StartStateTable>> states;
        // States for positions 1 to N are forced, so the state vector lines up entry by entry with
        // the trimmed start list.
        for (size_t k = 1; k <= starts.size(); ++k)
            states.push_back(
                Cast<Format::StartStateTable>(WriteStartState(builder, static_cast<int>(k), true)));
        statesOffset = builder.CreateVector(states);
    }

    Format::StartStateSetTableBuilder stateSet(builder);
    if (state0 != 0)
        stateSet.add_state_0(Cast<Format::StartStateTable>(state0));
    if (state8 != 0)
        stateSet.add_state_8(Cast<Format::StartStateTable>(state8));
    if (state7 != 0)
        stateSet.add_state_7(Cast<Format::StartStateTable>(state7));
    if (hasStarts)
        stateSet.add_states_1_to_6(statesOffset);
    const auto stateSetOffset = stateSet.Finish();

    // These two are not clamped, unlike the starts above; they are written only when they fall in
    // range.
    const uint32_t start7 = GetStartPosition(7);
    const uint32_t start8 = GetStartPosition(8);
    // For example, a GetLevel of 53 gives 5.3.
    const float level = static_cast<float>(GetLevel() * 0.1);

    Format::SampleTableBuilder table(builder);
    table.add_data_type(linked ? Format::SampleData_SampleLinkTable : Format::SampleData_SampleDataTable);
    table.add_data(Cast<void>(dataOffset));
    table.add_level(level);
    table.add_boosted(IsBoosted());
    table.add_one_shot(IsOneShot());
    table.add_reverse(IsReverse());
    table.add_cached_whole(IsCachedWhole());
    table.add_start_0(std::min(GetStartPosition(0), lastFrame));
    table.add_loop_start(std::min(GetLoopStart(), lastFrame));
    table.add_frame_count(length);
    // Start 8 is written only when it is nonzero and inside the sample.
    if (start8 != 0 && start8 < length)
        table.add_start_8(start8);
    // Start 7 additionally must differ from start 8.
    if (start7 != 0 && start7 != start8 && start7 < length)
        table.add_start_7(start7);
    table.add_reverse_end(GetReverseEnd());
    table.add_reverse_start(GetReverseStart());
    if (hasStarts)
        table.add_starts_1_to_6(startsOffset);
    table.add_start_states(stateSetOffset);
    return table.Finish().o;
}

//==============================================================================
uint32_t CreateSampleBankTableDirect(FlatBufferBuilder& builder, int32_t reserved, int32_t bankNumber,
                                     const char* origin, const char* name,
                                     const std::vector<uint32_t>& multiSamples,
                                     const std::vector<uint32_t>& samples, const char* reservedText)
{
    // Strings and vectors are created before the table builder opens. A null text gives an empty
    // offset and no field.
    const auto originOffset =
        origin != nullptr ? builder.CreateString(origin) : Offset<flatbuffers::String>();
    const auto nameOffset = name != nullptr ? builder.CreateString(name) : Offset<flatbuffers::String>();
    const auto multiSamplesOffset = builder.CreateVector(CastAll<Format::MultiSampleTable>(multiSamples));
    const auto samplesOffset = builder.CreateVector(CastAll<Format::SampleTable>(samples));
    const auto reservedTextOffset =
        reservedText != nullptr ? builder.CreateString(reservedText) : Offset<flatbuffers::String>();

    Format::SampleBankTableBuilder table(builder);
    if (reservedText != nullptr)
        table.add_reserved_text(reservedTextOffset);
    table.add_samples(samplesOffset);
    table.add_multisamples(multiSamplesOffset);
    if (name != nullptr)
        table.add_name(nameOffset);
    if (origin != nullptr)
        table.add_origin(originOffset);
    table.add_bank_number(bankNumber);
    table.add_reserved(reserved);
    return table.Finish().o;
}

std::vector<uint8_t> SampleBankBrindle::ConvertToFlat()
{
    // 1024 is only the initial size; the builder grows as needed.
    FlatBufferBuilder builder(1024);
    // Fields equal to their schema default are omitted, and identical vtables are shared between
    // tables.
    builder.ForceDefaults(false);
    builder.DedupVtables(true);

    std::vector<uint32_t> multiSampleOffsets;
    multiSampleOffsets.reserve(multiSamples.size());
    // All multisamples are written before all samples. The root table comes last because it refers
    // to both lists.
    for (auto& multiSample : multiSamples)
        multiSampleOffsets.push_back(multiSample->WriteFlat(builder));
    std::vector<uint32_t> sampleOffsets;
    sampleOffsets.reserve(samples.size());
    for (auto& sample : samples)
        sampleOffsets.push_back(sample->WriteFlat(builder));

    const auto root = CreateSampleBankTableDirect(builder, 0, GetBankNumber(), "Zelm", name.c_str(),
                                                  multiSampleOffsets, sampleOffsets, nullptr);
    // Finish writes the root offset and the file identifier. The bytes are then copied out because
    // the buffer belongs to the builder.
    builder.Finish(Cast<Format::SampleBankTable>(root), Format::SampleBankTableIdentifier());
    return {builder.GetBufferPointer(), builder.GetBufferPointer() + builder.GetSize()};
}

} // namespace Corvane
