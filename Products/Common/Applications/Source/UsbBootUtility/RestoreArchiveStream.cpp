#include "UsbBootUtility/RestoreArchiveStream.h"

#include <algorithm>
#include <cstring>

namespace
{
constexpr std::uint32_t endRecordSignature = 0x06054b50;
constexpr juce::int64 endRecordSize = 22;
constexpr juce::int64 largestComment = 65535;
/** How far back from the end the reader looks for the end record. */
constexpr juce::int64 searchReach = 1048576;
/** The end record and the largest comment, rounded up to the reader's steps back from the end, so that
    the last step that fits is one of its own. */
constexpr juce::int64 tailSize =
    (largestComment + endRecordSize + endRecordSize - 1) / endRecordSize * endRecordSize;

std::uint32_t LittleEndian32(const unsigned char* bytes)
{
    return juce::ByteOrder::littleEndianInt(bytes);
}

/** Fills the bytes from the stream's position, in as many reads as it takes; false when it ends first. */
bool ReadFully(juce::InputStream& stream, std::vector<unsigned char>& bytes)
{
    for (std::size_t done = 0; done < bytes.size();)
    {
        const int n = stream.read(bytes.data() + done, static_cast<int>(bytes.size() - done));
        if (n <= 0)
            return false;
        done += static_cast<std::size_t>(n);
    }
    return true;
}
} // namespace

RestoreArchiveStream::RestoreArchiveStream(juce::InputStream& sourceStream)
    : source(sourceStream)
    , total(std::max<juce::int64>(0, sourceStream.getTotalLength()))
    , tailStart(total - std::min(total, tailSize))
    , tail(static_cast<std::size_t>(total - tailStart))
{
    bounded = total >= endRecordSize && source.setPosition(tailStart) && ReadFully(source, tail) &&
              FindsBoundedEndRecord();
}

bool RestoreArchiveStream::FindsBoundedEndRecord() const
{
    const auto at = [this](juce::int64 offset) { return tail.data() + (offset - tailStart); };

    // The reader's own search, step for step, so that the record found is the one it takes: 22 bytes
    // at a time back from the end, each step's bytes followed by the first 4 of the step above it (none
    // above the first), the lowest match within a step first, the last step clamped to the start.
    unsigned char window[endRecordSize + 4] = {};
    const auto lowest = std::max<juce::int64>(0, total - searchReach);
    for (auto step = total; step > lowest;)
    {
        step = std::max<juce::int64>(0, step - endRecordSize);
        if (step < tailStart)
            return false; // the reader would look further back
        std::memmove(window + endRecordSize, window, 4);
        std::memcpy(window, at(step), endRecordSize);

        for (juce::int64 i = 0; i < endRecordSize; ++i)
        {
            if (LittleEndian32(window + i) != endRecordSignature)
                continue;
            // A record cut by the end would be read partly from what the reader read before.
            const auto record = step + i;
            if (record + endRecordSize > total)
                return false;
            // The reader takes the directory at the offset or, when no directory header is there, 4 bytes
            // before it; an offset under 4 it takes as it is, and reads the whole archive.
            const juce::int64 offset = LittleEndian32(at(record) + 16);
            return offset >= 4 && offset < total && total - (offset - 4) <= maxRestoreArchiveDirectorySpan;
        }
    }
    return false;
}

bool RestoreArchiveStream::setPosition(juce::int64 newPosition)
{
    position = std::clamp<juce::int64>(newPosition, 0, total);
    return true;
}

int RestoreArchiveStream::read(void* destination, int maxBytesToRead)
{
    if (!bounded || maxBytesToRead <= 0)
        return 0;

    auto* out = static_cast<char*>(destination);
    const auto wanted = static_cast<int>(std::min<juce::int64>(maxBytesToRead, total - position));
    int done = 0;

    // Before the last bytes: from the source, which moves back only for a reader that does.
    if (position < tailStart)
    {
        const auto fromSource = static_cast<int>(std::min<juce::int64>(wanted, tailStart - position));
        if (!source.setPosition(position))
            return 0;
        done = std::max(0, source.read(out, fromSource));
        position += done;
        if (done < fromSource)
            return done;
    }

    const auto fromTail = wanted - done;
    if (fromTail > 0)
    {
        std::memcpy(out + done, tail.data() + (position - tailStart), static_cast<std::size_t>(fromTail));
        position += fromTail;
        done += fromTail;
    }
    return done;
}
