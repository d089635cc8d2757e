#pragma once

#include "Parameter/BasicParameterDescriptor.h"
#include "Parameter/Conversion/ParameterStorageConverter.h"
#include "Parameter/Descriptors/Meter/MeterParameterDescriptors.h"
#include "Parameter/Descriptors/Pitch/MasterTuneParameterDescriptor.h"
#include "Parameter/Descriptors/System/AutoPowerOffParameterDescriptor.h"
#include "Parameter/Descriptors/Time/LinearTimeParameterDescriptor.h"
#include "Parameter/FixedStringListParameterDescriptor.h"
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

    /** The physics modulator's controller sets. Each preferences object owns one, made for its
        product: the sixth entry, "18-19 + SysEx", exists only with the SysEx protocol. The stored
        numbers are the table's at any size, so that a stored sixth entry reads as the last one a
        product without it offers.
    */
    class OrbikPhysicsMidiProtocolParameterDescriptor : public FixedStringListParameterDescriptor
    {
    public:
        explicit OrbikPhysicsMidiProtocolParameterDescriptor(bool withSysExProtocol);

        static constexpr int32_t sysExProtocolIndex = 5;

    private:
        TableMappingStorageConverter<6> storageTable;
    };

    /** "ZQJ Hold Time": a typed time counts whole half-seconds (truncated, then clipped), while a
        stored time reads back rounded.
    */
    class ZqjHoldTimeParameterDescriptor : public LinearTimeParameterDescriptor<2>
    {
    public:
        ZqjHoldTimeParameterDescriptor();

        Value ConvertTextToValue(const std::string& text) const override;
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
    ZqjHoldTimeParameterDescriptor zqjHoldTime;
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
