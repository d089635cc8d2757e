#pragma once

#include "Sample/Bank/SampleBankServices.h"
#include "Sample/Format/SampleObjectId.h"

#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>

namespace Corvane
{

class GlobalProgressItem;
class MultiSampleBase;
class SampleBase;

/** A sample bank as the voice models see it: multisamples and samples by index, and the PCM files
    that hold the samples' data.

    The bank keeps one descriptor per PCM file, opened on first use or by OpenAllPcmFiles, and a
    mutex under which the streaming thread seeks and reads those shared descriptors.
*/
class SampleBankBase
{
public:
    explicit SampleBankBase(const SampleBankContext& context);

    /** Closes every open descriptor. */
    virtual ~SampleBankBase();

    virtual std::string GetName() const = 0;
    virtual int GetNumMultiSamples() const = 0;
    virtual int GetNumSamples() const = 0;
    virtual bool IsAvailable() const = 0;
    virtual MultiSampleBase* GetMultiSample(int index) = 0;
    virtual SampleBase* GetSample(int index) = 0;
    virtual bool IsPreloaded() const { return false; }
    virtual bool Preload(GlobalProgressItem* progress, const std::atomic<bool>* cancel);
    virtual std::string GetOriginName() const;
    virtual bool IsFactoryContent() const { return true; }
    virtual bool HasEmbeddedPcm() const { return false; }

    /** Whether the sample oscillator may play the bank's samples; false unless a kind says so. */
    virtual bool OffersPlayback() const { return false; }
    virtual int64_t GetEmbeddedPcmOffset(int fileIndex) const;

    //==============================================================================
    /** The packaged bank file itself, or the location folder and the PCM file's id text. Index -2
        names the precache file.
    */
    std::string GetPcmFilePath(int fileIndex) const;

    /** Opens a PCM file read-only and keeps its descriptor; -1 when it cannot be opened or the index
        lies outside the bank's PCM files.
    */
    int OpenPcmFile(int fileIndex);
    void ClosePcmFile(int fileIndex);

    /** The open descriptor, opening the file when needed. */
    int GetPcmFileDescriptor(int fileIndex);

    /** Opens every PCM file in index order, adding amount to the progress after each. */
    void OpenAllPcmFiles(GlobalProgressItem* progress, int32_t amount, const std::atomic<bool>* cancel);

    /** The number of PCM files (the size of the descriptor table). */
    int GetNumPcmFiles() const { return numPcmFiles; }

    const SampleObjectId& GetBankObjectId() const { return objectId; }

    /** Asks the product whether this bank may be played. */
    bool IsSampleBankEnabled() const
    {
        return context.services == nullptr || context.services->IsSampleBankEnabled(objectId);
    }
    void SetBankObjectId(const SampleObjectId& id) { objectId = id; }

    /** The folder of a plain bank, or the packaged bank file. */
    const std::string& GetLocation() const { return location; }

    const SampleBankContext& GetContext() const { return context; }

    /** Serialises seek-and-read steps on the bank's shared descriptors. */
    std::mutex& GetFileMutex() { return mutex; }

protected:
    /** Sizes the descriptor table, every entry closed. */
    void SetNumPcmFiles(int count);

    SampleBankContext context;
    SampleObjectId objectId;
    std::string location;

private:
    std::unique_ptr<std::atomic<int>[]> descriptors;
    int numPcmFiles = 0;
    std::mutex mutex;

    SampleBankBase(const SampleBankBase&) = delete;
    SampleBankBase& operator=(const SampleBankBase&) = delete;
};

} // namespace Corvane
