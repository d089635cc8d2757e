/*
 * Implements the remappings that carry a parameter's values between a client-side target
 * descriptor and the server's reference descriptor, together with their wire form.
 * CreateFromMessage picks the linear or the table kind by the transform type and rejects a target
 * whose float bounds are NaN. ReadFromMessage then fills in the name, the target descriptor and,
 * through the virtual ReadTransformTable, any table, and finally picks a text converter by the
 * target's type. WriteToMessage writes the same parts in the same order, and the base class's
 * table hooks do nothing, so only the table kind writes or reads entries.
 */
#include "Parameter/Conversion/ParameterDescriptorRemapping.h"

#include "API/Client/ParameterDescriptorRemapping.pb.h"
#include "Parameter/Conversion/ParameterTextConverter.h"
#include "Parameter/HeldTo32BitRange.h"

#include <algorithm>
#include <cmath>
#include <limits>

namespace Corvane
{

namespace
{

/** A bound that is not a number leaves no range to stretch. */
bool HoldsNaN(const ZelmProtocolMessage::ParameterDescriptor& descriptor)
{
    const auto isNaN = [](const ZelmProtocolMessage::Value& value)
    { return value.has_float_value() && std::isnan(value.float_value()); };
    return isNaN(descriptor.min_value()) || isNaN(descriptor.max_value());
}

/** An end of a range moved by an offset, held to the 32-bit limits: a peer's range or value near
    them must not wrap round.
*/
int32_t Offset(int32_t base, int32_t offset)
{
    // Widening to 64 bits before the addition makes the sum exact: base 2147483600 plus offset 100
    // gives 2147483700, which clamps to 2147483647 instead of wrapping to a negative number.
    return static_cast<int32_t>(std::clamp<int64_t>(static_cast<int64_t>(base) + offset,
                                                    std::numeric_limits<int32_t>::min(),
                                                    std::numeric_limits<int32_t>::max()));
}

} // namespace

ParameterDescriptorRemapping::~ParameterDescriptorRemapping() = default;

void ParameterDescriptorRemapping::WriteTransformTable(
    ZelmProtocolMessage::ParameterDescriptorRemapping&) const
{
}

void ParameterDescriptorRemapping::ReadTransformTable(
    const ZelmProtocolMessage::ParameterDescriptorRemapping&)
{
}

std::shared_ptr<ParameterDescriptorRemapping> ParameterDescriptorRemapping::CreateFromMessage(
    const ZelmProtocolMessage::ParameterDescriptorRemapping& message)
{
    std::shared_ptr<ParameterDescriptorRemapping> remapping;
    // Any transform type other than linear or table gives null, which ReadFromRepeatedField uses
    // to skip that message.
    switch (message.transform_type())
    {
    case ZelmProtocolMessage::ParameterDescriptorRemapping::TRANSFORM_LINEAR:
        remapping = std::make_shared<ParameterDescriptorLinearRemapping>();
        break;
    case ZelmProtocolMessage::ParameterDescriptorRemapping::TRANSFORM_TABLE:
        remapping = std::make_shared<ParameterDescriptorTableRemapping>();
        break;
    default:
        return nullptr;
    }
    // The NaN check runs before anything is read, so a rejected message never leaves a half-filled
    // remapping behind.
    if (HoldsNaN(message.remap_to_descriptor()))
        return nullptr;
    remapping->ReadFromMessage(message);
    return remapping;
}

void ParameterDescriptorRemapping::ReadFromMessage(
    const ZelmProtocolMessage::ParameterDescriptorRemapping& message)
{
    remapFromDescriptorName = message.remap_from_descriptor_name();
    targetDescriptor.ReadFromMessage(message.remap_to_descriptor());
    ReadTransformTable(message);

    const ParameterDescriptor::ValueType type = targetDescriptor.GetType();
    // Targets of the String or StringList type get no converter; every other type is shown through
    // the shared IntegerNumberParameterTextConverter<0> instance.
    textConverter = type == ParameterDescriptor::String || type == ParameterDescriptor::StringList
                        ? nullptr
                        : &IntegerNumberParameterTextConverter<0>::GetInstance();
}

void ParameterDescriptorRemapping::WriteToMessage(
    ZelmProtocolMessage::ParameterDescriptorRemapping& message) const
{
    message.set_remap_from_descriptor_name(remapFromDescriptorName);
    targetDescriptor.WriteToMessage(*message.mutable_remap_to_descriptor());
    // The cast works because each subclass returns a value of the wire enum from GetTransformType.
    message.set_transform_type(
        static_cast<ZelmProtocolMessage::ParameterDescriptorRemapping::TransformType>(GetTransformType()));
    WriteTransformTable(message);
}

//==============================================================================
Value ParameterDescriptorLinearRemapping::UnmapValue(const ParameterDescriptor& reference,
                                                     const Value& value) const
{
    return MapLinear(reference, value, true);
}

Value ParameterDescriptorLinearRemapping::MapValue(const ParameterDescriptor& reference,
                                                   const Value& value) const
{
    return MapLinear(reference, value, false);
}

int32_t ParameterDescriptorLinearRemapping::GetTransformType() const
{
    return ZelmProtocolMessage::ParameterDescriptorRemapping::TRANSFORM_LINEAR;
}

Value ParameterDescriptorLinearRemapping::MapLinear(const ParameterDescriptor& reference, const Value& value,
                                                    bool toTarget) const
{
    // The reference bounds are those of the descriptor the caller passes in; the target bounds
    // come from the copy read out of the message.
    const Value referenceMin = reference.GetMinValue();
    const Value referenceMax = reference.GetMaxValue();
    const Value targetMin = targetDescriptor.GetMinValue();
    const Value targetMax = targetDescriptor.GetMaxValue();

    // The value's kind, not the descriptors' kind, decides between float and integer arithmetic.
    if (value.GetKind() == Value::Float)
    {
        // A peer's bound or value beyond the 32-bit range is held at its end; one that is not a
        // number leaves the value as it is. Doubles keep a stretch over a tiny range a number.
        const double dMin = HoldTo32BitRange(referenceMin.GetFloat()),
                     dMax = HoldTo32BitRange(referenceMax.GetFloat());
        const double tMin = HoldTo32BitRange(targetMin.GetFloat()),
                     tMax = HoldTo32BitRange(targetMax.GetFloat());
        const double v = HoldTo32BitRange(value.GetFloat());
        if (std::isnan(dMin) || std::isnan(dMax) || std::isnan(tMin) || std::isnan(tMax) || std::isnan(v))
            return value;
        // A source range of one value has no stretch to apply.
        if ((toTarget ? dMax - dMin : tMax - tMin) == 0.0)
            return value;
        // Example toward the target: with reference 0..10, target 0..100 and value 2.5, the result
        // is (2.5 - 0) / 10 * 100 + 0 = 25. The reverse direction swaps the roles of the two
        // ranges.
        const double stretched = toTarget ? (v - dMin) / (dMax - dMin) * (tMax - tMin) + tMin
                                          : (v - tMin) / (tMax - tMin) * (dMax - dMin) + dMin;
        const double farthest = farthest32BitFloat;
        Value mapped;
        // Clamping to plus or minus farthest32BitFloat bounds the double result before it narrows
        // to float.
        mapped.SetFloat(static_cast<float>(std::clamp(stretched, -farthest, farthest)));
        return mapped;
    }

    // Integer ranges are stretched as floats. Only the distance from the source minimum is scaled,
    // then it is rounded and added to the destination minimum through Offset, so the sum cannot
    // wrap.
    const float dMin = static_cast<float>(referenceMin.GetInt()),
                dMax = static_cast<float>(referenceMax.GetInt());
    const float tMin = static_cast<float>(targetMin.GetInt()), tMax = static_cast<float>(targetMax.GetInt());
    const float v = static_cast<float>(value.GetInt());
    // This tests the width of the range that is divided by; a zero width, such as a source range
    // of 5..5, hands the value back unchanged.
    if ((toTarget ? dMax - dMin : tMax - tMin) == 0.0f)
        return value;
    if (toTarget)
        return Value(Offset(targetMin.GetInt(), RoundToInt32((v - dMin) / (dMax - dMin) * (tMax - tMin))));
    return Value(Offset(referenceMin.GetInt(), RoundToInt32((v - tMin) / (tMax - tMin) * (dMax - dMin))));
}

//==============================================================================
Value ParameterDescriptorTableRemapping::UnmapValue(const ParameterDescriptor&, const Value& value) const
{
    // Without this check, the fallback below would read begin() of an empty map.
    if (table.empty())
        return value;
    // This is a linear search by the to value, because the map is keyed by from. When several
    // entries share a to value, the one with the smallest from key wins.
    for (const auto& [key, entry] : table)
        if (entry.second == value)
            return entry.first;
    return table.begin()->second.first;
}

Value ParameterDescriptorTableRemapping::MapValue(const ParameterDescriptor&, const Value& value) const
{
    // Only the value's integer is looked up, matching how the keys were built from from.GetInt()
    // when the table was read.
    const auto entry = table.find(value.GetInt());
    return entry != table.end() ? entry->second.second : value;
}

void ParameterDescriptorTableRemapping::WriteTransformTable(
    ZelmProtocolMessage::ParameterDescriptorRemapping& message) const
{
    // Entries are written in ascending order of their from keys, not in the order in which they
    // arrived.
    for (const auto& [key, entry] : table)
    {
        auto* written = message.add_transform_table();
        entry.first.ToMessage(*written->mutable_from());
        entry.second.ToMessage(*written->mutable_to());
    }
}

void ParameterDescriptorTableRemapping::ReadTransformTable(
    const ZelmProtocolMessage::ParameterDescriptorRemapping& message)
{
    // Reading replaces the whole table, so entries from an earlier message never linger.
    table.clear();
    for (const auto& read : message.transform_table())
    {
        Value from, to;
        // A missing from or to stays a default-constructed Value.
        if (read.has_from())
            from.FromMessage(read.from());
        if (read.has_to())
            to.FromMessage(read.to());
        // For a repeated key, try_emplace keeps the first from value, while the next line
        // overwrites the to value. For duplicate keys, therefore, the first from and the last to
        // survive.
        auto [entry, added] = table.try_emplace(from.GetInt(), from, Value());
        entry->second.second = std::move(to);
    }
}

int32_t ParameterDescriptorTableRemapping::GetTransformType() const
{
    return ZelmProtocolMessage::ParameterDescriptorRemapping::TRANSFORM_TABLE;
}

} // namespace Corvane
