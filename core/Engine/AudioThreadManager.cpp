#include "Engine/AudioThreadManager.h"

#include "Object/Threads/Thread.h"

namespace Corvane
{

AudioThreadManager::AudioThreadManager(EngineContext* engineContext, bool threadedBlocks)
    : context(engineContext)
    , threaded(threadedBlocks)
{
}

void AudioThreadManager::RegisterCallbackThread()
{
    callbackThreadId.store(Thread::GetCurrentThreadId());
}

bool AudioThreadManager::IsCallbackThread() const
{
    return callbackThreadId.load() == Thread::GetCurrentThreadId();
}

} // namespace Corvane
