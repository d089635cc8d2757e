#pragma once

#include "Parameter/Descriptors/Gain/MinusInfinityGainDecibelParameterDescriptor.h"
#include "Parameter/Descriptors/PhaseDegreesParameterDescriptorTemplate.h"
#include "Parameter/Descriptors/Pitch/CentsParameterDescriptorTemplate.h"
#include "Parameter/Descriptors/Pitch/PitchModParamDescriptors.h"
#include "Parameter/Descriptors/Shape/ShapeOffsetAndLevelParameterDescriptor.h"
#include "Parameter/Descriptors/VectorEG/VectorEGPositionParamDesc.h"
#include "Parameter/Static/IndexTableListParameterDescriptor.h"

namespace Corvane
{

/** The descriptors of the steps and lanes of the step generators and the step sequencer. */
struct StepDescriptors
{
    /** The group among the static descriptors. */
    static StepDescriptors& Get();

    StepDescriptors();

    static constexpr int numScaleTypes = 26;
    static constexpr int numShapes = 56;
    static constexpr int numLaneTypes = 14;

    /** How a step moves to the next one. */
    class StepTransitionTypeParameterDescriptor : public IndexTableListParameterDescriptor<4>
    {
    public:
        StepTransitionTypeParameterDescriptor();
    };

    /** A lane's transition, or each step's own. */
    class LaneLevelStepTransitionTypeParameterDescriptor : public IndexTableListParameterDescriptor<5>
    {
    public:
        LaneLevelStepTransitionTypeParameterDescriptor();
    };

    class ParameterDescriptorValueMode : public FixedStringListParameterDescriptor
    {
    public:
        ParameterDescriptorValueMode();
    };

    class ParameterDescriptorFixedPitchSelect : public FixedStringListParameterDescriptor
    {
    public:
        ParameterDescriptorFixedPitchSelect();
    };

    class StereoChannelSelectParameterDescriptor : public FixedStringListParameterDescriptor
    {
    public:
        StereoChannelSelectParameterDescriptor();
    };

    /** Scales in the order of the scale menu, stored as their ScaleType numbers. */
    class ParameterDescriptorScaleTypes : public FixedStringListParameterDescriptor
    {
    public:
        ParameterDescriptorScaleTypes();
    };

    /** The contours of the shape table, stored as their Shape numbers; a number without a contour
        reads as "Triangle".
    */
    class ParameterDescriptorShape : public FixedStringListParameterDescriptor
    {
    public:
        ParameterDescriptorShape();
    };

    /** The table of the lane-type choice of a dynamic step-generator lane: none, then the field
        number of each lane kind in the stored lane.
    */
    static const TableMappingStorageConverter<numLaneTypes>& GetLaneTypeStorageConverter();

    // Declaration order is construction order, and so id order.
    PitchModParamDescriptors::TransposeSemitonesParameterDescriptor sequencerStepTranspose{"Pitch Transpose",
                                                                                           -24, 24, true};
    PitchModParamDescriptors::TransposeSemitonesParameterDescriptor pitchStepTranspose{"Pitch Transpose", -24,
                                                                                       24, true};
    PitchModParamDescriptors::TuneParameterDescriptor pitchModTune{"Pitch Mod Tune", -1200.0f, 1200.0f,
                                                                   -7200.0f,         7200.0f,  true};
    PhaseDegreesParameterDescriptorTemplate<1> shapePhase{"Phase", -180.0f, 180.0f, true, true};
    ShapeOffsetAndLevelParameterDescriptor shapeLevel{"Shape Level", -2.0f, 2.0f};
    ShapeOffsetAndLevelParameterDescriptor shapeOffset{"Shape Offset", -1.0f, 1.0f};
    VectorEGPositionParamDesc vectorPosition{"Position", -127, 127, true};
    MinusInfinityGainDecibelParameterDescriptor stepVolume{"Volume", 6.0f, true};
    CentsParameterDescriptorTemplate<1> wq6StepTune{"WQ6 Step Tune", -99.0f, 99.0f, false};
    PitchModParamDescriptors::TransposeSemitonesParameterDescriptor wq6StepTranspose{"Pitch Transpose", -12,
                                                                                     12, false};
    PitchModParamDescriptors::TransposeOctaveParameterDescriptor pitchOctave{"Pitch Octave", -2, 2, true};
    VolumeParameterDescriptor volumeDecibel{"Volume Decibel", 0.0f, true};

    StepTransitionTypeParameterDescriptor sequencerStepTransition;
    StepTransitionTypeParameterDescriptor stepSequencerStepTransition;
    StepTransitionTypeParameterDescriptor pitchStepTransition;
    ParameterDescriptorValueMode valueMode;
    ParameterDescriptorFixedPitchSelect fixedPitchSelect;
    StereoChannelSelectParameterDescriptor stereoChannelSelect;
    LaneLevelStepTransitionTypeParameterDescriptor dravoPitchLaneTransition;
    LaneLevelStepTransitionTypeParameterDescriptor dravoSequenceLaneTransition;
    LaneLevelStepTransitionTypeParameterDescriptor pitchLaneTransition;
    LaneLevelStepTransitionTypeParameterDescriptor stepSequencerLaneTransition;
    ParameterDescriptorScaleTypes dravoPitchLaneScale;
    ParameterDescriptorScaleTypes fixedPitchLaneScale;
    ParameterDescriptorScaleTypes pitchLaneScale;
    ParameterDescriptorShape shape;
};

} // namespace Corvane
