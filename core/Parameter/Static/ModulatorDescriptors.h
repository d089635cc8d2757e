#pragma once

#include "Parameter/Descriptors/Envelope/ParameterDescriptorEGCurveBase.h"
#include "Parameter/Descriptors/Envelope/ParameterDescriptorEGLevelBase.h"
#include "Parameter/Descriptors/KeyTrackSlopeParameterDescriptor.h"
#include "Parameter/Descriptors/LfoParamDesc.h"
#include "Parameter/Descriptors/LinearFrequencyParameterDescriptor.h"
#include "Parameter/Descriptors/MultiplicativelyModulatedTimeParameterDescriptor.h"
#include "Parameter/Descriptors/PhaseDegreesParameterDescriptorTemplate.h"
#include "Parameter/Static/IndexTableListParameterDescriptor.h"
#include "Parameter/StringParameterDescriptor.h"

namespace Corvane
{

/** The descriptors of the modulators: what a modulator slot holds, the assignable macro's kind, the
    note of a modulation, and the parameters of the LFO, the envelopes, the key track and the
    number generator.
*/
struct ModulatorDescriptors
{
    /** The group among the static descriptors. */
    static ModulatorDescriptors& Get();

    ModulatorDescriptors();

    static constexpr int numModulatorTypes = 11;

    /** What a common modulator slot holds, stored as the field number of the modulator kind. */
    class ParameterDescriptorCommonModulatorType : public FixedStringListParameterDescriptor
    {
    public:
        ParameterDescriptorCommonModulatorType();
    };

    /** What a voice modulator slot holds; the same kinds and numbers as a common slot. */
    class ParameterDescriptorVoiceModulatorType : public FixedStringListParameterDescriptor
    {
    public:
        ParameterDescriptorVoiceModulatorType();
    };

    class ParameterDescriptorAssignableMacroType : public FixedStringListParameterDescriptor
    {
    public:
        ParameterDescriptorAssignableMacroType();
    };

    class ParameterDescriptorLfoWaveform : public IndexTableListParameterDescriptor<19>
    {
    public:
        ParameterDescriptorLfoWaveform();
    };

    /** "Symmetric" is listed first but stored as 1. */
    class ParameterDescriptorLfoShapeMode : public FixedStringListParameterDescriptor
    {
    public:
        ParameterDescriptorLfoShapeMode();
    };

    class ParameterDescriptorLfoSyncNotesMode : public IndexTableListParameterDescriptor<2>
    {
    public:
        ParameterDescriptorLfoSyncNotesMode();
    };

    /** Envelope presets, stored as their preset numbers, which are not in list order. */
    class ParameterDescriptorEGPreset : public FixedStringListParameterDescriptor
    {
    public:
        ParameterDescriptorEGPreset();
    };

    class ParameterDescriptorEGStartFrom : public IndexTableListParameterDescriptor<2>
    {
    public:
        ParameterDescriptorEGStartFrom();
    };

    // Declaration order is construction order, and so id order.
    ParameterDescriptorCommonModulatorType commonModulatorType;
    ParameterDescriptorVoiceModulatorType voiceModulatorType;
    ParameterDescriptorAssignableMacroType assignableMacroType;
    StringParameterDescriptor modulationNote{"Modulation Note", 256};

    FrequencyParamDescriptor lfoFrequency;
    LfoParamDesc lfoOffset{"LFO Offset", -100.0f, 100.0f, true};
    LfoParamDesc lfoShape{"LFO Shape", -100.0f, 100.0f, true};
    PhaseDegreesParameterDescriptorTemplate<1> lfoPhase{"Phase", -180.0f, 180.0f, true, false};
    ParameterDescriptorLfoWaveform lfoWaveform;
    ParameterDescriptorLfoShapeMode lfoShapeMode;
    ParameterDescriptorLfoSyncNotesMode lfoSyncNotesMode;

    AnalogAdsrTimeParameterDescriptor analogAdsrTime{
        "Analog ADSR Time", 0.0f, 90.0f, 0.0f, 90.0f, 0.001f, 1000.0f, true};
    AnalogAdsrTimeParameterDescriptor analogAdsrTimeFromOneMillisecond{
        "Analog ADSR Time", 0.001f, 90.0f, 0.001f, 90.0f, 0.001f, 1000.0f, true};
    ParameterDescriptorEGLevelBase attackOvershoot{"Analog ADSR Attack Overshoot", 0.0f, 20.0f, true};
    ParameterDescriptorEGBipolarLevel bipolarLevel{"EG Level Bipolar", -100.0f, 100.0f, true};
    ParameterDescriptorEGUnipolarLevelWithExtendedModulationRange unipolarLevel{"EG Level Unipolar Extended",
                                                                                0.0f, 100.0f};
    ParameterDescriptorEGCurve curveInteger{"EG Curve Integer", 0.0f, 10.0f, true};
    ParameterDescriptorEGCurveTenths curveTenths{"EG Curve Tenths", 0.0f, 10.0f, true};
    KeyTrackSlopeParameterDescriptor keyTrackSlope{"KeyTrack Slope", -12.01f, 12.01f, false};
    ScaledValueParameterDescriptor<100> numberGeneratorValue;
    ParameterDescriptorEGPreset egPreset;
    ParameterDescriptorEGStartFrom egStartFrom;
};

} // namespace Corvane
