/*
 * Builds a bank from an owned metadata buffer whose root table and sub-tables are read in place
 * for the bank's whole life. The constructor derives the bank id, wraps every multisample and
 * sample, resolves sample links while guarding against cycles, and sizes the descriptor table to
 * the largest PCM file index any sample uses. A packaged bank needs SetPackagedLayout before
 * Validate or Preload can succeed, since its offsets start at zero. Preload copies the precache
 * data into one pool block and builds start caches over it. The destructor frees the caches before
 * returning the block.
 */
#include "Sample/Bank/SampleBankFlat.h"

#include "Engine/EngineContext.h"
#include "Object/EditLockIfAny.h"
#include "Object/Files/BinaryFileRead.h"
#include "Parameter/Objects/ProgressItem.h"
#include "Sample/Format/MonolithicPcmFile.h"
#include "Sample/Format/SampleBank_generated.h"
#include "Sample/Memory/PcmMemoryPool.h"

#include <filesystem>

namespace Corvane
{

SampleBankFlat::SampleBankFlat(const SampleBankContext& bankContext, std::vector<uint8_t> buffer,
                               const std::string& bankLocation, bool isPackaged)
    : SampleBankBase(bankContext)
    , metadata(std::move(buffer))
    , packaged(isPackaged)
{
    // The buffer has already been moved into the member, so the root pointer stays valid while the
    // bank lives; copying a bank is deleted.
    root = SampleBankFormat::GetSampleBankTable(metadata.data());

    // A bank without an origin string gets originUnknown.
    const uint8_t origin = root->origin() != nullptr
                               ? SampleObjectId::GetOriginFromName(root->origin()->str())
                               : SampleObjectId::originUnknown;
    // Only the low 16 bits of the bank number are kept, so 0x12345 becomes 0x2345.
    objectId = SampleObjectId::MakeBankId(origin, static_cast<uint16_t>(root->bank_number() & 0xFFFF));
    location = bankLocation;

    const auto* multiSampleTables = root->multisamples();
    const auto* sampleTables = root->samples();
    const auto numSamples = static_cast<int>(sampleTables->size());
    // Both vectors are sized up front and never resized, so the this-pointers, link pointers and
    // GetSample pointers handed out below stay fixed.
    multiSamples = std::vector<MultiSampleFlat>(multiSampleTables->size());
    samples = std::vector<SampleFlat>(sampleTables->size());

    for (uint32_t i = 0; i < multiSampleTables->size(); ++i)
    {
        multiSamples[i].Initialise(multiSampleTables->Get(i), this, static_cast<int>(i));
        // A single multisample whose id is not a factory id marks the whole bank as not factory
        // content.
        if (!multiSamples[i].GetObjectId().IsFactory())
            factory = false;
    }

    bool preloadPossible = false;
    // Preloading needs services, product support, a collection marked for preload, and an existing
    // precache file. The error_code overload makes a filesystem error count as absent instead of
    // throwing.
    if (context.services != nullptr && context.services->SupportsSamplePreload() &&
        context.services->IsSampleCollectionPreloaded(objectId))
    {
        std::error_code error;
        preloadPossible = std::filesystem::exists(GetPcmFilePath(-2), error);
    }

    // Links as the file gives them; a chain that never reaches a sample with data of its own would
    // make every question about its data source recurse for ever.
    std::vector<int> links(static_cast<size_t>(numSamples), -1);
    // A link index at or past the sample count is dropped, leaving that sample with its own data.
    for (int i = 0; i < numSamples; ++i)
        if (const auto* link = sampleTables->Get(static_cast<uint32_t>(i))->data_as_SampleLinkTable())
            if (link->sample_index() < numSamples)
                links[static_cast<size_t>(i)] = link->sample_index();
    for (int i = 0; i < numSamples; ++i)
    {
        // A chain longer than the sample count must revisit a sample. With three samples linked
        // 0→1→2→0, the walk from 0 reaches 4 steps, which is more than 3, and flags a cycle.
        int steps = 0;
        for (int j = links[static_cast<size_t>(i)]; j >= 0 && steps <= numSamples;
             j = links[static_cast<size_t>(j)])
            ++steps;
        if (steps > numSamples)
            linkCycle = true;
    }
    // One cycle drops every link, and Validate then rejects the bank through linkCycle.
    if (linkCycle)
        std::fill(links.begin(), links.end(), -1);

    int largestFileIndex = -1;
    for (int i = 0; i < numSamples; ++i)
    {
        const int link = links[static_cast<size_t>(i)];
        SampleFlat& sample = samples[static_cast<size_t>(i)];
        // A linked sample may sit at a higher index that is not yet initialised; only its fixed
        // address is passed here.
        sample.Initialise(sampleTables->Get(static_cast<uint32_t>(i)),
                          link >= 0 ? &samples[static_cast<size_t>(link)] : nullptr, this, preloadPossible);
        // For example, samples using files 0 and 3 give a table of 4 entries, and a bank with no
        // samples gives a table of 0.
        largestFileIndex = std::max(largestFileIndex, sample.GetDataSource()->GetPcmFileIndex());
    }
    SetNumPcmFiles(largestFileIndex + 1);
}

SampleBankFlat::~SampleBankFlat()
{
    // The start caches over the preload block go before the block does.
    samples.clear();
    multiSamples.clear();
    if (preloadBlock != nullptr && context.pool != nullptr)
        context.pool->Release(preloadBlock);
}

std::string SampleBankFlat::GetName() const
{
    return root->name() != nullptr ? root->name()->str() : std::string();
}

MultiSampleBase* SampleBankFlat::GetMultiSample(int index)
{
    // An index outside the multisample range returns nullptr.
    return index >= 0 && index < GetNumMultiSamples() ? &multiSamples[static_cast<size_t>(index)] : nullptr;
}

SampleBase* SampleBankFlat::GetSample(int index)
{
    return index >= 0 && index < GetNumSamples() ? &samples[static_cast<size_t>(index)] : nullptr;
}

int64_t SampleBankFlat::GetEmbeddedPcmOffset(int fileIndex) const
{
    // Plain banks, and indices without a stored offset, report 0.
    if (!packaged || fileIndex < 0 || static_cast<size_t>(fileIndex) >= pcmOffsets.size())
        return 0;
    return pcmOffsets[static_cast<size_t>(fileIndex)];
}

void SampleBankFlat::SetPackagedLayout(int64_t offset, int64_t length, std::vector<int64_t> offsets)
{
    precacheOffset = offset;
    precacheLength = length;
    pcmOffsets = std::move(offsets);
}

bool SampleBankFlat::Validate() const
{
    if (multiSamples.empty() || samples.empty() || linkCycle)
        return false;
    if (packaged)
    {
        // Offsets still at the 0 they start with mean SetPackagedLayout never supplied that block.
        if (precacheOffset == 0 || precacheLength == 0 || pcmOffsets.empty())
            return false;
        if (std::find(pcmOffsets.begin(), pcmOffsets.end(), 0) != pcmOffsets.end())
            return false;
        // Samples may only name PCM blocks that the file has.
        return static_cast<size_t>(GetNumPcmFiles()) <= pcmOffsets.size();
    }
    // For a plain bank, each PCM file index 0 to N-1 must name a regular file; a filesystem error
    // counts as missing.
    for (int i = 0; i < GetNumPcmFiles(); ++i)
    {
        std::error_code error;
        if (!std::filesystem::is_regular_file(GetPcmFilePath(i), error))
            return false;
    }
    return true;
}

int32_t SampleBankFlat::GetPcmSize() const
{
    if (packaged)
        return static_cast<int32_t>(precacheLength);
    // A plain bank reads the length from the precache file's own header.
    return ReadMonolithicPcmLength(GetPcmFilePath(-2));
}

bool SampleBankFlat::Preload(GlobalProgressItem* progress, const std::atomic<bool>* cancel)
{
    // A bank already preloaded, or one without a pool, returns false, so a repeated call never
    // allocates a second block.
    if (preloaded.load() || context.pool == nullptr)
        return false;

    BinaryFileRead file;
    uint32_t storedLength = 0;
    // For a plain bank the precache offset stays 0, so the header is read from the start of the
    // file.
    if (!file.Open(GetPcmFilePath(-2)) ||
        !file.Seek(precacheOffset + MonolithicPcmFile::pcmLengthPosition, 0) ||
        !file.ReadLittleEndian32(storedLength))
        return false;
    // Stored signed: a length of 2 GiB or more reads as negative and is refused below.
    const int64_t length = static_cast<int32_t>(storedLength);
    // The precache data must lie inside the file, and inside its block of a packaged file.
    const int64_t end = precacheOffset + MonolithicPcmFile::headerSize + length;
    // For example, with offset 100, header size H and length L, the data ends at 100+H+L, and that
    // end must not pass the file size.
    if (length <= 0 || end > file.GetSize() ||
        (packaged && MonolithicPcmFile::headerSize + length > precacheLength))
        return false;

    void* block = nullptr;
    {
        // The pool allocation happens under the edit lock, with 4-byte alignment.
        EditLockIfAny lock(context.engineContext);
        block = context.pool->Allocate(static_cast<size_t>(length), 4);
    }
    if (block == nullptr)
        return false;

    const bool read = file.Seek(precacheOffset + MonolithicPcmFile::headerSize, 0) &&
                      file.ReadWithProgress(
                          block, static_cast<size_t>(length),
                          [&](int64_t piece)
                          {
                              if (progress == nullptr)
                                  return;
                              EditLockIfAny lock(context.engineContext);
                              progress->AddProgress(static_cast<int32_t>(piece));
                          },
                          cancel);
    if (!read)
    {
        // A failed or cancelled read returns the block and leaves preloaded false.
        context.pool->Release(block);
        return false;
    }

    // This lock lasts to the end of the function, covering both the block's publication and the
    // cache creation.
    EditLockIfAny lock(context.engineContext);
    preloadBlock = block;
    // Only samples without a link get caches, built over their own data source.
    for (auto& sample : samples)
        if (!sample.HasLinkedSample())
            sample.GetOwnDataSource().CreateStartCaches(static_cast<const uint8_t*>(block), length);
    // The flag is set last, so IsPreloaded reports true only once the caches exist.
    preloaded.store(true);
    return true;
}

} // namespace Corvane
