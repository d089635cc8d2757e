#pragma once

#include "Parameter/ParameterDescriptor.h"

namespace Corvane
{

/** The descriptor of objects that have no value: every base behaviour, an integer type, the text
    "" and the value 0. One shared instance exists; an object has a value exactly when its
    descriptor is not that instance.
*/
class DummyParameterDescriptor : public ParameterDescriptor
{
public:
    DummyParameterDescriptor();

    ValueType GetType() const override;
    Value ConvertTextToValue(const std::string& text) const override;
    std::string ConvertValueToText(const Value& value) const override;

    /** The shared instance, named "Dummy", with id 0 (it is not in the descriptor map). */
    static DummyParameterDescriptor& GetInstance();
};

} // namespace Corvane
