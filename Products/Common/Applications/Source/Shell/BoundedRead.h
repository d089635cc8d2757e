// Whole reads of streams from outside, within a limit.

#pragma once

#include <juce_core/juce_core.h>

#include <cstddef>
#include <optional>

namespace Corvane::Common
{

/** The rest of the stream, read whole when it is at most maxBytes long; nothing when it announces more
    or holds more.

    The toolkit's own whole reads (readEntireStreamAsString, readIntoMemoryBlock) first reserve whatever
    length the stream announces, which for a zip entry or a web answer is a claim from outside: this one
    reserves at most maxBytes + 1, whatever the claim.
*/
std::optional<juce::MemoryBlock> ReadAtMost(juce::InputStream& stream, std::size_t maxBytes);

} // namespace Corvane::Common
