/*
 * Holds the four bounds of the arpeggiator scan zone as parameters, copies them to and from the
 * protocol message, and hands their modulated values to the engine's pending settings. Keys use
 * the shared MIDI key descriptor and velocities the arpeggiator velocity descriptor. In the
 * message, key bounds travel as int parameters and velocity bounds as float parameters.
 */
#include "Bank/Arpeggiator/ArpeggiatorScanZoneParams.h"

#include "Bank/Arpeggiator.pb.h"
#include "Parameter/Static/ArpeggiatorDescriptors.h"
#include "Parameter/Static/SharedDescriptors.h"
#include "SubRate/Components/Arpeggiator/ArpSettings.h"

namespace Corvane
{

namespace
{

// Defaults span 0 to 127 for both keys and velocities, so a new zone covers every key and
// velocity.
constexpr int32_t highestKey = 127;
constexpr int32_t highestVelocity = 127;

uint8_t FirstLaneByte(ModulatableIntParameterBase& parameter, const ModulationSourceData* channelValues)
{
    // Only the first lane of the modulated values is used, narrowed to a byte by a plain cast.
    return static_cast<uint8_t>(parameter.GetModulatedValues(channelValues)[0]);
}

} // namespace

ArpeggiatorScanZoneParams::ArpeggiatorScanZoneParams()
    : ServerObject("Scan Zone")
{
    MidiKeyParameterDescriptor* key = &SharedDescriptors::Get().standardMidiKey;
    ParameterDescriptor* velocity = &ArpeggiatorDescriptors::Get().velocity;
    AddParameter(keyBottom, "Key Bottom", key, Value(0));
    AddParameter(keyTop, "Key Top", key, Value(highestKey));
    AddParameter(velocityBottom, "Velocity Bottom", velocity, Value(0));
    AddParameter(velocityTop, "Velocity Top", velocity, Value(highestVelocity));
}

// The velocity bounds are IntParameters but are written and read as float parameter messages,
// matching the message fields.
void ArpeggiatorScanZoneParams::WriteToMessage(ZelmProtocolMessage::ArpeggiatorScanZoneParams& message)
{
    keyBottom.CopyToIntParameterMessage(*message.mutable_scan_zone_key_bottom());
    keyTop.CopyToIntParameterMessage(*message.mutable_scan_zone_key_top());
    velocityBottom.CopyToFloatParameterMessage(*message.mutable_scan_zone_velocity_bottom());
    velocityTop.CopyToFloatParameterMessage(*message.mutable_scan_zone_velocity_top());
}

void ArpeggiatorScanZoneParams::ReadFromMessage(const ZelmProtocolMessage::ArpeggiatorScanZoneParams& message)
{
    keyBottom.CopyFromIntParameterMessage(message.scan_zone_key_bottom());
    keyTop.CopyFromIntParameterMessage(message.scan_zone_key_top());
    velocityBottom.CopyFromFloatParameterMessage(message.scan_zone_velocity_bottom());
    velocityTop.CopyFromFloatParameterMessage(message.scan_zone_velocity_top());
}

void ArpeggiatorScanZoneParams::UpdateEngine(ArpSettings& settings, const ModulationSourceData* channelValues)
{
    // The four bounds are written unconditionally each call, whether or not they changed.
    settings.keyBottom = FirstLaneByte(keyBottom, channelValues);
    settings.keyTop = FirstLaneByte(keyTop, channelValues);
    settings.velocityBottom = FirstLaneByte(velocityBottom, channelValues);
    settings.velocityTop = FirstLaneByte(velocityTop, channelValues);
}

} // namespace Corvane
