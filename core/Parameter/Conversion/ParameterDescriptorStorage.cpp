/*
 * Implements the client-side copy of a descriptor, whose answers all come from fields that
 * ReadFromMessage overwrites from a protocol descriptor. The name pointer the base class exposes
 * points into the owned nameText, so it is set again after every assignment to that text. There is
 * no text conversion: every text reads as Int32 0 and every value shows as the empty text.
 */
#include "Parameter/Conversion/ParameterDescriptorStorage.h"

#include "Parameter/ParameterDescriptor.pb.h"
#include "Parameter/Range/PiecewiseLinearParameterControlTaper.h"

#include <algorithm>

namespace Corvane
{

ParameterDescriptorStorage::ParameterDescriptorStorage()
    : minimum(0)
    , maximum(0)
{
    // Points name at the owned text, which is empty at first, so name is never null even before
    // any read.
    name = nameText.c_str();
}

Value ParameterDescriptorStorage::GetMinValue() const
{
    return minimum;
}

Value ParameterDescriptorStorage::GetMaxValue() const
{
    return maximum;
}

int32_t ParameterDescriptorStorage::GetMinInt() const
{
    return minimum.GetInt();
}

int32_t ParameterDescriptorStorage::GetMaxInt() const
{
    return maximum.GetInt();
}

bool ParameterDescriptorStorage::AllowUndo() const
{
    return allowUndo;
}

ParameterDescriptor::ValueType ParameterDescriptorStorage::GetType() const
{
    return valueType;
}

bool ParameterDescriptorStorage::CanModulate() const
{
    return canModulate;
}

Value ParameterDescriptorStorage::ConvertTextToValue(const std::string&) const
{
    return Value(0);
}

std::string ParameterDescriptorStorage::ConvertValueToText(const Value&) const
{
    return {};
}

int32_t ParameterDescriptorStorage::GetMaxTextLength() const
{
    return maxTextLength;
}

std::string ParameterDescriptorStorage::GetUnitText() const
{
    return unitText;
}

int32_t ParameterDescriptorStorage::GetNumValueGroups() const
{
    return static_cast<int32_t>(valueGroupNames.size());
}

const char* ParameterDescriptorStorage::GetValueGroupName(int32_t index) const
{
    // A negative or too-large index, for example 2 when there are two names, gets the empty
    // literal instead of reading out of range.
    if (index < 0 || index >= GetNumValueGroups())
        return "";
    return valueGroupNames[static_cast<size_t>(index)].c_str();
}

void ParameterDescriptorStorage::ReadFromMessage(const ZelmProtocolMessage::ParameterDescriptor& message)
{
    nameText = message.name();
    // Assigning to nameText may reallocate its buffer, so name must be set again right after or it
    // could point at freed memory.
    name = nameText.c_str();

    // An absent bound reads as Null.
    minimum.SetNull();
    maximum.SetNull();
    if (message.has_min_value())
        minimum.FromMessage(message.min_value());
    if (message.has_max_value())
        maximum.FromMessage(message.max_value());

    canModulate = message.can_modulate();
    allowUndo = message.allow_undo();
    unitText = message.unit_text();
    valueType = ValueTypeFromWire(message.type());
    // A length below zero from a peer reads as no limit known, so that no caller sizes a buffer by it.
    maxTextLength = std::max(message.max_text_length(), 0);

    // A message without a taper, or one for which CreateFromMessage gives null, leaves the
    // previous taper in place.
    if (message.has_control_taper())
        if (auto taper = PiecewiseLinearParameterControlTaper::CreateFromMessage(message.control_taper()))
            controlTaper = std::move(taper);

    // The whole list is replaced, so group names from an earlier read never remain.
    valueGroupNames.assign(message.value_group_name().begin(), message.value_group_name().end());
}

} // namespace Corvane
