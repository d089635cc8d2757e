/*
 * Defines the voice group's list descriptors. The velocity zone type stores protobuf field numbers
 * of the zone kinds rather than list positions. The keybed size and output select lists pass no
 * table. Get returns the group held by the static descriptor registry.
 */
#include "Parameter/Static/VoiceDescriptors.h"

#include "Bank/PCM/MultiSampleSet.pb.h"
#include "Parameter/Static/StaticParameterDescriptors.h"

namespace Corvane
{

namespace
{

constexpr const char* velocityZoneTypeItems[] = {"Multisample Velocity Zone", "Wave Sequence"};
constexpr const char* keybedSizeItems[] = {"88 Keys", "92 Keys", "97 Keys"};
constexpr const char* voiceOutputSelectItems[] = {"Stereo", "Left", "Right", "L + R"};

// Built once on the first call and shared by every velocity zone type descriptor.
const TableMappingStorageConverter<2>& VelocityZoneTypeTable()
{
    using Zone = ZelmProtocolMessage::MultiSampleSet::VelocityZone;
    // Position 0 stores the field number of the multisample reference and position 1 stores that
    // of the wave sequencer. Renumbering those protobuf fields therefore changes what gets stored.
    static const TableMappingStorageConverter<2> table(
        {Zone::kMultisampleReferenceFieldNumber, Zone::kWaveSequencerFieldNumber});
    return table;
}

} // namespace

VoiceDescriptors& VoiceDescriptors::Get()
{
    return StaticParameterDescriptors::Get().GetVoice();
}

// Defaulted because every member is built by its default member initializer.
VoiceDescriptors::VoiceDescriptors() = default;

VoiceDescriptors::ParameterDescriptorVelocityZoneType::ParameterDescriptorVelocityZoneType()
    : FixedStringListParameterDescriptor("Velocity Zone Types", velocityZoneTypeItems, 2,
                                         &VelocityZoneTypeTable(), false)
{
}

VoiceDescriptors::ParameterDescriptorKeybedSize::ParameterDescriptorKeybedSize()
    : IndexTableListParameterDescriptor<3>("Xvd Keybed Size", keybedSizeItems, true)
{
}

VoiceDescriptors::ParameterDescriptorOutputSelect::ParameterDescriptorOutputSelect()
    : IndexTableListParameterDescriptor<4>("Xvd Output Select", voiceOutputSelectItems)
{
}

} // namespace Corvane
