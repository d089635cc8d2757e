#pragma once

#include "Parameter/BasicParameterDescriptor.h"

namespace Corvane
{

/** A fixed list of named choices: the value is an index into a static array of texts, shown as its
    entry and typed as the exact entry text.
*/
class FixedStringListParameterDescriptor : public BasicParameterDescriptor
{
public:
    /** The entries are not copied: pass an array that outlives the descriptor. */
    FixedStringListParameterDescriptor(const char* descriptorName, const char* const* entries, int32_t count,
                                       const ParameterStorageConverter* storageConverter, bool modulatable,
                                       int32_t firstIndex = 0);

    bool IsLinearNumeric() const override;

    /** The index of the entry that equals the text exactly; 0 when none does. */
    Value ConvertTextToValue(const std::string& text) const override;

    /** The entry of the index; the empty text outside the list. */
    std::string ConvertValueToText(const Value& value) const override;

    /** The length of the longest entry. */
    int32_t GetMaxTextLength() const override;

    int32_t GetNumEntries() const { return count; }

private:
    const char* const* entries;
    int32_t count;
    int32_t longestEntry = 0;
};

} // namespace Corvane
