#pragma once

#include <string>

namespace Corvane
{

/** Tidies a 24-byte legacy name: trailing white space goes, then a stereo suffix "-L" or "-R" (on
    names longer than two characters), then trailing blanks, dashes and underscores. Zero bytes are
    kept, as the names are padded with them on purpose.
*/
std::string CleanLegacyName(std::string text);

} // namespace Corvane
