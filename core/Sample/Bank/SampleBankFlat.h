#pragma once

#include "Sample/Bank/MultiSampleFlat.h"
#include "Sample/Bank/SampleBankBase.h"
#include "Sample/Bank/SampleFlat.h"

#include <vector>

namespace Corvane
{

namespace SampleBankFormat
{
struct SampleBankTable;
}

/** A bank over a verified "ZBnk" metadata buffer: every answer is read in place from the buffer,
    which the bank owns. Its PCM lies in monolithic PCM files beside the bank file, or, for a
    packaged bank, in blocks of the bank file itself.
*/
class SampleBankFlat : public SampleBankBase
{
public:
    /** Builds the multisamples and samples from the buffer. The location is the folder of a plain
        bank, or the packaged bank file.
    */
    SampleBankFlat(const SampleBankContext& context, std::vector<uint8_t> metadata,
                   const std::string& location, bool packaged);

    /** Frees the samples (and their start caches), then gives the preload block back to the pool. */
    ~SampleBankFlat() override;

    std::string GetName() const override;
    int GetNumMultiSamples() const override { return static_cast<int>(multiSamples.size()); }
    int GetNumSamples() const override { return static_cast<int>(samples.size()); }
    bool IsAvailable() const override { return true; }
    MultiSampleBase* GetMultiSample(int index) override;
    SampleBase* GetSample(int index) override;
    bool IsPreloaded() const override { return preloaded.load(); }

    /** Reads the precache data into one block of the PCM pool and makes every sample's start caches
        over it. A cancelled or failed read gives the block back and leaves the bank unloaded, so
        that a later preload tries again.
    */
    bool Preload(GlobalProgressItem* progress, const std::atomic<bool>* cancel) override;

    std::string GetOriginName() const override { return originText; }
    bool IsFactoryContent() const override { return factory; }
    bool HasEmbeddedPcm() const override { return packaged; }
    bool OffersPlayback() const override { return true; }
    int64_t GetEmbeddedPcmOffset(int fileIndex) const override;

    /** Where a packaged bank's precache and PCM blocks lie in its file. */
    void SetPackagedLayout(int64_t precacheOffset, int64_t precacheLength, std::vector<int64_t> pcmOffsets);

    /** False for a bank without multisamples or samples, with samples linked in a cycle, or whose
        PCM files (or PCM blocks) are missing.
    */
    bool Validate() const;

    /** The length of the precache data: a packaged bank's precache block, else the precache file's. */
    int32_t GetPcmSize() const;

private:
    std::vector<MultiSampleFlat> multiSamples;
    std::vector<SampleFlat> samples;
    std::string originText;
    std::vector<uint8_t> metadata;
    const SampleBankFormat::SampleBankTable* root = nullptr;
    void* preloadBlock = nullptr;
    std::atomic<bool> preloaded{false};
    bool factory = true;
    bool packaged;
    bool linkCycle = false;
    int64_t precacheOffset = 0;
    int64_t precacheLength = 0;
    std::vector<int64_t> pcmOffsets;
};

} // namespace Corvane
