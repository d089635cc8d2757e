#pragma once

#include <atomic>
#include <cstdint>

namespace Corvane
{

class ObjectTree;
class GlobalProgressItem;

/** What the product's preload needs of the engine's sample-bank manager: the figures of its
    progress total and the two loading steps. The sample-bank code implements it and installs it in
    the engine root.
*/
class SampleBankPreloadSource
{
public:
    virtual ~SampleBankPreloadSource() = default;

    /** The PCM bytes of the banks whose collection is marked for preload. */
    virtual int64_t GetPreloadPcmSize(ObjectTree* context) = 0;

    /** The number of PCM file entries over all banks. */
    virtual int32_t GetPcmFileCount() = 0;

    /** Preloads the banks marked for preload, adding the work done to the item; stops when the
        cancel flag is set.
    */
    virtual void PreloadBanks(GlobalProgressItem* progress, const std::atomic<bool>& cancel) = 0;

    /** Opens the PCM files of every bank, adding amountPerFile to the item after each; stops
        between files when the cancel flag is set.
    */
    virtual void OpenAllPcmFiles(GlobalProgressItem* progress, int32_t amountPerFile,
                                 const std::atomic<bool>& cancel) = 0;
};

} // namespace Corvane
