#include "Sample/Legacy/Model/CleanLegacyName.h"

namespace Corvane
{

namespace
{
// Erases every trailing character found in the set; a string made only of them becomes empty.
void TrimTrailing(std::string& text, const char* characters)
{
    const auto last = text.find_last_not_of(characters);
    text.erase(last == std::string::npos ? 0 : last + 1);
}
} // namespace

std::string CleanLegacyName(std::string text)
{
    TrimTrailing(text, "\t\n\v\f\r ");
    if (text.size() > 2)
    {
        const std::string suffix = text.substr(text.size() - 2);
        if (suffix == "-L" || suffix == "-R")
            text.erase(text.size() - 2);
    }
    // This runs after the suffix check, so "Bass_-R" loses the suffix and then the underscore.
    TrimTrailing(text, " \r\n\t-_");
    return text;
}

} // namespace Corvane
