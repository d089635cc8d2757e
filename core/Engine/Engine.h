#pragma once

#include "Engine/SharedThreadTimer.h"
#include "Object/Threads/Thread.h"

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>

namespace Corvane
{

class EngineContext;
class EventManager;
class MidiDeviceGroup;
class ParameterSmoother;

/** The runtime core that the engine root owns: constructed with the root, started by Initialise at
    the end of the root's construction and stopped by Shutdown at the start of its destruction.
*/
class Engine
{
public:
    explicit Engine(EngineContext* context);
    ~Engine();

    /** Starts the engine's threads, then tells the product and, last, the system preferences.
        Returns true.
    */
    bool Initialise(int32_t serverPort, bool startServer, int32_t productMidiParameter);

    /** Stops the engine's threads (queued edits still run once more), then writes the system
        preferences a last time; changes from then on are not written.
    */
    void Shutdown();

    /** The per-block start, called on the audio callback thread at the start of every audio block:
        the engine takes the calls queued for it and advances the parameter smoother. A block that
        comes after Shutdown began returns at once.
    */
    void BeginBlock(float load);

    bool IsShuttingDown() const { return shuttingDown.load(); }

    /** True from the first BeginBlock on. */
    bool HasProcessedBlocks() const { return !notYetProcessing.load(); }

    /** The engine exists, processes blocks and is not shutting down. */
    bool IsAudioLive() const { return HasProcessedBlocks() && !IsShuttingDown(); }

    /** Null before Initialise and after Shutdown. */
    ParameterSmoother* GetParameterSmoother() const { return parameterSmoother.load(); }

    //==============================================================================
    /** Asks for the system preferences to be written 1000 ms from now, unless they are being read:
        called whenever one of their values changes, so that a burst of changes is written once,
        after the last. Without a timer thread they are written at once.
    */
    void ScheduleGlobalSettingsWrite();

    /** Writes the system preferences now, unless the product keeps no preferences file; false when
        they could not be saved.
    */
    bool WriteGlobalSettings();

    /** The one-shot timer of the delayed write: each start gives exactly one write. */
    class GlobalSettingsWriteTimer : public SharedThreadTimer
    {
    public:
        explicit GlobalSettingsWriteTimer(Engine& engine);
        ~GlobalSettingsWriteTimer() override;

        void TimerCallback() override;

    private:
        Engine& engine;
    };

    static constexpr int32_t globalSettingsWriteDelayMilliseconds = 1000;

    //==============================================================================
    /** The thread "Edit Transaction": applies the edits queued in the root's edit-transaction rings
        about every millisecond, and once more after it was told to stop.
    */
    class EditTransactionThread : public Thread
    {
    public:
        explicit EditTransactionThread(EngineContext* context);
        ~EditTransactionThread() override;

        void Run() override;

    private:
        EngineContext* context;
    };

    EditTransactionThread* GetEditTransactionThread() const { return editTransactionThread.get(); }

    /** "Internal MIDI": the instrument's own inputs and outputs. */
    MidiDeviceGroup& GetInternalMidiGroup() const { return *internalMidi; }

    /** "External MIDI": the MIDI ports; it sends Active Sensing when idle from Initialise to Shutdown. */
    MidiDeviceGroup& GetExternalMidiGroup() const { return *externalMidi; }

    /** The input of what clients play, in the internal group; null before Initialise and after
        Shutdown.
    */
    EventManager* GetEventManager() const { return eventManager.get(); }

    //==============================================================================
    /** The sample memory as the engine sees it: whether its free bytes fell below the reclaim
        threshold, and the reclaim that unloads until they are over it again. The root installs
        both before Initialise.
    */
    void SetPcmMemoryReclaim(std::function<bool()> isShort, std::function<void()> reclaim);

    /** When the sample memory runs short, posts one reclaim to the background task queue, so that
        the unloading runs neither on the audio path nor on the thread that asks. Called by the
        "Edit Transaction" thread.
    */
    void ReclaimPcmMemoryWhenShort();

private:
    EngineContext* context;
    std::unique_ptr<MidiDeviceGroup> internalMidi;
    std::unique_ptr<MidiDeviceGroup> externalMidi;
    std::unique_ptr<EventManager> eventManager;
    std::unique_ptr<EditTransactionThread> editTransactionThread;
    std::unique_ptr<GlobalSettingsWriteTimer> settingsWriteTimer;
    std::atomic<ParameterSmoother*> parameterSmoother{nullptr};
    std::atomic<int32_t> blocksInProgress{0};
    std::atomic<bool> shuttingDown{false};
    std::atomic<bool> notYetProcessing{true};
    std::function<bool()> pcmMemoryIsShort;
    std::function<void()> reclaimPcmMemory;
    std::atomic<bool> reclaimPosted{false};
};

} // namespace Corvane
