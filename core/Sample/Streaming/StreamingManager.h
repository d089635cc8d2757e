#pragma once

#include "Engine/Ports/StreamingPort.h"
#include "Object/Threads/Thread.h"
#include "Sample/SampleBankManager.h"
#include "Sample/Streaming/StreamingBuffer.h"

#include <Poco/Event.h>

#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>
#include <vector>

namespace Corvane
{

class EngineContext;
class SampleDataSourceBase;

/** Streams the rest of playing samples from disk: a fixed set of ring buffers, one per streaming
    voice, that the "Streaming" thread refills, always the emptiest first.

    Voices (one allocating thread at a time) allocate a buffer when a sample reaches beyond its start
    cache, read its ring, report what they consumed and release it. The engine wakes the thread once
    per audio block when anything changed (TakeWorkPending, then Signal). It listens to its engine's
    sample banks, so that no stream reads a bank that goes.
*/
class StreamingManager : private Thread, public SampleBankManager::Listener, public StreamingPort
{
public:
    /** Told how many bytes each refill read from disk. */
    class Listener
    {
    public:
        virtual ~Listener() = default;
        virtual void DataRead(int32_t bytes) = 0;
    };

    /** As many buffers as the model's streaming-buffer limit asks. */
    explicit StreamingManager(EngineContext* context);

    /** maxStreamingBuffers + 1 buffers, all free; 0 gives none. */
    StreamingManager(EngineContext* context, int32_t maxStreamingBuffers);

    /** Stops the thread and frees the buffers. */
    ~StreamingManager() override;

    /** A bank about to go: every stream of its samples ends with silence and forgets them, after a
        refill under way has finished. The voices keep their buffers until they release them.
    */
    void SampleBankRemoving(SampleBankManager& banks, const SampleObjectId& bankId) override;

    /** Starts the "Streaming" thread above normal priority. */
    bool Start(int affinity);

    /** Stops the thread, waiting up to 5 s. */
    void Stop();

    /** As the audio threads drive it: Start on no particular core, Stop, and Signal when
        TakeWorkPending answers true.
    */
    void StartStreaming() override { Start(-1); }
    void StopStreaming() override { Stop(); }
    void WakeStreamingIfPending() override
    {
        if (TakeWorkPending())
            Signal();
    }

    /** True while the "Streaming" thread runs. */
    using Thread::IsRunning;

    //==============================================================================
    /** The first free buffer, started on the sample; none when the sample's PCM file is not open or no
        buffer is free.
    */
    StreamingBuffer* AllocateBuffer(SampleDataSourceBase* source, uint32_t startFrame, uint32_t endFrame,
                                    bool loop, uint32_t loopStartFrame);

    /** Frees an active buffer, or marks one being filled so that the thread frees it. */
    void ReleaseBuffer(StreamingBuffer* buffer);

    /** The voice used bytes from the read position (at most the fill). */
    void ConsumeBuffer(StreamingBuffer* buffer, int32_t bytes);

    /** Frees a buffer whatever its state; a buffer that is free already changes nothing. */
    void ResetBuffer(StreamingBuffer* buffer);

    /** Buffers the voice pool may still plan with. */
    int32_t GetNumFreeBuffers() const;

    /** Buffers the voice pool counts as in use, for the meters. */
    int32_t GetNumBuffersInUse() const { return buffersInUse.load(); }

    /** Buffers that stolen voices still hold until they are freed. */
    int32_t GetNumBuffersBeingReleased() const { return buffersBeingReleased.load(); }

    /** The voice pool's counters; subtractions stop at 0. */
    void ChangeBuffersInUse(int32_t delta) { Change(buffersInUse, delta); }
    void ChangeBuffersReserved(int32_t delta) { Change(buffersReserved, delta); }
    void ChangeBuffersBeingReleased(int32_t delta) { Change(buffersBeingReleased, delta); }

    //==============================================================================
    void AddListener(Listener* listener);
    void RemoveListener(Listener* listener);
    void ForEachListener(void (*function)(Listener*, void*), void* argument);

    /** One refill outside the thread; false when the buffer has no file or the refill failed. */
    bool FillBuffer(StreamingBuffer* buffer);

    /** One pass of the thread's loop in the calling thread; false when the thread would now wait. */
    bool ServiceOnce();

    /** Takes the work-pending flag: true when voices changed anything since the last call. */
    bool TakeWorkPending() { return workPending.exchange(false); }

    /** Wakes the thread. */
    void Signal() { wakeEvent.set(); }

    int32_t GetActiveCount() const { return activeCount.load(); }
    int32_t GetNumBuffers() const { return numBuffers; }
    StreamingBuffer* GetBuffer(int32_t index) { return &buffers[static_cast<size_t>(index)]; }

private:
    void Run() override;
    static void Change(std::atomic<int32_t>& counter, int32_t delta);
    void NotifyListeners(int32_t bytes);

    SampleBankManager* sampleBanks = nullptr;
    int32_t maxBuffers;
    int32_t numBuffers;
    std::unique_ptr<StreamingBuffer[]> buffers;
    // The rings lie in one anonymous mapping: its pages read as zero and are committed only when a
    // stream first writes them, so an engine that streams little never writes its 12 MB.
    struct RingPages
    {
        RingPages() = default;
        RingPages(const RingPages&) = delete;
        RingPages& operator=(const RingPages&) = delete;
        ~RingPages();

        void* base = nullptr;
        size_t bytes = 0;
    };
    RingPages rings;
    std::atomic<bool> workPending{false};
    Poco::Event wakeEvent{Poco::Event::EVENT_AUTORESET};
    std::atomic<int32_t> activeCount{0};
    std::atomic<int32_t> buffersInUse{0};
    std::atomic<int32_t> buffersReserved{0};
    std::atomic<int32_t> buffersBeingReleased{0};
    std::mutex listenerMutex;
    std::vector<Listener*> listeners;
};

} // namespace Corvane
