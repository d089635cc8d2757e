#pragma once

#include "Object/ObjectServices.h"
#include "Object/ObjectTree.h"
#include "Parameter/ParameterDescriptor.h"

#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

namespace Corvane
{

class AudioThreadManager;
class BackgroundLoader;
class BackgroundTaskQueue;
class BackgroundTaskThread;
class DynamicObjectPoolManager;
class EditTransactionQueueSet;
class Engine;
class EngineCallQueue;
class EngineTempoState;
class MidiCiDeviceSource;
class MidiInterceptor;
class MidiSyncManager;
class MidiSyncClocks;
class MixerChannelSnapshots;
class PatchSlotManager;
class VoiceNoteRecordPool;
class VoiceAllocatorList;
class ObjectDirectory;
class PerformancePoolSource;
class ProgressManager;
class SampleBankPreloadSource;
class ServerControl;
class SharedTimerThread;
class SharedTimerThreadManager;
class SoundLibrary;
class SynthRunningPublisher;
class UndoManagerBase;
class UndoStatusPublisher;
class FixedCostBudgets;
class SystemPreferencesSource;
class ThreadPool;
class SystemMeters;
class SystemMeterSources;
class VoicePoolControls;
class EngineVoicePool;
class TimedMeterValue;
class ZqjManager;

/** The root of one running instrument engine.

    It is the object tree of its objects (its edit lock, listener mutex, notification depth and
    notification publisher; see ObjectTree), which every server object reaches, and it owns the
    runtime objects of the engine. Several roots may exist in one process. Its objects reach the
    services it holds for them through ObjectServices, which it implements, and what lies above the
    engine reaches the root from the tree through EngineContextOf.
*/
class EngineContext final : public ObjectTree, public ObjectServices
{
public:
    /** Registers with the context manager and starts the runtime: the PCM memory pool, the
        sample-bank manager (which opens the banks below the collections folder), the pools, the audio
        thread manager, the edit-transaction queue set, the mixer, the streaming manager, the engine
        call queue and the engine with its "Edit Transaction" thread. When a step throws, what was
        made is destroyed again, the root leaves the context manager and the exception propagates.

        @param pcmMemoryPoolSizeMiB  size of the PCM memory pool (0 leaves it uninitialised)
        @param rootFolder            root folder of the file system
        @param productMidiParameter  handed to the product's internal MIDI input factory
        @param serverPort            RPC port; 0 runs no server
        @param cpuMegahertz, cpuMode the processor the engine budgets with
        @param createFolders         create the standard folders when missing
        @param threadedAudio         run synthesis on the audio worker threads
    */
    EngineContext(uint32_t pcmMemoryPoolSizeMiB, const std::string& rootFolder, int32_t productMidiParameter,
                  int32_t serverPort, double cpuMegahertz, int32_t cpuMode, bool createFolders,
                  bool threadedAudio);

    /** Stops the engine call queue, the audio threads and the loader, shuts the engine down and frees
        the runtime: what the tree's threads may still reach goes under the edit lock, the rest with
        the engine stopped; the banks go before the memory their start caches live in. Then the root
        leaves the context manager.
    */
    ~EngineContext() override;

    //==============================================================================
    /** Holds the exclusive side of the edit lock for its lifetime; re-entrant for its thread. */
    using EditLock = ObjectTree::EditLock;

    /** Holds the shared side of the edit lock for its lifetime; for code that only reads the model. */
    using EditReadLock = ObjectTree::EditReadLock;

    /** The tree of the root's objects: the root itself. */
    ObjectTree& GetObjectTree() { return *this; }

    //==============================================================================
    /** True from the end of construction to the start of destruction. */
    bool IsRunning() const { return running.load(); }

    /** Hears the changes of context-dependent descriptors (the server publishes them to its
        clients); null until a server runs.
    */
    ParameterDescriptor::Listener* GetDescriptorNotificationPublisher() const
    {
        return descriptorNotificationPublisher.load();
    }
    void SetDescriptorNotificationPublisher(ParameterDescriptor::Listener* publisher)
    {
        descriptorNotificationPublisher.store(publisher);
    }

    AudioThreadManager* GetAudioThreadManager() const { return audioThreadManager.get(); }

    /** True when the calling thread is one of the engine's audio threads. */
    bool IsAudioThread() const override;

    /** True while the engine processes blocks and is not shutting down. */
    bool IsAudioLive() const override;

    /** The engine's parameter smoother; null before the engine starts and after it stops. */
    ParameterSmoothing* GetParameterSmoothing() const override;

    EditTransactionQueueSet* GetEditTransactionQueueSet() const override
    {
        return editTransactionQueueSet.get();
    }
    Engine* GetEngine() const { return engine.get(); }
    EngineCallQueue* GetEngineCallQueue() const { return engineCallQueue.get(); }

    /** The root server object, made with a root that has a port, which the engine starts it on;
        null for a root without one.
    */
    ServerControl* GetServer() const { return server.get(); }

    /** The server object "Progress" under which the global progress items are listed. */
    ProgressManager* GetProgressManager() const override { return progressManager.get(); }

    /** The thread "Background Loader" that loads pool objects; stopped when the root goes. */
    BackgroundLoader* GetBackgroundLoader() const override { return backgroundLoader.get(); }

    /** The list of idle loaded pool objects, least recently used first. */
    DynamicObjectPoolManager* GetDynamicObjectPoolManager() const override { return poolManager.get(); }

    /** The "SharedThreadTimer" thread, which the root installs as its shared timer thread. */
    SharedTimerThread* GetSharedTimerThread() const { return sharedTimerThread.get(); }

    /** The "Engine BG Task" thread with its task queue, which the root installs as its background
        task queue.
    */
    BackgroundTaskThread* GetBackgroundTaskThread() const { return backgroundTaskThread.get(); }

    /** The engine's "High Priority" thread pool; its thread runs while it has jobs. */
    ThreadPool* GetThreadPool() const { return threadPool.get(); }

    /** The mixer channel records and their chains, which the mixer slots fill and the mixer reads. */
    MixerChannelSnapshots* GetMixerChannelSnapshots() const { return mixerChannelSnapshots.get(); }

    /** The note records that the programs' note-ons fill and the voices give back. */
    VoiceNoteRecordPool* GetVoiceNoteRecordPool() const { return voiceNoteRecordPool.get(); }

    /** The tracks' voice allocators, which the engine's block walks. */
    VoiceAllocatorList* GetVoiceAllocatorList() const { return voiceAllocatorList.get(); }

    //==============================================================================
    /** What the composition root keeps in the root: the services of the layers above the engine,
        which it installs in the tree as those layers' ports. Made first and freed last.
    */
    class Composition
    {
    public:
        virtual ~Composition() = default;

        /** Frees what the root's construction made, in its destruction steps; the root's destructor
            calls it, so that the engine needs no code of the layers above it.
        */
        virtual void DestroyOwnedObjects(EngineContext& root) noexcept = 0;

    protected:
        /** The root's destruction steps, which the composition root defines. */
        static void DestroyOwnedObjectsOf(EngineContext& root) noexcept { root.DestroyOwnedObjects(); }
    };

    //==============================================================================
    /** Base of the objects that the product hands to the root to keep for the root's lifetime. */
    class ProductObject
    {
    public:
        virtual ~ProductObject() = default;
    };

    /** Take ownership of an object of the product; a previously held one is destroyed first. The root
        destroys them under the edit lock, after the pools and before the sample-bank manager.
    */
    void SetProductObject1(std::unique_ptr<ProductObject> object);
    void SetProductObject2(std::unique_ptr<ProductObject> object);
    void SetProductObject3(std::unique_ptr<ProductObject> object);
    ProductObject* GetProductObject1() const { return productObjects[0].get(); }
    ProductObject* GetProductObject2() const { return productObjects[1].get(); }
    ProductObject* GetProductObject3() const { return productObjects[2].get(); }

    /** The sample-bank manager as the product's preload sees it; the engine's own manager by default. */
    SampleBankPreloadSource* GetSampleBankPreloadSource() const override
    {
        return sampleBankPreloadSource.load();
    }
    void SetSampleBankPreloadSource(SampleBankPreloadSource* source)
    {
        sampleBankPreloadSource.store(source);
    }

    /** The MIDI-CI device manager as the product's MIDI-CI replies see it; null until one is
        installed.
    */
    MidiCiDeviceSource* GetMidiCiDeviceSource() const override { return midiCiDeviceSource.load(); }
    void SetMidiCiDeviceSource(MidiCiDeviceSource* source) { midiCiDeviceSource.store(source); }

    /** The product's MIDI interceptor, which the performances offer every channel message; null for
        none. The engine root that asked the product for it owns it.
    */
    MidiInterceptor* GetMidiInterceptor() const { return midiInterceptor.load(); }
    void SetMidiInterceptor(MidiInterceptor* interceptor) { midiInterceptor.store(interceptor); }

    /** The system preferences as the product sees them; null until they are installed. */
    SystemPreferencesSource* GetSystemPreferencesSource() const override
    {
        return systemPreferencesSource.load();
    }
    void SetSystemPreferencesSource(SystemPreferencesSource* source)
    {
        systemPreferencesSource.store(source);
    }

    /** The performance pool as the sound library's program update sees it; null until one is
        installed.
    */
    PerformancePoolSource* GetPerformancePoolSource() const { return performancePoolSource.load(); }
    void SetPerformancePoolSource(PerformancePoolSource* source) { performancePoolSource.store(source); }

    //==============================================================================
    // The engine services that the sound model calls. Each is installed by the part of the engine that
    // provides it and stays installed for the root's lifetime; null until then.

    /** The transition manager with its held list. */
    ZqjManager* GetZqjManager() const { return zqjManager.load(); }
    void SetZqjManager(ZqjManager* manager) { zqjManager.store(manager); }

    /** The patch slots; used under FixedCostAllocationTrackerBase::GetGlobalCostMutex. */
    PatchSlotManager* GetPatchSlotManager() const { return patchSlotManager.load(); }
    void SetPatchSlotManager(PatchSlotManager* manager) { patchSlotManager.store(manager); }

    /** The fixed-cost budgets; used under FixedCostAllocationTrackerBase::GetGlobalCostMutex. */
    FixedCostBudgets* GetSystemCost() const { return GetPort<FixedCostBudgets>(); }
    void SetSystemCost(FixedCostBudgets* cost) { SetPort(cost); }

    /** The engine's background task queue ("Engine BG Task"). */
    BackgroundTaskQueue* GetBackgroundTaskQueue() const { return backgroundTaskQueue.load(); }
    void SetBackgroundTaskQueue(BackgroundTaskQueue* queue) { backgroundTaskQueue.store(queue); }

    /** The server, told when the first selected performance has been installed. */
    SynthRunningPublisher* GetSynthRunningPublisher() const { return synthRunningPublisher.load(); }
    void SetSynthRunningPublisher(SynthRunningPublisher* publisher)
    {
        synthRunningPublisher.store(publisher);
    }

    /** The server's undo publisher while it runs; null while no server runs. Installing one hands it
        every undo manager that clients follow and taking it out takes them back, so that a
        performance made before a start is heard after it.
    */
    UndoStatusPublisher* GetUndoStatusPublisher() const { return undoStatusPublisher.load(); }
    void SetUndoStatusPublisher(UndoStatusPublisher* publisher);

    /** An undo manager whose status the clients of a running server follow, from now until it is
        removed: a performance's own, for the performance's life. It joins the installed publisher and
        every one installed later.
    */
    void AddFollowedUndoManager(UndoManagerBase& manager);
    void RemoveFollowedUndoManager(UndoManagerBase& manager);

    /** The thread on which the shared timers fire. */
    SharedTimerThreadManager* GetSharedTimerThreadManager() const { return sharedTimerThreadManager.load(); }
    void SetSharedTimerThreadManager(SharedTimerThreadManager* manager)
    {
        sharedTimerThreadManager.store(manager);
    }

    /** "Meters"; made only for a root with a server port, null otherwise. */
    SystemMeters* GetSystemMeters() const { return systemMeters.get(); }

    /** The voice pool as the engine drives it each block; null while there is none. */
    EngineVoicePool* GetEngineVoicePool() const { return engineVoicePool.load(); }
    void SetEngineVoicePool(EngineVoicePool* pool) { engineVoicePool.store(pool); }

    /** The voice pool's switches; null until the pool installs itself. */
    VoicePoolControls* GetVoicePoolControls() const { return voicePoolControls.load(); }
    void SetVoicePoolControls(VoicePoolControls* controls) { voicePoolControls.store(controls); }

    /** The system preferences' "Using Ext Clock", which the MIDI sync manager sets every block;
        null while there are no preferences.
    */
    TimedMeterValue* GetExternalClockMeter() const { return externalClockMeter.load(); }
    void SetExternalClockMeter(TimedMeterValue* meter) { externalClockMeter.store(meter); }

    /** The clocks of the two performance slots. */
    MidiSyncClocks* GetMidiSyncManager() const { return midiSyncManager.load(); }
    void SetMidiSyncManager(MidiSyncClocks* manager) { midiSyncManager.store(manager); }

    /** What the tempo-synchronised components read the tempo through: the engine's, which follows
        its MIDI sync manager; null before the engine is made and after it has gone.
    */
    EngineTempoState* GetTempoState() const { return tempoState.load(); }
    void SetTempoState(EngineTempoState* state) { tempoState.store(state); }

    /** The engine's block counter: one more for every block processed. Model objects stamp and
        compare block numbers with it in 32-bit signed differences, so it may wrap.
    */
    const std::atomic<uint32_t>* GetBlockCounter() const override { return &blockCounter; }
    uint32_t GetCurrentBlock() const override { return blockCounter.load(std::memory_order_relaxed); }

    /** Called by the audio side at the end of every block. */
    void AdvanceBlockCounter() { blockCounter.fetch_add(1, std::memory_order_relaxed); }

private:
    /** The construction steps after the registration with the context manager. */
    void CreateOwnedObjects(uint32_t pcmMemoryPoolSizeMiB, int32_t productMidiParameter, int32_t serverPort,
                            bool threadedAudio);

    /** The destruction steps before the root leaves the context manager; also the roll-back of a
        construction that threw, so it skips what was never made.
    */
    void DestroyOwnedObjects() noexcept;

    static void SetProductObject(std::unique_ptr<ProductObject>& slot, std::unique_ptr<ProductObject> object);

    /** The MIDI-CI managers and the engine's responder, for a product that offers Property Exchange
        resources; the device manager installs itself as the MIDI-CI device source.
    */
    void CreateMidiCiManagers();

    /** Connects the root to the sound library that runs (the first root's process initialisation
        starts it), creating the sample-bank manager with the library's services; none without a
        running library.
    */
    SoundLibrary* ConnectSoundLibrary();

    // First, so that it goes last.
    std::unique_ptr<Composition> composition;
    // Before the pools, whose performances leave it as they go.
    std::mutex followedUndoManagersMutex;
    std::vector<UndoManagerBase*> followedUndoManagers; // under followedUndoManagersMutex
    // The parameters' publisher: descriptors belong to the layer above the object tree.
    std::atomic<ParameterDescriptor::Listener*> descriptorNotificationPublisher{nullptr};

    // The runtime, in order of declaration.
    std::unique_ptr<AudioThreadManager> audioThreadManager;
    std::unique_ptr<EditTransactionQueueSet> editTransactionQueueSet;
    std::unique_ptr<DynamicObjectPoolManager> poolManager;
    std::unique_ptr<BackgroundLoader> backgroundLoader;
    std::unique_ptr<ProgressManager> progressManager;
    std::unique_ptr<SharedTimerThread> sharedTimerThread;
    std::unique_ptr<BackgroundTaskThread> backgroundTaskThread;
    std::unique_ptr<ThreadPool> threadPool;
    std::unique_ptr<PatchSlotManager> patchSlots;
    std::unique_ptr<VoiceNoteRecordPool> voiceNoteRecordPool;
    std::unique_ptr<VoiceAllocatorList> voiceAllocatorList;
    std::unique_ptr<SystemMeterSources> systemMeterSources;
    std::unique_ptr<SystemMeters> systemMeters;
    std::unique_ptr<MixerChannelSnapshots> mixerChannelSnapshots;
    std::unique_ptr<ServerControl> server;
    std::unique_ptr<Engine> engine;
    std::unique_ptr<MidiSyncManager> ownMidiSyncManager;
    std::unique_ptr<EngineCallQueue> engineCallQueue;
    std::unique_ptr<ProductObject> productObjects[3];
    std::atomic<SampleBankPreloadSource*> sampleBankPreloadSource{nullptr};
    std::atomic<MidiCiDeviceSource*> midiCiDeviceSource{nullptr};
    std::atomic<MidiInterceptor*> midiInterceptor{nullptr};
    std::atomic<SystemPreferencesSource*> systemPreferencesSource{nullptr};
    std::atomic<PerformancePoolSource*> performancePoolSource{nullptr};
    std::atomic<ZqjManager*> zqjManager{nullptr};
    std::atomic<BackgroundTaskQueue*> backgroundTaskQueue{nullptr};
    std::atomic<SynthRunningPublisher*> synthRunningPublisher{nullptr};
    std::atomic<UndoStatusPublisher*> undoStatusPublisher{nullptr};
    std::atomic<PatchSlotManager*> patchSlotManager{nullptr};
    std::atomic<SharedTimerThreadManager*> sharedTimerThreadManager{nullptr};
    std::atomic<MidiSyncClocks*> midiSyncManager{nullptr};
    std::atomic<VoicePoolControls*> voicePoolControls{nullptr};
    std::atomic<EngineVoicePool*> engineVoicePool{nullptr};
    std::atomic<TimedMeterValue*> externalClockMeter{nullptr};
    std::atomic<EngineTempoState*> tempoState{nullptr};
    std::atomic<uint32_t> blockCounter{0};

    std::atomic<bool> running{false};

    EngineContext(const EngineContext&) = delete;
    EngineContext& operator=(const EngineContext&) = delete;
};

/** The engine root whose tree it is, which keeps itself in its tree; null without a tree. */
EngineContext* EngineContextOf(ObjectTree* tree);

} // namespace Corvane
