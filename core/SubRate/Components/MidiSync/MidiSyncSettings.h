#pragma once

#include "Parameter/Signal/ModulationSourceData.h"

namespace ZelmProtocolMessage
{
class MidiSync;
}

namespace Corvane
{

class ServerObject;

/** What a tempo-following modulator reads of its "MIDI Sync" child: whether it follows the tempo
    clock, and the length of one cycle as a note length times a multiplier, each per voice lane with
    its modulation, and the child's stored form.

    The MIDI side's sync object implements it; the modulator owns it and adds its object as a child.
*/
class MidiSyncSettings
{
public:
    virtual ~MidiSyncSettings() = default;

    /** The child object ("MIDI Sync") with the three parameters. */
    virtual ServerObject& GetObject() = 0;

    /** "Tempo Sync" per lane: non-zero where the lane follows the clock. */
    virtual IntLanes GetTempoSync(const ModulationSourceData* data) = 0;

    /** "Note Length" per lane, an index of the note-length list. */
    virtual IntLanes GetNoteLength(const ModulationSourceData* data) = 0;

    /** "Note Length Multiplier" per lane, at least 1. */
    virtual IntLanes GetNoteLengthMultiplier(const ModulationSourceData* data) = 0;

    virtual void WriteToMessage(ZelmProtocolMessage::MidiSync& message) = 0;
    virtual void ReadFromMessage(const ZelmProtocolMessage::MidiSync& message) = 0;
};

} // namespace Corvane
