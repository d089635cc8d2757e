/*
 * Holds the level, detune and velocity range that every zone kind shares, answers the sample
 * oscillator's questions as a zone without a multisample, and turns velocity and level into gains.
 * Subclasses override the multisample questions. WriteCommonToMessage and ReadCommonFromMessage
 * move the shared part, with level and detune stored as floats in their storage form.
 */
#include "Bank/PCM/MultiSampleSetVelocityZoneBase.h"

#include "Parameter/Static/SharedDescriptors.h"
#include "Parameter/Static/VoiceDescriptors.h"

namespace Corvane
{

namespace
{

// The parameter's storage form as a float; a stored value of any other kind writes 0.
float StoredFloat(ServerObject& parameter)
{
    Value stored;
    parameter.GetValueForStorage(stored);
    return stored.GetKind() == Value::Float ? stored.GetFloat() : 0.0f;
}

Value FloatValue(float value)
{
    Value stored;
    stored.SetFloat(value);
    return stored;
}

} // namespace

MultiSampleSetVelocityZoneBase::MultiSampleSetVelocityZoneBase(const char* name)
    : ServerObject(name)
{
    SharedDescriptors& shared = SharedDescriptors::Get();
    VoiceDescriptors& voice = VoiceDescriptors::Get();
    AddParameter(level, "Level", &shared.percentUnsigned, Value(100));
    AddParameter(detune, "Detune", &voice.velocityZoneDetune, Value(0));
    velocityZone.Initialize("Bottom Velocity", "Top Velocity", &shared.velocityFixed, "Bottom Fade Range",
                            "Top Fade Range", "Bottom Fade Start", "Top Fade Start", "Bottom Curve Type",
                            "Top Curve Type", &voice.velocityFadeRange, true, &voice.velocityFadeStateRange);
    AddChild(&velocityZone);
}

MultiSampleSetVelocityZoneBase::~MultiSampleSetVelocityZoneBase() = default;

std::string MultiSampleSetVelocityZoneBase::GetNamePrefix()
{
    return {};
}

bool MultiSampleSetVelocityZoneBase::IsVelocityInZone(int32_t velocity)
{
    // Both ends of the range are inclusive: a 20 to 100 range plays velocities 20 and 100. Level 0
    // mutes the zone whatever the velocity.
    return velocity >= velocityZone.GetMinimum().GetValue().GetInt() &&
           velocity <= velocityZone.GetMaximum().GetValue().GetInt() && level.GetValue().GetInt() != 0;
}

MultiSampleBase* MultiSampleSetVelocityZoneBase::GetMultiSample()
{
    return nullptr;
}

int32_t MultiSampleSetVelocityZoneBase::GetStartOffset()
{
    return 0;
}

int32_t MultiSampleSetVelocityZoneBase::GetAlternateStartOffset()
{
    // Calls the virtual GetStartOffset, so a subclass that overrides only that method gets the
    // same value as its alternate offset.
    return GetStartOffset();
}

bool MultiSampleSetVelocityZoneBase::IsReverseOneShot()
{
    return false;
}

int32_t MultiSampleSetVelocityZoneBase::GetChannelSelect()
{
    return 0;
}

bool MultiSampleSetVelocityZoneBase::PlaysOriginalStereo()
{
    return true;
}

bool MultiSampleSetVelocityZoneBase::NeedsSampleStarts()
{
    return false;
}

void MultiSampleSetVelocityZoneBase::AcquireSampleStarts(PoolObject::LoadStatusListener*, bool) {}

void MultiSampleSetVelocityZoneBase::ReleaseSampleStarts() {}

std::array<float, 4> MultiSampleSetVelocityZoneBase::GetGainVector(int32_t velocity,
                                                                   const std::array<float, 4>& levelOffsets)
{
    // Example: a zone gain of 1.0 and level 50 give 0.5. Offsets 0 and 0.2 then give 0.5 and 0.6,
    // since each offset is added to unity.
    const float gain = velocityZone.GetZoneGain(velocity) * static_cast<float>(level.GetIntValue()) * 0.01f;
    std::array<float, 4> gains{};
    for (size_t i = 0; i < gains.size(); ++i)
        gains[i] = gain * levelOffsets[i] + gain;
    return gains;
}

void MultiSampleSetVelocityZoneBase::WriteCommonToMessage(
    ZelmProtocolMessage::MultiSampleSet_VelocityZone& message)
{
    message.set_level_percent(StoredFloat(level));
    message.set_detune_cents(StoredFloat(detune));
    velocityZone.WriteToMessage(*message.mutable_velocity_zone());
}

void MultiSampleSetVelocityZoneBase::ReadCommonFromMessage(
    const ZelmProtocolMessage::MultiSampleSet_VelocityZone& message)
{
    // Values go through SetValueFromStorage, the inverse of the storage forms written above.
    level.SetValueFromStorage(FloatValue(message.level_percent()));
    detune.SetValueFromStorage(FloatValue(message.detune_cents()));
    velocityZone.ReadFromMessage(message.velocity_zone());
}

} // namespace Corvane
