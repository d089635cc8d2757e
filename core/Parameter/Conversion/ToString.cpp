/*
 * Formats the float through a default-configured output string stream and returns the text.
 */
#include "Parameter/Conversion/ToString.h"

#include <sstream>

namespace Corvane
{

std::string ToString(float number)
{
    std::ostringstream stream;
    stream << number;
    return stream.str();
}

} // namespace Corvane
