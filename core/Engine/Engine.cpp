#include "Engine/Engine.h"

#include "Engine/AudioThreadManager.h"
#include "Engine/BackgroundTaskQueue.h"
#include "Engine/EngineCallQueue.h"
#include "Engine/EngineContext.h"
#include "Engine/EventManager.h"
#include "Engine/ParameterSmoother.h"
#include "Engine/ServerControl.h"
#include "MIDI/Devices/MidiDeviceGroup.h"
#include "Object/ProductBase.h"
#include "Object/SystemPreferencesSource.h"
#include "Object/Threads/EditTransactionQueueSet.h"
#include "Object/Threads/Thread.h"

#include <chrono>
#include <iostream>
#include <thread>

namespace Corvane
{

Engine::Engine(EngineContext* engineContext)
    : context(engineContext)
    , internalMidi(std::make_unique<MidiDeviceGroup>(engineContext, "Internal MIDI"))
    , externalMidi(std::make_unique<MidiDeviceGroup>(engineContext, "External MIDI"))
    , settingsWriteTimer(std::make_unique<GlobalSettingsWriteTimer>(*this))
{
}

Engine::~Engine()
{
    delete parameterSmoother.exchange(nullptr);
    editTransactionThread.reset();
    settingsWriteTimer.reset();
}

bool Engine::Initialise([[maybe_unused]] int32_t serverPort, [[maybe_unused]] bool startServer,
                        [[maybe_unused]] int32_t productMidiParameter)
{
    parameterSmoother.store(new ParameterSmoother(context));
    externalMidi->EnableSensingTransmit();
    editTransactionThread = std::make_unique<EditTransactionThread>(context);
    editTransactionThread->Start(5, 2, -1);
    eventManager = std::make_unique<EventManager>(context, *internalMidi);
    if (ProductBase* product = ProductBase::GetCurrentProduct())
        product->EngineStarting(this);
    if (ServerControl* server = context->GetServer(); server != nullptr && startServer)
    {
        SystemPreferencesSource* preferences = context->GetSystemPreferencesSource();
        // A port in use leaves the engine without a server rather than without a start.
        if (!server->Start(serverPort, preferences != nullptr ? preferences->GetServerName() : std::string(), true))
            std::cerr << "Server: cannot listen on port " << serverPort << std::endl;
    }
    if (SystemPreferencesSource* preferences = context->GetSystemPreferencesSource())
        preferences->EngineStarted();
    return true;
}

void Engine::Shutdown()
{
    shuttingDown.store(true);
    // Clients hear the server quit before anything they use goes.
    if (ServerControl* server = context->GetServer())
        server->Stop();

    // A block that has already taken the smoother finishes with it before it goes.
    ParameterSmoother* smoother = parameterSmoother.exchange(nullptr);
    while (blocksInProgress.load() != 0)
        Thread::Yield();
    delete smoother;

    // Two audio blocks, so that edits the last blocks posted reach the rings.
    Thread::Sleep(2);

    // Its destructor stops it, after it has applied what is still queued.
    editTransactionThread.reset();

    // The last write, with every edit applied; a change from now on is not written.
    settingsWriteTimer->StopTimer(context, true);
    WriteGlobalSettings();

    eventManager.reset();
    internalMidi->ClearDevices();
    externalMidi->DisableSensingTransmit();
    externalMidi->ClearDevices();
}

void Engine::BeginBlock([[maybe_unused]] float load)
{
    blocksInProgress.fetch_add(1);
    // A block that comes once the shutdown began touches nothing: what it would touch may go.
    if (shuttingDown.load())
    {
        blocksInProgress.fetch_sub(1);
        return;
    }
    notYetProcessing.store(false);

    // The load-budget step: calls that other threads queued for the engine run between blocks.
    if (EngineCallQueue* queue = context->GetEngineCallQueue())
        queue->Drain();

    if (ParameterSmoother* smoother = parameterSmoother.load())
        smoother->ProcessValueChanges();

    if (AudioThreadManager* audioThreads = context->GetAudioThreadManager())
        audioThreads->WakeStreaming();

    blocksInProgress.fetch_sub(1);
}

//==============================================================================
void Engine::ScheduleGlobalSettingsWrite()
{
    SystemPreferencesSource* preferences = context->GetSystemPreferencesSource();
    if (preferences == nullptr || preferences->IsRecalling() || shuttingDown.load())
        return;
    if (context->GetSharedTimerThreadManager() == nullptr)
    {
        WriteGlobalSettings();
        return;
    }
    settingsWriteTimer->StartTimer(context, globalSettingsWriteDelayMilliseconds);
}

bool Engine::WriteGlobalSettings()
{
    const ProductBase* product = ProductBase::GetCurrentProduct();
    if (product != nullptr && !product->UsesPreferencesFile())
        return true;
    SystemPreferencesSource* preferences = context->GetSystemPreferencesSource();
    return preferences == nullptr || preferences->WritePreferences();
}

Engine::GlobalSettingsWriteTimer::GlobalSettingsWriteTimer(Engine& owner)
    : engine(owner)
{
}

Engine::GlobalSettingsWriteTimer::~GlobalSettingsWriteTimer()
{
    StopTimer(engine.context, true);
}

void Engine::GlobalSettingsWriteTimer::TimerCallback()
{
    // Stopped before the write, so that a change made during the write starts the timer anew.
    StopTimer(engine.context, true);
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
    if (!pcmMemoryIsShort || !reclaimPcmMemory || !pcmMemoryIsShort() || reclaimPosted.exchange(true))
        return;
    BackgroundTaskQueue* queue = context->GetBackgroundTaskQueue();
    if (queue == nullptr)
    {
        reclaimPosted.store(false);
        return;
    }
    // The root stops the task queue before the engine goes.
    queue->Post(
        [this]
        {
            reclaimPcmMemory();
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
    while (!ShouldStop())
    {
        queueSet.ProcessAllFifos();
        if (Engine* engine = context->GetEngine())
            engine->ReclaimPcmMemoryWhenShort();
        std::this_thread::sleep_until(std::chrono::steady_clock::now() + std::chrono::milliseconds(1));
    }
    queueSet.ProcessAllFifos();
}

} // namespace Corvane
