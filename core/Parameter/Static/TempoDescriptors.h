#pragma once

#include "Parameter/BasicParameterDescriptor.h"
#include "Parameter/Descriptors/BPMParameter/BPMParameterDescriptors.h"
#include "Parameter/Descriptors/LagTimeParameterDescriptor.h"
#include "Parameter/Descriptors/LinearFrequencyParameterDescriptor.h"
#include "Parameter/Descriptors/Tempo/NoteLengthParameterDescriptor.h"
#include "Parameter/Descriptors/Tempo/TempoResolutionParameterDescriptor.h"
#include "Parameter/Descriptors/Time/FrameRateParameterDescriptor.h"
#include "Parameter/PercentParameterDescriptor.h"
#include "Parameter/Static/IndexTableListParameterDescriptor.h"
#include "SubRate/Components/RhythmicStepGenerator/TimingLane.h"

namespace Corvane
{

/** The descriptors of tempo and time: the tempo with its sync switch, note lengths, the common
    effect LFO, the timing lane and the physics modulator.
*/
struct TempoDescriptors
{
    /** The group among the static descriptors. */
    static TempoDescriptors& Get();

    TempoDescriptors();

    /** A factor of the tempo from 1/4 to 4x; an unknown stored ratio reads as "Normal". */
    class SpeedRatioParameterDescriptor : public IndexTableListParameterDescriptor<11>
    {
    public:
        SpeedRatioParameterDescriptor();
    };

    /** Whether a sequence runs in time or in tempo. */
    class ParameterDescriptorSequenceMode : public IndexTableListParameterDescriptor<2>
    {
    public:
        ParameterDescriptorSequenceMode();
    };

    /** How a step change crossfades; an unknown stored type reads as "Time". */
    class ParameterDescriptorXFadeType : public IndexTableListParameterDescriptor<3>
    {
    public:
        ParameterDescriptorXFadeType();
    };

    class ParameterDescriptorGravityContour : public IndexTableListParameterDescriptor<4>
    {
    public:
        ParameterDescriptorGravityContour();
    };

    // Declaration order is construction order, and so id order.
    BPMParameterDescriptors::BPMParameterDescriptor bpm{"BPM", 40.0f, 300.0f, true};
    BPMParameterDescriptors::TimesParameterDescriptor times{"Times", 1.0f, 32.0f, true};
    ScalableLinearLfoFrequencyParameterDescriptor<1000> commonEffectLfoFrequency{
        "Common Effect Lfo Frequency", 0.02f, 20.0f, true};
    IntegerParameterDescriptor midiSyncNoteLengthMultiplier{"MidiSync Note Length Multiplier", 1, 32, true,
                                                            false};
    BPMParameterDescriptors::SyncSwitchParameterDescriptor bpmMidiSwitch;
    NoteLengthParameterDescriptor effectLfoNoteLength{"Note Length", true, 1};
    NoteLengthParameterDescriptor noteLength{"Note Length", true, 1};

    TimingLane::SpeedScaleParameterDescriptor speedScaling;
    PercentParameterDescriptor swingPercent{"Swing Percent", -300, 300, true};
    SpeedRatioParameterDescriptor speedRatio;
    TempoResolutionParameterDescriptor swingResolution{"Swing Resolution", true};
    ParameterDescriptorSequenceMode sequenceMode;
    ParameterDescriptorXFadeType crossfadeType;

    FrameRateParameterDescriptor physicsTime{"Time", 0.0f, 1.0f, true};
    LagTimeParameterDescriptor physicsLagTime{"Orbik Physics Lag Time", 0.0f, 10.0f, true};
    ScaledValueParameterDescriptor<1> physicsDegrees;
    BasicParameterDescriptor physicsPosition;
    BasicParameterDescriptor physicsPositionFixed;
    ParameterDescriptorGravityContour gravityContour;
};

} // namespace Corvane
