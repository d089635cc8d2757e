/*
 * Starts, runs and stops the engine's top-level parts. Initialise builds the system cost and the
 * subrate event processor, loads the preferences, routes both MIDI device groups through one MIDI
 * input into the event queue, creates the product's parts, and starts the edit transaction thread
 * and then the server. Each audio block runs BeginBlock, which steps the sync manager, voice pool,
 * ZqjManager, event processor, smoother and product in a fixed order. The blocksInProgress counter
 * and the shuttingDown flag let Shutdown wait out running blocks before it deletes what they
 * touch. Settings writes are delayed through a timer, and preloading and PCM reclaiming run on the
 * background task queue.
 */
#include "Engine/Engine.h"

#include "Engine/Cost/SubrateEventProcessor.h"
#include "Engine/Cost/SystemCost.h"
#include "Engine/EngineCallQueue.h"
#include "Engine/EngineContext.h"
#include "Engine/EventManager.h"
#include "Engine/Midi/EngineMidiInput.h"
#include "Engine/Midi/MidiCiResponderPort.h"
#include "Engine/Mixer/TestSignalGenerator.h"
#include "Engine/ParameterSmoother.h"
#include "Engine/Ports/ServerControl.h"
#include "Engine/Ports/SystemPreferencesFactory.h"
#include "Engine/Ports/ZqjManager.h"
#include "Engine/Sync/MidiSyncManager.h"
#include "Engine/Threads/AudioThreadManager.h"
#include "Engine/Threads/BackgroundTaskQueue.h"
#include "Engine/Voices/EngineVoicePool.h"
#include "Engine/Voices/VoiceAllocatorList.h"
#include "MIDI/Devices/MidiDeviceGroup.h"
#include "MIDI/Devices/MidiInputDevice.h"
#include "Object/EditReadLockUnlessHeld.h"
#include "Object/Files/FileSystem.h"
#include "Object/Product/MainOutputStage.h"
#include "Object/Product/ProductBase.h"
#include "Object/Product/ProductMidiHandler.h"
#include "Object/Product/SystemPreferencesSource.h"
#include "Object/ServerObject.h"
#include "Object/Threads/EditTransactionQueueSet.h"
#include "Object/Threads/Thread.h"
#include "Parameter/Descriptors/Meter/CpuInfo.h"
#include "Parameter/Objects/ProgressItem.h"

#include <algorithm>
#include <chrono>
#include <iostream>
#include <limits>
#include <thread>

namespace Corvane
{

namespace
{

// The settings of the system preferences that the engine follows.
constexpr const char* globalChannelSetting = "Global Channel";
constexpr const char* localControlSetting = "Local Control";
constexpr const char* velocityCurveSetting = "Velocity Curve";
constexpr const char* aftertouchCurveSetting = "Aftertouch Curve";
constexpr const char* convertPositionSetting = "Convert Position";
constexpr const char* midiClockSourceSetting = "Midi Clock Source";
constexpr const char* debugSettingsName = "Debug Settings";
constexpr const char* testSignalGeneratorName = "Test Signal Generator";

// The value is read as int64 and narrowed to int32; a missing setting yields the fallback
// unchanged.
int32_t IntValueOf(Object* setting, int32_t otherwise)
{
    return setting != nullptr ? static_cast<int32_t>(setting->GetValue().ToInt64()) : otherwise;
}

} // namespace

Engine::Engine(EngineContext* engineContext)
    : context(engineContext)
    , internalMidi(std::make_unique<MidiDeviceGroup>(engineContext, "Internal MIDI"))
    , externalMidi(std::make_unique<MidiDeviceGroup>(engineContext, "External MIDI"))
    , settingsWriteTimer(std::make_unique<GlobalSettingsWriteTimer>(*this))
{
}

// Undoes what Initialise set up, whether or not Shutdown ran first.
Engine::~Engine()
{
    if (midiInput != nullptr)
    {
        internalMidi->RemoveListener(midiInput.get());
        externalMidi->RemoveListener(midiInput.get());
    }
    StopListeningToPreferences();
    testSignalGenerator.store(nullptr);
    systemPreferences.reset();
    mainOutput.reset();
    // The context's system cost is cleared only while it is still this engine's, so another
    // engine's cost stays installed.
    if (systemCost != nullptr && context->GetSystemCost() == systemCost.get())
        context->SetSystemCost(nullptr);
    systemCost.reset();
    // Exchanging with null means the smoother is deleted at most once: after Shutdown has taken
    // it, this deletes null.
    delete parameterSmoother.exchange(nullptr);
    editTransactionThread.reset();
    settingsWriteTimer.reset();
}

bool Engine::Initialise([[maybe_unused]] int32_t serverPort, [[maybe_unused]] bool startServer,
                        [[maybe_unused]] int32_t productMidiParameter)
{
    const CpuInfo& cpu = CpuInfo::GetInstance();
    // The CPU's cycles per block size the cost budget, and the cost is put on the context before
    // the voice pool and the event processor are wired to it.
    systemCost = std::make_unique<SystemCost>(context, cpu.GetCyclesPerBlock(), cpu.GetMode());
    context->SetSystemCost(systemCost.get());
    // Without a voice pool, no stealer is installed and no voice memory is allocated.
    if (EngineVoicePool* voicePool = context->GetEngineVoicePool())
    {
        systemCost->SetVoiceStealer(voicePool);
        voicePool->AllocateVoiceMemory();
    }
    subrateEvents =
        std::make_unique<SubrateEventProcessor>(context, *systemCost, *this, cpu.GetCyclesPerBlock());
    // Kept as a raw pointer in an atomic so that BeginBlock can load it and Shutdown can take it
    // without a lock.
    parameterSmoother.store(new ParameterSmoother(context));

    ProductBase* product = ProductBase::GetCurrentProduct();
    if (product != nullptr)
        productBlockData = product->CreateEngineBlockData();
    // Stored even when null, so that BeginBlock skips the product step without another check.
    blockProduct.store(product);
    if (preferencesFactory != nullptr)
        systemPreferences = preferencesFactory->CreateSystemPreferences(context);
    // The preferences install themselves as the root's source as they are made.
    SystemPreferencesSource* preferencesSource =
        systemPreferences != nullptr ? context->GetSystemPreferencesSource() : nullptr;
    if (preferencesSource != nullptr)
        preferencesSource->ApplyStealingSwitches();
    // The file is loaded when there is no product, or when the product says it uses the
    // preferences file. The edit lock is held because loading changes the object tree.
    if (systemPreferences != nullptr && (product == nullptr || product->UsesPreferencesFile()))
    {
        // A missing or unreadable file leaves the defaults.
        const std::filesystem::path path = GetPreferencesFilePath();
        EngineContext::EditLock lock(*context);
        if (!path.empty())
            systemPreferences->LoadFromFileWithBackup(path.string());
    }
    if (preferencesSource != nullptr)
        preferencesSource->EnableProgress();

    // A child of another type casts to null, so the atomic then holds null.
    if (Object* debugSettings = FindPreference(debugSettingsName))
        testSignalGenerator.store(
            dynamic_cast<TestSignalGenerator*>(debugSettings->FindChild(testSignalGeneratorName)));

    SubrateEventProcessor* events = subrateEvents.get();
    // Messages from both device groups reach the event processor's queue instead of being handled
    // on the input threads. The lambda holds a raw pointer, which stays valid while subrateEvents
    // lives.
    midiInput = std::make_unique<EngineMidiInput>(
        context, product, internalMidi.get(), externalMidi.get(),
        [events](const MidiMessageContext& messageContext, const MidiMessage& message)
        { events->QueueMidiMessage(messageContext, message); });
    internalMidi->AddListener(midiInput.get());
    externalMidi->AddListener(midiInput.get());
    externalMidi->EnableSensingTransmit();
    if (MidiSyncManager* sync = midiSyncManager.load())
    {
        sync->Initialise(FindPreference(midiClockSourceSetting));
        // Clock goes out through "External MIDI" from the start; the MIDI input holds its ticks back
        // while MIDI-CI replies go out there.
        sync->CreateBroadcaster();
        midiInput->SetClockBroadcaster(sync->GetBroadcaster());
    }
    // With a product, the preferences are listed inside CreateProductParts, after the main output
    // has been appended to the server.
    if (product != nullptr)
        CreateProductParts(product, productMidiParameter);
    else
        ListPreferencesOnServer();

    // Listening starts only once the product's parts exist. The next call pushes the current
    // values once, because the listener fires only on later changes.
    ListenToPreferences();
    ApplyMidiInputPreferences();
    // The budgets are set up after the product parts and preferences are in place.
    subrateEvents->InitBudgets();

    if (midiCiResponder != nullptr)
    {
        midiInput->SetMidiCiResponder(midiCiResponder);
        midiInput->SetUpMidiCiIdentity();
    }

    editTransactionThread = std::make_unique<EditTransactionThread>(context);
    editTransactionThread->Start(5, 2, -1);
    eventManager = std::make_unique<EventManager>(context, *internalMidi);
    if (product != nullptr)
        product->EngineStarting(this);
    // The server starts after every part is built and listed. A failed Start is only logged, and
    // Initialise still returns true.
    if (ServerControl* server = context->GetServer(); server != nullptr && startServer)
    {
        SystemPreferencesSource* preferences = context->GetSystemPreferencesSource();
        // A port in use leaves the engine without a server rather than without a start.
        if (!server->Start(serverPort, preferences != nullptr ? preferences->GetServerName() : std::string(),
                           true))
            std::cerr << "Server: cannot listen on port " << serverPort << std::endl;
    }
    if (autoImport)
        autoImport();
    if (SystemPreferencesSource* startedPreferences = context->GetSystemPreferencesSource())
        startedPreferences->EngineStarted();
    // Every path through Initialise returns true.
    return true;
}

void Engine::Shutdown()
{
    // Set first: from here on BeginBlock and ProcessMainOutput return without touching anything,
    // and no settings write is scheduled.
    shuttingDown.store(true);
    // Clients hear the server quit before anything they use goes.
    if (ServerControl* server = context->GetServer())
        server->Stop();
    // Handed to the preload callables, which can stop early on seeing it.
    preloadCancelled.store(true);

    if (ZqjManager* zqj = context->GetZqjManager())
    {
        EngineContext::EditLock lock(*context);
        zqj->Shutdown();
    }
    // The product's internal input is unhooked from both MIDI groups before anything that it feeds
    // goes away.
    ReleaseProductMidiInput();

    // A block that has already taken the smoother finishes with it before it goes.
    ParameterSmoother* smoother = parameterSmoother.exchange(nullptr);
    // Blocks raise the counter before they check shuttingDown, so any block that saw the flag
    // still false is counted here. Once the counter reads zero, no block is inside the smoother.
    while (blocksInProgress.load() != 0)
        Thread::Yield();
    delete smoother;

    // Two audio blocks, so that edits the last blocks posted reach the rings.
    Thread::Sleep(2);

    // Its destructor stops it, after it has applied what is still queued.
    editTransactionThread.reset();
    if (ZqjManager* zqj = context->GetZqjManager())
        zqj->StopTimer();

    // The last write, with every edit applied; a change from now on is not written.
    settingsWriteTimer->StopTimer(context, true);
    // This write runs even while shuttingDown is set; only ScheduleGlobalSettingsWrite checks the
    // flag.
    WriteGlobalSettings();

    eventManager.reset();
    if (midiInput != nullptr)
    {
        internalMidi->RemoveListener(midiInput.get());
        externalMidi->RemoveListener(midiInput.get());
        // No input thread calls the handler any more, and the blocks that call it have stopped.
        midiInput->SetProductMidiHandler(nullptr);
        // The broadcaster goes with the sync manager, after the engine's shutdown.
        midiInput->SetClockBroadcaster(nullptr);
        midiInput->SetMainOutput(nullptr);
    }
    productMidiHandler.reset();
    {
        // The product settings may sit in the server tree, so they are released under the edit
        // lock.
        EngineContext::EditLock lock(*context);
        productSettings.reset();
    }
    internalMidi->ClearDevices();
    externalMidi->DisableSensingTransmit();
    externalMidi->ClearDevices();

    StopListeningToPreferences();
    testSignalGenerator.store(nullptr);
    ListedPreferencesLeaveTheServer();
    systemPreferences.reset();
    // Both earlier guards keep ProcessMainOutput away from the output, so resetting it here under
    // the edit lock is the last step.
    if (mainOutput != nullptr)
    {
        EngineContext::EditLock lock(*context);
        mainOutput.reset();
    }
}

namespace
{
/** A reading of the installed manager, or what it reads as without one. */
template <typename Figure>
Figure ReadSync(const std::atomic<MidiSyncManager*>& manager, Figure (MidiSyncManager::*read)(int32_t) const,
                int32_t index, Figure otherwise)
{
    // Without a manager the fallback is returned: defaultTempoBpm for tempos and 0 for phase
    // increments.
    const MidiSyncManager* sync = manager.load();
    return sync != nullptr ? (sync->*read)(index) : otherwise;
}
} // namespace

double Engine::GetTrackTempoBpm(int32_t index) const
{
    return ReadSync(midiSyncManager, &MidiSyncManager::GetTrackTempoBpm, index, defaultTempoBpm);
}

int64_t Engine::GetTrackPhaseIncrement(int32_t index) const
{
    return ReadSync(midiSyncManager, &MidiSyncManager::GetTrackPhaseIncrement, index, int64_t{0});
}

double Engine::GetMidiSyncTempoBpm(int32_t index) const
{
    return ReadSync(midiSyncManager, &MidiSyncManager::GetMidiSyncTempoBpm, index, defaultTempoBpm);
}

int64_t Engine::GetMidiClockPhaseIncrement(int32_t index) const
{
    return ReadSync(midiSyncManager, &MidiSyncManager::GetMidiClockPhaseIncrement, index, int64_t{0});
}

void Engine::BeginBlock([[maybe_unused]] float load)
{
    // Counted before the shuttingDown check, so that Shutdown's wait cannot miss a block that
    // passed the check.
    blocksInProgress.fetch_add(1);
    // A block that comes once the shutdown began touches nothing: what it would touch may go.
    if (shuttingDown.load())
    {
        blocksInProgress.fetch_sub(1);
        return;
    }
    // Cleared by the first block that gets past the shutdown check.
    notYetProcessing.store(false);

    // A step that fails leaves the rest of the block to run.
    try
    {
        // An exception from any step skips the remaining steps, but the streaming wake and the
        // counter decrement below still run, so Shutdown's wait never hangs on a failed block.
        ZqjManager* zqj = context->GetZqjManager();
        if (zqj != nullptr)
            zqj->BeginBlock();
        if (MidiSyncManager* sync = midiSyncManager.load())
            sync->ProcessBlock();
        // Clusters stolen in an earlier block go before this block's notes ask for voices.
        if (EngineVoicePool* voicePool = context->GetEngineVoicePool())
            voicePool->FreeFinishedClusters();
        // Here, while the audio threads wait for the block: freeing a voice changes the pool's and
        // the synthesis threads' lists of voice vectors.
        if (zqj != nullptr)
            zqj->CollectFinishedVoices();
        if (zqj != nullptr)
            zqj->ProcessVoiceModelsBeforeEvents();
        // Within the cycles the load leaves: the calls other threads queued for the engine, the
        // voice allocators and the queued MIDI input.
        if (subrateEvents != nullptr)
            subrateEvents->ProcessEvents(load > 1.0f);
        if (zqj != nullptr)
            zqj->ProcessPerformances();
        if (subrateEvents != nullptr)
            subrateEvents->StartPendingVoices();
        if (zqj != nullptr)
            zqj->ProcessVoiceModelsAfterEvents();
        // Null once Shutdown has taken the smoother, and that step is then skipped.
        if (ParameterSmoother* smoother = parameterSmoother.load())
            smoother->ProcessValueChanges();
        if (ProductBase* product = blockProduct.load())
            product->ProcessEngineBlock(context, productBlockData.get());
    }
    catch (const std::exception&)
    {
    }

    if (AudioThreadManager* audioThreads = context->GetAudioThreadManager())
        audioThreads->WakeStreaming();

    // Every path that raised the counter lowers it once.
    blocksInProgress.fetch_sub(1);
}

void Engine::SetMidiCiResponder(MidiCiResponderPort* responder)
{
    // Kept even before the MIDI input exists; Initialise hands it over once the input is built.
    midiCiResponder = responder;
    if (midiInput != nullptr)
        midiInput->SetMidiCiResponder(responder);
}

void Engine::SendInvalidateMuid()
{
    // Only a product with resources has a responder, and so a MUID to withdraw.
    if (midiCiResponder == nullptr)
        return;
    // The invalidation goes out on the external MIDI group before the product is told.
    externalMidi->SendMessage(midiCiResponder->BuildInvalidateOwnMuid());
    if (ProductBase* product = ProductBase::GetCurrentProduct())
        product->MidiCiIdentityInvalidated(context);
}

//==============================================================================
void Engine::PreloadSoundData(int64_t total, SoundDataPreload preloadBanks)
{
    // Nothing is posted for a zero or negative total, an empty callable, or no task queue.
    BackgroundTaskQueue* queue = context->GetBackgroundTaskQueue();
    if (total <= 0 || !preloadBanks || queue == nullptr)
        return;
    // The progress total is clamped to int32, for example a total of 5000000000 becomes
    // 2147483647.
    const auto progressTotal =
        static_cast<int32_t>(std::min<int64_t>(total, std::numeric_limits<int32_t>::max()));
    // The root stops the task queue before the engine goes.
    queue->Post(
        [this, progressTotal, preload = std::move(preloadBanks)]
        {
            std::unique_ptr<GlobalProgressItem> progress;
            {
                // Only creating the progress item takes the edit lock; the preload itself runs
                // without it.
                EngineContext::EditLock lock(*context);
                progress =
                    std::make_unique<GlobalProgressItem>(context, soundDataProgressName, progressTotal);
            }
            preload(*progress, preloadCancelled);

            // The sounding patches' voice models let their samples go and take them up again, to the
            // newly preloaded data. Callables that do nothing, not empty ones, which would throw on
            // this thread with the samples still let go.
            EngineContext::EditLock lock(*context);
            if (ZqjManager* zqj = context->GetZqjManager())
                zqj->RunWithSamplesDetached([] {}, [] {});
            // Destroyed while the edit lock is still held.
            progress.reset();
        });
}

void Engine::PreloadProductData()
{
    // Runs on the calling thread and returns only when the product's preload has finished.
    ProductBase* product = ProductBase::GetCurrentProduct();
    if (product == nullptr)
        return;
    // Notes played meanwhile would find their samples half loaded.
    if (midiInput != nullptr)
        midiInput->SetSuspended(true);
    // Both the preload and the server notice follow whether or not the preload was cancelled.
    product->PreloadData(context, preloadCancelled);
    if (midiInput != nullptr)
        midiInput->SetSuspended(false);
    if (ServerControl* server = context->GetServer())
        server->NotifyPreloadCompleted();
}

void Engine::ProcessMainOutput(MixerBusBuffer& mainMix)
{
    // Counted as a block, so that Shutdown waits for it before the output goes.
    blocksInProgress.fetch_add(1);
    if (!shuttingDown.load() && mainOutput != nullptr)
        mainOutput->ProcessBlock(mainMix);
    blocksInProgress.fetch_sub(1);
}

//==============================================================================
void Engine::CreateProductParts(ProductBase* product, int32_t productMidiParameter)
{
    // The mixer slots are configured before the main output that uses them is created.
    product->ConfigureMixerSlots(context);
    mainOutput = product->CreateMainOutput();
    if (mainOutput != nullptr)
    {
        mainOutput->Initialise();
        if (ServerControl* server = context->GetServer())
            server->AppendChild(&mainOutput->GetServerObject());
        if (midiInput != nullptr)
            midiInput->SetMainOutput(mainOutput.get());
    }
    // Listed after the main output, so the preferences come after it among the server's children.
    ListPreferencesOnServer();
    {
        // The settings are created and appended to the server under the edit lock, because the
        // tree changes.
        EngineContext::EditLock lock(*context);
        productSettings = product->CreateProductSettings(context);
        if (productSettings != nullptr)
            if (ServerControl* server = context->GetServer())
                server->AppendChild(productSettings.get());
    }
    productMidiHandler = product->CreateMidiHandler(context);
    if (midiInput != nullptr)
        midiInput->SetProductMidiHandler(productMidiHandler.get());
    productMidiInput = product->CreateInternalMidiInput(context, productMidiParameter);
    if (productMidiInput != nullptr)
    {
        internalMidi->AddInput(productMidiInput);
        // Whatever the product's input sends also reaches the external group's transmit listener.
        productMidiInput->AddListener(&externalMidi->GetTransmitListener());
    }
    // The settings are loaded before the product builds its objects.
    LoadProductSettings(product);
    product->CreateProductObjects(context);
}

void Engine::ListPreferencesOnServer()
{
    ServerControl* server = context->GetServer();
    // Preferences that already have a parent belong there.
    if (server == nullptr || systemPreferences == nullptr || systemPreferences->GetParent() != nullptr)
        return;
    server->AppendChild(systemPreferences.get());
    // Records that this engine appended the preferences, so that only then does
    // ListedPreferencesLeaveTheServer remove them.
    preferencesListedOnServer = true;
}

void Engine::ListedPreferencesLeaveTheServer()
{
    if (!preferencesListedOnServer)
        return;
    preferencesListedOnServer = false;
    // Out of the tree under the lock, but deleted outside it: their timers' callbacks read them.
    EngineContext::EditLock lock(*context);
    // Only the preferences' own entry is removed. The unique_ptr still owns them, and Shutdown
    // resets it after this lock is released.
    if (Object* server = systemPreferences->GetParent())
        server->RemoveChildren(server->IndexOfChild(systemPreferences.get()), 1, false);
}

void Engine::LoadProductSettings(ProductBase* product)
{
    // Settings that cannot be stored are neither loaded nor reset to defaults.
    if (productSettings == nullptr || !productSettings->IsStorable())
        return;
    EngineContext::EditLock lock(*context);
    const std::filesystem::path path = GetProductSettingsFilePath();
    // The defaults are recalled when the product does not use the preferences file, the path is
    // empty, or the load fails.
    if (product->UsesPreferencesFile() && !path.empty() &&
        productSettings->LoadFromFileWithBackup(path.string()))
        return;
    productSettings->RecallDefaultSettings();
}

bool Engine::WriteProductSettings()
{
    ServerObject* settings = productSettings.get();
    // Nothing to store counts as success; an empty path or a failed save returns false.
    if (settings == nullptr || !settings->IsStorable())
        return true;
    const std::filesystem::path path = GetProductSettingsFilePath();
    if (path.empty())
        return false;
    // Serialises writes that come from the timer and from Shutdown.
    const std::lock_guard writing(productSettingsWriteMutex);
    if (settings->SaveToFileSafely(path.string()))
        return true;
    std::cerr << "Cannot save the product settings: " << path.string() << std::endl;
    return false;
}

void Engine::ReleaseProductMidiInput()
{
    if (productMidiInput == nullptr)
        return;
    productMidiInput->RemoveListener(&externalMidi->GetTransmitListener());
    internalMidi->RemoveInput(productMidiInput.get());
    productMidiInput.reset();
}

std::filesystem::path Engine::GetProductSettingsFilePath() const
{
    const std::filesystem::path folder = FileSystem::GetInstance()->GetInternalFolder();
    if (productSettings == nullptr || folder.empty())
        return {};
    // The file sits in the internal folder and is named after the settings object plus
    // productSettingsExtension.
    return folder / (std::string(productSettings->GetName()) + productSettingsExtension);
}

std::filesystem::path Engine::GetFactoryFolder() const
{
    const std::filesystem::path folder = FileSystem::GetInstance()->GetInternalFolder();
    if (productSettings == nullptr || folder.empty())
        return {};
    return folder / productSettings->GetName() / factoryFolderName;
}

bool Engine::LoadFactorySettings(int32_t first, int32_t second, int32_t third)
{
    ProductBase* product = ProductBase::GetCurrentProduct();
    const std::filesystem::path factory = GetFactoryFolder();
    // A non-empty factory folder implies productSettings exists, so it is dereferenced below
    // without a check.
    if (product == nullptr || factory.empty())
        return false;

    // Raised for the whole load, including the import that runs outside the edit lock.
    loadingFactorySettings.store(true);
    product->FactorySettingsLoading(first, second, third);
    {
        EngineContext::EditLock lock(*context);
        if (systemPreferences != nullptr)
            systemPreferences->ReadFromFile((factory / preferencesFileName).string(), nullptr);
        productSettings->ReadFromFile(
            (factory / (std::string(productSettings->GetName()) + productSettingsExtension)).string(),
            nullptr);
    }
    const std::string importName = product->GetFactoryImportFileName();
    if (!importName.empty() && factoryImport)
        factoryImport(factory / importName);
    product->FactorySettingsLoaded();
    // Schedules a write so the factory values reach the files; during a recall or a shutdown the
    // schedule does nothing.
    ScheduleGlobalSettingsWrite();
    loadingFactorySettings.store(false);
    return true;
}

//==============================================================================
int32_t Engine::GetNumVoiceAllocators()
{
    VoiceAllocatorList* allocators = context != nullptr ? context->GetVoiceAllocatorList() : nullptr;
    // 0 when there is no context or no allocator list.
    return allocators != nullptr ? allocators->GetNumAllocators() : 0;
}

void Engine::ProcessVoiceAllocator(int32_t index)
{
    if (VoiceAllocatorList* allocators = context != nullptr ? context->GetVoiceAllocatorList() : nullptr)
        allocators->ProcessAllocator(index);
}

void Engine::HandleMidiInput(const MidiMessageContext& messageContext, const MidiMessage& message)
{
    if (midiInput != nullptr)
        midiInput->HandleMidiInput(messageContext, message);
}

void Engine::StartQueuedVoices()
{
    EngineVoicePool* voicePool = context->GetEngineVoicePool();
    // The event processor's deadline bounds how long voices keep starting.
    if (voicePool != nullptr && subrateEvents != nullptr)
        voicePool->StartQueuedVoices(subrateEvents->GetVoiceStartDeadline());
}

//==============================================================================
std::filesystem::path Engine::GetPreferencesFilePath()
{
    const std::filesystem::path folder = FileSystem::GetInstance()->GetInternalFolder();
    // An empty path means no internal folder, and callers then skip the file.
    return folder.empty() ? folder : folder / preferencesFileName;
}

Object* Engine::FindPreference(const char* name) const
{
    return systemPreferences != nullptr ? systemPreferences->FindChild(name) : nullptr;
}

void Engine::ListenToPreferences()
{
    // Only settings that exist are watched, and each one is recorded so its listener can be
    // removed later.
    for (const char* name : {globalChannelSetting, localControlSetting, velocityCurveSetting,
                             aftertouchCurveSetting, convertPositionSetting})
        if (Object* setting = FindPreference(name))
        {
            setting->AddListener(this);
            watchedPreferences.push_back(setting);
        }
}

void Engine::StopListeningToPreferences()
{
    for (Object* setting : watchedPreferences)
        setting->RemoveListener(this);
    watchedPreferences.clear();
}

void Engine::ObjectValueChanged(Object*, ChangeMode)
{
    // A change to any watched setting reapplies all of them.
    ApplyMidiInputPreferences();
}

void Engine::ObjectDeleted(Object* object)
{
    // Drops a deleted setting so StopListeningToPreferences never touches it.
    watchedPreferences.erase(std::remove(watchedPreferences.begin(), watchedPreferences.end(), object),
                             watchedPreferences.end());
}

void Engine::ApplyMidiInputPreferences()
{
    if (midiInput == nullptr)
        return;
    MidiInputPreferences preferences;
    preferences.globalChannel = IntValueOf(FindPreference(globalChannelSetting), preferences.globalChannel);
    // Local control is on when the setting is missing and off only for a stored 0.
    preferences.localControl = IntValueOf(FindPreference(localControlSetting), 1) != 0;
    preferences.velocityCurve = IntValueOf(FindPreference(velocityCurveSetting), preferences.velocityCurve);
    preferences.aftertouchCurve =
        IntValueOf(FindPreference(aftertouchCurveSetting), preferences.aftertouchCurve);
    // Absent when the product has no such setting: the engine applies the curves then.
    preferences.convertPosition = IntValueOf(FindPreference(convertPositionSetting), -1);
    // "Enable External MIDI Input" is on unless the debug settings say otherwise.
    preferences.externalInputEnabled = true;
    midiInput->SetPreferences(preferences);
}

//==============================================================================
void Engine::ScheduleGlobalSettingsWrite()
{
    SystemPreferencesSource* preferences = context->GetSystemPreferencesSource();
    // Skipped while the preferences are recalling or the engine is shutting down.
    if (preferences == nullptr || preferences->IsRecalling() || shuttingDown.load())
        return;
    // Without a shared timer thread manager, the write happens at once on the calling thread.
    if (context->GetSharedTimerThreadManager() == nullptr)
    {
        WriteGlobalSettings();
        return;
    }
    // The timer's callback performs the write after globalSettingsWriteDelayMilliseconds.
    settingsWriteTimer->StartTimer(context, globalSettingsWriteDelayMilliseconds);
}

bool Engine::WriteGlobalSettings()
{
    const ProductBase* product = ProductBase::GetCurrentProduct();
    // A product that keeps no preferences file counts as written.
    if (product != nullptr && !product->UsesPreferencesFile())
        return true;
    // Writing only reads the tree, so readers go on meanwhile. One hold for both files; a caller
    // that holds a side already, such as the file-system service, passes it on.
    const EditReadLockUnlessHeld reading(context);
    SystemPreferencesSource* preferences = context->GetSystemPreferencesSource();
    // The preferences are written first, but the product settings are written even when that
    // fails. The result is true only when both succeed, and missing preferences count as written.
    const bool preferencesWritten = preferences == nullptr || preferences->WritePreferences();
    return WriteProductSettings() && preferencesWritten;
}

Engine::GlobalSettingsWriteTimer::GlobalSettingsWriteTimer(Engine& owner)
    : engine(owner)
{
}

Engine::GlobalSettingsWriteTimer::~GlobalSettingsWriteTimer()
{
    // Stops the timer so its callback cannot run on an engine that is being destroyed.
    StopTimer(engine.context, true);
}

void Engine::GlobalSettingsWriteTimer::TimerCallback()
{
    // Stopped before the write, so that a change made during the write starts the timer anew.
    StopTimer(engine.context, true);
    // The callback writes on the timer's thread, through the same WriteGlobalSettings as everyone
    // else.
    engine.WriteGlobalSettings();
}

//==============================================================================
void Engine::SetPcmMemoryReclaim(std::function<bool()> isShort, std::function<void()> reclaim)
{
    pcmMemoryIsShort = std::move(isShort);
    reclaimPcmMemory = std::move(reclaim);
}

void Engine::ReclaimPcmMemoryWhenShort()
{
    // Returns unless both callables are set and memory is short. The exchange lets only one
    // reclaim be queued at a time.
    if (!pcmMemoryIsShort || !reclaimPcmMemory || !pcmMemoryIsShort() || reclaimPosted.exchange(true))
        return;
    BackgroundTaskQueue* queue = context->GetBackgroundTaskQueue();
    if (queue == nullptr)
    {
        // Cleared again, because nothing was posted, so a later call can try once more.
        reclaimPosted.store(false);
        return;
    }
    // The root stops the task queue before the engine goes.
    queue->Post(
        [this]
        {
            reclaimPcmMemory();
            // Cleared only after the reclaim has finished, so the next shortage can post a new
            // one.
            reclaimPosted.store(false);
        });
}

//==============================================================================
Engine::EditTransactionThread::EditTransactionThread(EngineContext* engineContext)
    : Thread("Edit Transaction")
    , context(engineContext)
{
}

Engine::EditTransactionThread::~EditTransactionThread()
{
    Stop(5000);
}

void Engine::EditTransactionThread::Run()
{
    EditTransactionQueueSet& queueSet = *context->GetEditTransactionQueueSet();
    // Each pass applies the queued edits, checks PCM memory, and sleeps about a millisecond.
    while (!ShouldStop())
    {
        queueSet.ProcessAllFifos();
        if (Engine* engine = context->GetEngine())
            engine->ReclaimPcmMemoryWhenShort();
        std::this_thread::sleep_until(std::chrono::steady_clock::now() + std::chrono::milliseconds(1));
    }
    // One last pass after the stop request applies edits that were queued during the final sleep.
    queueSet.ProcessAllFifos();
}

} // namespace Corvane
