/*
 * Hands out index names from one table of decimal strings, built on first use and kept for the
 * program's lifetime.
 */
#include "Object/IndexNames.h"

#include <array>
#include <charconv>
#include <cstddef>

namespace Corvane
{

namespace
{

using NameTable = std::array<std::array<char, 5>, numIndexNames>;

const NameTable& Names()
{
    static const NameTable names = []
    {
        NameTable table{};
        // At most four digits, so the terminator of the zero-filled entry stays.
        for (int32_t i = 0; i < numIndexNames; ++i)
        {
            auto& entry = table[static_cast<std::size_t>(i)];
            std::to_chars(entry.data(), entry.data() + entry.size() - 1, i);
        }
        return table;
    }();
    return names;
}

} // namespace

const char* GetIndexName(int32_t index)
{
    if (index < 0)
        return "";
    if (index >= numIndexNames)
        return ">2999";
    // The pointer goes into the static table, so 42 yields the text "42" and it outlives every
    // caller.
    return Names()[static_cast<std::size_t>(index)].data();
}

} // namespace Corvane
