#include "Shell/BoundedRead.h"

namespace Corvane::Common
{

std::optional<juce::MemoryBlock> ReadAtMost(juce::InputStream& stream, std::size_t maxBytes)
{
    const auto limit = static_cast<juce::int64>(maxBytes);
    // An unknown length (-1) is no claim; a known one is refused before anything is reserved.
    if (const auto announced = stream.getTotalLength();
        announced >= 0 && announced - stream.getPosition() > limit)
        return std::nullopt;

    // One byte more than allowed tells a stream that holds more than it announced.
    juce::MemoryBlock bytes;
    {
        juce::MemoryOutputStream out(bytes, false);
        out.writeFromInputStream(stream, limit + 1);
    }
    if (bytes.getSize() > maxBytes)
        return std::nullopt;
    return bytes;
}

} // namespace Corvane::Common
