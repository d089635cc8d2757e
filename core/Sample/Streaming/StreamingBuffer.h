#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>

namespace Corvane
{

class SampleDataSourceBase;

/** A ring of PCM bytes that the "Streaming" thread keeps filled from a sample's PCM file while one
    voice reads it.

    The voice reads from the read position, never more than the fill, and may read 32 bytes past the
    ring's end, where guard bytes repeat the ring's start. The thread alone moves the write position;
    the fill changes only by atomic adds and subtracts, and the state hands the buffer over: 0 free,
    1 active, 2 being filled, 3 released while being filled.
*/
class alignas(64) StreamingBuffer
{
public:
    enum State
    {
        free = 0,
        active = 1,
        filling = 2,
        releasedWhileFilling = 3
    };

    StreamingBuffer() = default;

    /** Starts a stream of frames [start, end] of a sample, with an optional loop back to loopStart. */
    void Begin(SampleDataSourceBase* source, uint32_t startFrame, uint32_t endFrame, bool loop,
               uint32_t loopStartFrame);

    /** True when at least 8192 frames are free, or all that is left of the sample fits. */
    bool NeedsRefill() const;

    /** One refill: at most 8192 frames and never past the ring's end, from the file or, for a loop
        that lies in the ring already, copied within it. False when the file cannot be read; the
        stream then ends with silence.
    */
    bool Fill(int32_t& bytesRead);

    /** True while frames remain to stream (always for a loop). */
    bool IsUnfinished() const { return !finished.load(std::memory_order_acquire); }

    const uint8_t* GetReadPointer() const { return ring + readPosition; }
    const uint8_t* GetRing() const { return ring; }
    int32_t GetFill() const { return fill.load(std::memory_order_acquire); }
    int32_t GetReadPosition() const { return readPosition; }
    int32_t GetWritePosition() const { return writePosition; }
    int GetState() const { return state.load(); }
    int GetFileDescriptor() const { return fileDescriptor; }
    uint32_t GetCurrentFrame() const { return currentFrame; }
    bool IsCopyingLoop() const { return copyLoop; }
    bool LoopFits() const { return loopFits; }
    SampleDataSourceBase* GetDataSource() const { return dataSource; }

    static constexpr int32_t capacity = 131072;
    static constexpr int32_t guardBytes = 32;
    static constexpr size_t ringBytes = capacity + guardBytes;
    static constexpr uint32_t maxFramesPerRefill = 8192;

private:
    friend class StreamingManager;

    int32_t GetFrameBytes() const;
    bool ReadFromFile(int32_t bytes, int64_t offset);
    void WriteEndSilence();
    void EndWithSilence();

    int32_t writePosition = 0;
    int32_t readPosition = 0;
    std::atomic<int32_t> fill{0};
    std::atomic<int> state{free};
    std::atomic<bool> finished{true};
    SampleDataSourceBase* dataSource = nullptr;
    int fileDescriptor = -1;
    uint32_t currentFrame = 0;
    uint32_t startFrame = 0;
    uint32_t endFrame = 0;
    uint32_t loopStartFrame = 0;
    bool loopFlag = false;
    bool loopFits = false;
    bool loopedOnce = false;
    bool copyLoop = false;
    // capacity + guardBytes bytes that the manager owns; zero until the first fill.
    uint8_t* ring = nullptr;
};

} // namespace Corvane
