/*
 * Supplies the base text converter's no-limit and no-unit defaults, plus the saturating decimal
 * parser that both explicit instantiations of the integer converter share.
 */
#include "Parameter/ParameterTextConverter.h"

#include <cerrno>
#include <cstdlib>
#include <limits>

namespace Corvane
{

ParameterTextConverter::~ParameterTextConverter() = default;

int32_t ParameterTextConverter::GetMaxTextLength() const
{
    return 0;
}

std::string ParameterTextConverter::GetUnitText() const
{
    return {};
}

template <int ShowPlus>
int32_t IntegerNumberParameterTextConverter<ShowPlus>::ParseDecimalInteger(const std::string& text)
{
    // Ignoring the end pointer means leading whitespace is skipped, trailing text is ignored and a
    // text without digits gives 0; long may be 64 bits, hence the clamps below.
    const long parsed = std::strtol(text.c_str(), nullptr, 10);
    if (parsed < std::numeric_limits<int32_t>::min())
        return std::numeric_limits<int32_t>::min();
    if (parsed > std::numeric_limits<int32_t>::max())
        return std::numeric_limits<int32_t>::max();
    return static_cast<int32_t>(parsed);
}

// Needed because ParseDecimalInteger is defined only in this file.
template class IntegerNumberParameterTextConverter<0>;
template class IntegerNumberParameterTextConverter<1>;

} // namespace Corvane
