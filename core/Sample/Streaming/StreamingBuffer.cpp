/*
 * Refills one voice's ring from a sample's PCM file. Begin resets the positions and works out the
 * loop. The streaming thread then calls NeedsRefill and Fill, and each refill either reads the
 * file at the write position or, once a loop that fits lies in the ring, copies it forward.
 * Reaching the end without a loop, or failing a read, leaves silence after the last byte and sets
 * the finished flag.
 */
#include "Sample/Streaming/StreamingBuffer.h"

#include "Sample/Bank/SampleBankBase.h"
#include "Sample/Bank/SampleDataSourceBase.h"
#include "Sample/Format/PcmScrambling.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <unistd.h>

namespace Corvane
{

void StreamingBuffer::Begin(SampleDataSourceBase* source, uint32_t start, uint32_t end, bool loop,
                            uint32_t loopStart)
{
    writePosition = 0;
    readPosition = 0;
    fill.store(0);
    dataSource = source;
    fileDescriptor = source != nullptr ? source->GetPcmFileDescriptor() : -1;
    currentFrame = start;
    startFrame = start;
    endFrame = end;
    // A loop that starts after its end would read nothing for ever.
    loopFlag = loop && loopStart <= end;
    loopStartFrame = loopStart;
    // Example: 4-byte frames and a loop of frames 1000 to 40999 give 160000 bytes, more than the
    // 131072-byte ring, so that loop is always read from the file.
    const int64_t loopBytes =
        static_cast<int64_t>(GetFrameBytes()) * (static_cast<int64_t>(end) - loopStart + 1);
    loopFits = loopBytes > 0 && loopBytes <= capacity;
    loopedOnce = false;
    copyLoop = false;
    // Without a loop, a start past the end is finished before any refill.
    finished.store(!loopFlag && start > end, std::memory_order_release);
}

int32_t StreamingBuffer::GetFrameBytes() const
{
    return dataSource != nullptr ? dataSource->GetNumChannels() * dataSource->GetBytesPerSample() : 0;
}

bool StreamingBuffer::NeedsRefill() const
{
    const int32_t frameBytes = GetFrameBytes();
    if (frameBytes <= 0)
        return false;
    // Example: 4-byte frames and a fill of 100000 leave 31072 bytes, or 7768 frames, fewer than
    // 8192, so this is true only when at most 7768 frames remain.
    const int64_t freeFrames = (capacity - fill.load()) / frameBytes;
    const int64_t remaining = static_cast<int64_t>(endFrame) - currentFrame + 1;
    return freeFrames != 0 && (loopFlag || remaining != 0) &&
           (freeFrames >= static_cast<int64_t>(maxFramesPerRefill) || freeFrames >= remaining);
}

bool StreamingBuffer::ReadFromFile(int32_t bytes, int64_t offset)
{
    // Every buffer of a bank shares its descriptors; a seek and its read are one step.
    std::lock_guard lock(dataSource->GetBank()->GetFileMutex());
    // A seek that lands elsewhere fails; the reads then loop over short counts, retry on EINTR and
    // fail on end of file or any other error.
    if (::lseek(fileDescriptor, offset, SEEK_SET) != offset)
        return false;
    int32_t done = 0;
    while (done < bytes)
    {
        const ssize_t count =
            ::read(fileDescriptor, ring + writePosition + done, static_cast<size_t>(bytes - done));
        if (count < 0 && errno == EINTR)
            continue;
        if (count <= 0)
            return false;
        done += static_cast<int32_t>(count);
    }
    return true;
}

void StreamingBuffer::WriteEndSilence()
{
    // User content is stored plain; factory content scrambled, so its silence is the scrambled zero.
    const bool plain = dataSource == nullptr || dataSource->GetBank() == nullptr ||
                       dataSource->GetBank()->GetBankObjectId().GetOrigin() == 2;
    // Writes guardBytes bytes at the write position without adding to the fill; the ring's extra
    // guard bytes keep this inside the ring even at its end.
    for (int i = 0; i < guardBytes; i += 2)
    {
        ring[writePosition + i] = plain ? 0 : static_cast<uint8_t>(pcmScrambleMask & 0xFF);
        ring[writePosition + i + 1] = plain ? 0 : static_cast<uint8_t>(pcmScrambleMask >> 8);
    }
}

void StreamingBuffer::EndWithSilence()
{
    WriteEndSilence();
    loopFlag = false;
    // One frame past the end, unless endFrame + 1 wraps to 0, in which case it stays at endFrame.
    currentFrame = endFrame + 1 > endFrame ? endFrame + 1 : endFrame;
    finished.store(true, std::memory_order_release);
}

bool StreamingBuffer::Fill(int32_t& bytesRead)
{
    bytesRead = 0;
    const int32_t frameBytes = GetFrameBytes();
    if (frameBytes <= 0 || dataSource == nullptr || dataSource->GetBank() == nullptr)
    {
        EndWithSilence();
        return false;
    }
    const int32_t beganAt = writePosition;
    // The lesser of the room before the ring's end and the free bytes, so one refill never wraps
    // or overwrites unread bytes.
    const int32_t space = std::min(capacity - writePosition, capacity - fill.load());
    const int32_t frames = std::min<int32_t>(space / frameBytes, static_cast<int32_t>(maxFramesPerRefill));

    if (copyLoop && loopFits)
    {
        // The loop lies in the ring already, just before the write position.
        const int32_t loopBytes = frameBytes * static_cast<int32_t>(endFrame - loopStartFrame + 1);
        int32_t toWrite = frameBytes * frames;
        while (toWrite > 0)
        {
            // Example: a 1000-byte loop with the write position at 400 copies from 130472, and
            // limit stops that piece at 600 bytes, where the source reaches the ring's end.
            int32_t source = writePosition - loopBytes;
            int32_t limit = toWrite;
            if (source < 0)
            {
                source += capacity;
                limit = loopBytes - writePosition;
            }
            // At most one loop length at a time, so that the source never overlaps what is written.
            const int32_t piece = std::min({toWrite, limit, loopBytes, capacity - writePosition});
            std::memmove(ring + writePosition, ring + source, static_cast<size_t>(piece));
            writePosition = (writePosition + piece) % capacity;
            fill.fetch_add(piece);
            toWrite -= piece;
        }
    }
    else
    {
        const int64_t remaining = static_cast<int64_t>(endFrame) - currentFrame + 1;
        const int32_t framesToRead = static_cast<int32_t>(std::clamp<int64_t>(remaining, 0, frames));
        const int32_t bytes = framesToRead * frameBytes;
        // The sample's frames begin after its PCM file's offset, the header and the data offset.
        const int64_t offset = dataSource->GetPcmFileOffset(dataSource->GetPcmFileIndex()) +
                               dataSource->GetHeaderSize() + dataSource->GetDataOffset() +
                               static_cast<int64_t>(currentFrame) * frameBytes;
        if (framesToRead > 0 && !ReadFromFile(bytes, offset))
        {
            EndWithSilence();
            return false;
        }
        currentFrame += static_cast<uint32_t>(framesToRead);
        writePosition = (writePosition + bytes) % capacity;
        fill.fetch_add(bytes);
        bytesRead = bytes;

        if (currentFrame > endFrame)
        {
            if (!loopFlag)
            {
                WriteEndSilence();
                finished.store(true, std::memory_order_release);
            }
            else
            {
                currentFrame = loopStartFrame;
                // The whole loop lies in the ring once it has been read through: at once when the
                // stream began at or before loopStartFrame, else only after a second pass. While
                // copying, currentFrame stays at loopStartFrame.
                if (loopStartFrame >= startFrame || loopedOnce)
                    copyLoop = true;
                loopedOnce = true;
            }
        }
    }

    // A refill that began at the ring's start copies its first guardBytes bytes behind the ring's
    // end, so a read running past the end sees the start again.
    if (beganAt == 0)
        std::memcpy(ring + capacity, ring, guardBytes);
    return true;
}

} // namespace Corvane
