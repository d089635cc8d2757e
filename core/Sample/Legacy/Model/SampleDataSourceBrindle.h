#pragma once

#include "Sample/Bank/SampleDataSourceBase.h"

namespace flatbuffers
{
class FlatBufferBuilder;
}

namespace Corvane
{

class SampleBrindle;

/** The data of a legacy sample, answered from the record of the sample that embeds it. */
class SampleDataSourceBrindle : public SampleDataSourceBase
{
public:
    SampleDataSourceBrindle(SampleBrindle& owner, SampleBankBase* owningBank);

    int GetPcmFileIndex() const override;
    uint32_t GetDataOffset() const override;
    uint32_t GetNumFrames() const override;
    int GetNumChannels() const override;
    int GetBytesPerSample() const override;
    int32_t GetPitch() const override;
    uint32_t GetSampleRate() const override;
    bool IsCompressed() const override;
    std::pair<int16_t, int16_t> GetPredictorCoefficients(int channel) const override;

    /** The signed gain times 2^−29. */
    float GetChannelGain(int channel) const override;

    SampleBrindle& GetSample() const { return sample; }

    /** Deletes every start cache. */
    void ClearStartCaches();

    /** The data table of this sample in the flat format. */
    uint32_t WriteFlat(flatbuffers::FlatBufferBuilder& builder) const;

private:
    SampleBrindle& sample;
};

} // namespace Corvane
