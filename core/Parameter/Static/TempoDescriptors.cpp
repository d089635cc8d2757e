#include "Parameter/Static/TempoDescriptors.h"

#include "Parameter/Static/StaticParameterDescriptors.h"

namespace Corvane
{

namespace
{

constexpr const char* syncSwitchItems[] = {"Off", "System Tempo", "BPM"};
constexpr const char* speedRatioItems[] = {"1/4", "1/3", "1/2", "2/3", "3/4", "Normal",
                                           "4/3", "3/2", "2x",  "3x",  "4x"};
constexpr const char* sequenceModeItems[] = {"Time", "Tempo"};
constexpr const char* crossfadeTypeItems[] = {"Off", "Time", "Tempo"};
constexpr const char* gravityContourItems[] = {"Gravity", "Linear", "Shallow", "Steep"};

// The physics positions keep a converter of their own, of the same kind as the shared one.
constinit const ScaledFloatParameterStorageConverter<100> positionStorageConverter{};

} // namespace

TempoDescriptors& TempoDescriptors::Get()
{
    return StaticParameterDescriptors::Get().GetTempo();
}

TempoDescriptors::TempoDescriptors()
    : bpmMidiSwitch("BPM Midi Switch", syncSwitchItems)
    , physicsDegrees("Degrees", 0.0f, 360.0f, &ScaledFloatParameterStorageConverter<1>::GetInstance(), false,
                     false)
    , physicsPosition("Position", 0, 100, nullptr, ParameterDescriptor::NumericInt, &positionStorageConverter,
                      true, true)
    , physicsPositionFixed("Non-mod Position", 0, 100, nullptr, ParameterDescriptor::NumericInt,
                           &positionStorageConverter, false, false)
{
    physicsLagTime.UseExponentialTaper(0.0f, 10.0f, 3.0f);
}

TempoDescriptors::SpeedRatioParameterDescriptor::SpeedRatioParameterDescriptor()
    : IndexTableListParameterDescriptor<11>("Speed Ratio", speedRatioItems, true)
{
}

TempoDescriptors::ParameterDescriptorSequenceMode::ParameterDescriptorSequenceMode()
    : IndexTableListParameterDescriptor<2>("Modes", sequenceModeItems)
{
}

TempoDescriptors::ParameterDescriptorXFadeType::ParameterDescriptorXFadeType()
    : IndexTableListParameterDescriptor<3>("Modes", crossfadeTypeItems)
{
}

TempoDescriptors::ParameterDescriptorGravityContour::ParameterDescriptorGravityContour()
    : IndexTableListParameterDescriptor<4>("Gravity Contour", gravityContourItems)
{
}

} // namespace Corvane
