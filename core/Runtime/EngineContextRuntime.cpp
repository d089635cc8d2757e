// The engine root as the composition root: it makes the services of every layer, the model's pools
// and the engine's, and wires their ports. It sits above the model, which is why it is kept apart
// from the edit lock in Engine/EngineContext.cpp.
#include "Engine/EngineContext.h"

#include "Bank/Mixer/MixerSlots.h"
#include "Bank/Performance/PerformancePool.h"
#include "Bank/Scales/ScalePool.h"
#include "Database/SoundLibrary/EngineProgressItemSource.h"
#include "Database/SoundLibrary/SoundLibrary.h"
#include "Engine/AudioThreadManager.h"
#include "Engine/ContextManager.h"
#include "Engine/Engine.h"
#include "Engine/EngineCallQueue.h"
#include "Engine/Threads/BackgroundTaskThread.h"
#include "Engine/Timers/SharedTimerThread.h"
#include "Object/Files/FileSystem.h"
#include "Object/Loading/BackgroundLoader.h"
#include "Object/Pools/DynamicObjectPoolManager.h"
#include "Object/ProductBase.h"
#include "Object/ProgressManager.h"
#include "Object/Threads/EditTransactionQueueSet.h"
#include "Sample/Memory/PcmMemoryPool.h"
#include "Sample/SampleBankLibraryAccess.h"
#include "Sample/SampleBankManager.h"
#include "Sample/Streaming/StreamingManager.h"
#include "SubRate/Components/Arpeggiator/ArpEventPool.h"

#include <iostream>

namespace Corvane
{

EngineContext::EngineContext(uint32_t pcmMemoryPoolSizeMiB, const std::string& rootFolder,
                             int32_t productMidiParameter, int32_t serverPort, double cpuMegahertz,
                             int32_t cpuMode, bool createFolders, bool threadedAudio)
{
    arpEventPool = std::make_unique<ArpEventPool>();
    audioThreadManager = std::make_unique<AudioThreadManager>(this, threadedAudio);
    editTransactionQueueSet = std::make_unique<EditTransactionQueueSet>(this);
    poolManager = std::make_unique<DynamicObjectPoolManager>(this);
    backgroundLoader = std::make_unique<BackgroundLoader>(this);
    scalePool = std::make_unique<ScalePool>(this);
    performancePool = std::make_unique<PerformancePool>(this);
    engineCallQueue = std::make_unique<EngineCallQueue>(this);
    objectTree.SetEngineThread(engineCallQueue.get());
    progressManager = std::make_unique<ProgressManager>(this);
    sharedTimerThread = std::make_unique<SharedTimerThread>(this);
    SetSharedTimerThreadManager(sharedTimerThread.get());
    backgroundTaskThread = std::make_unique<BackgroundTaskThread>();
    SetBackgroundTaskQueue(&backgroundTaskThread->GetTaskQueue());

    pcmMemoryPool = std::make_unique<PcmMemoryPool>(this);
    // Shifted in 32 bits, as the pool's size is: sizes from 2048 MiB on leave it without a region.
    if (pcmMemoryPoolSizeMiB != 0 && pcmMemoryPoolSizeMiB < 2048)
        pcmMemoryPool->AllocateMemory(static_cast<int32_t>(pcmMemoryPoolSizeMiB << 20));
    pcmMemoryPool->SetUnloadOne([this] { return poolManager->UnloadOne(nullptr); });
    SoundLibrary* library = ConnectSoundLibrary(rootFolder, createFolders);
    // The pools follow a library that started only now.
    if (library != nullptr)
    {
        scalePool->ListenTo(*library);
        performancePool->ListenTo(*library);
    }
    if (sampleBankManager == nullptr)
        sampleBankManager = std::make_unique<SampleBankManager>(this, pcmMemoryPool.get());
    sampleBankManager->Initialize();
    if (library != nullptr)
        library->UpdateCollectionSizes(this);
    sampleBankPreloadSource.store(sampleBankManager.get());
    streamingManager = std::make_unique<StreamingManager>(this);
    // Before the engine, so that whatever the engine starts finds the mixer.
    mixerSlots = std::make_unique<MixerSlots>(this);

    engine = std::make_unique<Engine>(this);
    engine->Initialise(serverPort, serverPort != 0, productMidiParameter);
    audioThreadManager->CreateBarriers();
    running.store(true);
    if (ContextManager* manager = ContextManager::GetInstance())
        manager->RegisterContext(this, pcmMemoryPoolSizeMiB, rootFolder, cpuMegahertz, cpuMode,
                                 createFolders);
    if (ProductBase* product = ProductBase::GetCurrentProduct())
        product->EngineContextCreated(this);
}

EngineContext::~EngineContext()
{
    if (ContextManager* manager = ContextManager::GetInstance())
        manager->UnregisterContext(this);
    running.store(false);
    // No block runs from here on: what the blocks use goes below.
    audioThreadManager->Stop();

    // Later calls run directly; calls still pending run now.
    engineCallQueue->Stop();
    // The queued tasks run now, or never: they load into the pools that go below.
    backgroundTaskThread->Shutdown();
    backgroundLoader->Stop();
    engine->Shutdown();

    // The start caches of the banks leave the loader and the idle list and give their memory back.
    if (sampleBankPreloadSource.load() == sampleBankManager.get())
        sampleBankPreloadSource.store(nullptr);
    if (SoundLibrary* library = SoundLibrary::GetExistingInstance())
    {
        library->WithdrawSampleBankAccess(sampleBankLibraryAccess.get());
        library->WithdrawProgressItemSource(progressItemSource.get());
    }
    sampleBankManager.reset();
    streamingManager.reset();
    pcmMemoryPool.reset();

    // The performances and the scales leave the idle list and the loader before those go.
    performancePool.reset();
    scalePool.reset();
    backgroundLoader.reset();
    editTransactionQueueSet.reset();
    progressManager.reset();
    engine.reset();
    if (GetBackgroundTaskQueue() == &backgroundTaskThread->GetTaskQueue())
        SetBackgroundTaskQueue(nullptr);
    backgroundTaskThread.reset();
    objectTree.SetEngineThread(nullptr);
    engineCallQueue.reset();
    if (GetSharedTimerThreadManager() == sharedTimerThread.get())
        SetSharedTimerThreadManager(nullptr);
    sharedTimerThread.reset();
    audioThreadManager.reset();
}

SoundLibrary* EngineContext::ConnectSoundLibrary(const std::string& rootFolder, bool createFolders)
{
    // An engine without a storage root never starts a library, but works with one already running.
    const bool hasRoot =
        !rootFolder.empty() && FileSystem::GetInstance()->Initialize(rootFolder, createFolders);
    SoundLibrary* library = hasRoot ? SoundLibrary::GetInstance() : SoundLibrary::GetExistingInstance();
    if (library == nullptr)
        return nullptr;

    sampleBankManager =
        std::make_unique<SampleBankManager>(this, pcmMemoryPool.get(), &library->GetSampleBankServices());
    // Installed before Initialize, so that registering the collections already asks the banks.
    sampleBankLibraryAccess = std::make_unique<SampleBankLibraryAccess>(*sampleBankManager);
    progressItemSource = std::make_unique<EngineProgressItemSource>();
    library->SetSampleBankAccess(sampleBankLibraryAccess.get());
    library->SetProgressItemSource(progressItemSource.get());
    if (!hasRoot)
        return library;
    bool started = false;
    try
    {
        started = library->Initialize(); // a database error is written out by the library itself
    }
    catch (const std::exception& error)
    {
        std::cerr << "Sound library: cannot start: " << error.what() << std::endl;
    }
    if (!started)
    {
        // The engine runs on without a library rather than half constructed.
        library->WithdrawSampleBankAccess(sampleBankLibraryAccess.get());
        library->WithdrawProgressItemSource(progressItemSource.get());
        sampleBankManager.reset(); // the constructor makes one without the library
        return nullptr;
    }
    return library;
}

} // namespace Corvane
