#pragma once

#include <array>
#include <atomic>
#include <cstdint>

namespace Corvane
{

/** A fixed ring between one writing and one reading thread, with no lock and no allocation. Each
    index is written by its own side only, after the slot; a ring of N slots holds N - 1 values, and a
    write to a full ring is refused.
*/
template <typename Value, uint32_t slots> class SpscRing
{
public:
    /** Writer's side: false (and nothing stored) when the ring is full. */
    bool Push(const Value& value)
    {
        const uint32_t write = writeIndex.load(std::memory_order_relaxed);
        const uint32_t next = write + 1 == slots ? 0 : write + 1;
        if (next == readIndex.load(std::memory_order_acquire))
            return false;
        values[write] = value;
        writeIndex.exchange(next, std::memory_order_acq_rel);
        return true;
    }

    /** Reader's side: false when the ring is empty. */
    bool Pop(Value& value)
    {
        const uint32_t read = readIndex.load(std::memory_order_relaxed);
        if (read == writeIndex.load(std::memory_order_acquire))
            return false;
        value = values[read];
        readIndex.exchange(read + 1 == slots ? 0 : read + 1, std::memory_order_acq_rel);
        return true;
    }

    /** Reader's side. */
    bool IsEmpty() const
    {
        return readIndex.load(std::memory_order_relaxed) == writeIndex.load(std::memory_order_acquire);
    }

private:
    std::array<Value, slots> values{};
    std::atomic<uint32_t> readIndex{0};
    std::atomic<uint32_t> writeIndex{0};
};

} // namespace Corvane
