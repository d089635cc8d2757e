/*
 * Implements the base descriptor. It gives neutral defaults for range, validity, modulation and
 * storage queries, keeps a listener registry that tolerates removal while a notification runs,
 * maps between control positions and integer values, and serialises itself into the protocol
 * message. ControlPositionToValue takes its value from the taper if there is one, else from
 * quantizationList once BuildQuantizationList has filled it, else from the linear range; it
 * records the piece of travel used and then snaps within it. OffsetValueByRelativeSteps goes
 * through both mapping directions for wide ranges, and ValueToControlPosition uses the same three
 * sources in the same order.
 */
#include "Parameter/ParameterDescriptor.h"

#include "Parameter/ParameterDescriptor.pb.h"
#include "Parameter/Range/ParameterControlTaper.h"

#include <algorithm>
#include <cmath>
#include <iterator>
#include <limits>

namespace Corvane
{

namespace
{

// Computes sums in 64 bits and clamps back, so INT32_MAX + 1 from stepping gives INT32_MAX instead
// of wrapping to INT32_MIN.
int32_t Saturate(int64_t number)
{
    return static_cast<int32_t>(std::clamp<int64_t>(number, std::numeric_limits<int32_t>::min(),
                                                    std::numeric_limits<int32_t>::max()));
}

// The snapping step for a value change of m per thousandth of the travel: 1, 5 or 10 times a power
// of ten, the smallest such step not below m.
int32_t RoundStepFor(double m)
{
    // The negated test also catches NaN; any change of at most 1 per thousandth snaps to a step of
    // 1. Example: m = 37 gives power 10 and ratio 3.7, so the step is 50; m = 120 gives power 100
    // and ratio 1.2, so the step is 500.
    if (!(m > 1.0))
        return 1;
    const double power = std::pow(10.0, std::trunc(std::log10(m)));
    const double ratio = m / power;
    const double step = ratio <= 1.0 ? power : ratio <= 5.0 ? 5.0 * power : 10.0 * power;
    // Very large m gives a step beyond int32, so it is capped before the cast.
    return step >= static_cast<double>(std::numeric_limits<int32_t>::max())
               ? std::numeric_limits<int32_t>::max()
               : static_cast<int32_t>(step);
}

} // namespace

//==============================================================================
ParameterDescriptor::Listener::~Listener() = default;
// Empty bodies let a listener override only the event it cares about.
void ParameterDescriptor::Listener::DescriptorChanged(ParameterDescriptor*) {}
void ParameterDescriptor::Listener::DescriptorDeleted(ParameterDescriptor*) {}

//==============================================================================
ParameterDescriptor::ParameterDescriptor(const char* descriptorName)
    : name(descriptorName != nullptr ? descriptorName : "")
{
}

// Runs in the base destructor, so the derived part is already gone; listeners must not depend on
// the descriptor's overridden answers here.
ParameterDescriptor::~ParameterDescriptor()
{
    NotifyCallbacks([](Listener& listener, ParameterDescriptor& descriptor)
                    { listener.DescriptorDeleted(&descriptor); });
}

Value ParameterDescriptor::GetMinValue() const
{
    return Value(GetMinInt());
}

Value ParameterDescriptor::GetMaxValue() const
{
    return Value(GetMaxInt());
}

// With the default 0..0 range there is a single value, so both mapping directions answer 0.
int32_t ParameterDescriptor::GetMinInt() const
{
    return 0;
}

int32_t ParameterDescriptor::GetMaxInt() const
{
    return 0;
}

void ParameterDescriptor::ClipValue(Value&) const {}

// Counts in 64 bits so a range ending at INT32_MAX still terminates; the result is empty when max
// < min.
void ParameterDescriptor::GetValidValues(std::vector<Value>& values) const
{
    values.clear();
    const int64_t minimum = GetMinInt();
    const int64_t maximum = GetMaxInt();
    for (int64_t i = minimum; i <= maximum; ++i)
    {
        const Value candidate(static_cast<int32_t>(i));
        if (IsValidValue(candidate))
            values.push_back(candidate);
    }
}

int32_t ParameterDescriptor::GetRelativeStepSize() const
{
    return 1;
}

// Steps may be negative. Without the step size the value moves by exactly steps, saturated.
Value ParameterDescriptor::OffsetValueByRelativeSteps(const Value& value, int32_t steps,
                                                      bool useStepSize) const
{
    const int64_t current = value.GetInt();
    if (!useStepSize)
        return Value(Saturate(current + steps));

    const int32_t stepSize = GetRelativeStepSize();
    // Uses 64 bits so the full int32 range does not overflow the count.
    const int64_t numValues = static_cast<int64_t>(GetMaxInt()) - GetMinInt() + 1;
    // Example: range 0..999 with value 500 gives position 0.5005; adding 0.004 gives 0.5045, which
    // maps to 504; the slope of 999 gives m just under 1, so the step is 1 and the result is 504.
    if (stepSize == 1 && numValues >= 250)
        return ControlPositionToValue(ValueToControlPosition(value) + static_cast<float>(steps) * 0.004f,
                                      true, 1.0f);

    // Widens to 64 bits before multiplying, so large step counts saturate instead of overflowing.
    return Value(Saturate(current + static_cast<int64_t>(steps) * stepSize));
}

bool ParameterDescriptor::IsLinearNumeric() const
{
    return GetType() == NumericInt;
}

bool ParameterDescriptor::AllowUndo() const
{
    return true;
}

bool ParameterDescriptor::IsValidValue(const Value&) const
{
    return true;
}

bool ParameterDescriptor::CanModulate() const
{
    return false;
}

ModulationIntensityParameterDescriptor* ParameterDescriptor::GetModulationIntensityDescriptor() const
{
    return nullptr;
}

Object* ParameterDescriptor::GetModulationSourceObject(int32_t) const
{
    return nullptr;
}

ParameterControlTaper* ParameterDescriptor::GetControlTaper() const
{
    return nullptr;
}

int32_t ParameterDescriptor::GetModulatedMin() const
{
    return GetMinInt();
}

int32_t ParameterDescriptor::GetModulatedMax() const
{
    return GetMaxInt();
}

int32_t ParameterDescriptor::GetMaxTextLength() const
{
    return 0;
}

std::string ParameterDescriptor::GetUnitText() const
{
    return {};
}

int32_t ParameterDescriptor::GetValueGroup(const Value&) const
{
    return 0;
}

int32_t ParameterDescriptor::GetNumValueGroups() const
{
    return 0;
}

const char* ParameterDescriptor::GetValueGroupName(int32_t) const
{
    return "";
}

Value ParameterDescriptor::ConvertValueToStorage(const Value& value) const
{
    return value;
}

Value ParameterDescriptor::ConvertValueFromStorage(const Value& storedValue) const
{
    return storedValue;
}

const int32_t* ParameterDescriptor::GetAssociatedDatabaseTypes() const
{
    return nullptr;
}

Object* ParameterDescriptor::GetAssociatedRootObject() const
{
    return nullptr;
}

bool ParameterDescriptor::IsAssociatedLeafObject(Object*) const
{
    return false;
}

void ParameterDescriptor::NotifyListeners(const ListenerCallback& callback)
{
    NotifyCallbacks(callback);
}

//==============================================================================
void ParameterDescriptor::AddListener(Listener* listener)
{
    // Null is ignored, and a listener already present is not added again.
    if (listener == nullptr)
        return;
    std::lock_guard lock(registryMutex);
    if (std::find(listeners.begin(), listeners.end(), listener) == listeners.end())
        listeners.push_back(listener);
}

void ParameterDescriptor::RemoveListener(Listener* listener)
{
    if (listener == nullptr)
        return;
    std::lock_guard lock(registryMutex);
    const auto entry = std::find(listeners.begin(), listeners.end(), listener);
    if (entry == listeners.end())
        return;

    // Erasing during a notification would shift indices under the loop in NotifyCallbacks and skip
    // a listener, so the entry is nulled instead.
    if (notificationDepth <= 0)
    {
        listeners.erase(entry);
    }
    else
    {
        // A notification walks the list: clear the entry, compact when the outermost one ends.
        *entry = nullptr;
        needsCompaction = true;
    }
}

void ParameterDescriptor::NotifyCallbacks(const ListenerCallback& callback)
{
    // The depth count lets a callback trigger a nested notification; compaction then waits for the
    // outermost one.
    std::unique_lock lock(registryMutex);
    ++notificationDepth;

    // Indexing instead of iterating re-reads the size each pass, so listeners appended meanwhile
    // are reached, and a reallocation does not invalidate the position.
    for (size_t i = 0; i < listeners.size(); ++i)
    {
        Listener* listener = listeners[i];
        if (listener == nullptr)
            continue;
        // The lock is released around the call so a callback can add or remove listeners without
        // deadlocking on the non-recursive mutex.
        lock.unlock();
        callback(*listener, *this);
        lock.lock();
    }

    --notificationDepth;
    // Compacts only at depth 0, because an inner compaction would shift entries under an outer
    // loop.
    if (notificationDepth == 0 && needsCompaction)
    {
        listeners.erase(std::remove(listeners.begin(), listeners.end(), nullptr), listeners.end());
        needsCompaction = false;
    }
}

//==============================================================================
Value ParameterDescriptor::ControlPositionToValue(float position, bool snap, float stepScale) const
{
    const int32_t minimum = GetMinInt();
    const int32_t maximum = GetMaxInt();
    // NaN would survive std::clamp, so it is mapped to 0 first.
    if (std::isnan(position))
        position = 0.0f;
    position = std::clamp(position, 0.0f, 1.0f);

    // Zero values at equal positions give a slope of 0, and so a step of 1, unless a branch below
    // fills in the segment.
    TaperSegment segment;
    segment.lowValue = Value(0);
    segment.highValue = Value(0);

    const ParameterControlTaper* taper = GetControlTaper();
    Value result;
    if (taper != nullptr)
    {
        result = taper->ControlPositionToValue(position, stepScale, &segment);
    }
    else if (!quantizationList.empty())
    {
        const int64_t n = static_cast<int64_t>(quantizationList.size());
        // Splits the travel into n equal buckets, and position 1 falls in the last. Example: n = 4
        // and position 0.6 give 2.4, so index 2; position 1.0 gives 4, capped to 3.
        const int64_t index =
            n == 1 ? 0 : std::min<int64_t>(n - 1, static_cast<int64_t>(static_cast<double>(n) * position));
        result = Value(quantizationList[static_cast<size_t>(index)]);
    }
    else
    {
        const int64_t span = static_cast<int64_t>(maximum) - minimum;
        const int64_t n = span + 1;
        // Works the same way with span + 1 buckets: range 0..9 at position 0.55 gives 5.5, so
        // offset 5.
        const int64_t offset =
            n <= 1 ? 0 : std::min<int64_t>(span, static_cast<int64_t>(static_cast<double>(n) * position));
        result = Value(Saturate(minimum + offset));
        segment.lowValue = Value(minimum);
        segment.lowPosition = 0.0f;
        segment.highValue = Value(maximum);
        segment.highPosition = 1.0f;
    }

    // Values from the quantization list are already valid, so they are never snapped.
    if (!snap || !quantizationList.empty())
        return result;

    const int64_t low = segment.lowValue.GetInt();
    const int64_t high = segment.highValue.GetInt();
    // Value change per whole travel of this piece; equal end positions count as flat.
    const double slope = segment.lowPosition == segment.highPosition
                             ? 0.0
                             : std::fabs(static_cast<double>(high - low) /
                                         (static_cast<double>(segment.highPosition) - segment.lowPosition));
    // Example: a linear range of -1000..1000 has slope 2000, so m is about 1.998 and RoundStepFor
    // gives 5.
    const double m = static_cast<double>(stepScale) * slope * 0.000999001;

    int32_t step = 1;
    if (taper != nullptr && taper->HasQuantizationSteps())
        step = taper->FindQuantizationStep(static_cast<int32_t>(std::clamp(m, 0.0, 2147483647.0)));
    else
        step = RoundStepFor(m);

    // The segment ends are left unsnapped so the extremes stay reachable; a step of 1 changes
    // nothing.
    if (result != segment.lowValue && result != segment.highValue && step > 1)
    {
        const int64_t current = result.GetInt();
        // Rounds half away from zero: a half step with the value's sign is added, and truncating %
        // then drops the remainder toward zero. With step 5: 13 becomes 15, 12 becomes 10, -13
        // becomes -15, -12 becomes -10.
        int64_t half = step / 2;
        if (current < 0)
            half = -half;
        const int64_t shifted = current + half;
        const int64_t snapped = shifted - shifted % step;
        // Keeps the snapped value inside the segment, in whichever order its ends lie.
        result = Value(Saturate(std::clamp(snapped, std::min(low, high), std::max(low, high))));
    }
    return result;
}

float ParameterDescriptor::ValueToControlPosition(const Value& value) const
{
    const int32_t minimum = GetMinInt();
    const int32_t maximum = GetMaxInt();
    // std::max keeps the bounds ordered as std::clamp requires, even when max < min.
    const int32_t clamped = std::clamp(value.GetInt(), minimum, std::max(minimum, maximum));

    if (const ParameterControlTaper* taper = GetControlTaper())
        return taper->ValueToControlPosition(Value(clamped));

    if (!quantizationList.empty())
    {
        const size_t n = quantizationList.size();
        if (n <= 1)
            return 0.0f;
        // Needs the ascending list that BuildQuantizationList builds. A value missing from the
        // list takes the position of the next larger entry. Example: list {0,2,4,6} and value 3
        // give index 2, so position 2/3.
        const size_t index =
            static_cast<size_t>(std::lower_bound(quantizationList.begin(), quantizationList.end(), clamped) -
                                quantizationList.begin());
        return static_cast<float>(std::min(index, n - 1)) / static_cast<float>(n - 1);
    }

    const int64_t span = static_cast<int64_t>(maximum) - minimum;
    // A single-value or empty range has no travel, so it answers 0.
    if (span + 1 <= 1)
        return 0.0f;
    return static_cast<float>(static_cast<double>(clamped - static_cast<int64_t>(minimum)) /
                              static_cast<double>(span));
}

// Replaces the list as a whole. When no integer is valid the list stays empty, and both mappings
// fall back to the linear range.
void ParameterDescriptor::BuildQuantizationList()
{
    const int64_t minimum = GetMinInt();
    const int64_t maximum = GetMaxInt();
    std::vector<int32_t> list;
    if (maximum >= minimum)
        list.reserve(static_cast<size_t>(maximum - minimum + 1));
    for (int64_t i = minimum; i <= maximum; ++i)
        if (IsValidValue(Value(static_cast<int32_t>(i))))
            list.push_back(static_cast<int32_t>(i));
    quantizationList = std::move(list);
}

void ParameterDescriptor::WriteToMessage(ZelmProtocolMessage::ParameterDescriptor& message) const
{
    // An empty name is left out of the message rather than sent as an empty string.
    if (const char* text = GetName(); text != nullptr && text[0] != '\0')
        message.set_name(text);
    GetMinValue().ToMessage(*message.mutable_min_value());
    GetMaxValue().ToMessage(*message.mutable_max_value());
    message.set_can_modulate(CanModulate());
    message.set_allow_undo(AllowUndo());
    message.set_type(static_cast<ZelmProtocolMessage::ParameterDescriptor::Type>(ValueTypeToWire(GetType())));

    const std::string unit = GetUnitText();
    // The unit, text length and taper are written only when present, so unset optional fields keep
    // their wire defaults.
    if (!unit.empty())
        message.set_unit_text(unit);
    if (const int32_t length = GetMaxTextLength(); length != 0)
        message.set_max_text_length(length);
    if (const ParameterControlTaper* taper = GetControlTaper())
        taper->WriteToMessage(*message.mutable_control_taper());

    const int32_t groups = GetNumValueGroups();
    // One name per group, in index order, so the receiver can index names by group number.
    for (int32_t i = 0; i < groups; ++i)
        message.add_value_group_name(GetValueGroupName(i));
}

int32_t ParameterDescriptor::ValueTypeToWire(ValueType type)
{
    const auto index = static_cast<size_t>(type);
    // Example: ObjectAlias (index 7) is sent as 6 and DatabaseUuidSelector (index 6) as 8; an
    // index outside the table sends 0.
    return index < std::size(wireTypeTable) ? wireTypeTable[index] : 0;
}

ParameterDescriptor::ValueType ParameterDescriptor::ValueTypeFromWire(int32_t wireType)
{
    // Inverse lookup by linear search over the nine entries.
    for (size_t i = 0; i < std::size(wireTypeTable); ++i)
        if (wireTypeTable[i] == wireType)
            return static_cast<ValueType>(i);
    return NumericInt;
}

} // namespace Corvane
