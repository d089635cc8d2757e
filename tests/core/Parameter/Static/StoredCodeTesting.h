#pragma once

#include "Parameter/ParameterDescriptor.h"

#include <gtest/gtest.h>

#include <initializer_list>

namespace StoredCodeTesting
{

/** One list item and the number it is stored as. */
struct StoredCode
{
    const Corvane::ParameterDescriptor& list;
    int32_t index;
    int32_t stored;
};

/** Each item stores its number and the number reads back as the item. */
inline void ExpectStoredCodes(std::initializer_list<StoredCode> codes)
{
    for (const StoredCode& code : codes)
    {
        EXPECT_EQ(code.list.ConvertValueToStorage(Corvane::Value(code.index)), Corvane::Value(code.stored))
            << code.list.GetName() << " item " << code.index;
        EXPECT_EQ(code.list.ConvertValueFromStorage(Corvane::Value(code.stored)), Corvane::Value(code.index))
            << code.list.GetName() << " stored " << code.stored;
    }
}

} // namespace StoredCodeTesting
