/*
 * Maps a static array of texts to indices. The constructor counts the usable entries and measures
 * the longest one, and both conversions search or index that same array, so every lookup is
 * bounded by count.
 */
#include "Parameter/FixedStringListParameterDescriptor.h"

#include "Parameter/Conversion/ParameterStorageConverter.h"
#include "Parameter/Conversion/ParameterTextConverter.h"
#include "Parameter/ModulationIntensityParameterDescriptor.h"

#include <algorithm>
#include <cstring>

namespace Corvane
{

// The base range runs from firstIndex to entryCount - 1. A null array gives count 0 and a negative
// entryCount is held at 0, so the loops below never touch the array in those cases.
FixedStringListParameterDescriptor::FixedStringListParameterDescriptor(
    const char* descriptorName, const char* const* listEntries, int32_t entryCount,
    const ParameterStorageConverter* storageConverterToUse, bool modulatable, int32_t firstIndex)
    : BasicParameterDescriptor(descriptorName, firstIndex, entryCount - 1, nullptr, StringList,
                               storageConverterToUse, modulatable, true)
    , entries(listEntries)
    , count(entries != nullptr ? std::max(entryCount, 0) : 0)
{
    // An intensity of a list counts entries: it takes plain numbers, not the list's texts.
    if (ModulationIntensityParameterDescriptor* intensity = GetModulationIntensityDescriptor())
        intensity->SetConverters(&IntegerNumberParameterTextConverter<0>::GetInstance(),
                                 &GenericParameterStorageConverter::GetInstance());

    // Null entries are skipped. An empty list keeps longestEntry at 0.
    for (int32_t i = 0; i < count; ++i)
        if (entries[i] != nullptr)
            longestEntry = std::max(longestEntry, static_cast<int32_t>(std::strlen(entries[i])));
}

bool FixedStringListParameterDescriptor::IsLinearNumeric() const
{
    return false;
}

Value FixedStringListParameterDescriptor::ConvertTextToValue(const std::string& text) const
{
    // The comparison is exact and case-sensitive, and when texts repeat the first match wins. An
    // unknown text gives 0, the same result as a match of the first entry.
    for (int32_t i = 0; i < count; ++i)
        if (entries[i] != nullptr && text == entries[i])
            return Value(i);
    return Value(0);
}

std::string FixedStringListParameterDescriptor::ConvertValueToText(const Value& value) const
{
    const int32_t index = value.GetInt();
    // An index below 0, at or past count, or on a null entry shows as the empty text; for example
    // -1 or count itself gives "".
    if (index < 0 || index >= count || entries[index] == nullptr)
        return {};
    return entries[index];
}

int32_t FixedStringListParameterDescriptor::GetMaxTextLength() const
{
    return longestEntry;
}

} // namespace Corvane
