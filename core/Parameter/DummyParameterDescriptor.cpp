/*
 * Gives the shared descriptor of objects without a value, named "Dummy": every text reads as the
 * value 0 and every value shows as the empty text.
 */
#include "Parameter/DummyParameterDescriptor.h"

namespace Corvane
{

DummyParameterDescriptor::DummyParameterDescriptor()
    : ParameterDescriptor("Dummy")
{
}

ParameterDescriptor::ValueType DummyParameterDescriptor::GetType() const
{
    return NumericInt;
}

Value DummyParameterDescriptor::ConvertTextToValue(const std::string&) const
{
    return Value(0);
}

std::string DummyParameterDescriptor::ConvertValueToText(const Value&) const
{
    return {};
}

DummyParameterDescriptor& DummyParameterDescriptor::GetInstance()
{
    // A function-local static, so the single instance is built on first use.
    static DummyParameterDescriptor instance;
    return instance;
}

} // namespace Corvane
