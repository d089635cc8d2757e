/*
 * Maps a velocity zone's start-offset choice between the descriptor's values, the texts a player
 * sees and the enum numbers of a stored velocity zone. UpdateFromMultiSample sets the three counts
 * that the validity check and the texts read, so it must be called whenever the zone's multisample
 * changes. Storage conversion ignores those counts and maps values by the enum alone.
 */
#include "Parameter/Descriptors/Voice/StartOffsetParameterDescriptor.h"

#include "Bank/PCM/MultiSampleSet.pb.h"

#include <algorithm>

namespace Corvane
{

namespace
{

using StoredOffset = ZelmProtocolMessage::MultiSampleSet_VelocityZone;

// Only 1, 2 and 3 get their own suffixes; every other number, 11 and 12 included, gets "th".
std::string Ordinal(int32_t number)
{
    switch (number)
    {
    case 1:
        return "1st";
    case 2:
        return "2nd";
    case 3:
        return "3rd";
    default:
        return std::to_string(number) + "th";
    }
}

} // namespace

StartOffsetParameterDescriptor::StartOffsetParameterDescriptor()
    : IntegerParameterDescriptor("MultiSample Set Velocity Zone Start Offset", normalStart, loopOnlyStart,
                                 false, false)
{
}

void StartOffsetParameterDescriptor::UpdateFromMultiSample(std::optional<int32_t> startOffsetCount)
{
    // Example: a count of 4 sets both flags and numAdditional to clamp(4, 2, 8) - 2 = 2; a count
    // of 1 sets only hasOneOffset; no multisample reads as 0 and clears all three.
    const int32_t count = startOffsetCount.value_or(0);
    hasOneOffset = count >= 1;
    hasTwoOffsets = count >= 2;
    // A count from a bank record is hostile input: wide or negative counts stay within the six.
    numAdditional = std::clamp(count, 2, maxAdditional + 2) - 2;
}

bool StartOffsetParameterDescriptor::IsValidValue(const Value& value) const
{
    if (value.GetKind() != Value::Int32)
        return true;
    const int32_t offset = value.GetInt();
    if (offset == normalStart)
        return true;
    if (offset == legatoStart)
        return hasTwoOffsets;
    if (offset == loopOnlyStart)
        return hasOneOffset;
    // Additional offset k is valid only while the multisample offers at least k of them.
    return offset > normalStart && offset <= numAdditional;
}

ParameterDescriptor::ValueType StartOffsetParameterDescriptor::GetType() const
{
    return StringList;
}

std::string StartOffsetParameterDescriptor::ConvertValueToText(const Value& value) const
{
    const int32_t offset = value.GetKind() == Value::Int32 ? value.GetInt() : normalStart;
    if (offset == normalStart)
        return "Off";
    // Legato is counted after the additional offsets: with two of them it reads "3rd" and
    // loop-only "4th"; with none, legato is "1st" and loop-only "2nd", or loop-only alone is
    // "1st".
    if (offset == legatoStart)
        return numAdditional > 0 ? Ordinal(numAdditional + 1) : hasTwoOffsets ? "1st" : "Off";
    if (offset == loopOnlyStart)
        return numAdditional > 0 ? Ordinal(numAdditional + 2)
               : hasTwoOffsets   ? "2nd"
               : hasOneOffset    ? "1st"
                                 : "Off";
    return Ordinal(offset);
}

int32_t StartOffsetParameterDescriptor::GetMaxTextLength() const
{
    return 9;
}

Value StartOffsetParameterDescriptor::ConvertValueToStorage(const Value& value) const
{
    // Anything but 1 to 6, 7 or 8, including 0, is stored as the normal start. Example: offset 3
    // stores START_OFFSET_FIRST_ADDITIONAL + 2.
    const int32_t offset = value.GetInt();
    if (offset >= 1 && offset <= maxAdditional)
        return Value(StoredOffset::START_OFFSET_FIRST_ADDITIONAL + offset - 1);
    if (offset == legatoStart)
        return Value(static_cast<int32_t>(StoredOffset::START_OFFSET_LEGATO));
    if (offset == loopOnlyStart)
        return Value(static_cast<int32_t>(StoredOffset::START_OFFSET_LOOP_ONLY));
    return Value(static_cast<int32_t>(StoredOffset::START_OFFSET_NORMAL));
}

Value StartOffsetParameterDescriptor::ConvertValueFromStorage(const Value& storedValue) const
{
    const int32_t stored = storedValue.GetInt();
    if (stored == StoredOffset::START_OFFSET_LEGATO)
        return Value(legatoStart);
    if (stored == StoredOffset::START_OFFSET_LOOP_ONLY)
        return Value(loopOnlyStart);
    // The stored numbers run one past the six additional offsets; that one reads as the legato start.
    if (stored >= StoredOffset::START_OFFSET_FIRST_ADDITIONAL &&
        stored <= StoredOffset::START_OFFSET_FIRST_ADDITIONAL + maxAdditional)
        return Value(stored - StoredOffset::START_OFFSET_FIRST_ADDITIONAL + 1);
    // Every unrecognised stored number reads as the normal start.
    return Value(normalStart);
}

} // namespace Corvane
