/*
 * Returns an upper-case copy of the text, converting each byte through unsigned char so that
 * std::toupper stays defined.
 */
#include "Bank/Mixer/AudioBus.h"

#include <cctype>

namespace Corvane
{

std::string AudioBus::ToUpper(const std::string& text)
{
    std::string upper(text);
    for (char& c : upper)
        c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    return upper;
}

} // namespace Corvane
