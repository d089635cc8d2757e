/*
 * Integer descriptor that hands text to a text converter and storage to a storage converter, both
 * replaceable through SetConverters. Every conversion clips through ClipValue, which reads the
 * virtual GetMinInt and GetMaxInt, so a derived descriptor that overrides the range also changes
 * the clipping. GetVoiceControlPosition maps a modulated lane, or else the plain value, to a
 * control position.
 */
#include "Parameter/IntParameterDescriptor.h"

#include "Parameter/Conversion/ParameterStorageConverter.h"
#include "Parameter/Conversion/ParameterTextConverter.h"
#include "Parameter/Objects/ModulatableIntParameterBase.h"

#include <algorithm>

namespace Corvane
{

IntParameterDescriptor::IntParameterDescriptor(const char* descriptorName, const ParameterTextConverter* text,
                                               const ParameterStorageConverter* storage)
    : ServerParameterDescriptor(descriptorName)
{
    SetConverters(text, storage);
}

IntParameterDescriptor::~IntParameterDescriptor()
{
    SetConverters(nullptr, nullptr);
}

void IntParameterDescriptor::SetConverters(const ParameterTextConverter* text,
                                           const ParameterStorageConverter* storage)
{
    // Null falls back to the shared instances, so neither pointer is ever null and the two getters
    // may dereference it.
    textConverter = text != nullptr ? text : &IntegerNumberParameterTextConverter<0>::GetInstance();
    storageConverter = storage != nullptr ? storage : &GenericParameterStorageConverter::GetInstance();
}

void IntParameterDescriptor::ClipValue(Value& value) const
{
    const int32_t minimum = GetMinInt();
    // When the maximum is below the minimum (minimum 0, maximum -1), it is raised to the minimum
    // so that std::clamp gets low <= high. Every value then clips to the minimum: 5 becomes 0.
    const int32_t maximum = std::max(minimum, GetMaxInt());
    value.SetInt(std::clamp(value.GetInt(), minimum, maximum));
}

bool IntParameterDescriptor::IsValidValue(const Value& value) const
{
    const int32_t number = value.GetInt();
    // Reads the range as it stands and changes nothing.
    return number >= GetMinInt() && number <= GetMaxInt();
}

ParameterDescriptor::ValueType IntParameterDescriptor::GetType() const
{
    return NumericInt;
}

Value IntParameterDescriptor::ConvertTextToValue(const std::string& text) const
{
    // The parsed number is clipped, so a typed value past an end lands on that end: with a range
    // of 0..10, "25" gives 10.
    Value value(textConverter->ConvertTextToValue(text));
    ClipValue(value);
    return value;
}

std::string IntParameterDescriptor::ConvertValueToText(const Value& value) const
{
    // Works on a copy, so the caller's value is left unchanged, and only in-range numbers reach
    // the converter.
    Value clipped(value);
    ClipValue(clipped);
    return textConverter->ConvertValueToText(clipped.GetInt());
}

int32_t IntParameterDescriptor::GetMaxTextLength() const
{
    return textConverter->GetMaxTextLength();
}

std::string IntParameterDescriptor::GetUnitText() const
{
    return textConverter->GetUnitText();
}

Value IntParameterDescriptor::ConvertValueToStorage(const Value& value) const
{
    Value clipped(value);
    ClipValue(clipped);
    // The value is clipped before the converter sees it, so only in-range values are stored.
    return storageConverter->ConvertValueToStorage(*this, clipped);
}

Value IntParameterDescriptor::ConvertValueFromStorage(const Value& storedValue) const
{
    Value value = storageConverter->ConvertValueFromStorage(*this, storedValue);
    // Clipping after reading brings a stored value that lies outside the current range back into
    // it.
    ClipValue(value);
    return value;
}

float IntParameterDescriptor::GetVoiceControlPosition(ServerObject* parameter,
                                                      const ModulationSourceData* voices, int32_t lane)
{
    // The lane is held to 0..3: 7 reads lane 3 and -1 reads lane 0. A modulatable parameter gives
    // its modulated lane, any other parameter its plain value, and null gives 0.
    const int32_t index = std::clamp(lane, 0, 3);
    if (auto* modulatable = dynamic_cast<ModulatableIntParameterBase*>(parameter))
        return ValueToControlPosition(
            Value(modulatable->GetModulatedValues(voices)[static_cast<size_t>(index)]));
    return parameter != nullptr ? ValueToControlPosition(parameter->GetValue()) : 0.0f;
}

} // namespace Corvane
