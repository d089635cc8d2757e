#pragma once

#include "Sample/Bank/SampleBankBase.h"
#include "Sample/Legacy/Model/MultiSampleBrindle.h"
#include "Sample/Legacy/Model/MultiSampleKeyZoneBrindle.h"
#include "Sample/Legacy/Model/SampleBrindle.h"

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace flatbuffers
{
class FlatBufferBuilder;
}

namespace Corvane
{

/** A bank of the older legacy format, filled record by record by an upload and then converted
    into the flat format.

    Every multisample, key zone and sample answers straight from its stored record. The key zones of
    all multisamples share one list; a multisample names its range in it.
*/
class SampleBankBrindle : public SampleBankBase
{
public:
    /** An empty bank of origin 0 with the given number, located in its collection folder. */
    SampleBankBrindle(const SampleBankContext& context, uint16_t bankNumber);
    ~SampleBankBrindle() override;

    std::string GetName() const override { return name; }
    int GetNumMultiSamples() const override { return static_cast<int>(multiSamples.size()); }
    int GetNumSamples() const override { return static_cast<int>(samples.size()); }
    bool IsAvailable() const override { return true; }
    MultiSampleBase* GetMultiSample(int index) override;
    SampleBase* GetSample(int index) override;
    bool IsPreloaded() const override { return false; }
    bool Preload(GlobalProgressItem*, const std::atomic<bool>*) override { return false; }
    bool IsFactoryContent() const override { return true; }
    bool HasEmbeddedPcm() const override { return false; }
    int64_t GetEmbeddedPcmOffset(int) const override { return 0; }

    //==============================================================================
    /** Brings the three lists to the given sizes. New objects are zeroed; references to removed
        samples are dropped, so no zone or link is left pointing at a destroyed sample. False (and
        nothing changed) for a negative size.
    */
    bool Resize(int multiSampleCount, int keyZoneCount, int sampleCount);

    void SetName(const std::string& text) { name = text; }
    uint16_t GetBankNumber() const { return objectId.GetBankNumber(); }

    /** Where the PCM files and the bank file go; an upload may point it at a staging folder. */
    void SetLocation(const std::string& folder) { location = folder; }

    int GetNumKeyZones() const { return static_cast<int>(keyZones.size()); }
    MultiSampleKeyZoneBrindle* GetKeyZoneBrindle(int index);
    MultiSampleBrindle* GetMultiSampleBrindle(int index);
    SampleBrindle* GetSampleBrindle(int index);

    /** Makes sure the descriptor table has room for a PCM file index. */
    void EnsurePcmFileIndex(int fileIndex);

    //==============================================================================
    /** The whole bank as a finished "ZBnk" metadata buffer of the flat format. */
    std::vector<uint8_t> ConvertToFlat();

private:
    bool ResizeSampleList(int count);

    std::string name;
    std::vector<std::unique_ptr<MultiSampleBrindle>> multiSamples;
    std::vector<std::unique_ptr<MultiSampleKeyZoneBrindle>> keyZones;
    std::vector<std::unique_ptr<SampleBrindle>> samples;
};

/** The root table of a flat bank; texts that are null create no field, the lists are always written. */
uint32_t CreateSampleBankTableDirect(flatbuffers::FlatBufferBuilder& builder, int32_t reserved,
                                     int32_t bankNumber, const char* origin, const char* name,
                                     const std::vector<uint32_t>& multiSamples,
                                     const std::vector<uint32_t>& samples, const char* reservedText);

} // namespace Corvane
