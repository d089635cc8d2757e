#pragma once

#include "Engine/Cost/SubrateEventTarget.h"
#include "Engine/Timers/SharedThreadTimer.h"
#include "Object/Object.h"
#include "Object/Product/ProductBase.h"
#include "Object/Threads/Thread.h"
#include "Parameter/Descriptors/BPMParameter/TempoLookup.h"

#include <atomic>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <mutex>
#include <vector>

namespace Corvane
{

class EngineContext;
class EngineMidiInput;
class EventManager;
class GlobalProgressItem;
class MainOutputStage;
class MidiCiResponderPort;
class MidiDeviceGroup;
class MidiInputDevice;
class MidiSyncManager;
struct MixerBusBuffer;
class ParameterSmoother;
class ProductMidiHandler;
class ServerObject;
class SubrateEventProcessor;
class SystemCost;
class SystemPreferencesFactory;
class TestSignalGenerator;

/** The runtime core that the engine root owns: constructed with the root, started by Initialise at
    the end of the root's construction and stopped by Shutdown at the start of its destruction.

    It owns the system cost, the sub-rate event processor that spends each block's spare cycles on
    queued work, the system preferences (made by the model through the installed factory) and the
    MIDI input that listens to both MIDI groups; it drives the root's MIDI sync manager every block.
    As the processor's target it hands the queued MIDI to its MIDI input; it follows the preferences
    that the MIDI input depends on.

    It is the root's tempo state: its MIDI sync manager's while one is installed, and 120 BPM with no
    advance otherwise, so that a reader never reaches a manager that has gone.
*/
class Engine : public SubrateEventTarget, public EngineTempoState, private Object::Listener
{
public:
    explicit Engine(EngineContext* context);
    ~Engine() override;

    //==============================================================================
    /** What makes the system preferences; the root installs it before Initialise. */
    void SetSystemPreferencesFactory(SystemPreferencesFactory* factory) { preferencesFactory = factory; }

    /** The root's MIDI sync manager, which every block advances; the root installs it before
        Initialise and takes it out again (null) only after Shutdown.
    */
    void SetMidiSyncManager(MidiSyncManager* manager) { midiSyncManager.store(manager); }

    /** The MIDI-CI responder that the MIDI input hands MIDI-CI messages to and tells the engine's
        identity at the start; the root installs one before Initialise for a product that offers
        Property Exchange resources, and takes it out again (null) after Shutdown.
    */
    void SetMidiCiResponder(MidiCiResponderPort* responder);

    /** For a product that offers Property Exchange resources: withdraws the engine's MIDI-CI MUID
        with an Invalidate MUID through "External MIDI", then tells the product. Nothing otherwise.
    */
    void SendInvalidateMuid();

    /** Starts the engine: its budgets, the system preferences, the MIDI input, and the product's parts
        (block data, mixer layout, settings, MIDI handler, internal MIDI input, objects); then the
        engine's threads, then it tells the product and, last, the system preferences. Returns true.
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

    /** The product's main output in the block's mix stage, on the thread that mixes: it finishes the
        block's main mix. A block that comes after Shutdown began leaves the output alone.
    */
    void ProcessMainOutput(MixerBusBuffer& mainMix);

    bool IsShuttingDown() const { return shuttingDown.load(); }

    /** True from the first BeginBlock on. */
    bool HasProcessedBlocks() const { return !notYetProcessing.load(); }

    /** The engine exists, processes blocks and is not shutting down. */
    bool IsAudioLive() const { return HasProcessedBlocks() && !IsShuttingDown(); }

    /** Null before Initialise and after Shutdown. */
    ParameterSmoother* GetParameterSmoother() const { return parameterSmoother.load(); }

    /** The engine's own budgets, installed as the root's system cost by Initialise; null before. */
    SystemCost* GetSystemCost() const { return systemCost.get(); }

    /** Null before Initialise. */
    SubrateEventProcessor* GetSubrateEventProcessor() const { return subrateEvents.get(); }

    /** "System Preferences": null before Initialise, after Shutdown and without a factory. */
    ServerObject* GetSystemPreferences() const { return systemPreferences.get(); }

    /** The test tone of the system preferences' "Debug Settings", which the mix stage renders; null
        while there are no such preferences.
    */
    TestSignalGenerator* GetTestSignalGenerator() const { return testSignalGenerator.load(); }

    /** The listener of both MIDI groups; null before Initialise. */
    EngineMidiInput* GetMidiInput() const { return midiInput.get(); }

    MidiSyncManager* GetMidiSyncManager() const { return midiSyncManager.load(); }

    //==============================================================================
    // The tempo state, as the installed MIDI sync manager gives it.
    double GetTrackTempoBpm(int32_t index) const override;
    int64_t GetTrackPhaseIncrement(int32_t index) const override;
    double GetMidiSyncTempoBpm(int32_t index) const override;
    int64_t GetMidiClockPhaseIncrement(int32_t index) const override;

    /** The tempo read while no MIDI sync manager is installed. */
    static constexpr double defaultTempoBpm = 120.0;

    /** <internal folder>/Corvane.preferences; empty while the file system has no root. */
    static std::filesystem::path GetPreferencesFilePath();

    static constexpr const char* preferencesFileName = "Corvane.preferences";

    /** <internal folder>/<settings name>.settings; empty without product settings or without a root. */
    std::filesystem::path GetProductSettingsFilePath() const;

    /** <internal folder>/<settings name>/FACTORY; empty without product settings or without a root. */
    std::filesystem::path GetFactoryFolder() const;

    static constexpr const char* productSettingsExtension = ".settings";
    static constexpr const char* factoryFolderName = "FACTORY";

    //==============================================================================
    // What the product made for the engine; each null when it made none, and from Shutdown on.

    /** The product's stage after the mixer, listed under the root server object; it goes with the
        system preferences, last in Shutdown.
    */
    MainOutputStage* GetMainOutput() const { return mainOutput.get(); }

    /** The product's settings, listed under the root server object. */
    ServerObject* GetProductSettings() const { return productSettings.get(); }
    ProductMidiHandler* GetProductMidiHandler() const { return productMidiHandler.get(); }

    /** A member of "Internal MIDI", whose messages also go to the external outputs. */
    MidiInputDevice* GetProductMidiInput() const { return productMidiInput.get(); }

    /** Kept until the engine goes. */
    ProductBase::EngineBlockData* GetProductBlockData() const { return productBlockData.get(); }

    //==============================================================================
    // The sub-rate event processor's target, on the audio side.
    int32_t GetNumVoiceAllocators() override;
    void ProcessVoiceAllocator(int32_t index) override;
    void HandleMidiInput(const MidiMessageContext& context, const MidiMessage& message) override;
    void StartQueuedVoices() override;

    //==============================================================================
    /** Asks for the system preferences to be written 1000 ms from now, unless they are being read:
        called whenever one of their values changes, so that a burst of changes is written once,
        after the last. Without a timer thread they are written at once.
    */
    void ScheduleGlobalSettingsWrite();

    /** Writes the system preferences and the product's settings now, unless the product keeps no
        preferences file; false when either could not be saved.
    */
    bool WriteGlobalSettings();

    /** Reads the factory copies of the system preferences and of the product's settings from
        <internal folder>/<settings name>/FACTORY, imports the product's factory file into the sound
        library when it names one, and writes the settings 1000 ms later. The three values go to the
        product unchanged. False, doing nothing, for a product without settings, whose name locates
        the folder.
    */
    bool LoadFactorySettings(int32_t first, int32_t second, int32_t third);

    /** True while LoadFactorySettings runs. */
    bool IsLoadingFactorySettings() const { return loadingFactorySettings.load(); }

    /** Imports what waits in the storage's auto-import folders into the sound library, as the last
        step of the start that involves the product; the root installs it before Initialise.
    */
    void SetAutoImport(std::function<void()> import) { autoImport = std::move(import); }

    /** Imports a file into the sound library; the root installs it before Initialise. */
    void SetFactoryImport(std::function<bool(const std::filesystem::path&)> import)
    {
        factoryImport = std::move(import);
    }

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
    /** Loads sample data of newly added collections marked for preload, given the bytes it moves. */
    using SoundDataPreload =
        std::function<void(GlobalProgressItem& progress, const std::atomic<bool>& cancel)>;

    /** Posts one task to the background task queue that lists a "Loading Sound Data" progress item
        of the total, runs the preload with it and a cancel flag that the stop sets, and then lets the
        sounding patches' voice models drop their samples and take them up again. Nothing for a total
        of 0. The root calls it when the sound library adds collections.
    */
    void PreloadSoundData(int64_t total, SoundDataPreload preloadBanks);

    /** The product's data preload (ProductBase::PreloadData); incoming MIDI is ignored meanwhile, and
        the root's server tells its listeners once it is done.
    */
    void PreloadProductData();

    static constexpr const char* soundDataProgressName = "Loading Sound Data";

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
    /** The product's parts of the start, in order; see Initialise. */
    void CreateProductParts(ProductBase* product, int32_t productMidiParameter);

    /** Lists the preferences on the root's server, when there is one and nothing else holds them;
        ListedPreferencesLeaveTheServer takes them out again, without deleting them.
    */
    void ListPreferencesOnServer();
    void ListedPreferencesLeaveTheServer();

    /** Reads the product's settings from their file, or recalls their defaults. */
    void LoadProductSettings(ProductBase* product);
    /** Called with a side of the edit lock held. */
    bool WriteProductSettings();

    /** The product's input leaves the groups and goes. */
    void ReleaseProductMidiInput();

    /** The preferences' settings that the MIDI input follows, handed to it whenever one changes. */
    void ObjectValueChanged(Object* object, ChangeMode changeMode) override;
    void ObjectDeleted(Object* object) override;
    void ApplyMidiInputPreferences();
    void ListenToPreferences();
    void StopListeningToPreferences();
    Object* FindPreference(const char* name) const;

    EngineContext* context;
    SystemPreferencesFactory* preferencesFactory = nullptr;
    std::unique_ptr<SystemCost> systemCost;
    std::unique_ptr<SubrateEventProcessor> subrateEvents;
    std::unique_ptr<ServerObject> systemPreferences;
    bool preferencesListedOnServer = false;
    std::atomic<TestSignalGenerator*> testSignalGenerator{nullptr};
    std::vector<Object*> watchedPreferences;
    std::unique_ptr<EngineMidiInput> midiInput;
    std::atomic<MidiSyncManager*> midiSyncManager{nullptr};
    MidiCiResponderPort* midiCiResponder = nullptr;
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
    std::atomic<bool> preloadCancelled{false};
    std::unique_ptr<ProductBase::EngineBlockData> productBlockData;
    // The product that made the block data, the one each block hands it to: not whichever product
    // is current at the time of the block.
    std::atomic<ProductBase*> blockProduct{nullptr};
    std::unique_ptr<MainOutputStage> mainOutput;
    std::unique_ptr<ServerObject> productSettings;
    std::unique_ptr<ProductMidiHandler> productMidiHandler;
    std::shared_ptr<MidiInputDevice> productMidiInput;
    std::function<bool(const std::filesystem::path&)> factoryImport;
    std::function<void()> autoImport;
    std::mutex productSettingsWriteMutex; // one writer at a time: every write goes through one temporary file
    std::atomic<bool> loadingFactorySettings{false};
};

} // namespace Corvane
