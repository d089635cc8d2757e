#include "Engine/ContextManager.h"

#include "Engine/EngineContext.h"
#include "Object/ProductBase.h"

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
    Install();
}

ContextManager::~ContextManager()
{
    Withdraw();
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
    bool lastGone = false;
    {
        std::lock_guard lock(mutex);
        const auto found = std::find(contexts.begin(), contexts.end(), context);
        if (found == contexts.end())
            return;
        contexts.erase(found);
        lastGone = contexts.empty();
    }
    // The next engine loads the sample data again.
    if (ProductBase* product = lastGone ? ProductBase::GetCurrentProduct() : nullptr)
        product->MarkDataUnloaded();
}

void ContextManager::ForEachPublisher(const std::function<void(ParameterDescriptor::Listener&)>& visit)
{
    std::lock_guard lock(mutex);
    for (EngineContext* context : contexts)
        if (context->IsRunning())
            if (ParameterDescriptor::Listener* publisher = context->GetDescriptorNotificationPublisher())
                visit(*publisher);
}

} // namespace Corvane
