#pragma once

#include "Parameter/BasicParameterDescriptor.h"
#include "Parameter/Descriptors/MultiplicativelyModulatedTimeParameterDescriptor.h"
#include "Parameter/Descriptors/Note/NoteWithOffDescriptor.h"
#include "Parameter/Descriptors/Note/TriggerAdvanceGroupDescriptor.h"
#include "Parameter/Descriptors/Pitch/CentsParameterDescriptorTemplate.h"
#include "Parameter/Descriptors/Voice/MaxNumNotesDescriptor.h"
#include "Parameter/Descriptors/Voice/ParameterDescriptorPatchVoiceType.h"
#include "Parameter/PercentParameterDescriptor.h"
#include "Parameter/Static/IndexTableListParameterDescriptor.h"

namespace Corvane
{

/** The descriptors of programs and patches, the voice-variation and voice-assignment settings, and
    the chord and note objects.
*/
struct ProgramDescriptors
{
    /** The group among the static descriptors. */
    static ProgramDescriptors& Get();

    ProgramDescriptors();

    class VoiceAssignModeDescriptor : public IndexTableListParameterDescriptor<2>
    {
    public:
        VoiceAssignModeDescriptor();
    };

    /** Which held note a mono voice plays; the four-item form adds "Duo" for patches that can
        play two notes. Both forms share one table.
    */
    class MonoPriorityDescriptor : public FixedStringListParameterDescriptor
    {
    public:
        explicit MonoPriorityDescriptor(bool withDuo);
    };

    // Declaration order is construction order, and so id order.
    IntegerParameterDescriptor programOctave;
    IntegerParameterDescriptor programTranspose;
    CentsParameterDescriptorTemplate<10> programRandomPitch{"Program Random Pitch", 0.0f, 50.0f, false};
    SubRateMultiplicativelyModulatedQuantizedTimeParameterDescriptor patchDelayTime{
        "Patch Delay Time", 0.0f, 5.0f, 0.0f, 5.0f, 0.001f, 750.0f, false};
    IntegerParameterDescriptor patchTranspose;
    IntegerParameterDescriptor keyFadeRange{"Key Fade Range", 0, 127, false, false};
    IntegerParameterDescriptor velocityFadeRange{"Velocity Fade Range", 0, 126, false, false};
    ParameterDescriptorPatchVoiceType patchVoiceType{"Patch Voice Type"};
    PercentParameterDescriptor voiceVariationMaster{"Voice Variation Master", 0, 200, true};
    MaxNumNotesDescriptor maxNumNotes{"Voice Assign Max Num Notes"};
    IntegerParameterDescriptor numUnisonVoices{"Num Unison Voices", 1, 16, true, false};
    CentsParameterDescriptorTemplate<1> unisonDetune{"Unison Detune", 0.0f, 200.0f, true};
    NoteWithOffDescriptor spareNoteWithOff;
    NoteWithOffDescriptor noteWithOff;
    TriggerAdvanceGroupDescriptor triggerAdvanceGroup{"NoteWithOffDescriptor", 0, 4};
    IntegerParameterDescriptor triggerType{"TriggerType", 0, 2, false, false};

    VoiceAssignModeDescriptor voiceAssignMode;
    MonoPriorityDescriptor monoPriority{false};
    MonoPriorityDescriptor monoPriorityWithDuo{true};
};

} // namespace Corvane
