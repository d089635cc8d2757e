/*
 * Answers the data-source queries of a legacy sample from the owning SampleBrindle, which the
 * constructor binds by reference and which therefore must outlive this object. Most answers are
 * read straight out of the sample's record through its Get16 and Get32 accessors or its raw bytes.
 * Frame count and pitch come from the sample's separate fields instead.
 */
#include "Sample/Legacy/Model/SampleDataSourceBrindle.h"

#include "Sample/Bank/SampleStartCache.h"
#include "Sample/Legacy/Model/SampleBrindle.h"

namespace Corvane
{

SampleDataSourceBrindle::SampleDataSourceBrindle(SampleBrindle& owner, SampleBankBase* owningBank)
    : sample(owner)
{
    // bank is a base-class member, so it cannot go in the initializer list and is assigned here.
    bank = owningBank;
}

void SampleDataSourceBrindle::ClearStartCaches()
{
    startCaches.clear();
}

int SampleDataSourceBrindle::GetPcmFileIndex() const
{
    return sample.Get16(64);
}

uint32_t SampleDataSourceBrindle::GetDataOffset() const
{
    return sample.Get32(60);
}

uint32_t SampleDataSourceBrindle::GetNumFrames() const
{
    return sample.frameCount;
}

int SampleDataSourceBrindle::GetNumChannels() const
{
    return sample.record[6];
}

int SampleDataSourceBrindle::GetBytesPerSample() const
{
    return sample.record[7];
}

int32_t SampleDataSourceBrindle::GetPitch() const
{
    return sample.pitch;
}

uint32_t SampleDataSourceBrindle::GetSampleRate() const
{
    return sample.GetSampleRate();
}

bool SampleDataSourceBrindle::IsCompressed() const
{
    // Bit 0x20 of the flags byte record[5] marks compressed data.
    return (sample.GetFlags() & 0x20) != 0;
}

std::pair<int16_t, int16_t> SampleDataSourceBrindle::GetPredictorCoefficients(int channel) const
{
    // Channel 1 reads its two coefficients at 76 and 78; any other channel reads them at 68 and
    // 70.
    const int offset = channel == 1 ? 76 : 68;
    return {static_cast<int16_t>(sample.Get16(offset)), static_cast<int16_t>(sample.Get16(offset + 2))};
}

float SampleDataSourceBrindle::GetChannelGain(int channel) const
{
    const int32_t gain = static_cast<int32_t>(sample.Get32(channel == 1 ? 80 : 72));
    // Scales by 2^-29, so 0x20000000 gives 1.0, 0x10000000 gives 0.5 and 0xE0000000 gives -1.0.
    return static_cast<float>(gain) * (1.0f / 536870912.0f);
}

} // namespace Corvane
