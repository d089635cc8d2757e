/*
 * Defines the tempo and time descriptors. Several option lists store protocol enum values through
 * a StorageConverter table, and each has a fallback list position for unknown stored numbers. The
 * physics position descriptors use a storage converter defined in this file. After the members are
 * built, the constructor sets an exponential taper on the physics lag time. Get returns the group
 * held by the static descriptor registry.
 */
#include "Parameter/Static/TempoDescriptors.h"

#include "Parameter/Static/StaticParameterDescriptors.h"
#include "SubRate/Components/RhythmicStepGenerator/RhythmicStepGenerator.pb.h"

namespace Corvane
{

namespace
{

constexpr const char* syncSwitchItems[] = {"Off", "System Tempo", "BPM"};
// Eleven ratios whose list positions line up, one for one, with the protocol values passed in
// SpeedRatioParameterDescriptor.
constexpr const char* speedRatioItems[] = {"1/4", "1/3", "1/2", "2/3", "3/4", "Normal",
                                           "4/3", "3/2", "2x",  "3x",  "4x"};
constexpr const char* sequenceModeItems[] = {"Time", "Tempo"};
constexpr const char* crossfadeTypeItems[] = {"Off", "Time", "Tempo"};
constexpr const char* gravityContourItems[] = {"Gravity", "Linear", "Shallow", "Steep"};

// What a stored number outside the tables reads as.
constexpr int32_t normalSpeedRatio = 5;
// List position of "Time" in crossfadeTypeItems.
constexpr int32_t timeCrossfade = 1;

// The physics positions keep a converter of their own, of the same kind as the shared one.
constinit const ScaledFloatParameterStorageConverter<100> positionStorageConverter{};

} // namespace

TempoDescriptors& TempoDescriptors::Get()
{
    return StaticParameterDescriptors::Get().GetTempo();
}

// physicsPosition and physicsPositionFixed share the range 0 to 100 and the same storage
// converter. They differ only in the two trailing flags.
TempoDescriptors::TempoDescriptors()
    : bpmMidiSwitch("BPM Midi Switch", syncSwitchItems)
    , physicsDegrees("Degrees", 0.0f, 360.0f, &ScaledFloatParameterStorageConverter<1>::GetInstance(), false,
                     false)
    , physicsPosition("Position", 0, 100, nullptr, ParameterDescriptor::NumericInt, &positionStorageConverter,
                      true, true)
    , physicsPositionFixed("Non-mod Position", 0, 100, nullptr, ParameterDescriptor::NumericInt,
                           &positionStorageConverter, false, false)
{
    // This runs in the body, after physicsLagTime has been built from its default member
    // initializer.
    physicsLagTime.UseExponentialTaper(0.0f, 10.0f, 3.0f);
}

// List position i stores the i-th protocol value, so "Normal" at position 5 stores
// SPEED_RATIO_ONE. An unknown stored value reads as position 5.
TempoDescriptors::SpeedRatioParameterDescriptor::SpeedRatioParameterDescriptor()
    : IndexTableListParameterDescriptor<11>(
          "Speed Ratio", speedRatioItems,
          StorageConverter(
              {ZelmProtocolMessage::SPEED_RATIO_ONE_FOURTH, ZelmProtocolMessage::SPEED_RATIO_ONE_THIRD,
               ZelmProtocolMessage::SPEED_RATIO_ONE_HALF, ZelmProtocolMessage::SPEED_RATIO_TWO_THIRDS,
               ZelmProtocolMessage::SPEED_RATIO_THREE_FOURTHS, ZelmProtocolMessage::SPEED_RATIO_ONE,
               ZelmProtocolMessage::SPEED_RATIO_FOUR_THIRDS, ZelmProtocolMessage::SPEED_RATIO_THREE_HALVES,
               ZelmProtocolMessage::SPEED_RATIO_TWO, ZelmProtocolMessage::SPEED_RATIO_THREE,
               ZelmProtocolMessage::SPEED_RATIO_FOUR},
              normalSpeedRatio),
          true)
{
}

// No table is passed here, unlike the other tempo lists.
TempoDescriptors::ParameterDescriptorSequenceMode::ParameterDescriptorSequenceMode()
    : IndexTableListParameterDescriptor<2>("Modes", sequenceModeItems)
{
}

// Off, Time and Tempo store their XFADE_TYPE values. An unknown stored value reads as position 1,
// "Time".
TempoDescriptors::ParameterDescriptorXFadeType::ParameterDescriptorXFadeType()
    : IndexTableListParameterDescriptor<3>(
          "Modes", crossfadeTypeItems,
          StorageConverter({ZelmProtocolMessage::XFADE_TYPE_OFF, ZelmProtocolMessage::XFADE_TYPE_TIME,
                            ZelmProtocolMessage::XFADE_TYPE_TEMPO},
                           timeCrossfade))
{
}

TempoDescriptors::ParameterDescriptorGravityContour::ParameterDescriptorGravityContour()
    : IndexTableListParameterDescriptor<4>("Gravity Contour", gravityContourItems)
{
}

} // namespace Corvane
