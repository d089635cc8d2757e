/*
 * Keeps a legacy sample's record bytes and answers the sample queries from them. A sample may link
 * to another sample in the bank, whose data source then serves it. ReadRecord puts the multi-byte
 * fields into host order and accepts a link only when it forms no cycle. For compressed data it
 * decodes the PCM file up to the farthest start position, capturing the decoder states at each
 * start. Finally it registers the start-cache ranges that the data source uses.
 */
#include "Sample/Legacy/Model/SampleBrindle.h"

#include "Object/Files/BinaryFileRead.h"
#include "Sample/Legacy/Codec/CompressedSampleCodec.h"
#include "Sample/Legacy/Model/LegacyRecordBytes.h"
#include "Sample/Legacy/Model/SampleBankBrindle.h"

#include <algorithm>
#include <vector>

namespace Corvane
{

using namespace LegacyRecordBytes;

namespace
{
constexpr int startPositionCount = 9;

int GetStartPositionOffset(int index)
{
    // Positions 0 and 1 sit at 8 and 12. Positions 2 to 8 follow from 32 in steps of 4, so
    // position 8 lies at 56.
    if (index == 0)
        return 8;
    if (index == 1)
        return 12;
    return 32 + 4 * (index - 2);
}
} // namespace

SampleBrindle::SampleBrindle(SampleBankBrindle& owner, int indexInBank)
    : dataSource(*this, &owner)
    , index(indexInBank)
{
}

uint32_t SampleBrindle::Get32(int offset) const
{
    // Reads a field in host order, which holds only after ReadRecord has swapped it.
    return ReadHost<uint32_t>(&record[static_cast<size_t>(offset)]);
}

uint16_t SampleBrindle::Get16(int offset) const
{
    return ReadHost<uint16_t>(&record[static_cast<size_t>(offset)]);
}

uint16_t SampleBrindle::GetLinkIndex() const
{
    return Get16(84);
}

SampleDataSourceBase* SampleBrindle::GetDataSource()
{
    // A linked sample follows the link to its target's source, through any chain. ReadRecord
    // refuses cycles, so this lookup ends.
    return linkedSample != nullptr ? linkedSample->GetDataSource() : &dataSource;
}

int SampleBrindle::GetLevel() const
{
    // The coarse byte counts in tenths and the signed fine byte is added: 5 and 3 give 53.
    return static_cast<int8_t>(record[4]) * 10 + static_cast<int8_t>(record[66]);
}

uint32_t SampleBrindle::GetStartPosition(int position) const
{
    // An out-of-range position gives 0 instead of reading outside the record.
    if (position < 0 || position >= startPositionCount)
        return 0;
    return Get32(GetStartPositionOffset(position));
}

uint32_t SampleBrindle::GetReverseStart() const
{
    return std::min(Get32(24), Get32(28));
}

std::pair<int16_t, int16_t> SampleBrindle::GetStartState(int position, int channel) const
{
    if (position < 0 || position >= startPositionCount || channel < 0 || channel > 1)
        return {0, 0};
    const auto& state = startStates[static_cast<size_t>(channel)][static_cast<size_t>(position)];
    // Only the high 16 bits of each stored 32-bit value are returned.
    return {static_cast<int16_t>(state[0] >> 16), static_cast<int16_t>(state[1] >> 16)};
}

//==============================================================================
bool SampleBrindle::ReadRecord(const uint8_t* bytes, SampleBankBrindle& bank)
{
    std::copy(bytes, bytes + recordSize, record.begin());
    // The fields at 0, every 4 bytes from 8 to 60, 72 and 80 are 32-bit. The fields at 64, 68, 70,
    // 76, 78 and 84 are 16-bit. All other bytes stay as read.
    SwapToHost32(&record[0]);
    for (int offset = 8; offset <= 60; offset += 4)
        SwapToHost32(&record[static_cast<size_t>(offset)]);
    for (int offset : {64, 68, 70, 76, 78, 84})
        SwapToHost16(&record[static_cast<size_t>(offset)]);
    SwapToHost32(&record[72]);
    SwapToHost32(&record[80]);

    // The frame count covers the larger of the length and the field at 28.
    frameCount = std::max(GetLength(), Get32(28));

    bool linkAccepted = true;
    linkedSample = nullptr;
    const uint16_t linkIndex = GetLinkIndex();
    // An index that is not in the bank leaves the sample unlinked, and the method still returns
    // true.
    if (linkIndex != noLink)
        if (SampleBrindle* candidate = bank.GetSampleBrindle(linkIndex))
        {
            // A chain that leads back here would make every data-source lookup run forever.
            for (SampleBrindle* step = candidate; step != nullptr && linkAccepted; step = step->linkedSample)
                linkAccepted = step != this;
            if (linkAccepted)
            {
                linkedSample = candidate;
                auto* target = static_cast<SampleDataSourceBrindle*>(candidate->GetDataSource());
                // A shorter target is extended so it can serve this sample's frames: a 1000-frame
                // target read by a 1200-frame sample becomes 1200. The comparison is signed.
                if (static_cast<int32_t>(target->GetNumFrames()) < static_cast<int32_t>(frameCount))
                    target->GetSample().frameCount = frameCount;
            }
        }

    pitch = SampleRateToPitch(GetSampleRate());

    SampleDataSourceBase* source = GetDataSource();
    // Only compressed data needs decoder states. Channel 1 is captured only when there are two
    // channels.
    if (source->IsCompressed())
    {
        CaptureStartStates(0, bank);
        if (source->GetNumChannels() == 2)
            CaptureStartStates(1, bank);
    }
    // Ranges are registered here without loading anything.
    PrepareStartCaches(false);
    // Returns false only when a link was refused; the record is kept either way.
    return linkAccepted;
}

void SampleBrindle::CaptureStartStates(int channel, SampleBankBrindle& bank)
{
    SampleDataSourceBase* source = GetDataSource();
    int64_t lastPosition = 0;
    for (int k = 0; k < startPositionCount; ++k)
        lastPosition = std::max<int64_t>(lastPosition, static_cast<int32_t>(GetStartPosition(k)));
    const int channels = source->GetNumChannels();
    if (channel < 0 || channel >= channels)
        return;

    std::vector<uint8_t> codes;
    // The file holds one code byte per frame and channel, interleaved.
    const int64_t byteCount = lastPosition * channels;
    if (byteCount > 0)
    {
        BinaryFileRead file;
        const int64_t start = 64 + static_cast<int64_t>(source->GetDataOffset());
        // The allocation is bounded by what the file holds, whatever the record claims.
        if (!file.Open(bank.GetPcmFilePath(source->GetPcmFileIndex())) ||
            start + byteCount > file.GetSize() || !file.Seek(start, seekFromStart))
            return;
        codes.resize(static_cast<size_t>(byteCount));
        if (!file.Read(codes.data(), codes.size()))
            return;
    }

    auto& states = startStates[static_cast<size_t>(channel)];
    for (auto& state : states)
        state = {0, 0};
    const auto coefficientPair = source->GetPredictorCoefficients(channel);
    const int16_t coefficients[2] = {coefficientPair.first, coefficientPair.second};
    int32_t history[3] = {};
    int32_t previous = 0;
    for (int64_t frame = 0; frame < lastPosition; ++frame)
    {
        int32_t value = static_cast<int8_t>(codes[static_cast<size_t>(frame * channels + channel)]);
        CompressedSampleStep(value, coefficients, 2, history, true, frame, nullptr);
        for (int k = 0; k < startPositionCount; ++k)
        {
            const int32_t position = static_cast<int32_t>(GetStartPosition(k));
            // A start's state is captured at the frame just before it, together with the value of
            // the frame before that. Start 100, for example, is captured at frame 99 with frame
            // 98's value. Position 0 keeps zeros.
            if (position > 0 && position - 1 == frame)
                states[static_cast<size_t>(k)] = {value, previous};
        }
        previous = value;
    }
}

void SampleBrindle::PrepareStartCaches(bool load)
{
    SampleDataSourceBase* source = GetDataSource();
    const uint32_t length = GetLength();
    const uint32_t start = GetStartPosition(0);
    // The range is whole when at most 8192 frames follow start 0 or when the record asks for it;
    // length 5000 with start 0 gives 4999. The signed cast also makes a start past the end count
    // as whole.
    const bool whole = static_cast<int32_t>(length - start - 1) <= 8192 || IsCachedWhole();

    // A reverse sample gets a single range from the loop start to the last frame and returns
    // before the forward ranges.
    if (IsReverse())
    {
        source->AddStartCacheRange(GetLoopStart(), length - 1, true, whole);
        if (load)
            source->TouchStartCache(GetLoopStart(), true);
        return;
    }
    for (int k = 0; k < startPositionCount; ++k)
        source->AddStartCacheRange(GetStartPosition(k), length - 1, false, whole);
    source->AddStartCacheRange(GetReverseStart(), GetReverseEnd(), true, whole);
    if (load)
    {
        source->TouchStartCache(start, false);
        // With load set, start 0 is touched, and starts 7 and 8 only when they differ from it.
        for (int k : {7, 8})
            if (GetStartPosition(k) != start)
                source->TouchStartCache(GetStartPosition(k), false);
    }
}

} // namespace Corvane
