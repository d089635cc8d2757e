#pragma once

#include "Sample/Bank/SampleBase.h"
#include "Sample/Bank/SampleDataSourceBase.h"

namespace Corvane
{

namespace SampleBankFormat
{
struct SampleDataTable;
struct SampleTable;
} // namespace SampleBankFormat

/** The data source of a flat bank's sample: every answer is read in place from its
    SampleDataTable; without a table (a sample that stores no data of its own) it answers defaults.
*/
class SampleDataSourceFlat : public SampleDataSourceBase
{
public:
    SampleDataSourceFlat() = default;

    /** Deletes the start caches while the source is whole: a cache's load that is still running reads
        the source until the loader has let go of the cache.
    */
    ~SampleDataSourceFlat() override;

    /** Without preloading the start caches load on demand and are made at once; with preloading
        they are made by the bank's preload.
    */
    void Initialise(const SampleBankFormat::SampleDataTable* table, SampleBankBase* bank,
                    bool preloadPossible);

    /** One cache per precache range: over the preload block when there is one (ranges that do not
        lie inside it are left out), otherwise loading on demand.
    */
    void CreateStartCaches(const uint8_t* block, int64_t blockLength);

    int64_t GetPcmFileOffset(int fileIndex) const override;
    int GetPcmFileIndex() const override;
    uint32_t GetDataOffset() const override;
    uint32_t GetNumFrames() const override;
    int GetNumChannels() const override;
    int GetBytesPerSample() const override;
    int32_t GetPitch() const override;
    uint32_t GetSampleRate() const override;
    bool IsCompressed() const override;
    std::pair<int16_t, int16_t> GetPredictorCoefficients(int channel) const override;
    float GetChannelGain(int channel) const override;

private:
    const SampleBankFormat::SampleDataTable* table = nullptr;
};

/** A flat bank's sample, read in place from its SampleTable. A sample that links to another plays
    that sample's data.
*/
class SampleFlat : public SampleBase
{
public:
    SampleFlat() = default;

    void Initialise(const SampleBankFormat::SampleTable* table, SampleFlat* linked, SampleBankBase* bank,
                    bool preloadPossible);

    bool HasLinkedSample() const override { return linked != nullptr; }
    SampleDataSourceBase* GetDataSource() override;
    int GetLevel() const override;
    bool IsOneShot() const override;
    bool IsReverse() const override;
    bool IsBoosted() const override;
    bool IsCachedWhole() const override;
    uint32_t GetStartPosition(int index) const override;
    uint32_t GetLastFrame() const override;
    uint32_t GetLoopStart() const override;
    uint32_t GetReverseEnd() const override;
    uint32_t GetReverseStart() const override;
    std::pair<int16_t, int16_t> GetStartState(int index, int channel) const override;

    SampleDataSourceFlat& GetOwnDataSource() { return dataSource; }

private:
    const SampleBankFormat::SampleTable* table = nullptr;
    SampleDataSourceFlat dataSource;
    SampleFlat* linked = nullptr;
};

} // namespace Corvane
