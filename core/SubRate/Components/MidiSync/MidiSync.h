#pragma once

#include "Object/Storable/StorableServerObject.h"
#include "Parameter/Objects/IntParameter.h"
#include "SubRate/Components/MidiSync/MidiSync.pb.h"
#include "SubRate/Components/MidiSync/MidiSyncSettings.h"

namespace Corvane
{

/** The "MIDI Sync" child of a tempo-following component: "Tempo Sync" switches the component to the
    tempo, and one cycle then lasts "Note Length" times "Note Length Multiplier".
*/
class MidiSync : public StorableServerObject<ZelmProtocolMessage::MidiSync, ServerObject, false>,
                 public MidiSyncSettings
{
public:
    explicit MidiSync(const char* name = "MIDI Sync");

    ServerObject& GetObject() override { return *this; }
    IntLanes GetTempoSync(const ModulationSourceData* data) override;
    IntLanes GetNoteLength(const ModulationSourceData* data) override;
    IntLanes GetNoteLengthMultiplier(const ModulationSourceData* data) override;

    void WriteToMessage(ZelmProtocolMessage::MidiSync& message) override;

    /** A message without a note length (a default one among them) resets "Note Length" to "1/4"
        and drops its modulations.
    */
    void ReadFromMessage(const ZelmProtocolMessage::MidiSync& message) override;

    BoolParameter& GetTempoSyncParameter() { return tempoSync; }
    IntParameter& GetNoteLengthParameter() { return noteLength; }
    IntParameter& GetNoteLengthMultiplierParameter() { return multiplier; }

    /** "1/4". */
    static constexpr int32_t defaultNoteLength = 12;

private:
    BoolParameter tempoSync;
    IntParameter noteLength;
    IntParameter multiplier;
};

} // namespace Corvane
