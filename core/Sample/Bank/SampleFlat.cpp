/*
 * Answers a flat bank's sample questions by reading its tables in place. SampleFlat reads
 * per-sample settings from its SampleTable and hands out the data source, following a link to
 * another sample when there is one. SampleDataSourceFlat reads the PCM layout and coding from its
 * SampleDataTable, falling back to defaults when there is no table. It also builds start caches
 * from the table's precache ranges. Initialise must run before any getter: SampleFlat's getters
 * dereference the table without a check.
 */
#include "Sample/Bank/SampleFlat.h"

#include "Sample/Bank/SampleBankBase.h"
#include "Sample/Bank/SampleStartCache.h"
#include "Sample/Format/SampleBank_generated.h"

#include <limits>

namespace Corvane
{

SampleDataSourceFlat::~SampleDataSourceFlat()
{
    // The caches go while the source can still answer a load that is under way.
    Withdraw();
    // Clearing here rather than leaving it to the base destructor keeps this class's overrides in
    // place: a cache's destructor may wait on a load that calls GetPcmFileOffset and the other
    // virtual getters, and in the base destructor those calls would no longer reach this class.
    startCaches.clear();
}

void SampleDataSourceFlat::Initialise(const SampleBankFormat::SampleDataTable* dataTable,
                                      SampleBankBase* owner, bool preloadPossible)
{
    table = dataTable;
    bank = owner;
    // When preloading is possible, the caches are left to a later CreateStartCaches call that
    // passes the preload block.
    if (!preloadPossible)
        CreateStartCaches(nullptr, 0);
}

void SampleDataSourceFlat::CreateStartCaches(const uint8_t* block, int64_t blockLength)
{
    // Without a table or precache ranges no cache is made, and FindStartCache then finds nothing
    // for this source.
    const auto* ranges = table != nullptr ? table->precache_ranges() : nullptr;
    if (ranges == nullptr)
        return;
    startCaches.reserve(startCaches.size() + ranges->size());
    for (const auto* range : *ranges)
    {
        const int64_t first = range->start();
        const int64_t last = range->end();
        // Ranges that are inverted or whose end does not fit the int32 cache bounds are skipped
        // one by one; the other ranges are still used.
        if (last < first || last > std::numeric_limits<int32_t>::max())
            continue;
        if (block == nullptr)
        {
            startCaches.push_back(std::make_unique<SampleStartCache>(*this, static_cast<int32_t>(first),
                                                                     static_cast<int32_t>(last)));
            continue;
        }
        // The range's bytes and the guard bytes after them must lie inside the preload block.
        const int64_t end = static_cast<int64_t>(range->precache_offset()) + (last - first + 1) +
                            SampleStartCache::guardBytes;
        if (end > blockLength)
            continue;
        startCaches.push_back(std::make_unique<SampleStartCache>(*this, block + range->precache_offset(),
                                                                 static_cast<int32_t>(first),
                                                                 static_cast<int32_t>(last)));
    }
}

int64_t SampleDataSourceFlat::GetPcmFileOffset(int fileIndex) const
{
    // Without a bank the PCM file is taken to start at byte 0.
    return bank != nullptr ? bank->GetEmbeddedPcmOffset(fileIndex) : 0;
}

int SampleDataSourceFlat::GetPcmFileIndex() const
{
    return table != nullptr ? table->file_index() : 0;
}

uint32_t SampleDataSourceFlat::GetDataOffset() const
{
    return table != nullptr ? table->byte_offset() : 0;
}

uint32_t SampleDataSourceFlat::GetNumFrames() const
{
    return table != nullptr ? table->frames() : 0;
}

int SampleDataSourceFlat::GetNumChannels() const
{
    return table != nullptr ? table->channels() : 1;
}

int SampleDataSourceFlat::GetBytesPerSample() const
{
    return table != nullptr ? table->bytes_per_sample() : 1;
}

int32_t SampleDataSourceFlat::GetPitch() const
{
    // The table's pitch is scaled to 1/65536 semitone; for example 2.5 gives 163840, and values
    // beyond the int32 range saturate.
    return table != nullptr ? SaturateToInt32(static_cast<double>(table->pitch()) * 65536.0) : 0;
}

uint32_t SampleDataSourceFlat::GetSampleRate() const
{
    return table != nullptr ? table->sample_rate() : 0;
}

bool SampleDataSourceFlat::IsCompressed() const
{
    // Only the value 1 counts as compressed; any other value reads as uncompressed.
    return table != nullptr && table->compressed() == 1;
}

std::pair<int16_t, int16_t> SampleDataSourceFlat::GetPredictorCoefficients(int channel) const
{
    const auto* codings = table != nullptr ? table->channel_coding() : nullptr;
    // A missing coding list or a channel outside it gives (0, 0), as does a coefficient list that
    // does not hold exactly two entries.
    if (codings == nullptr || channel < 0 || static_cast<uint32_t>(channel) >= codings->size())
        return {0, 0};
    const auto* coefficients = codings->Get(static_cast<uint32_t>(channel))->predictor_coefficients();
    if (coefficients == nullptr || coefficients->size() != 2)
        return {0, 0};
    // Only the low 16 bits of each stored value are kept and read as signed, so 0x0001FFFF gives
    // -1.
    return {static_cast<int16_t>(coefficients->Get(0) & 0xFFFF),
            static_cast<int16_t>(coefficients->Get(1) & 0xFFFF)};
}

float SampleDataSourceFlat::GetChannelGain(int channel) const
{
    const auto* codings = table != nullptr ? table->channel_coding() : nullptr;
    if (codings == nullptr || channel < 0 || static_cast<uint32_t>(channel) >= codings->size())
        return 1.0f;
    return codings->Get(static_cast<uint32_t>(channel))->gain();
}

//==============================================================================
void SampleFlat::Initialise(const SampleBankFormat::SampleTable* sampleTable, SampleFlat* linkedSample,
                            SampleBankBase* bank, bool preloadPossible)
{
    linked = linkedSample;
    table = sampleTable;
    // A sample whose data is not a SampleDataTable leaves its source without a table, so that
    // source answers 1 channel, 1 byte per sample and 0 frames.
    if (const auto* data = table->data_as_SampleDataTable())
        dataSource.Initialise(data, bank, preloadPossible);
}

SampleDataSourceBase* SampleFlat::GetDataSource()
{
    // Links are followed to the end of the chain, so a linked sample's own data source is never
    // handed out here.
    return linked != nullptr ? linked->GetDataSource() : &dataSource;
}

int SampleFlat::GetLevel() const
{
    // The level is scaled by 10 and saturated; for example 0.75 gives 7.
    return SaturateToInt32(static_cast<double>(table->level()) * 10.0);
}

bool SampleFlat::IsOneShot() const
{
    return table->one_shot();
}

bool SampleFlat::IsReverse() const
{
    return table->reverse();
}

bool SampleFlat::IsBoosted() const
{
    return table->boosted();
}

bool SampleFlat::IsCachedWhole() const
{
    return table->cached_whole();
}

uint32_t SampleFlat::GetStartPosition(int index) const
{
    // Positions 0, 7 and 8 have fields of their own, and 1 to 6 share a list: index 3 reads entry
    // 2. An index outside 0..8, or beyond the list, gives 0.
    switch (index)
    {
    case 0:
        return table->start_0();
    case 7:
        return table->start_7();
    case 8:
        return table->start_8();
    default:
        break;
    }
    if (index < 1 || index > 6)
        return 0;
    const auto* starts = table->starts_1_to_6();
    return starts != nullptr && static_cast<uint32_t>(index - 1) < starts->size()
               ? starts->Get(static_cast<uint32_t>(index - 1))
               : 0;
}

uint32_t SampleFlat::GetLastFrame() const
{
    return table->frame_count() - 1;
}

uint32_t SampleFlat::GetLoopStart() const
{
    return table->loop_start();
}

uint32_t SampleFlat::GetReverseEnd() const
{
    // A stored reverse end is one past the frame, so 100 gives 99; 0 means none is set and the
    // last frame is used.
    return table->reverse_end() != 0 ? table->reverse_end() - 1 : GetLastFrame();
}

uint32_t SampleFlat::GetReverseStart() const
{
    // A reverse start of 0 means none is set, and start position 0 is used instead.
    return table->reverse_start() != 0 ? table->reverse_start() : table->start_0();
}

std::pair<int16_t, int16_t> SampleFlat::GetStartState(int index, int channel) const
{
    const auto* states = table->start_states();
    if (states == nullptr)
        return {0, 0};
    // The state is chosen from the index just as GetStartPosition chooses a position; any index
    // without a state gives (0, 0) for every channel.
    const SampleBankFormat::StartStateTable* state = nullptr;
    if (index == 0)
        state = states->state_0();
    else if (index == 7)
        state = states->state_7();
    else if (index == 8)
        state = states->state_8();
    else if (index >= 1 && index <= 6 && states->states_1_to_6() != nullptr &&
             static_cast<uint32_t>(index - 1) < states->states_1_to_6()->size())
        state = states->states_1_to_6()->Get(static_cast<uint32_t>(index - 1));
    const auto* channels = state != nullptr ? state->channel_states() : nullptr;
    if (channels == nullptr || channel < 0 || static_cast<uint32_t>(channel) >= channels->size())
        return {0, 0};
    const auto* channelState = channels->Get(static_cast<uint32_t>(channel));
    // Each predictor state keeps only its upper 16 bits, so a stored 0x12340000 yields 0x1234.
    return {static_cast<int16_t>(channelState->state_a() >> 16),
            static_cast<int16_t>(channelState->state_b() >> 16)};
}

} // namespace Corvane
