#include "Engine/ContextManager.h"

#include "Engine/EngineContext.h"
#include "Engine/Ports/ProcessServices.h"
#include "Engine/Threads/AudioThreadManager.h"
#include "Object/CurrentObjectMap.h"
#include "Object/Files/CollectionFileCacheManager.h"
#include "Object/Files/FileSystem.h"
#include "Object/Product/ProductBase.h"
#include "Object/Storable/DefaultsManager.h"
#include "Object/Threads/DeletedAtShutdown.h"
#include "Parameter/Descriptors/ControlChange/ControlChangeDescriptorTable.h"
#include "Parameter/Descriptors/Effect/EffectAlgorithmManager.h"
#include "Parameter/Descriptors/Meter/CpuInfo.h"
#include "Parameter/Descriptors/Voice/VoiceModelManager.h"
#include "SubRate/Modulation/ChannelValues/ChannelModulationSources.h"
#include "SubRate/Modulation/ChannelValues/ChannelValuesPrototype.h"
#include "SubRate/Modulation/Routing/ModulationSource.h"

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

void ContextManager::SetProcessServices(ProcessServices* services)
{
    std::lock_guard lock(mutex);
    processServices = services;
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
                                       const std::string& rootFolder, double cpuMegahertz, int32_t cpuMode,
                                       bool createFolders)
{
    // Whole megahertz; a clock beyond the 32-bit range counts as the largest.
    const double megahertz = cpuMegahertz > 0.0 ? std::min(cpuMegahertz, 2147483647.0) : 0.0;
    CpuInfo::GetInstance().Init(static_cast<int32_t>(megahertz), cpuMode);

    // Without a root folder the file system keeps the root it has, and a library already running
    // serves the engines as it is; a root that cannot be used starts no library over it.
    if (!rootFolder.empty() && FileSystem::GetInstance()->Initialize(rootFolder, createFolders) &&
        processServices != nullptr)
        processServices->InitialiseSoundLibrary();

    DefaultsManager::GetInstance()->ScanDefaultsFolders();
    CurrentObjectMap::GetInstance();
    EffectAlgorithmManager::GetInstance();
    VoiceModelManager::GetInstance();
    if (ProductBase* product = ProductBase::GetCurrentProduct())
        product->Initialise();

    // What the engines' threads share is made here, once, rather than by whichever thread first asks.
    if (processServices != nullptr)
        processServices->CreateMessagingContext();
    ChannelValuesPrototype::GetInstance();
    ChannelModulationSources::GetInstance();
    CollectionFileCacheManager::GetInstance();
    ControlChangeDescriptorTable::GetInstance();
    CreateSharedModulationSources();
    if (processServices != nullptr)
        processServices->CreateDatabaseDescriptors();
}

void ContextManager::ReleaseProcess()
{
    // The next engine loads the sample data again.
    if (ProductBase* product = ProductBase::GetCurrentProduct())
        product->MarkDataUnloaded();
    // No root is left to reach the singletons; the next first root creates them afresh.
    DeletedAtShutdown::DeleteAll();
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
