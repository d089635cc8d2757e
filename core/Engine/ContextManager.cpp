#include "Engine/ContextManager.h"

#include "Engine/AudioThreadManager.h"
#include "Engine/EngineContext.h"
#include "Object/ProductBase.h"
#include "Parameter/Descriptors/Meter/CpuInfo.h"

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

void ContextManager::RegisterContext(EngineContext* context, uint32_t pcmMemoryPoolSizeMiB,
                                     const std::string& rootFolder, double cpuMegahertz, int32_t cpuMode,
                                     bool createFolders)
{
    std::lock_guard lock(mutex);
    if (contexts.empty())
        InitialiseProcess(pcmMemoryPoolSizeMiB, rootFolder, cpuMegahertz, cpuMode, createFolders);
    contexts.push_back(context);
}

void ContextManager::UnregisterContext(EngineContext* context)
{
    std::lock_guard lock(mutex);
    const auto found = std::find(contexts.begin(), contexts.end(), context);
    if (found == contexts.end())
        return;
    contexts.erase(found);
    if (contexts.empty())
        ReleaseProcess();
}

bool ContextManager::IsAudioThread()
{
    std::lock_guard lock(mutex);
    for (EngineContext* context : contexts)
    {
        if (!context->IsRunning())
            continue;
        AudioThreadManager* audioThreads = context->GetAudioThreadManager();
        if (audioThreads != nullptr && audioThreads->IsStarted() && audioThreads->IsAudioThread())
            return true;
    }
    return false;
}

void ContextManager::InitialiseProcess([[maybe_unused]] uint32_t pcmMemoryPoolSizeMiB,
                                       [[maybe_unused]] const std::string& rootFolder, double cpuMegahertz,
                                       int32_t cpuMode, [[maybe_unused]] bool createFolders)
{
    // Whole megahertz; a clock beyond the 32-bit range counts as the largest.
    const double megahertz = cpuMegahertz > 0.0 ? std::min(cpuMegahertz, 2147483647.0) : 0.0;
    CpuInfo::GetInstance().Init(static_cast<int32_t>(megahertz), cpuMode);
}

void ContextManager::ReleaseProcess()
{
    // The next engine loads the sample data again.
    if (ProductBase* product = ProductBase::GetCurrentProduct())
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
