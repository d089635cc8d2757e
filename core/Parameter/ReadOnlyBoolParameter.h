#pragma once

#include "Parameter/ParameterBaseWithValue.h"

namespace Corvane
{

/** An on/off state that clients read but cannot edit (indicators); it keeps 1 for any non-zero
    value. Its value starts off.
*/
class ReadOnlyBoolParameter : public ParameterBaseWithValue<bool>
{
public:
    bool IsValueEditable() override;
    void StoreValue(const Value& newValue) override;
};

} // namespace Corvane
