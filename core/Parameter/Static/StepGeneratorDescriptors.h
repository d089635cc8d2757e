#pragma once

#include "Parameter/BasicParameterDescriptor.h"
#include "Parameter/Descriptors/LoopCountParameterDescriptor.h"
#include "Parameter/Descriptors/MultiplicativelyModulatedTimeParameterDescriptor.h"
#include "Parameter/Descriptors/Sequencing/CrossfadeShapeParameterDescriptor.h"
#include "Parameter/Descriptors/Tempo/NoteLengthParameterDescriptor.h"
#include "Parameter/Static/IndexTableListParameterDescriptor.h"
#include "Parameter/Static/TempoDescriptors.h"

namespace Corvane
{

/** The descriptors of the rhythmic step generator's timing and sequence control and of the classic
    vector envelope that shares its timing.
*/
struct StepGeneratorDescriptors
{
    /** The group among the static descriptors. */
    static StepGeneratorDescriptors& Get();

    StepGeneratorDescriptors();

    class ParameterDescriptorClassicVEGLoopType : public IndexTableListParameterDescriptor<5>
    {
    public:
        ParameterDescriptorClassicVEGLoopType();
    };

    class ParameterDescriptorClassicVEGVolumeMode : public IndexTableListParameterDescriptor<2>
    {
    public:
        ParameterDescriptorClassicVEGVolumeMode();
    };

    class ParameterDescriptorLoopType : public IndexTableListParameterDescriptor<3>
    {
    public:
        ParameterDescriptorLoopType();
    };

    /** Note, rest or gate; the stored step type 2 (tie) belongs to pitch sequencer steps. */
    class ParameterDescriptorStepType : public FixedStringListParameterDescriptor
    {
    public:
        ParameterDescriptorStepType();
    };

    /** How a generator follows its master; the unused independent mode 0 is not offered. */
    class ParameterDescriptorGeneratorMasterMode : public FixedStringListParameterDescriptor
    {
    public:
        ParameterDescriptorGeneratorMasterMode();
    };

    // Declaration order is construction order, and so id order.
    RhythmicStepGeneratorDurationParameterDescriptor stepTime{"RSG Step Time", 0.0f,   10,     0.0f,
                                                              10.0f,           0.001f, 750.0f, true};
    RhythmicStepGeneratorDurationParameterDescriptor envelopeStepTime{"RSG Step Time", 0.0f,   60,     0.0f,
                                                                      60.0f,           0.001f, 750.0f, true};
    RhythmicStepGeneratorDurationParameterDescriptor durationSeconds{
        "Duration seconds", 0.0f, 10, 0.0f, 10.0f, 0.001f, 750.0f, true};
    RhythmicStepGeneratorDurationParameterDescriptor masterDuration{
        "Master Duration ms", 0.0013333333f, 120, 0.0013333333f, 120.0f, 0.001f, 750.0f, true};

    LoopCountParameterDescriptor envelopeLoopRepeat{"Loop Repeat", 0, 127, true};
    LoopCountParameterDescriptor sequenceLoopRepeat{"Loop Repeat", 0, 101, true};
    IntegerParameterDescriptor soloStepIndex;
    IntegerParameterDescriptor stepBaseNoteMultiplier{"Base Note Multiplier", 1, 32, true, false};
    IntegerParameterDescriptor masterBaseNoteMultiplier{"Base Note Multiplier", 1, 32, true, false};
    CrossfadeShapeParameterDescriptor crossfadeShape{"Crossfade Shape", -100, 100};

    ParameterDescriptorClassicVEGLoopType envelopeLoopType;
    ParameterDescriptorClassicVEGVolumeMode envelopeVolumeMode;
    TempoDescriptors::ParameterDescriptorSequenceMode envelopeSequenceMode;
    ParameterDescriptorLoopType loopType;
    ParameterDescriptorStepType stepType;
    ParameterDescriptorGeneratorMasterMode masterMode;
    NoteLengthParameterDescriptor stepNoteLength{"Note Length", true, 0};
};

} // namespace Corvane
