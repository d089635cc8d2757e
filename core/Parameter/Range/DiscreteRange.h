#pragma once

#include "Parameter/Range/LinkedValueGroup.h"
#include "Parameter/Range/LinkedValueObject.h"

namespace ZelmProtocolMessage
{
class DiscreteRange;
class FloatDiscreteRange;
} // namespace ZelmProtocolMessage

namespace Corvane
{

/** A range of integers, a minimum and a maximum that never cross: a proposed minimum above the
    maximum becomes the maximum, and a proposed maximum below the minimum becomes the minimum.
*/
class DiscreteRange : public LinkedValueGroup
{
public:
    explicit DiscreteRange(const char* name);

    /** Adds the minimum and the maximum with the descriptor, at the descriptor's bounds. */
    void Initialize(const char* minimumName, const char* maximumName, ParameterDescriptor* descriptor);

    void ConstrainValue(ServerObject* child, Value& proposedValue) override;
    void LinkedValueChanged(ServerObject* child, ChangeMode changeMode) override;

    /** Both bounds back to the descriptor's, without modulations. */
    virtual void ResetToDefaults();
    virtual void ReadFromFloatMessage(const ZelmProtocolMessage::FloatDiscreteRange& message);
    virtual void ReadFromDiscreteRangeMessage(const ZelmProtocolMessage::DiscreteRange& message);

    /** An absent bound reads as the descriptor's. */
    void ReadFromMessage(const ZelmProtocolMessage::DiscreteRange& message);
    void WriteToMessage(ZelmProtocolMessage::DiscreteRange& message);

    LinkedValueObject& GetMinimum() { return minimum; }
    LinkedValueObject& GetMaximum() { return maximum; }
    int32_t GetMinimumValue() { return minimum.GetValue().GetInt(); }
    int32_t GetMaximumValue() { return maximum.GetValue().GetInt(); }
    ParameterDescriptor* GetRangeDescriptor() const { return rangeDescriptor; }

protected:
    /** Sets a bound to its descriptor's end directly and removes its modulations. */
    static void ResetBound(LinkedValueObject& bound, int32_t value);

    /** Each bound from its field, or the descriptor's end when the field is absent. */
    template <typename Message, typename Copy> void ReadBounds(const Message& message, Copy copy);

    LinkedValueObject minimum;
    LinkedValueObject maximum;
    ParameterDescriptor* rangeDescriptor = nullptr;
};

} // namespace Corvane
