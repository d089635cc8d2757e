/*
 * Runs the streaming thread over a fixed array of buffers whose rings share one anonymous mapping.
 * Each buffer's state hands it over: voices move a free buffer to active and back. The thread and
 * bank removal take an active buffer to filling for a refill or check. Afterwards they return it
 * to active, or free it when a voice released it meanwhile. The thread sleeps on an auto-reset
 * event when a pass finds nothing to do.
 */
#include "Sample/Streaming/StreamingManager.h"

#include "Engine/EngineContext.h"
#include "Parameter/Descriptors/Voice/SynthLimits.h"
#include "Sample/Bank/SampleBankBase.h"
#include "Sample/Bank/SampleDataSourceBase.h"
#include "Sample/SampleServices.h"

#include <algorithm>
#include <new>
#include <thread>

#include <sys/mman.h>

namespace Corvane
{

StreamingManager::StreamingManager(EngineContext* context)
    : StreamingManager(context, SynthLimits::GetMaxNumStreamingBuffers())
{
}

// A negative limit counts as 0. A positive one makes one buffer more than the limit, while
// GetNumFreeBuffers still plans with the limit.
StreamingManager::StreamingManager(EngineContext* context, int32_t maxStreamingBuffers)
    : Thread("Streaming")
    , maxBuffers(std::max(maxStreamingBuffers, 0))
    , numBuffers(maxBuffers > 0 ? maxBuffers + 1 : 0)
{
    sampleBanks = SampleBankManagerOf(context);
    if (sampleBanks != nullptr)
        sampleBanks->AddListener(this);
    if (numBuffers == 0)
        return;
    buffers = std::make_unique<StreamingBuffer[]>(static_cast<size_t>(numBuffers));
    rings.bytes = static_cast<size_t>(numBuffers) * StreamingBuffer::ringBytes;
    void* pages = ::mmap(nullptr, rings.bytes, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    if (pages == MAP_FAILED)
        throw std::bad_alloc();
    rings.base = pages;
    for (int32_t i = 0; i < numBuffers; ++i)
        buffers[static_cast<size_t>(i)].ring =
            static_cast<uint8_t*>(pages) + static_cast<size_t>(i) * StreamingBuffer::ringBytes;
}

StreamingManager::RingPages::~RingPages()
{
    if (base != nullptr)
        ::munmap(base, bytes);
}

StreamingManager::~StreamingManager()
{
    // Listening stops before the thread, so no bank removal reaches a manager being destroyed;
    // Stop then waits for the thread while the buffers still exist.
    if (sampleBanks != nullptr)
        sampleBanks->RemoveListener(this);
    Stop();
}

void StreamingManager::SampleBankRemoving(SampleBankManager&, const SampleObjectId& bankId)
{
    const int32_t key = bankId.GetBankKey();
    for (int32_t i = 0; i < numBuffers; ++i)
    {
        StreamingBuffer& buffer = buffers[static_cast<size_t>(i)];
        // Owned as the thread owns a buffer it refills; a refill under way is waited for, since it
        // reads the bank's file.
        int expected = StreamingBuffer::active;
        // Spins while the thread or another removal holds the buffer as filling or
        // releasedWhileFilling; a free buffer is skipped and an active one is taken.
        while (!buffer.state.compare_exchange_strong(expected, StreamingBuffer::filling) &&
               expected != StreamingBuffer::free)
        {
            std::this_thread::yield();
            expected = StreamingBuffer::active;
        }
        if (expected == StreamingBuffer::free)
            continue;
        const SampleBankBase* bank = buffer.dataSource != nullptr ? buffer.dataSource->GetBank() : nullptr;
        // Only streams of the going bank end. They lose source and descriptor, so no later refill
        // reads the bank's file.
        if (bank != nullptr && bank->GetBankObjectId().GetBankKey() == key)
        {
            buffer.EndWithSilence();
            buffer.dataSource = nullptr;
            buffer.fileDescriptor = -1;
        }
        expected = StreamingBuffer::filling;
        // A voice that released the buffer during the check left releasedWhileFilling, so the
        // buffer is freed here as the thread would free it.
        if (!buffer.state.compare_exchange_strong(expected, StreamingBuffer::active) &&
            expected == StreamingBuffer::releasedWhileFilling)
        {
            buffer.state.store(StreamingBuffer::free);
            activeCount.fetch_sub(1);
        }
    }
}

bool StreamingManager::Start(int affinity)
{
    return Thread::Start(7, 2, affinity);
}

void StreamingManager::Stop()
{
    // Setting the event after the flag wakes a waiting Run loop so that it sees the flag.
    SetStopFlag();
    wakeEvent.set();
    Thread::Stop(5000);
}

//==============================================================================
StreamingBuffer* StreamingManager::AllocateBuffer(SampleDataSourceBase* source, uint32_t startFrame,
                                                  uint32_t endFrame, bool loop, uint32_t loopStartFrame)
{
    if (source == nullptr || source->GetPcmFileDescriptor() < 0 ||
        source->GetNumChannels() * source->GetBytesPerSample() <= 0)
        return nullptr;
    for (int32_t i = 0; i < numBuffers; ++i)
    {
        StreamingBuffer& buffer = buffers[static_cast<size_t>(i)];
        // A plain load and store claims the buffer, not a compare-exchange, so only one thread may
        // allocate at a time.
        if (buffer.state.load() != StreamingBuffer::free)
            continue;
        // Begin runs before the state becomes active, so the thread, which serves only active
        // buffers, never sees a half-started stream.
        buffer.Begin(source, startFrame, endFrame, loop, loopStartFrame);
        buffer.state.store(StreamingBuffer::active);
        activeCount.fetch_add(1);
        workPending.store(true);
        return &buffer;
    }
    return nullptr;
}

void StreamingManager::ReleaseBuffer(StreamingBuffer* buffer)
{
    int expected = StreamingBuffer::filling;
    // A buffer being filled is only marked, and its owner frees it on handing it back; an active
    // one is freed here; a free one is left alone.
    if (!buffer->state.compare_exchange_strong(expected, StreamingBuffer::releasedWhileFilling))
    {
        expected = StreamingBuffer::active;
        if (buffer->state.compare_exchange_strong(expected, StreamingBuffer::free))
            activeCount.fetch_sub(1);
    }
    workPending.store(true);
}

void StreamingManager::ConsumeBuffer(StreamingBuffer* buffer, int32_t bytes)
{
    // Example: consuming 200 bytes at read position 131000 wraps it to 128.
    const int32_t consumed = std::clamp(bytes, 0, buffer->fill.load());
    buffer->readPosition = (buffer->readPosition + consumed) % StreamingBuffer::capacity;
    buffer->fill.fetch_sub(consumed);
    // Every streaming voice comes here once a block: a plain store, not a full fence, since the flag
    // only asks for a wake-up and the fill above is ordered by its own update.
    workPending.store(true, std::memory_order_release);
}

void StreamingManager::ResetBuffer(StreamingBuffer* buffer)
{
    // Only a buffer that was not free lowers the active count.
    if (buffer->state.exchange(StreamingBuffer::free) != StreamingBuffer::free)
        activeCount.fetch_sub(1);
}

int32_t StreamingManager::GetNumFreeBuffers() const
{
    // Example: a limit of 64 with 10 in use, 2 reserved and 3 being released gives 55.
    return maxBuffers - buffersInUse.load() - buffersReserved.load() + buffersBeingReleased.load();
}

void StreamingManager::Change(std::atomic<int32_t>& counter, int32_t delta)
{
    int32_t value = counter.load();
    // A failed compare_exchange_weak reloads value and the loop retries; the result stops at 0, so
    // 1 with delta -3 gives 0.
    while (!counter.compare_exchange_weak(value, std::max(value + delta, 0)))
    {
    }
}

//==============================================================================
void StreamingManager::AddListener(Listener* listener)
{
    std::lock_guard lock(listenerMutex);
    if (std::find(listeners.begin(), listeners.end(), listener) == listeners.end())
        listeners.push_back(listener);
}

void StreamingManager::RemoveListener(Listener* listener)
{
    std::lock_guard lock(listenerMutex);
    listeners.erase(std::remove(listeners.begin(), listeners.end(), listener), listeners.end());
}

void StreamingManager::ForEachListener(void (*function)(Listener*, void*), void* argument)
{
    std::lock_guard lock(listenerMutex);
    // The listener mutex is held during the calls and is not recursive, so the function must not
    // add or remove listeners.
    for (Listener* listener : listeners)
        function(listener, argument);
}

void StreamingManager::NotifyListeners(int32_t bytes)
{
    std::lock_guard lock(listenerMutex);
    // DataRead runs under the listener mutex, on whichever thread did the refill.
    for (Listener* listener : listeners)
        listener->DataRead(bytes);
}

bool StreamingManager::FillBuffer(StreamingBuffer* buffer)
{
    int32_t bytes = 0;
    // Fills without taking the buffer's state, and reports only a refill that succeeded.
    if (buffer->fileDescriptor < 0 || !buffer->Fill(bytes))
        return false;
    NotifyListeners(bytes);
    return true;
}

//==============================================================================
bool StreamingManager::ServiceOnce()
{
    if (activeCount.load() == 0 || numBuffers == 0)
        return false;

    // The emptiest unfinished active buffer; an empty one is taken at once.
    StreamingBuffer* pick = nullptr;
    int32_t pickFill = 0;
    for (int32_t i = 0; i < numBuffers; ++i)
    {
        StreamingBuffer& buffer = buffers[static_cast<size_t>(i)];
        if (buffer.state.load() != StreamingBuffer::active || !buffer.IsUnfinished())
            continue;
        const int32_t fill = buffer.GetFill();
        if (pick == nullptr || fill < pickFill)
        {
            pick = &buffer;
            pickFill = fill;
        }
        if (fill == 0)
            break;
    }
    if (pick == nullptr)
        return false;

    // Owning the buffer first: a voice may release and restart it while it is looked at.
    int expected = StreamingBuffer::active;
    // Losing this exchange means a voice or bank removal changed the state; true runs another pass
    // at once.
    if (!pick->state.compare_exchange_strong(expected, StreamingBuffer::filling))
        return true;

    bool waitAfterwards = false;
    // When even the emptiest buffer needs no refill, the thread waits once the buffer is handed
    // back.
    if (!pick->NeedsRefill())
    {
        waitAfterwards = true;
    }
    else
    {
        int32_t bytes = 0;
        // A failed refill has ended the stream with silence; the buffer goes back like any other.
        if (pick->fileDescriptor < 0)
            pick->EndWithSilence();
        else if (pick->Fill(bytes))
            NotifyListeners(bytes);
    }

    expected = StreamingBuffer::filling;
    // A buffer that a voice released during the refill is freed here; either way another pass
    // follows.
    if (!pick->state.compare_exchange_strong(expected, StreamingBuffer::active))
    {
        if (expected == StreamingBuffer::releasedWhileFilling)
        {
            pick->state.store(StreamingBuffer::free);
            activeCount.fetch_sub(1);
        }
        return true;
    }
    if (waitAfterwards)
        return false;
    // Waits only when this buffer just finished and was the last active one, as when the single
    // playing stream reaches its end.
    return !(!pick->IsUnfinished() && activeCount.load() == 1);
}

void StreamingManager::Run()
{
    // The second ShouldStop check skips the wait when a stop came during the pass.
    while (!ShouldStop())
        if (!ServiceOnce() && !ShouldStop())
            wakeEvent.wait();
}

} // namespace Corvane
