#pragma once

#include "Parameter/Objects/IntParameter.h"
#include "SubRate/Components/Modulator/KeyTrack/NoteTable.pb.h"
#include "SubRate/Modulation/Modulators/KeyTrackModulatorBase.h"

#include <array>
#include <string>

namespace Corvane
{

/** The block of a note table: the note each lane last looked up. */
struct NoteTableSubRateParams : ModulatorBaseSubRateParams
{
    void CopyLane(int32_t destinationLane, int32_t sourceLane,
                  const ModulatorBaseSubRateParams& source) override;

    IntLanes lastNotes{};
};

/** "Note Table": a value per note number, in hundredths of a percent, looked up for each voice's
    note. An edit reaches a sounding voice at its next note change.
*/
class NoteTable : public KeyTrackModulatorBase<ZelmProtocolMessage::NoteTable, NoteTableSubRateParams>
{
public:
    /** entryDescriptor: "PercentHundredths Signed"; the owners pass the shared one. */
    explicit NoteTable(ParameterDescriptor* entryDescriptor);

    void Process(const ModulationSourceData* data, ModulatorBaseSubRateParams* params,
                 const IntLanes& laneMask) override;
    void ResetLane(const ModulationSourceData* data, ModulatorBaseSubRateParams* params,
                   int32_t lane) override;

    void WriteToMessage(ZelmProtocolMessage::NoteTable& message) override;
    void ReadFromMessage(const ZelmProtocolMessage::NoteTable& message) override;

    IntParameter& GetEntry(int32_t note) { return entries[static_cast<size_t>(note)]; }

    /** "C-1" for note 0 to "G9" for note 127. */
    static std::string GetNoteName(int32_t note);

    static constexpr int32_t numNotes = 128;

private:
    float EntryValue(int32_t note);

    std::array<std::string, numNotes> names;
    std::array<IntParameter, numNotes> entries;
};

} // namespace Corvane
