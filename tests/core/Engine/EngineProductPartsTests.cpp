/*
 * Tests how the engine asks a product for its parts as it starts, what it does with them, and when
 * it lets them go. PartsProduct answers every hook and records each call in steps, so a test can
 * compare the order the engine asked in. The logs it hands out are shared pointers, so they
 * outlive the handler and output that the engine owns and destroys, and tests can still read them
 * after a shutdown. A product must exist before its root or TestEngine starts if it is to be asked
 * for parts. After Shutdown the engine calls no more hooks and has let go of the handler, input
 * and output.
 */
#include "Engine/Engine.h"

#include "Bank/Mixer/MainOutputBase.h"
#include "Bank/ModelServices.h"
#include "Engine/Midi/EngineMidiInput.h"
#include "Engine/Threads/AudioThreadManager.h"
#include "LoopbackMidiDeviceType.h"
#include "MIDI/Devices/MidiDeviceGroup.h"
#include "MIDI/Devices/MidiInputDevice.h"
#include "MIDI/Message/MidiMessage.h"
#include "Object/Files/FileSystem.h"
#include "Object/Product/MainOutputStage.h"
#include "Object/Product/ProductMidiHandler.h"
#include "ObjectFileTesting.h"
#include "TempFolder.h"
#include "TestEngine.h"

#include <gtest/gtest.h>

#include <atomic>
#include <filesystem>
#include <memory>
#include <string>
#include <thread>
#include <vector>

using namespace EngineTesting;

namespace
{

/** A storable settings object that counts the recalls of its defaults. */
class PanelSettings : public ModelTesting::TestNote
{
public:
    PanelSettings()
        : TestNote("Panel")
    {
    }

    // Counts each recall so a test can tell settings read from their file (0 recalls) from a fall
    // back to the defaults (1 recall); returning true reports that the recall worked.
    bool RecallDefaultSettings() override
    {
        ++recalls;
        return true;
    }

    int recalls = 0;
};

/** What the product's MIDI handler was handed; it outlives the handler. */
struct HandlerLog
{
    // Data byte 1 of each program change the handler was handed, so a program change of 5 records
    // 5.
    std::vector<int32_t> programChanges;
    // The length of each SysEx message, which is enough to tell the two test messages apart.
    std::vector<int32_t> sysEx;
    // Returned by HandleSysEx; false means the handler declines the message and the engine passes
    // it on to the main output.
    bool takesSysEx = true;
};

class RecordingHandler : public ProductMidiHandler
{
public:
    // The log is shared with the product, so the test can still read it after the engine destroys
    // the handler at shutdown.
    explicit RecordingHandler(std::shared_ptr<HandlerLog> handled)
        : log(std::move(handled))
    {
    }

    void HandleProgramChange(const MidiMessageContext&, const MidiMessage& message) override
    {
        log->programChanges.push_back(message.GetData1());
    }

    bool HandleSysEx(const MidiMessage& message) override
    {
        log->sysEx.push_back(message.GetLength());
        return log->takesSysEx;
    }

private:
    std::shared_ptr<HandlerLog> log;
};

/** A main output that tells what the engine did with it, in a log that outlives it. */
class LoggingMainOutput : public ServerObject, public MainOutputStage
{
public:
    explicit LoggingMainOutput(std::shared_ptr<std::vector<std::string>> outputLog)
        : ServerObject("Main Output")
        , log(std::move(outputLog))
    {
    }

    // The "gone" entry lets a test see that the engine destroyed its output at shutdown.
    ~LoggingMainOutput() override { log->push_back("gone"); }

    void Initialise() override { log->push_back("initialised"); }
    void HandleMidiMessage(const MidiMessage& message) override
    {
        log->push_back("message of " + std::to_string(message.GetLength()));
    }
    void ProcessBlock(MixerBusBuffer&) override { log->push_back("block"); }
    ServerObject& GetServerObject() override { return *this; }

private:
    std::shared_ptr<std::vector<std::string>> log;
};

// An empty type: only its address matters, to check that the engine hands back the block data it
// was given.
struct ProductBlock : ProductBase::EngineBlockData
{
};

/** A product that hands the engine its parts and notes, in order, when it is asked for them. */
class PartsProduct : public ModelTesting::TestProduct
{
public:
    // Kept so that later hooks can check they are called with the same root.
    void EngineRootCreated(ObjectTree* tree) override { root = EngineContextOf(tree); }

    std::unique_ptr<EngineBlockData> CreateEngineBlockData() override
    {
        steps.emplace_back("block data");
        auto data = std::make_unique<ProductBlock>();
        // A raw pointer kept only to compare identities; the engine owns the data.
        blockData = data.get();
        return data;
    }

    void ProcessEngineBlock(ObjectTree* context, EngineBlockData* data) override
    {
        // Records true only when both the context and the data are the ones the product handed
        // out, so a wrong pair shows up as false.
        blocks.push_back(context == root && data == blockData);
    }

    void ConfigureMixerSlots(ObjectTree* tree) override
    {
        MixerSlots* slots = MixerSlotsOf(tree);
        // "other slots" marks a call whose slots are missing or are not the root's.
        steps.emplace_back(slots != nullptr && slots == MixerSlotsOf(root) ? "mixer slots" : "other slots");
    }

    std::unique_ptr<MainOutputStage> CreateMainOutput() override
    {
        steps.emplace_back("main output");
        return std::make_unique<LoggingMainOutput>(outputLog);
    }

    std::unique_ptr<ServerObject> CreateProductSettings(ObjectTree* context) override
    {
        // Records whether the engine holds the edit lock while it asks for settings; the start
        // test expects the lock to be held.
        steps.emplace_back(context->IsEditLockedByCurrentThread() ? "settings, edit locked" : "settings");
        // With makesSettings false there are no product settings, and so no factory folder either.
        if (!makesSettings)
            return nullptr;
        auto made = std::make_unique<PanelSettings>();
        settings = made.get();
        return made;
    }

    std::unique_ptr<ProductMidiHandler> CreateMidiHandler(ObjectTree*) override
    {
        steps.emplace_back("MIDI handler");
        auto made = std::make_unique<RecordingHandler>(handled);
        handler = made.get();
        return made;
    }

    std::shared_ptr<MidiInputDevice> CreateInternalMidiInput(ObjectTree* context, int32_t parameter) override
    {
        // Records the parameter so the start test can check that the value given to the root, 7,
        // arrives here.
        steps.emplace_back("internal input " + std::to_string(parameter));
        // The product keeps its own shared reference, so the test can still drive the device after
        // the engine drops it at shutdown.
        input = std::make_shared<MidiInputDevice>(EngineContextOf(context), nullptr, "Keys", 0);
        return input;
    }

    void CreateProductObjects(ObjectTree* context) override
    {
        // Shows the settings' note as it stands when the objects are made, which proves the
        // settings were read or recalled first: the defaults give "60/100".
        const std::string loaded =
            settings != nullptr ? " after settings " + ObjectFileTesting::NoteText(*settings) : "";
        steps.emplace_back((context == root ? "objects" : "objects elsewhere") + loaded);
    }

    void EngineStarting(Engine*) override { steps.emplace_back("starting"); }

    void FactorySettingsLoading(int32_t first, int32_t second, int32_t third) override
    {
        // The ", loading" suffix appears only while the engine reports a factory load in progress,
        // which shows that both hooks run inside the load.
        factorySteps.push_back("loading " + std::to_string(first) + " " + std::to_string(second) + " " +
                               std::to_string(third) + Loading());
    }

    void FactorySettingsLoaded() override
    {
        // Dereferences settings, so this hook may only be reached by a product that made them.
        factorySteps.push_back("loaded " + ObjectFileTesting::NoteText(*settings) + Loading());
    }

    std::string GetFactoryImportFileName() override { return importName; }

    bool UsesPreferencesFile() const override { return usesPreferencesFile; }

    // Uses root, so it is only valid once EngineRootCreated has run.
    std::string Loading() const { return root->GetEngine()->IsLoadingFactorySettings() ? ", loading" : ""; }

    EngineContext* root = nullptr;
    bool makesSettings = true;
    bool usesPreferencesFile = true;
    std::string importName;
    std::vector<std::string> steps;
    std::vector<std::string> factorySteps;
    std::vector<bool> blocks;
    ProductBlock* blockData = nullptr;
    PanelSettings* settings = nullptr;
    RecordingHandler* handler = nullptr;
    std::shared_ptr<HandlerLog> handled = std::make_shared<HandlerLog>();
    std::shared_ptr<std::vector<std::string>> outputLog = std::make_shared<std::vector<std::string>>();
    std::shared_ptr<MidiInputDevice> input;
};

/** Renders ones into the main mix at master volume 1 and output level 0.5, and counts its blocks in
    a counter that outlives it.
*/
class HalfLevelOutput : public MainOutputBase
{
public:
    // Adds 1.0 to both channels of every frame; with applyGain set, the test expects each frame to
    // come out at 0.5, the ones scaled by master volume 1 and output level 0.5.
    class Ones : public OutputProcessor
    {
    public:
        void Render(EngineContext*, const float*, MixerBusBuffer& buffer) override
        {
            for (auto& frame : buffer.frames)
            {
                frame[0] += 1.0f;
                frame[1] += 1.0f;
            }
        }
    };

    explicit HalfLevelOutput(std::shared_ptr<std::atomic<int>> blockCount)
        : blocks(std::move(blockCount))
    {
    }

    // Two level slots, which InitialiseLevels fills at masterVolumeLevel and outputLevel.
    Levels CreateLevels() override { return AllocateLevels(2); }

    std::unique_ptr<OutputProcessor> CreateProcessor() override
    {
        auto ones = std::make_unique<Ones>();
        ones->applyGain = true;
        return ones;
    }

    void InitialiseLevels(float* toFill) override
    {
        toFill[masterVolumeLevel] = 1.0f;
        toFill[outputLevel] = 0.5f;
    }

    // Called once per block, so the shared counter shows how many blocks reached the output,
    // including after it is gone.
    void UpdateLevels(float*) override { blocks->fetch_add(1); }

private:
    std::shared_ptr<std::atomic<int>> blocks;
};

class OutputProduct : public ModelTesting::TestProduct
{
public:
    std::unique_ptr<MainOutputStage> CreateMainOutput() override
    {
        return std::make_unique<HalfLevelOutput>(blocks);
    }

    std::shared_ptr<std::atomic<int>> blocks = std::make_shared<std::atomic<int>>(0);
};

/** A root over a storage folder of its own, with its standard folders. */
std::unique_ptr<EngineContext> MakeStoringRoot(const ObjectTesting::TempFolder& folder)
{
    // Each root made here stores into the given temporary folder, so successive roots in one test
    // read what the one before them wrote.
    return std::make_unique<EngineContext>(0, folder.path.string(), 0, 0, 0.0, 0, true, false);
}

} // namespace

TEST(EngineProductParts, TheStartAsksTheProductForItsPartsInOrder)
{
    PartsProduct product;
    // The third argument, 7, reaches CreateInternalMidiInput. With an empty storage folder there
    // is no settings file to read, so the defaults are recalled once.
    EngineContext root(0, "", 7, 0, 0.0, 0, false, false);
    EXPECT_EQ(product.steps,
              (std::vector<std::string>{"block data", "mixer slots", "main output", "settings, edit locked",
                                        "MIDI handler", "internal input 7", "objects after settings 60/100",
                                        "starting"}));
    Engine& engine = *root.GetEngine();
    // Each getter must return the very object the product made, not a copy or a replacement.
    EXPECT_EQ(engine.GetProductBlockData(), product.blockData);
    // The output was initialised once at the start and has received nothing since.
    EXPECT_EQ(*product.outputLog, std::vector<std::string>{"initialised"});
    EXPECT_EQ(engine.GetProductSettings(), product.settings);
    EXPECT_EQ(engine.GetProductMidiHandler(), product.handler);
    EXPECT_EQ(engine.GetProductMidiInput(), product.input.get());
    EXPECT_EQ(product.settings->recalls, 1) << "no file without a storage root: the defaults";
}

TEST(EngineProductParts, TheProductsBlockHookEndsEveryBlockUntilTheShutdown)
{
    PartsProduct product;
    TestEngine engine;
    engine.RunBlocks(3);
    // One entry per block, each true, so every block got the root and the product's data.
    EXPECT_EQ(product.blocks, (std::vector<bool>{true, true, true}));

    engine.GetContext().GetEngine()->Shutdown();
    engine.RunBlocks(2);
    // After Shutdown the two further blocks add nothing.
    EXPECT_EQ(product.blocks.size(), 3u);
    EXPECT_EQ(engine.GetContext().GetEngine()->GetProductBlockData(), product.blockData)
        << "kept until the engine goes";
}

TEST(EngineProductParts, OnlyTheProductThatMadeTheBlockDataIsHandedTheBlocks)
{
    TestEngine engine; // started with no product
    {
        // Made after the engine started, so the engine never asked it for block data and must not
        // route blocks to it.
        PartsProduct later;
        engine.RunBlocks(2);
        EXPECT_TRUE(later.blocks.empty()) << "the engine holds no block data of its";
    }
    // Running a block after the product is destroyed must not call into it.
    engine.RunBlocks(1); // and nothing calls the product that has gone
}

TEST(EngineProductParts,
     TheProductsSettingsAreReadFromTheirFileOrRecallTheirDefaultsAndWrittenWithThePreferences)
{
    ObjectTesting::TempFolder folder;
    // The file is named after the note "Panel" and sits in the internal folder under the storage
    // root.
    const std::filesystem::path file = folder.path / FileSystem::internalFolderName / "Panel.settings";
    {
        PartsProduct product;
        auto root = MakeStoringRoot(folder);
        // Compared with the weakly canonical form, since that is the form the engine reports its
        // path in.
        EXPECT_EQ(root->GetEngine()->GetProductSettingsFilePath(), std::filesystem::weakly_canonical(file));
        EXPECT_EQ(product.settings->recalls, 1) << "no file yet: the defaults";
        ObjectFileTesting::SetNote(*product.settings, 72, 90);
        // An explicit write creates the file; the change that follows reaches the file only
        // through the write at the root's shutdown.
        EXPECT_TRUE(root->GetEngine()->WriteGlobalSettings());
        EXPECT_TRUE(std::filesystem::exists(file));
        ObjectFileTesting::SetNote(*product.settings, 74, 91); // written at the shutdown
    }
    {
        PartsProduct product;
        auto root = MakeStoringRoot(folder);
        // No recall: the values came from the file, and they are the ones written at shutdown,
        // 74/91.
        EXPECT_EQ(product.settings->recalls, 0);
        EXPECT_EQ(ObjectFileTesting::NoteText(*product.settings), "74/91");
    }
    {
        // A product without a preferences file neither reads nor writes them.
        PartsProduct product;
        // Set before the root starts, so the root neither reads the file (defaults 60/100) nor
        // writes the 40/41 change, which the last root shows by still reading 74/91.
        product.usesPreferencesFile = false;
        auto root = MakeStoringRoot(folder);
        EXPECT_EQ(product.settings->recalls, 1);
        EXPECT_EQ(ObjectFileTesting::NoteText(*product.settings), "60/100");
        ObjectFileTesting::SetNote(*product.settings, 40, 41);
    }
    PartsProduct product;
    auto root = MakeStoringRoot(folder);
    EXPECT_EQ(ObjectFileTesting::NoteText(*product.settings), "74/91");
}

TEST(EngineProductParts, FactorySettingsAreReadFromTheFactoryFolderBetweenTheProductsHooks)
{
    ObjectTesting::TempFolder folder;
    PartsProduct product;
    product.importName = "Factory.bundle";
    TestEngine engine(folder.path.string());
    Engine& core = *engine.GetContext().GetEngine();
    std::vector<std::filesystem::path> imported;
    // The factory import records each path it is handed and reports success.
    core.SetFactoryImport(
        [&](const std::filesystem::path& path)
        {
            imported.push_back(path);
            return true;
        });

    const std::filesystem::path factory = core.GetFactoryFolder();
    // The factory folder is the internal folder, then the note's name, then "FACTORY".
    EXPECT_EQ(factory, FileSystem::GetInstance()->GetInternalFolder() / "Panel" / "FACTORY");
    ModelTesting::TestNote stored("Panel");
    ObjectFileTesting::SetNote(stored, 50, 51);
    // Seeds the factory folder with the settings file that the load must read.
    ASSERT_TRUE(stored.WriteToFile((factory / "Panel.settings").string(), nullptr));

    // The three arguments reach FactorySettingsLoading unchanged; both hooks see the loading flag
    // set, and it is clear again once the load returns.
    EXPECT_TRUE(core.LoadFactorySettings(1, 2, 3));
    EXPECT_FALSE(core.IsLoadingFactorySettings());
    EXPECT_EQ(product.factorySteps,
              (std::vector<std::string>{"loading 1 2 3, loading", "loaded 50/51, loading"}));
    // The import file is the factory folder joined with GetFactoryImportFileName.
    EXPECT_EQ(imported, std::vector<std::filesystem::path>{factory / "Factory.bundle"});

    // Written a second later, as after any change of the settings.
    EXPECT_EQ(engine.preferences.writes.load(), 0);
    // No write until globalSettingsWriteDelayMilliseconds has passed, then exactly one.
    engine.timers.Advance(Engine::globalSettingsWriteDelayMilliseconds);
    EXPECT_EQ(engine.preferences.writes.load(), 1);
    EXPECT_TRUE(std::filesystem::exists(core.GetProductSettingsFilePath()));
}

TEST(EngineProductParts, WithoutProductSettingsThereIsNoFactoryFolderToLoadFrom)
{
    ObjectTesting::TempFolder folder;
    PartsProduct product;
    product.makesSettings = false;
    TestEngine engine(folder.path.string());
    Engine& core = *engine.GetContext().GetEngine();
    // Without product settings the factory folder is empty, and the load fails before it calls
    // either hook.
    EXPECT_TRUE(core.GetFactoryFolder().empty());
    EXPECT_FALSE(core.LoadFactorySettings(1, 2, 3));
    EXPECT_TRUE(product.factorySteps.empty());
}

TEST(EngineProductParts, TheProductsMidiHandlerSeesSysExFirstAndProgramChangesLast)
{
    PartsProduct product;
    TestEngine engine;
    Engine& core = *engine.GetContext().GetEngine();
    EngineMidiInput& input = *core.GetMidiInput();

    const MidiMessage identityRequest = MidiTesting::Message({0xF0, 0x7E, 0x7F, 0x06, 0x01, 0xF7});
    const MidiMessage masterVolume = MidiTesting::Message({0xF0, 0x7F, 0x7F, 0x04, 0x01, 0x00, 0x40, 0xF7});
    input.HandleMidiMessage(nullptr, identityRequest);
    input.HandleMidiMessage(nullptr, masterVolume);
    // Both SysEx messages reached the handler, with lengths 6 and 8.
    EXPECT_EQ(product.handled->sysEx, (std::vector<int32_t>{6, 8}));
    EXPECT_EQ(*product.outputLog, std::vector<std::string>{"initialised"}) << "the handler took both";
    // The handler now declines, so the next SysEx goes on to the main output, which logs its
    // length of 8.
    product.handled->takesSysEx = false;
    input.HandleMidiMessage(nullptr, masterVolume);
    EXPECT_EQ(*product.outputLog, (std::vector<std::string>{"initialised", "message of 8"}));

    const MidiMessageContext context{};
    // Only the program change reaches HandleProgramChange, with data byte 5; the control change
    // that follows does not.
    input.HandleMidiInput(context, MidiTesting::Message({0xC3, 5}));
    input.HandleMidiInput(context, MidiTesting::Message({0xB3, 7, 100}));
    EXPECT_EQ(product.handled->programChanges, std::vector<int32_t>{5});

    // Gone with the shutdown: nothing reaches it any more.
    core.Shutdown();
    EXPECT_EQ(core.GetProductMidiHandler(), nullptr);
    input.HandleMidiMessage(nullptr, identityRequest);
    input.HandleMidiInput(context, MidiTesting::Message({0xC3, 6}));
    input.HandleMidiMessage(nullptr, masterVolume);
    // After the shutdown neither handler count grows, and the output was destroyed ("gone")
    // without seeing the later SysEx.
    EXPECT_EQ(product.handled->sysEx.size(), 3u);
    EXPECT_EQ(product.handled->programChanges.size(), 1u);
    EXPECT_EQ(core.GetMainOutput(), nullptr);
    EXPECT_EQ(*product.outputLog, (std::vector<std::string>{"initialised", "message of 8", "gone"}));
}

TEST(EngineProductParts, TheProductsInternalInputPlaysIntoTheEngineAndOutOfTheExternalGroupUntilTheShutdown)
{
    PartsProduct product;
    TestEngine engine;
    Engine& core = *engine.GetContext().GetEngine();
    MidiTesting::LoopbackMidiDeviceType ports;
    // One loopback output, added to the external group, to capture what the internal input
    // forwards.
    ports.SetPorts({}, {"Out"});
    ports.RefreshDeviceLists();
    const auto output =
        std::dynamic_pointer_cast<MidiTesting::LoopbackMidiDeviceType::Output>(ports.OpenOutputDevice("Out"));
    core.GetExternalMidiGroup().AddOutput(output);
    MidiInputDevice& keys = *product.input;
    const std::vector<std::vector<uint8_t>> forwarded = {{0xC0, 9}};

    int32_t inputs = 0;
    // Counts the members of the internal group that are the product's device; there must be
    // exactly one.
    core.GetInternalMidiGroup().TryForEachInput([&](MidiInputDevice& member) { inputs += &member == &keys; });
    EXPECT_EQ(inputs, 1);
    // A program change played into the internal input comes out of the external group's output.
    keys.HandleIncomingMessage(&keys, MidiTesting::Message({0xC0, 9}), 0);
    EXPECT_EQ(output->GetSent(), forwarded);

    core.Shutdown();
    EXPECT_EQ(core.GetProductMidiInput(), nullptr);
    // The shutdown detaches every listener from the device, so the later message is not forwarded.
    EXPECT_EQ(keys.GetNumListeners(), 0u);
    keys.HandleIncomingMessage(&keys, MidiTesting::Message({0xC0, 10}), 0);
    EXPECT_EQ(output->GetSent(), forwarded);
}

TEST(EngineProductParts, TheProductsMainOutputFinishesTheDriversMainOutputEveryBlockUntilTheShutdown)
{
    // Runs the same checks with the root's last argument set both ways.
    for (const bool threaded : {true, false})
    {
        SCOPED_TRACE(threaded ? "threaded" : "unthreaded");
        OutputProduct product;
        EngineContext root(0, "", 0, 0, 0.0, 0, false, threaded);
        AudioThreadManager& audio = *root.GetAudioThreadManager();
        AudioInputSet input;
        AudioOutputSet output;
        std::vector<MixerBusBuffer> mainOutputs;
        const auto drive = [&](int32_t blocks)
        {
            // Each drive runs its blocks on a new thread that registers itself with the audio
            // thread manager first; joining it before any check keeps output and mainOutputs from
            // being touched by two threads at once.
            std::thread driver(
                [&]
                {
                    audio.RegisterCallbackThread();
                    for (int32_t block = 0; block < blocks; ++block)
                    {
                        // A fresh output set for each block, so each captured bus holds only that
                        // block's mix.
                        output = AudioOutputSet();
                        audio.ProcessBlock(&input, &output, 0.0f, 3.0f);
                        mainOutputs.push_back(output.buses[0]);
                    }
                });
            driver.join();
        };

        audio.Start();
        drive(3);
        EXPECT_EQ(product.blocks->load(), 3);
        ASSERT_EQ(mainOutputs.size(), 3u);
        for (const MixerBusBuffer& mixed : mainOutputs)
        {
            // Each block wrote its main bus once, and every frame carries 0.5 on both channels.
            EXPECT_EQ(mixed.written, 1);
            int32_t framesAtHalf = 0;
            for (const auto& frame : mixed.frames)
                framesAtHalf += frame[0] == 0.5f && frame[1] == 0.5f ? 1 : 0;
            EXPECT_EQ(framesAtHalf, StereoBlock::numFrames);
        }

        // The output goes with the engine's shutdown; blocks the driver still runs leave it alone.
        root.GetEngine()->Shutdown();
        drive(2);
        // The two blocks driven after the shutdown leave the count at 3.
        EXPECT_EQ(product.blocks->load(), 3);
        // Stopped only after both driver threads have been joined.
        audio.Stop();
    }
}
