#pragma once

#include "Engine/MeterParameterDescriptors.h"
#include "Parameter/BasicParameterDescriptor.h"
#include "Parameter/Descriptors/Pitch/MasterTuneParameterDescriptor.h"
#include "Parameter/Descriptors/System/AutoPowerOffParameterDescriptor.h"
#include "Parameter/Descriptors/Time/LinearTimeParameterDescriptor.h"
#include "Parameter/FixedStringListParameterDescriptor.h"
#include "Parameter/ParameterStorageConverter.h"
#include "Parameter/PercentParameterDescriptor.h"
#include "Parameter/ScaledValueParameterDescriptor.h"
#include "Parameter/Static/IndexTableListParameterDescriptor.h"

namespace Corvane
{

/** The descriptors of the system preferences and of the debug settings. */
struct SystemSettingDescriptors
{
    /** The group among the static descriptors. */
    static SystemSettingDescriptors& Get();

    SystemSettingDescriptors();

    class MidiClockSourceParameterDescriptor : public IndexTableListParameterDescriptor<4>
    {
    public:
        MidiClockSourceParameterDescriptor();
    };

    class MidiConvertPositionParameterDescriptor : public IndexTableListParameterDescriptor<2>
    {
    public:
        MidiConvertPositionParameterDescriptor();
    };

    class PatchProgPerfScaleTransposeParameterDescriptor : public IndexTableListParameterDescriptor<2>
    {
    public:
        PatchProgPerfScaleTransposeParameterDescriptor();
    };

    class VelocityCurveParameterDescriptor : public IndexTableListParameterDescriptor<9>
    {
    public:
        VelocityCurveParameterDescriptor();
    };

    class AftertouchCurveParameterDescriptor : public IndexTableListParameterDescriptor<8>
    {
    public:
        AftertouchCurveParameterDescriptor();
    };

    class AftertouchSourceParameterDescriptor : public IndexTableListParameterDescriptor<4>
    {
    public:
        AftertouchSourceParameterDescriptor();
    };

    class USBGadgetModeParameterDescriptor : public IndexTableListParameterDescriptor<2>
    {
    public:
        USBGadgetModeParameterDescriptor();
    };

    class KeyboardTypeParameterDescriptor : public FixedStringListParameterDescriptor
    {
    public:
        KeyboardTypeParameterDescriptor();
    };

    // Declaration order is construction order, and so id order.
    MasterTuneParameterDescriptor masterTune{"Master Tune", -50.0f, 50.0f};
    IntegerParameterDescriptor globalTranspose;
    IntegerParameterDescriptor globalOctaveShift;
    LinearTimeParameterDescriptor<2> zqjHoldTime;
    IntegerParameterDescriptor cmtId{"CMT ID", 0, 255, false, false};
    IntegerParameterDescriptor networkNode{"Network Node", 1, 254, false, false};

    MidiClockSourceParameterDescriptor midiClockSource;
    MidiConvertPositionParameterDescriptor convertPosition;
    PatchProgPerfScaleTransposeParameterDescriptor patchProgPerfTranspose;
    VelocityCurveParameterDescriptor velocityCurve;
    AftertouchCurveParameterDescriptor aftertouchCurve;
    AftertouchSourceParameterDescriptor aftertouchSource;
    AutoPowerOffParameterDescriptor autoPowerOffTime;
    USBGadgetModeParameterDescriptor usbGadgetMode;

    IntegerParameterDescriptor keyContactInterval{"Key Contact Interval", 0, 255, false, false};
    IntegerParameterDescriptor keyContactIntervalBias{"Key Contact Interval Bias", 0, 256, false, false};
    IntegerParameterDescriptor keyContactIntervalOffset;
    IntegerParameterDescriptor maxNumberOfVoicesToStart{"Max Number of Voices to Start", 1, 8, false, false};
    IntegerParameterDescriptor synthesisThread;
    PercentParameterDescriptor totalSynthesisThreshold{"TotalSynthesisThresholdParameterDescriptor", 0, 300,
                                                       false};
    CpuTemperatureMeterParameterDescriptor cpuTempStealThreshold{"CPU Temp Steal Threshold"};
    ScaledValueParameterDescriptor<10> temperatureSlopeFactor;
    KeyboardTypeParameterDescriptor keyboardType;
};

} // namespace Corvane
