// The engine root as the composition root: it makes the services of every layer, the model's pools
// and the engine's, and wires their ports. It sits above the model, which is why it is kept apart
// from the edit lock in Engine/EngineContext.cpp.
#include "Engine/EngineContext.h"

#include "API/Server/NLKServer.h"
#include "Bank/Effect/EffectAlgorithmBypass.h"
#include "Bank/Mixer/MixerDsp.h"
#include "Bank/Mixer/MixerSlots.h"
#include "Bank/PCM/MultiSampleBankServices.h"
#include "Bank/Performance/PerformancePool.h"
#include "Bank/Performance/ZqjMidiPort.h"
#include "Bank/Performance/ZqjTransitionManager.h"
#include "Bank/Program/PatchWaveSequencerVoices.h"
#include "Bank/Program/VoiceModelBase.h"
#include "Bank/Scales/ScalePool.h"
#include "Bank/System/SystemPreferences.h"
#include "Bank/Voices/TimbreVoiceAllocatorList.h"
#include "Bank/Voices/VoicePool.h"
#include "Database/SoundLibrary/EngineProgressItemSource.h"
#include "Database/SoundLibrary/PoolManagerLibraryListener.h"
#include "Database/SoundLibrary/SoundLibrary.h"
#include "Engine/ContextManager.h"
#include "Engine/Cost/SystemCost.h"
#include "Engine/Engine.h"
#include "Engine/EngineCallQueue.h"
#include "Engine/Meters/SystemMeters.h"
#include "Engine/Midi/EngineMidiInput.h"
#include "Engine/Mixer/MixerChannelSnapshots.h"
#include "Engine/Ports/ZqjManager.h"
#include "Engine/Slots/PatchSlotManager.h"
#include "Engine/Sync/MidiSyncManager.h"
#include "Engine/Threads/AudioThreadManager.h"
#include "Engine/Threads/BackgroundTaskThread.h"
#include "Engine/Threads/ThreadPool.h"
#include "Engine/Timers/SharedTimerThread.h"
#include "Engine/Voices/VoiceNoteRecordPool.h"
#include "Object/Loading/BackgroundLoader.h"
#include "Object/Pools/DynamicObjectPoolManager.h"
#include "Object/Product/ProductBase.h"
#include "Object/Progress/ProgressManager.h"
#include "Object/Threads/EditTransactionQueueSet.h"
#include "Parameter/Descriptors/Voice/VoiceModelManager.h"
#include "Parameter/Objects/ProgressItem.h"
#include "Runtime/ComponentModulatorFactory.h"
#include "Runtime/EngineMeterSources.h"
#include "Runtime/EnginePreferencesHost.h"
#include "Runtime/MidiCiManagers.h"
#include "Runtime/RuntimeProcessServices.h"
#include "Runtime/RuntimeServices.h"
#include "Runtime/SampleCollectionPreloader.h"
#include "Sample/Memory/PcmMemoryPool.h"
#include "Sample/SampleBankLibraryAccess.h"
#include "Sample/SampleBankManager.h"
#include "Sample/SampleServices.h"
#include "Sample/Streaming/StreamingManager.h"
#include "SubRate/Components/Arpeggiator/ArpEventPool.h"
#include "SubRate/Components/RhythmicStepGenerator/SequenceRowPool.h"
#include "SubRate/Components/WaveSequencer/WaveSequencerSubRateParamsPool.h"
#include "SubRate/Modulation/Costs/FixedCostAllocationTrackerBase.h"
#include "SubRate/Modulation/VectorEG/VectorEGPool.h"

namespace Corvane
{

namespace
{

// The engine's "High Priority" pool.
constexpr const char* threadPoolName = "High Priority";
constexpr int threadPoolPriority = 6;
constexpr int threadPoolStartArgument = 3;
constexpr int32_t threadPoolIdleSleepMicroseconds = 500;

RuntimeServices& ServicesOf(EngineContext::Composition& composition)
{
    return static_cast<RuntimeServices&>(composition);
}

} // namespace

EngineContext::EngineContext(uint32_t pcmMemoryPoolSizeMiB, const std::string& rootFolder,
                             int32_t productMidiParameter, int32_t serverPort, double cpuMegahertz,
                             int32_t cpuMode, bool createFolders, bool threadedAudio)
{
    // First, so that the objects made below already find their root and its services.
    composition = std::make_unique<RuntimeServices>(*this);
    SetServices(this);
    SetPort(this);
    // Registered before anything is made, so that the process-wide services exist for every step.
    ContextManager* manager = ContextManager::GetInstance();
    if (manager != nullptr)
    {
        // The process initialisation reaches the sound library through it, and makes the effect
        // algorithm list, which starts with the model's "Off".
        manager->SetProcessServices(&RuntimeProcessServices::GetInstance());
        EffectAlgorithmBypass::Install();
        InstallModulatorFactory(&ComponentModulatorFactory::GetInstance());
        manager->RegisterContext(this, pcmMemoryPoolSizeMiB, rootFolder, cpuMegahertz, cpuMode,
                                 createFolders);
    }
    try
    {
        CreateOwnedObjects(pcmMemoryPoolSizeMiB, productMidiParameter, serverPort, threadedAudio);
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

void EngineContext::CreateOwnedObjects(uint32_t pcmMemoryPoolSizeMiB, int32_t productMidiParameter,
                                       int32_t serverPort, bool threadedAudio)
{
    RuntimeServices& runtime = ServicesOf(*composition);
    runtime.pcmMemoryPool = std::make_unique<PcmMemoryPool>(this);
    // Shifted in 32 bits, as the pool's size is: sizes from 2048 MiB on leave it without a region.
    if (pcmMemoryPoolSizeMiB != 0 && pcmMemoryPoolSizeMiB < 2048)
        runtime.pcmMemoryPool->AllocateMemory(static_cast<int32_t>(pcmMemoryPoolSizeMiB << 20));
    // The idle list comes later in the order; until then there is nothing idle to unload.
    runtime.pcmMemoryPool->SetUnloadOne(
        [this] { return poolManager != nullptr && poolManager->UnloadOne(nullptr); });

    SoundLibrary* library = ConnectSoundLibrary();
    if (runtime.sampleBankManager == nullptr)
        runtime.sampleBankManager = std::make_unique<SampleBankManager>(this, runtime.pcmMemoryPool.get());
    runtime.sampleBankManager->Initialize();
    if (library != nullptr)
        library->UpdateCollectionSizes(this);
    sampleBankPreloadSource.store(runtime.sampleBankManager.get());
    // Sample steps find their multisamples in the banks through the sound model's services.
    SampleStepServices::SetInstance(&MultiSampleBankServices::Get());

    runtime.arpEventPool = std::make_unique<ArpEventPool>();
    audioThreadManager = std::make_unique<AudioThreadManager>(this, threadedAudio);
    editTransactionQueueSet = std::make_unique<EditTransactionQueueSet>(this);
    backgroundLoader = std::make_unique<BackgroundLoader>(this);
    // An urgent load that ran out of memory tries once more when ending the performances that still
    // fade out freed theirs; the loader runs this on the engine thread.
    backgroundLoader->SetMemoryRecovery(
        [this]
        {
            ZqjManager* zqj = GetZqjManager();
            std::lock_guard lock(FixedCostAllocationTrackerBase::GetGlobalCostMutex());
            return zqj != nullptr && zqj->ReleaseAllHeld();
        });
    poolManager = std::make_unique<DynamicObjectPoolManager>(this);
    if (library != nullptr)
        runtime.poolManagerLibraryListener =
            std::make_unique<PoolManagerLibraryListener>(*poolManager, *library);

    // The pools follow a library that started only now.
    runtime.scalePool = std::make_unique<ScalePool>(this);
    if (library != nullptr)
        runtime.scalePool->ListenTo(*library);
    runtime.mixerSlots = std::make_unique<MixerSlots>(this);
    patchSlots = std::make_unique<PatchSlotManager>(this);
    SetPatchSlotManager(patchSlots.get());
    runtime.mixerDsp = std::make_unique<MixerDsp>(this);
    audioThreadManager->SetMixer(runtime.mixerDsp.get());
    runtime.performancePool = std::make_unique<PerformancePool>(this);
    if (library != nullptr)
        runtime.performancePool->ListenTo(*library);
    progressManager = std::make_unique<ProgressManager>(this);

    runtime.sequenceRowPool = std::make_unique<SequenceRowPool>();
    sharedTimerThread = std::make_unique<SharedTimerThread>(this);
    SetSharedTimerThreadManager(sharedTimerThread.get());
    // Its transition timer runs on the thread just made.
    runtime.zqjTransitionManager = std::make_unique<ZqjTransitionManager>(this);
    runtime.SetZqjTransitions(runtime.zqjTransitionManager.get());
    audioThreadManager->SetSynthesisWorkSource(runtime.zqjTransitionManager.get());

    runtime.streamingManager = std::make_unique<StreamingManager>(this);
    audioThreadManager->SetStreaming(runtime.streamingManager.get());
    engineCallQueue = std::make_unique<EngineCallQueue>(this);
    SetEngineThread(engineCallQueue.get());
    runtime.vectorEGPool = std::make_unique<VectorEGPool>(this);
    voiceNoteRecordPool = std::make_unique<VoiceNoteRecordPool>(this);
    runtime.voicePool = std::make_unique<VoicePool>(this);
    SetEngineVoicePool(runtime.voicePool.get());
    runtime.SetProgramVoicePool(runtime.voicePool.get());
    SetVoicePoolControls(runtime.voicePool.get());
    voiceAllocatorList = std::make_unique<TimbreVoiceAllocatorList>(this);
    if (serverPort != 0)
    {
        auto sources = std::make_unique<EngineMeterSources>(*this);
        systemMeters = std::make_unique<SystemMeters>(this, sources.get());
        sources->SetDiskThroughputMeter(&systemMeters->GetDiskThroughputMeter());
        runtime.streamingManager->AddListener(sources.get());
        systemMeterSources = std::move(sources);
    }
    mixerChannelSnapshots = std::make_unique<MixerChannelSnapshots>(SynthLimits::GetNominalMaxTracks());
    runtime.waveSequencerSubRateParamsPool = std::make_unique<WaveSequencerSubRateParamsPool>(this);
    // The wave sequences reach the voices' sound through their patches.
    PatchWaveSequencerVoices::InstallIfNone();

    engine = std::make_unique<Engine>(this);
    runtime.preferencesHost = std::make_unique<EnginePreferencesHost>(*this);
    runtime.preferencesFactory = std::make_unique<SystemPreferences::Factory>(runtime.preferencesHost.get());
    engine->SetSystemPreferencesFactory(runtime.preferencesFactory.get());
    ownMidiSyncManager = std::make_unique<MidiSyncManager>(this, engine->GetExternalMidiGroup());
    SetMidiSyncManager(ownMidiSyncManager.get());
    engine->SetMidiSyncManager(ownMidiSyncManager.get());
    SetTempoState(engine.get());
    CreateMidiCiManagers();
    if (library != nullptr)
    {
        runtime.sampleCollectionPreloader = std::make_unique<SampleCollectionPreloader>(*this);
        library->AddListener(runtime.sampleCollectionPreloader.get());
    }
    engine->SetAutoImport(
        [this]
        {
            if (SoundLibrary* target = SoundLibrary::GetExistingInstance())
                target->AutoImport(this, false);
        });
    // The factory settings' import goes to the library that runs when they are loaded.
    engine->SetFactoryImport(
        [this](const std::filesystem::path& file)
        {
            SoundLibrary* target = SoundLibrary::GetExistingInstance();
            if (target == nullptr)
                return false;
            SoundLibraryBase::ImportOptions options;
            options.path = file;
            options.engineContext = this;
            SoundLibraryBase::ImportResult result;
            return target->ImportFile(options, result);
        });
    PcmMemoryPool* pcmMemory = runtime.pcmMemoryPool.get();
    engine->SetPcmMemoryReclaim(
        [pcmMemory]
        { return pcmMemory->HasRegion() && pcmMemory->GetFreeBytes() < pcmMemory->GetReclaimThreshold(); },
        [pcmMemory] { pcmMemory->ReclaimMemory(); });
    // Before the product hears of the root, so that what it starts can post tasks.
    backgroundTaskThread = std::make_unique<BackgroundTaskThread>();
    SetBackgroundTaskQueue(&backgroundTaskThread->GetTaskQueue());
    // The root of the tree that clients browse, before the engine that starts it. Only a root with a
    // port has one: its "Current Performance" brings up the sound library's singleton, which a root
    // without a storage root must not.
    if (serverPort != 0)
        server = std::make_unique<NLKServer>(this);
    // The MIDI-CI device manager announces the system by Discovery once the server reports it running.
    if (auto* rootServer = dynamic_cast<Server*>(server.get());
        rootServer != nullptr && runtime.midiCiManagers)
        rootServer->AddServerListener(&runtime.midiCiManagers->devices);
    threadPool = std::make_unique<ThreadPool>(this, threadPoolName, threadPoolPriority,
                                              threadPoolStartArgument, threadPoolIdleSleepMicroseconds);
    if (ProductBase* product = ProductBase::GetCurrentProduct())
        product->EngineRootCreated(this);
    VoiceModelManager::GetInstance()->NotifyEngineRootCreated(this);
    const VoiceModelManager* voiceModels = VoiceModelManager::GetInstance();
    patchSlots->AllocateAllSlotMemory(voiceModels->GetSlotInfoSize(), voiceModels->GetSlotStateSize());
    engine->Initialise(serverPort, serverPort != 0, productMidiParameter);
    // The performances hear the MIDI input once it exists, which the engine's start makes.
    if (EngineMidiInput* midiInput = engine->GetMidiInput())
    {
        runtime.zqjMidiPort = std::make_unique<ZqjMidiPort>(*this, *runtime.zqjTransitionManager);
        midiInput->SetPerformancePort(runtime.zqjMidiPort.get());
    }
    // What the meters show of the engine: its cost tracker's load and steals, the tempo and its beat.
    if (systemMeters != nullptr)
    {
        if (SystemCost* cost = engine->GetSystemCost())
            cost->SetMeterCells(&systemMeters->GetAverageCpuMeter().GetProducerCell(),
                                &systemMeters->GetVoiceStealingMeter().GetProducerCell());
        ownMidiSyncManager->SetTempoLed(&systemMeters->GetTempoLed());
    }
    audioThreadManager->CreateBarriers();
}

void EngineContext::DestroyOwnedObjects() noexcept
{
    RuntimeServices& runtime = ServicesOf(*composition);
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
    if (runtime.sampleCollectionPreloader != nullptr)
        if (SoundLibrary* library = SoundLibrary::GetExistingInstance())
            library->RemoveListener(runtime.sampleCollectionPreloader.get());
    if (engine != nullptr)
        engine->Shutdown();
    // The engine's shutdown stopped its inputs and blocks: nothing hands the port a message now, and
    // the port goes before the manager it reaches.
    if (engine != nullptr && engine->GetMidiInput() != nullptr)
        engine->GetMidiInput()->SetPerformancePort(nullptr);
    runtime.zqjMidiPort.reset();
    // The engine's shutdown ends the installed manager; the root's own ends here too when another
    // stands in front of it, or the engine never came. Its slots let their performances go before
    // the pools do, and its timer stops before the edit lock below, which a tick takes.
    if (runtime.zqjTransitionManager != nullptr)
    {
        {
            EditLock lock(*this);
            runtime.zqjTransitionManager->Shutdown();
        }
        runtime.zqjTransitionManager->StopTimer();
    }
    // Once the engine's blocks have stopped, which advance it.
    if (engine != nullptr)
        engine->SetMidiSyncManager(nullptr);
    if (ownMidiSyncManager != nullptr && GetMidiSyncManager() == ownMidiSyncManager.get())
        SetMidiSyncManager(nullptr);
    ownMidiSyncManager.reset();

    // The meters read what goes below; the streaming thread hands them its byte counts.
    if (systemMeterSources != nullptr && runtime.streamingManager != nullptr)
        runtime.streamingManager->RemoveListener(static_cast<EngineMeterSources*>(systemMeterSources.get()));
    if (SystemCost* cost = engine != nullptr ? engine->GetSystemCost() : nullptr)
        cost->SetMeterCells(nullptr, nullptr);
    systemMeters.reset();
    systemMeterSources.reset();

    // What only the engine's threads use goes with the engine stopped.
    runtime.arpEventPool.reset();
    mixerChannelSnapshots.reset();
    runtime.waveSequencerSubRateParamsPool.reset();
    editTransactionQueueSet.reset();
    // The audio threads stopped above.
    if (audioThreadManager != nullptr)
        audioThreadManager->SetMixer(nullptr);
    runtime.mixerDsp.reset();
    runtime.mixerSlots.reset();
    progressManager.reset();
    if (audioThreadManager != nullptr)
        audioThreadManager->SetStreaming(nullptr);
    runtime.streamingManager.reset();

    // Not under the edit lock: leaving the library waits for a notification that may be taking it.
    runtime.sequenceRowPool.reset();
    runtime.poolManagerLibraryListener.reset();

    // What edits and readers of the tree reach goes under the edit lock, so that no thread that holds
    // either side finds it half destroyed. The start caches of the banks leave the loader and the idle
    // list and give their memory back before those go.
    {
        EditLock lock(*this);
        // First, as the held machines of the performances below unregister from whichever is installed.
        if (GetZqjManager() == runtime.zqjTransitionManager.get())
            SetZqjManager(nullptr);
        if (runtime.zqjTransitions.load() == runtime.zqjTransitionManager.get())
            runtime.zqjTransitions.store(nullptr);
        if (audioThreadManager != nullptr)
            audioThreadManager->SetSynthesisWorkSource(nullptr);
        runtime.zqjTransitionManager.reset();
        // Stopped by the engine's shutdown; its "Current Performance" gives its performance back to
        // the pool before the pool goes.
        server.reset();
        runtime.scalePool.reset();
        runtime.performancePool.reset();
        for (std::unique_ptr<ProductObject>& object : productObjects)
            object.reset();
        if (sampleBankPreloadSource.load() == runtime.sampleBankManager.get())
            sampleBankPreloadSource.store(nullptr);
        if (SoundLibrary* library = SoundLibrary::GetExistingInstance())
        {
            library->WithdrawSampleBankAccess(runtime.sampleBankLibraryAccess.get());
            library->WithdrawProgressItemSource(runtime.progressItemSource.get());
        }
        runtime.sampleBankManager.reset();
        poolManager.reset();
        backgroundLoader.reset();
    }

    // After the engine's stop, which ends its MIDI input; the subscriptions end through the responder.
    if (engine != nullptr)
        engine->SetMidiCiResponder(nullptr);
    runtime.midiCiManagers.reset();

    runtime.pcmMemoryPool.reset();
    // After the performances, whose patches give their slots and their voices' note records back as
    // they go.
    if (patchSlots != nullptr && GetPatchSlotManager() == patchSlots.get())
        SetPatchSlotManager(nullptr);
    patchSlots.reset();
    if (runtime.voicePool != nullptr)
    {
        if (engine != nullptr && engine->GetSystemCost() != nullptr)
            engine->GetSystemCost()->SetVoiceStealer(nullptr);
        if (GetEngineVoicePool() == runtime.voicePool.get())
            SetEngineVoicePool(nullptr);
        if (runtime.GetProgramVoicePool() == runtime.voicePool.get())
            runtime.SetProgramVoicePool(nullptr);
        if (GetVoicePoolControls() == runtime.voicePool.get())
            SetVoicePoolControls(nullptr);
    }
    runtime.voicePool.reset();
    voiceNoteRecordPool.reset();
    // After the voices, which leave the envelopes they follow as they are freed.
    runtime.vectorEGPool.reset();
    // After the performances, whose sounds' allocators leave the list as they go.
    voiceAllocatorList.reset();
    if (engine != nullptr && GetTempoState() == engine.get())
        SetTempoState(nullptr);
    engine.reset();
    // After the engine, whose shutdown deleted the preferences that call it.
    runtime.preferencesFactory.reset();
    runtime.preferencesHost.reset();
    if (backgroundTaskThread != nullptr && GetBackgroundTaskQueue() == &backgroundTaskThread->GetTaskQueue())
        SetBackgroundTaskQueue(nullptr);
    backgroundTaskThread.reset();
    // With the engine, whose jobs it runs; their owners, destroyed above, removed them.
    threadPool.reset();
    SetEngineThread(nullptr);
    engineCallQueue.reset();
    if (sharedTimerThread != nullptr && GetSharedTimerThreadManager() == sharedTimerThread.get())
        SetSharedTimerThreadManager(nullptr);
    // After the engine and the call queue whose timers it runs.
    sharedTimerThread.reset();
    audioThreadManager.reset();
}

void EngineContext::CreateMidiCiManagers()
{
    const ProductBase* product = ProductBase::GetCurrentProduct();
    if (product == nullptr || product->GetResourceHandlers().empty())
        return;
    RuntimeServices& runtime = ServicesOf(*composition);
    runtime.midiCiManagers = std::make_unique<MidiCiManagers>(this, engine->GetExternalMidiGroup());
    engine->SetMidiCiResponder(&runtime.midiCiManagers->responder);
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

SoundLibrary* EngineContext::ConnectSoundLibrary()
{
    // The first root's process initialisation started the library when it had a storage root; an engine
    // works with a library that runs, and without one otherwise.
    SoundLibrary* library = SoundLibrary::GetExistingInstance();
    if (library == nullptr)
        return nullptr;

    RuntimeServices& runtime = ServicesOf(*composition);

    runtime.sampleBankManager = std::make_unique<SampleBankManager>(this, runtime.pcmMemoryPool.get(),
                                                                    &library->GetSampleBankServices());
    runtime.sampleBankLibraryAccess = std::make_unique<SampleBankLibraryAccess>(*runtime.sampleBankManager);
    runtime.progressItemSource = std::make_unique<EngineProgressItemSource>();
    library->SetSampleBankAccess(runtime.sampleBankLibraryAccess.get());
    library->SetProgressItemSource(runtime.progressItemSource.get());
    return library;
}

} // namespace Corvane
