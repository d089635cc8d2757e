#include "SubRate/Components/RhythmicStepGenerator/Steps/WQ6Step.h"

#include "Object/Uuid.h"
#include "Parameter/Static/SharedDescriptors.h"
#include "Parameter/Static/StepDescriptors.h"

namespace Corvane
{

namespace
{

Value UuidValue(const Poco::UUID& uuid)
{
    Value value;
    value.SetUuid(uuid);
    return value;
}

// The list's stored number, for the fields that hold it as a plain enum.
int32_t StoredNumber(ServerObject& list)
{
    Value stored;
    list.GetValueForStorage(stored);
    return stored.GetInt();
}

} // namespace

WQ6Step::MultiSampleReferenceDescriptor::MultiSampleReferenceDescriptor()
    : ServerParameterDescriptor("MultiSample")
{
}

ParameterDescriptor::ValueType WQ6Step::MultiSampleReferenceDescriptor::GetType() const
{
    return DatabaseUuidSelector;
}

Value WQ6Step::MultiSampleReferenceDescriptor::ConvertTextToValue(const std::string& text) const
{
    Poco::UUID uuid;
    if (!uuid.tryParse(text))
        uuid = Poco::UUID::null();
    return UuidValue(uuid);
}

std::string WQ6Step::MultiSampleReferenceDescriptor::ConvertValueToText(const Value& value) const
{
    const Poco::UUID uuid = value.GetUuid();
    return uuid.isNull() ? "None" : uuid.toString();
}

int32_t WQ6Step::MultiSampleReferenceDescriptor::GetMaxTextLength() const
{
    return 36;
}

//==============================================================================
WQ6Step::WQ6Step(const char* name)
    : StorableServerObject(name)
    , startOffsetDescriptor("MultiSample Set Velocity Zone Start Offset", 0, maxStartOffset, false, true)
{
    StepDescriptors& steps = StepDescriptors::Get();
    SharedDescriptors& shared = SharedDescriptors::Get();
    AddParameter(multiSample, "MultiSample", &multiSampleSelector, UuidValue(Poco::UUID::null()));
    AddParameter(channelSelect, "Channel Select", &steps.stereoChannelSelect, Value(0));
    AddParameter(startOffset, "Start Offset", &startOffsetDescriptor, Value(0));
    AddParameter(reverseOneShot, "Reverse One-Shot", &shared.boolFixed, Value(0), 0);
    AddParameter(octave, "Octave", &steps.pitchOctave, Value(0));
    AddParameter(transpose, "Transpose", &steps.wq6StepTranspose, Value(0));
    AddParameter(tune, "Tune", &steps.wq6StepTune, Value(0));
    AddParameter(trim, "Trim", &steps.volumeDecibel, Value(0));
    AddParameter(hasReverseSample, "Has Reverse Sample", &shared.boolFixed, Value(0), 0);
    AddParameter(fixedPitch, "Fixed Pitch", &steps.fixedPitchSelect, Value(0));
}

WQ6Step::~WQ6Step() = default;

int32_t WQ6Step::GetEffectiveChannelSelect()
{
    return channelSelect.IsEnabled() ? channelSelect.GetValue().GetInt() : 0;
}

void WQ6Step::WriteToMessage(ZelmProtocolMessage::WQ6Step& message)
{
    // The channel travels with the multisample; the step's own channel field stays unused.
    ZelmProtocolMessage::SampleReference& reference = *message.mutable_multisample();
    Uuid::ToBytes(multiSample.GetValue().GetUuid(), *reference.mutable_uuid());
    reference.set_channel_select(
        static_cast<ZelmProtocolMessage::SampleReference::ChannelSelect>(StoredNumber(channelSelect)));
    startOffset.CopyToIntParameterMessage(*message.mutable_start_offset());
    reverseOneShot.CopyToBoolParameterMessage(*message.mutable_reverse());
    octave.CopyToIntParameterMessage(*message.mutable_octave());
    transpose.CopyToIntParameterMessage(*message.mutable_transpose_semitones());
    tune.CopyToFloatParameterMessage(*message.mutable_tune_cents());
    trim.CopyToFloatParameterMessage(*message.mutable_trim_db());
    probability.CopyToFloatParameterMessage(*message.mutable_probability_unsigned_percent());
    message.set_fixed_pitch_select(
        static_cast<ZelmProtocolMessage::FixedPitchSelect>(StoredNumber(fixedPitch)));
}

void WQ6Step::ReadFromMessage(const ZelmProtocolMessage::WQ6Step& message)
{
    // Any length other than 16 bytes reads as no multisample.
    Poco::UUID uuid;
    Uuid::FromBytes(message.multisample().uuid(), uuid);
    multiSample.SetValue(UuidValue(uuid), directChangeMode);
    channelSelect.SetValueFromStorage(Value(static_cast<int32_t>(message.multisample().channel_select())));

    // Without a multisample to ask, an offset no multisample can store reads as "Off".
    const int32_t storedOffset = message.start_offset().value();
    if (storedOffset >= 0 && storedOffset <= maxStartOffset)
        startOffset.CopyFromIntParameterMessage(message.start_offset());
    else
        startOffset.SetValue(Value(0), directChangeMode);

    reverseOneShot.CopyFromBoolParameterMessage(message.reverse());
    octave.CopyFromIntParameterMessage(message.octave());
    transpose.CopyFromIntParameterMessage(message.transpose_semitones());
    tune.CopyFromFloatParameterMessage(message.tune_cents());
    trim.CopyFromFloatParameterMessage(message.trim_db());
    fixedPitch.SetValueFromStorage(Value(static_cast<int32_t>(message.fixed_pitch_select())));
    ReadProbability(message.has_probability_unsigned_percent(), message.probability_unsigned_percent());
}

} // namespace Corvane
