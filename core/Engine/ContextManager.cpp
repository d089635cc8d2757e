#include "Engine/ContextManager.h"

#include <algorithm>
#include <atomic>

namespace Corvane
{

namespace
{

// Cleared at exit, so that late callers find no manager instead of a destroyed one.
std::atomic<ContextManager*> liveManager{nullptr};

} // namespace

ContextManager::ContextManager()
{
    liveManager.store(this);
}

ContextManager::~ContextManager()
{
    ContextManager* self = this;
    liveManager.compare_exchange_strong(self, nullptr);
}

ContextManager* ContextManager::GetInstance()
{
    static ContextManager instance;
    return liveManager.load();
}

void ContextManager::Register(EngineContext* context)
{
    std::lock_guard lock(mutex);
    if (std::find(contexts.begin(), contexts.end(), context) == contexts.end())
        contexts.push_back(context);
}

void ContextManager::Unregister(EngineContext* context)
{
    std::lock_guard lock(mutex);
    contexts.erase(std::remove(contexts.begin(), contexts.end(), context), contexts.end());
}

} // namespace Corvane
