#pragma once

#include "Bank/Program/ProgramChordProcessor.h"
#include "Bank/VoiceAssignmentSettings.pb.h"
#include "Object/ServerObject.h"
#include "Parameter/Objects/IntParameter.h"
#include "Parameter/Range/DiscreteRange.h"

#include <cstdint>

namespace Corvane
{

/** "Voice Assign" of a program: how its notes become voices. Poly or mono play with the note limit
    ("Max # of Notes", 0 "Dynamic") or mono legato and priority, unison stacking with detune,
    thickness and stereo spread, hold with its key range, and the program's chord processor.

    In poly mode the note limit applies; in mono mode legato and priority do. While the performance
    has "Chord Mode" on (ChordModeSource), a mono program plays as poly. "Mono Priority" offers "Duo"
    only while a patch of the program can play it (SetMonoPriorityChoices).

    The settings are stored inside the program's message.
*/
class VoiceAssignmentSettings : public ServerObject
{
public:
    static constexpr int32_t poly = 0;
    static constexpr int32_t mono = 1;
    static constexpr int32_t monoPriorityLast = 2;
    static constexpr int32_t monoPriorityDuo = 3;

    VoiceAssignmentSettings();

    void WriteToMessage(ZelmProtocolMessage::VoiceAssignmentSettings& message);

    /** Absent fields read as their default instances; older files without "Mono Priority" read
        "Last", and an older chord switch is taken together with an older chord.
    */
    void ReadFromMessage(const ZelmProtocolMessage::VoiceAssignmentSettings& message);

    /** True in mono mode unless the performance's "Chord Mode" is on. */
    bool IsMono();

    /** "Mono Priority" with or without "Duo"; a "Duo" left without it becomes "Last". */
    void SetMonoPriorityChoices(bool withDuo);

    //==============================================================================
    BoolParameter& GetStealingPriority() { return stealingPriority; }
    IntParameter& GetVoiceAssignMode() { return voiceAssignMode; }
    BoolParameter& GetSingleTrigger() { return singleTrigger; }
    IntParameter& GetMaxNumNotes() { return maxNumNotes; }
    BoolParameter& GetMonoLegato() { return monoLegato; }
    IntParameter& GetMonoPriority() { return monoPriority; }
    IntParameter& GetNumUnisonVoices() { return numUnisonVoices; }
    IntParameter& GetUnisonDetune() { return unisonDetune; }
    IntParameter& GetUnisonThickness() { return unisonThickness; }
    IntParameter& GetUnisonStereoSpread() { return unisonStereoSpread; }
    ProgramChordProcessor& GetChordProcessor() { return chordProcessor; }
    BoolParameter& GetHold() { return hold; }
    DiscreteRange& GetHoldRange() { return holdRange; }

protected:
    void ChildValueChanged(Object* child, ChangeMode changeMode) override;

private:
    /** "Chord Mode" of the enclosing performance; off without one. */
    bool IsChordModeOn();

    void UpdateEnablement();

    BoolParameter stealingPriority;
    IntParameter voiceAssignMode;
    BoolParameter singleTrigger;
    IntParameter maxNumNotes;
    BoolParameter monoLegato;
    IntParameter monoPriority;
    IntParameter numUnisonVoices;
    IntParameter unisonDetune;
    IntParameter unisonThickness;
    IntParameter unisonStereoSpread;
    ProgramChordProcessor chordProcessor{"Chord Processor"};
    BoolParameter hold;
    DiscreteRange holdRange{"Hold Range"};
};

} // namespace Corvane
