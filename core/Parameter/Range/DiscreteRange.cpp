/*
 * Keeps an integer minimum and maximum as two linked children of one group, and moves them to and
 * from protocol messages. Initialize stores the descriptor and adds both children, so it must run
 * before the other methods; until it has, resets fall back to 0. Resets and reads suspend linking,
 * so a stored pair lands as given rather than one bound being clamped against the other's old
 * value.
 */
#include "Parameter/Range/DiscreteRange.h"

#include "Parameter/DiscreteRange.pb.h"
#include "Parameter/ParameterDescriptor.h"

namespace Corvane
{

DiscreteRange::DiscreteRange(const char* name)
    : LinkedValueGroup(name)
{
}

void DiscreteRange::Initialize(const char* minimumName, const char* maximumName,
                               ParameterDescriptor* descriptor)
{
    rangeDescriptor = descriptor;
    AddParameter(minimum, minimumName, descriptor, descriptor->GetMinValue());
    AddParameter(maximum, maximumName, descriptor, descriptor->GetMaxValue());
}

void DiscreteRange::ConstrainValue(ServerObject* child, Value& proposedValue)
{
    const int32_t proposed = proposedValue.GetInt();
    // The comparison uses the sibling's stored value: with bounds 10..20, setting the minimum to
    // 30 and then the maximum to 40 leaves 20..40.
    if (child == &minimum && proposed > GetMaximumValue())
        proposedValue = Value(GetMaximumValue());
    else if (child == &maximum && proposed < GetMinimumValue())
        proposedValue = Value(GetMinimumValue());
}

// Bounds have no siblings to refit, because all correction happens before storing, in
// ConstrainValue.
void DiscreteRange::LinkedValueChanged(ServerObject*, ChangeMode) {}

void DiscreteRange::ResetBound(LinkedValueObject& bound, int32_t value)
{
    bound.SetValue(Value(value), directChangeMode);
    if (const int32_t count = bound.GetNumChildren(); count > 0)
        bound.DeleteChild(0, count, directChangeMode);
}

void DiscreteRange::ResetToDefaults()
{
    const ScopedLinkingSuspension suspension(*this);
    ResetBound(minimum, rangeDescriptor != nullptr ? rangeDescriptor->GetMinInt() : 0);
    ResetBound(maximum, rangeDescriptor != nullptr ? rangeDescriptor->GetMaxInt() : 0);
}

template <typename Message, typename Copy> void DiscreteRange::ReadBounds(const Message& message, Copy copy)
{
    const ScopedLinkingSuspension suspension(*this);
    // Protobuf returns an unset sub-message as the shared default instance, and that instance
    // counts as holding neither field.
    const bool empty = &message == &Message::default_instance();
    if (empty || !message.has_min())
        ResetBound(minimum, rangeDescriptor != nullptr ? rangeDescriptor->GetMinInt() : 0);
    else
        copy(minimum, message.min());
    if (empty || !message.has_max())
        ResetBound(maximum, rangeDescriptor != nullptr ? rangeDescriptor->GetMaxInt() : 0);
    else
        copy(maximum, message.max());
}

void DiscreteRange::ReadFromFloatMessage(const ZelmProtocolMessage::FloatDiscreteRange& message)
{
    ReadBounds(message, [](LinkedValueObject& bound, const auto& stored)
               { bound.CopyFromFloatParameterMessage(stored); });
}

void DiscreteRange::ReadFromDiscreteRangeMessage(const ZelmProtocolMessage::DiscreteRange& message)
{
    // This virtual entry point forwards to the non-virtual read, so an override can add steps
    // after the read.
    ReadFromMessage(message);
}

void DiscreteRange::ReadFromMessage(const ZelmProtocolMessage::DiscreteRange& message)
{
    ReadBounds(message, [](LinkedValueObject& bound, const auto& stored)
               { bound.CopyFromIntParameterMessage(stored); });
}

void DiscreteRange::WriteToMessage(ZelmProtocolMessage::DiscreteRange& message)
{
    // Both fields are always written, so a written message reads back without falling to the
    // descriptor's ends.
    minimum.CopyToIntParameterMessage(*message.mutable_min());
    maximum.CopyToIntParameterMessage(*message.mutable_max());
}

} // namespace Corvane
