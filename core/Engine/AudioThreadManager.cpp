/*
 * Starts and stops the engine's streaming manager under a mutex, so repeated Start or Stop calls
 * from any thread do nothing. It also records the driver's callback thread id in an atomic that
 * other threads compare with their own id.
 */
#include "Engine/AudioThreadManager.h"

#include "Engine/EngineContext.h"
#include "Object/Threads/Thread.h"
#include "Sample/Streaming/StreamingManager.h"

namespace Corvane
{

AudioThreadManager::AudioThreadManager(EngineContext* engineContext, bool threadedBlocks)
    : context(engineContext)
    , threaded(threadedBlocks)
{
}

void AudioThreadManager::Start()
{
    std::lock_guard lock(startMutex);
    if (started)
        return;
    // With no context or streaming manager only the started flag changes.
    if (StreamingManager* streaming = context != nullptr ? context->GetStreamingManager() : nullptr)
        streaming->Start(-1);
    started = true;
}

void AudioThreadManager::Stop()
{
    std::lock_guard lock(startMutex);
    if (!started)
        return;
    if (StreamingManager* streaming = context != nullptr ? context->GetStreamingManager() : nullptr)
        streaming->Stop();
    started = false;
}

bool AudioThreadManager::IsStarted()
{
    std::lock_guard lock(startMutex);
    return started;
}

void AudioThreadManager::WakeStreaming()
{
    StreamingManager* streaming = context != nullptr ? context->GetStreamingManager() : nullptr;
    // The streaming thread is signalled only when TakeWorkPending reports work, not on every
    // block.
    if (streaming != nullptr && streaming->TakeWorkPending())
        streaming->Signal();
}

void AudioThreadManager::RegisterCallbackThread()
{
    callbackThreadId.store(Thread::GetCurrentThreadId());
}

bool AudioThreadManager::IsCallbackThread() const
{
    // Before any registration the stored id is 0, so this is false for every thread whose id is
    // not 0.
    return callbackThreadId.load() == Thread::GetCurrentThreadId();
}

} // namespace Corvane
