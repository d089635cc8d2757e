/*
 * Owns the legacy bank's multisamples, key zones and samples as three lists of heap objects that
 * are grown or shrunk in place. Each new multisample and sample is given the bank and its own
 * index. Lookups check the index and return null when it is out of range. Shrinking the sample
 * list first detaches every zone and link that would be left pointing at a removed sample.
 */
#include "Sample/Legacy/Model/SampleBankBrindle.h"

#include <filesystem>
#include <new>
#include <stdexcept>

namespace Corvane
{

namespace
{
// Lists that cannot be grown report it as the legacy code always has.
template <typename Element, typename Make>
void ResizeList(std::vector<std::unique_ptr<Element>>& list, int count, Make make)
{
    const auto size = static_cast<size_t>(count);
    // Shrinking destroys the objects at the tail. Growing makes each new object from its index: a
    // list of 3 grown to 5 calls make(3), then make(4).
    if (list.size() > size)
        list.resize(size);
    try
    {
        list.reserve(size);
        while (list.size() < size)
            list.push_back(make(static_cast<int>(list.size())));
    }
    catch (const std::bad_alloc&)
    {
        throw std::runtime_error("Null pointer in 'push_back()'");
    }
}
} // namespace

SampleBankBrindle::SampleBankBrindle(const SampleBankContext& bankContext, uint16_t bankNumber)
    : SampleBankBase(bankContext)
{
    objectId = SampleObjectId::MakeBankId(0, bankNumber);
    SampleBankServices defaultServices;
    // Without shared services, a local default set answers the folder query.
    SampleBankServices& services = context.services != nullptr ? *context.services : defaultServices;
    const std::string folder = services.GetCollectionFolder(objectId);
    // An empty folder leaves the location unchanged.
    if (!folder.empty())
        location = std::filesystem::absolute(folder).string();
}

SampleBankBrindle::~SampleBankBrindle()
{
    // Zones and links point into the sample list: they go first.
    multiSamples.clear();
    keyZones.clear();
    samples.clear();
}

MultiSampleBase* SampleBankBrindle::GetMultiSample(int index)
{
    return GetMultiSampleBrindle(index);
}

SampleBase* SampleBankBrindle::GetSample(int index)
{
    return GetSampleBrindle(index);
}

MultiSampleKeyZoneBrindle* SampleBankBrindle::GetKeyZoneBrindle(int index)
{
    // Negative and too-large indices both give null, as in the two lookups below.
    return index >= 0 && index < GetNumKeyZones() ? keyZones[static_cast<size_t>(index)].get() : nullptr;
}

MultiSampleBrindle* SampleBankBrindle::GetMultiSampleBrindle(int index)
{
    return index >= 0 && index < GetNumMultiSamples() ? multiSamples[static_cast<size_t>(index)].get()
                                                      : nullptr;
}

SampleBrindle* SampleBankBrindle::GetSampleBrindle(int index)
{
    return index >= 0 && index < GetNumSamples() ? samples[static_cast<size_t>(index)].get() : nullptr;
}

void SampleBankBrindle::EnsurePcmFileIndex(int fileIndex)
{
    // Only ever grows the table: index 3 with two files gives four files, and an index already
    // covered changes nothing.
    if (fileIndex >= GetNumPcmFiles())
        SetNumPcmFiles(fileIndex + 1);
}

bool SampleBankBrindle::Resize(int multiSampleCount, int keyZoneCount, int sampleCount)
{
    // Checked before any list changes, so a negative size leaves all three lists untouched.
    if (multiSampleCount < 0 || keyZoneCount < 0 || sampleCount < 0)
        return false;
    ResizeList(multiSamples, multiSampleCount,
               [this](int index) { return std::make_unique<MultiSampleBrindle>(*this, index); });
    ResizeList(keyZones, keyZoneCount, [](int) { return std::make_unique<MultiSampleKeyZoneBrindle>(); });
    // The sample list goes last, so its clearing pass sees the key zone list at its new size.
    return ResizeSampleList(sampleCount);
}

bool SampleBankBrindle::ResizeSampleList(int count)
{
    if (count < GetNumSamples())
    {
        // Nothing may keep pointing at a sample that is about to be destroyed.
        for (auto& zone : keyZones)
            if (zone->sample != nullptr && static_cast<SampleBrindle*>(zone->sample)->GetIndex() >= count)
                zone->sample = nullptr;
        // Links held by the remaining samples are cleared too when they point at a removed sample.
        for (auto& sample : samples)
            if (sample->GetLinkedSample() != nullptr && sample->GetLinkedSample()->GetIndex() >= count)
                sample->ClearLink();
    }
    ResizeList(samples, count, [this](int index) { return std::make_unique<SampleBrindle>(*this, index); });
    // Returns true whenever ResizeList does not throw.
    return true;
}

} // namespace Corvane
