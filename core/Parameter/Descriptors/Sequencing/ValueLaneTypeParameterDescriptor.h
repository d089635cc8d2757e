#pragma once

#include "Parameter/FixedStringListParameterDescriptor.h"
#include <array>
#include <cstdint>

namespace Corvane
{

/** The kind of a value lane of the rhythmic step generator, stored as the field number of the kind
    in the stored lane (a number that names no kind reads as "Off").

    Each lane slot builds its own instance and says which kinds it may take (SetAllowed); "Off" is
    always allowed.
*/
class ValueLaneTypeParameterDescriptor : public FixedStringListParameterDescriptor
{
public:
    static constexpr int32_t numTypes = 14;

    ValueLaneTypeParameterDescriptor();

    /** A value that is no integer, "Off", or a kind that is allowed. */
    bool IsValidValue(const Value& value) const override;

    void SetAllowed(int32_t type, bool allowed);
    bool IsAllowed(int32_t type) const;

private:
    std::array<uint8_t, numTypes> allowed{};
};

} // namespace Corvane
