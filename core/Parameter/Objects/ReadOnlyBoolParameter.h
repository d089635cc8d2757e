#pragma once

#include "Parameter/ParameterBaseWithValue.h"

#include <atomic>

namespace Corvane
{

/** An on/off state that clients read but cannot edit (indicators); it keeps 1 for any non-zero
    value. Its value starts off.

    The audio side sets indicators asynchronously, which compares with the value on its own thread
    while the edit thread may be storing the last one, so the state is atomic.
*/
class ReadOnlyBoolParameter : public ParameterBaseWithValue<bool>
{
public:
    Value GetValue() override;
    bool IsValueEditable() override;
    void StoreValue(const Value& newValue) override;

private:
    std::atomic<bool> state{false};
};

} // namespace Corvane
