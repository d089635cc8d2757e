#pragma once

#include <string>

namespace Corvane
{

/** The float as a default-configured output string stream writes it: general notation with six
    significant digits ("0.5", "1234.57", "1e+07").
*/
std::string ToString(float number);

} // namespace Corvane
