// The engine root as the composition root: it makes the services of every layer, the model's pools
// and the engine's, and wires their ports. It sits above the model, which is why it is kept apart
// from the edit lock in Engine/EngineContext.cpp.
#include "Engine/EngineContext.h"

#include "Bank/Mixer/MixerSlots.h"
#include "Bank/Performance/PerformancePool.h"
#include "Bank/Program/VoiceModelBase.h"
#include "Bank/Scales/ScalePool.h"
#include "Database/SoundLibrary/EngineProgressItemSource.h"
#include "Database/SoundLibrary/SoundLibrary.h"
#include "Engine/AudioThreadManager.h"
#include "Engine/ContextManager.h"
#include "Engine/Engine.h"
#include "Engine/EngineCallQueue.h"
#include "Engine/Meters/SystemMeters.h"
#include "Engine/MixerChannelSnapshots.h"
#include "Engine/PatchSlotManager.h"
#include "Engine/Threads/BackgroundTaskThread.h"
#include "Engine/Timers/SharedTimerThread.h"
#include "Engine/VoiceNoteRecordPool.h"
#include "Object/Files/FileSystem.h"
#include "Object/Loading/BackgroundLoader.h"
#include "Object/Pools/DynamicObjectPoolManager.h"
#include "Object/ProductBase.h"
#include "Object/ProgressManager.h"
#include "Object/Threads/EditTransactionQueueSet.h"
#include "Parameter/Descriptors/Voice/VoiceModelManager.h"
#include "Runtime/EngineMeterSources.h"
#include "Sample/Memory/PcmMemoryPool.h"
#include "Sample/SampleBankLibraryAccess.h"
#include "Sample/SampleBankManager.h"
#include "Sample/Streaming/StreamingManager.h"
#include "SubRate/Components/Arpeggiator/ArpEventPool.h"

#include <algorithm>
#include <array>
#include <iostream>

namespace Corvane
{

namespace
{

/** The largest patch slot object and slot processor that a registered voice model asks for. */
std::array<int32_t, 2> LargestPatchSlotMemorySizes()
{
    std::array<int32_t, 2> largest{};
    const VoiceModelManager* models = VoiceModelManager::GetInstance();
    for (int32_t index = 0; index < models->GetNumVoiceModels(); ++index)
        if (const VoiceModelBase* model = models->GetVoiceModel(index))
        {
            const std::array<int32_t, 2> sizes = model->GetPatchSlotMemorySizes();
            largest = {std::max(largest[0], sizes[0]), std::max(largest[1], sizes[1])};
        }
    return largest;
}

} // namespace

EngineContext::EngineContext(uint32_t pcmMemoryPoolSizeMiB, const std::string& rootFolder,
                             int32_t productMidiParameter, int32_t serverPort, double cpuMegahertz,
                             int32_t cpuMode, bool createFolders, bool threadedAudio)
{
    // First, so that the objects made below already find the services of their root.
    objectTree.SetServices(this);
    // Registered before anything is made, so that the process-wide services exist for every step.
    ContextManager* manager = ContextManager::GetInstance();
    if (manager != nullptr)
        manager->RegisterContext(this, pcmMemoryPoolSizeMiB, rootFolder, cpuMegahertz, cpuMode,
                                 createFolders);
    try
    {
        CreateOwnedObjects(pcmMemoryPoolSizeMiB, rootFolder, productMidiParameter, serverPort, createFolders,
                           threadedAudio);
    }
    catch (...)
    {
        // The manager lists only live roots: nobody may reach this one once its constructor has thrown.
        DestroyOwnedObjects();
        if (manager != nullptr)
            manager->UnregisterContext(this);
        throw;
    }
    running.store(true);
}

void EngineContext::CreateOwnedObjects(uint32_t pcmMemoryPoolSizeMiB, const std::string& rootFolder,
                                       int32_t productMidiParameter, int32_t serverPort, bool createFolders,
                                       bool threadedAudio)
{
    pcmMemoryPool = std::make_unique<PcmMemoryPool>(this);
    // Shifted in 32 bits, as the pool's size is: sizes from 2048 MiB on leave it without a region.
    if (pcmMemoryPoolSizeMiB != 0 && pcmMemoryPoolSizeMiB < 2048)
        pcmMemoryPool->AllocateMemory(static_cast<int32_t>(pcmMemoryPoolSizeMiB << 20));
    // The idle list comes later in the order; until then there is nothing idle to unload.
    pcmMemoryPool->SetUnloadOne([this] { return poolManager != nullptr && poolManager->UnloadOne(nullptr); });

    SoundLibrary* library = ConnectSoundLibrary(rootFolder, createFolders);
    if (sampleBankManager == nullptr)
        sampleBankManager = std::make_unique<SampleBankManager>(this, pcmMemoryPool.get());
    sampleBankManager->Initialize();
    if (library != nullptr)
        library->UpdateCollectionSizes(this);
    sampleBankPreloadSource.store(sampleBankManager.get());

    arpEventPool = std::make_unique<ArpEventPool>();
    audioThreadManager = std::make_unique<AudioThreadManager>(this, threadedAudio);
    editTransactionQueueSet = std::make_unique<EditTransactionQueueSet>(this);
    backgroundLoader = std::make_unique<BackgroundLoader>(this);
    poolManager = std::make_unique<DynamicObjectPoolManager>(this);

    // The pools follow a library that started only now.
    scalePool = std::make_unique<ScalePool>(this);
    if (library != nullptr)
        scalePool->ListenTo(*library);
    mixerSlots = std::make_unique<MixerSlots>(this);
    patchSlots = std::make_unique<PatchSlotManager>(this);
    SetPatchSlotManager(patchSlots.get());
    performancePool = std::make_unique<PerformancePool>(this);
    if (library != nullptr)
        performancePool->ListenTo(*library);
    progressManager = std::make_unique<ProgressManager>(this);

    sharedTimerThread = std::make_unique<SharedTimerThread>(this);
    SetSharedTimerThreadManager(sharedTimerThread.get());

    streamingManager = std::make_unique<StreamingManager>(this);
    engineCallQueue = std::make_unique<EngineCallQueue>(this);
    objectTree.SetEngineThread(engineCallQueue.get());
    voiceNoteRecordPool = std::make_unique<VoiceNoteRecordPool>(this);
    if (serverPort != 0)
    {
        auto sources = std::make_unique<EngineMeterSources>(*this);
        systemMeters = std::make_unique<SystemMeters>(this, sources.get());
        sources->SetDiskThroughputMeter(&systemMeters->GetDiskThroughputMeter());
        streamingManager->AddListener(sources.get());
        systemMeterSources = std::move(sources);
    }
    mixerChannelSnapshots = std::make_unique<MixerChannelSnapshots>(SynthLimits::GetNominalMaxTracks());

    engine = std::make_unique<Engine>(this);
    PcmMemoryPool* pcmMemory = pcmMemoryPool.get();
    engine->SetPcmMemoryReclaim(
        [pcmMemory]
        { return pcmMemory->HasRegion() && pcmMemory->GetFreeBytes() < pcmMemory->GetReclaimThreshold(); },
        [pcmMemory] { pcmMemory->ReclaimMemory(); });
    // Before the product hears of the root, so that what it starts can post tasks.
    backgroundTaskThread = std::make_unique<BackgroundTaskThread>();
    SetBackgroundTaskQueue(&backgroundTaskThread->GetTaskQueue());
    if (ProductBase* product = ProductBase::GetCurrentProduct())
        product->EngineContextCreated(this);
    const std::array<int32_t, 2> slotSizes = LargestPatchSlotMemorySizes();
    patchSlots->AllocateAllSlotMemory(slotSizes[0], slotSizes[1]);
    engine->Initialise(serverPort, serverPort != 0, productMidiParameter);
    audioThreadManager->CreateBarriers();
}

EngineContext::~EngineContext()
{
    DestroyOwnedObjects();
    if (ContextManager* manager = ContextManager::GetInstance())
        manager->UnregisterContext(this);
}

void EngineContext::DestroyOwnedObjects() noexcept
{
    running.store(false);
    // No block runs from here on: what the blocks use goes below.
    if (audioThreadManager != nullptr)
        audioThreadManager->Stop();

    // The engine stops first: later engine calls run directly, pending ones run now, and neither the
    // audio threads nor the loader nor the engine's own threads run past this point.
    if (engineCallQueue != nullptr)
        engineCallQueue->Stop();
    // The queued tasks run now, or never: they load into the pools that go below.
    if (backgroundTaskThread != nullptr)
        backgroundTaskThread->Shutdown();
    if (backgroundLoader != nullptr)
        backgroundLoader->Stop();
    if (engine != nullptr)
        engine->Shutdown();

    // The meters read what goes below; the streaming thread hands them its byte counts.
    if (systemMeterSources != nullptr && streamingManager != nullptr)
        streamingManager->RemoveListener(static_cast<EngineMeterSources*>(systemMeterSources.get()));
    systemMeters.reset();
    systemMeterSources.reset();

    // What only the engine's threads use goes with the engine stopped.
    arpEventPool.reset();
    mixerChannelSnapshots.reset();
    editTransactionQueueSet.reset();
    mixerSlots.reset();
    progressManager.reset();
    streamingManager.reset();

    // What edits and readers of the tree reach goes under the edit lock, so that no thread that holds
    // either side finds it half destroyed. The start caches of the banks leave the loader and the idle
    // list and give their memory back before those go.
    {
        EditLock lock(*this);
        scalePool.reset();
        performancePool.reset();
        for (std::unique_ptr<ProductObject>& object : productObjects)
            object.reset();
        if (sampleBankPreloadSource.load() == sampleBankManager.get())
            sampleBankPreloadSource.store(nullptr);
        if (SoundLibrary* library = SoundLibrary::GetExistingInstance())
        {
            library->WithdrawSampleBankAccess(sampleBankLibraryAccess.get());
            library->WithdrawProgressItemSource(progressItemSource.get());
        }
        sampleBankManager.reset();
        poolManager.reset();
        backgroundLoader.reset();
    }

    pcmMemoryPool.reset();
    // After the performances, whose patches give their slots and their voices' note records back as
    // they go.
    if (patchSlots != nullptr && GetPatchSlotManager() == patchSlots.get())
        SetPatchSlotManager(nullptr);
    patchSlots.reset();
    voiceNoteRecordPool.reset();
    engine.reset();
    if (backgroundTaskThread != nullptr && GetBackgroundTaskQueue() == &backgroundTaskThread->GetTaskQueue())
        SetBackgroundTaskQueue(nullptr);
    backgroundTaskThread.reset();
    objectTree.SetEngineThread(nullptr);
    engineCallQueue.reset();
    if (sharedTimerThread != nullptr && GetSharedTimerThreadManager() == sharedTimerThread.get())
        SetSharedTimerThreadManager(nullptr);
    // After the engine and the call queue whose timers it runs.
    sharedTimerThread.reset();
    audioThreadManager.reset();
}

void EngineContext::SetProductObject1(std::unique_ptr<ProductObject> object)
{
    SetProductObject(productObjects[0], std::move(object));
}

void EngineContext::SetProductObject2(std::unique_ptr<ProductObject> object)
{
    SetProductObject(productObjects[1], std::move(object));
}

void EngineContext::SetProductObject3(std::unique_ptr<ProductObject> object)
{
    SetProductObject(productObjects[2], std::move(object));
}

void EngineContext::SetProductObject(std::unique_ptr<ProductObject>& slot,
                                     std::unique_ptr<ProductObject> object)
{
    // The old one goes before the new one takes its place.
    slot.reset();
    slot = std::move(object);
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
