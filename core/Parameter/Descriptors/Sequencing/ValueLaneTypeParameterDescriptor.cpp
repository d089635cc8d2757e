/*
 * Lists the fourteen value-lane kinds in the order of their stored type numbers. Each instance
 * keeps its own mask of kinds a slot accepts. Validation combines that mask with the rule that
 * "Off", number 0, always passes.
 */
#include "Parameter/Descriptors/Sequencing/ValueLaneTypeParameterDescriptor.h"

#include "Parameter/Static/StepDescriptors.h"

namespace Corvane
{

namespace
{

// The index of each name is its lane type number, so this order must match the storage converter's
// table.
constexpr const char* laneTypeItems[ValueLaneTypeParameterDescriptor::numTypes] = {
    "Off",
    "TZ5",
    "BV7",
    "Sample",
    "Pitch",
    "Step Sequencer",
    "Vector EG",
    "Volume",
    "Gate",
    "Shape",
    "Fixed Mod Pitch",
    "Fixed Mod Step Sequencer",
    "Fixed Mod Dravo Sequencer",
    "Fixed Mod Pitch Dravo"};

static_assert(ValueLaneTypeParameterDescriptor::numTypes == StepDescriptors::numLaneTypes,
              "the list and the stored lane-type table name the same kinds");

} // namespace

// Storage goes through the lane-type converter from StepDescriptors, and the list is not
// modulatable.
ValueLaneTypeParameterDescriptor::ValueLaneTypeParameterDescriptor()
    : FixedStringListParameterDescriptor("Lane Types", laneTypeItems, numTypes,
                                         &StepDescriptors::GetLaneTypeStorageConverter(), false)
{
}

bool ValueLaneTypeParameterDescriptor::IsValidValue(const Value& value) const
{
    // Values that are not integers are not rejected here.
    if (value.GetKind() != Value::Int32)
        return true;
    const int32_t type = value.GetInt();
    // The mask starts all zero, so every kind except "Off" is invalid until SetAllowed enables it.
    return type == 0 || IsAllowed(type);
}

void ValueLaneTypeParameterDescriptor::SetAllowed(int32_t type, bool isAllowed)
{
    // Type numbers outside 0 to 13 are ignored without any change.
    if (type >= 0 && type < numTypes)
        allowed[static_cast<size_t>(type)] = isAllowed ? 1 : 0;
}

bool ValueLaneTypeParameterDescriptor::IsAllowed(int32_t type) const
{
    // The bounds check makes out-of-range numbers read as not allowed instead of indexing past the
    // array.
    return type >= 0 && type < numTypes && allowed[static_cast<size_t>(type)] != 0;
}

} // namespace Corvane
