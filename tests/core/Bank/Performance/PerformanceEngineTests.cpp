/*
 * Engine-level tests of Performance. SlotEngine supplies two slot blocks, output stages, a
 * vector-envelope pool and counted effect-chain runs, and TestPublisher records each list of
 * mixer-feedback selectors. EngineTrack, EngineTrackSlot and NotesData give tracks whose notes,
 * sample loads and block phases can be counted. PerformanceEngineTest attaches the performance to
 * slot 0 or 1 and drives its block phases through RunPhases, either directly or once per block on
 * the engine thread through eachBlock. ReturnFromEngineTest checks what ReturnFromEngine does to
 * pooled performances and to kept copies.
 */
#include "Bank/Performance/Performance.h"

#include "../../API/Server/ServerTesting.h"
#include "../Effect/EffectTesting.h"
#include "../Track/TrackTesting.h"
#include "Bank/ModelServices.h"
#include "ModelTesting.h"
#include "ParameterTesting.h"
#include "PerformancePoolTesting.h"
#include "RootTransitions.h"
#include "SubRate/ComponentPools.h"
#include "TestEngine.h"

#include "Bank/Mixer/MixerDsp.h"
#include "Bank/Mixer/OutputBusSelector.h"
#include "Bank/Track/SoundingAudioTrack.h"
#include "Engine/Engine.h"
#include "Engine/Slots/PerformanceSlotBlock.h"
#include "Engine/Slots/SlotMixState.h"
#include "Engine/Slots/SlotOutputEngine.h"
#include "Engine/Sync/MidiSyncManager.h"
#include "MIDI/Message/MidiMessage.h"
#include "Object/Product/MixerFeedbackPublisher.h"
#include "ObjectValueTesting.h"
#include "SubRate/Components/WaveSequencer/WaveSequencerSubRateParamsPool.h"
#include "SubRate/Modulation/Routing/ModulationSource.h"
#include "SubRate/Modulation/VectorEG/VectorEGPool.h"

#include <gtest/gtest.h>

#include <array>
#include <atomic>
#include <limits>
#include <mutex>
#include <thread>
#include <utility>
#include <vector>

using namespace Corvane;

namespace
{

//==============================================================================
/** The engine services with the transition manager's two slot blocks and output stages and the
    vector-envelope pool; the output stages run against the root's mixer DSP, whose effect-chain
    runs of each slot are counted.
*/
class SlotEngine : public EngineTesting::TestEngine, public SlotOutputEngine
{
public:
    // Slot numbers go through Index, so only slot 1 reaches the second block.
    PerformanceSlotBlock* GetPerformanceSlotBlock(int32_t slot) override { return &blocks[Index(slot)]; }
    SlotMixState* GetSlotMixState(int32_t slot) override { return &stages[Index(slot)]; }
    VectorEGPool* GetVectorEGPool() override { return &vectorEGs; }

    // The root's mixer DSP does the work; the chain runs are counted on the way.
    void ProcessEffectChain(int32_t slot) override
    {
        chainRuns[Index(slot)].fetch_add(1);
        Mixer().ProcessEffectChain(slot);
    }
    void ResetOutputStrip(int32_t slot, int32_t output, const AudioOutputMixerRecord& record) override
    {
        Mixer().ResetOutputStrip(slot, output, record);
    }
    void ProcessOutputStrip(int32_t slot, int32_t output, const AudioOutputMixerRecord& record,
                            StereoBlock& buffer) override
    {
        Mixer().ProcessOutputStrip(slot, output, record, buffer);
    }
    MixerBusBuffer* GetOutputBus(int32_t output) override { return Mixer().GetOutputBus(output); }
    // The mixer DSP is looked up from the engine context on each call instead of being stored.
    MixerDsp& Mixer() { return *MixerDspOf(&GetContext()); }

    // Both slot blocks, reached by slot number through Index.
    std::array<PerformanceSlotBlock, 2> blocks{};
    // Each output stage is built with this engine and its own slot number, 0 or 1.
    std::array<SlotMixState, 2> stages{{{*this, 0}, {*this, 1}}};
    // These counters are atomic because ProcessEffectChain runs on the engine thread while the
    // test thread reads the counts.
    std::array<std::atomic<int32_t>, 2> chainRuns{};
    // Base classes are constructed before members, so the context pointer already exists when the
    // pool is built.
    VectorEGPool vectorEGs{GetContextPointer()};

private:
    // Maps slot 1 to index 1 and every other number to 0.
    static size_t Index(int32_t slot) { return slot == 1 ? 1 : 0; }
};

/** The server's publish channel: it records every list of feedback selectors published and ignores
    the object notifications.
*/
class TestPublisher : public Object::Listener, public MixerFeedbackPublisher
{
public:
    void PublishMixerFeedback(const std::vector<int64_t>& selectorIds) override
    {
        // The mutex keeps a publish from another thread from racing a call to Published.
        std::lock_guard lock(mutex);
        published.push_back(selectorIds);
    }

    // Returns a copy taken under the lock, so a test can compare sizes before and after without
    // seeing later changes.
    std::vector<std::vector<int64_t>> Published()
    {
        std::lock_guard lock(mutex);
        return published;
    }

private:
    std::mutex mutex;
    std::vector<std::vector<int64_t>> published;
};

//==============================================================================
/** A sounding data whose notes end one per AllSoundOff, as voices that need a few rounds to stop. */
class NotesData : public TrackTesting::TestSoundingData
{
public:
    NotesData(Track& owningTrack, int32_t notes)
        : TestSoundingData(owningTrack)
        , remaining(notes)
    {
    }

    // The flag is ignored; the count is always whatever notes remain.
    int32_t GetNoteCount(bool) override { return remaining.load(); }
    // Each call counts one stop and ends one note, never going below zero, so n notes take n calls
    // to reach 0.
    void AllSoundOff() override
    {
        stops.fetch_add(1);
        if (remaining.load() > 0)
            remaining.fetch_sub(1);
    }

    std::atomic<int32_t> remaining;
    std::atomic<int32_t> stops{0};
};

/** A track kind with an input selector, as an audio track has, whose sounding data holds the notes
    the test gives it and counts its block phases.
*/
class EngineTrack : public TrackTesting::TestTrack, public SoundingAudioTrack
{
public:
    // The input selector uses the slot's performance as its signal sources and is added as a child
    // of the track.
    explicit EngineTrack(DynamicTrack* slot)
        : TestTrack(slot, true)
        , input("Audio Input", dynamic_cast<MixerSignalSources*>(slot->GetPerformance()), 1, slot)
    {
        AddChild(&input);
    }

    // Takes the member selector out of the child list before the track itself is destroyed.
    ~EngineTrack() override { RemoveChildren(IndexOfChild(&input), 1, false); }

    // Each new sounding data starts with the track's notes; made keeps a pointer to the most
    // recent one so tests can read its counters.
    void CreateSoundingData(std::unique_ptr<SoundingTrackData>& result, int32_t) override
    {
        auto data = std::make_unique<NotesData>(*this, notes);
        made = data.get();
        result = std::move(data);
    }
    // Counted so a test can check that attaching loads samples for an instrument track and not for
    // an aux track.
    void StartSampleLoading() override { ++sampleLoads; }
    void BeginBlockHook() override { beginBlocks.fetch_add(1); }

    MixerSignalSelector* GetInputSelector() override { return &input; }
    bool IsMonitoringInput() override { return false; }
    int32_t GetAudioInputChannelSelect() override { return 0; }
    MixerMidiControl* GetTrackMixerMidiControl() override { return nullptr; }
    SoundingDataEffectRack* GetTrackEffectRack() override { return nullptr; }
    int32_t GetModulatorsFixedCost() override { return 0; }

    OutputBusSelector input;
    // Set by AddTrack once the track exists, and read when the sounding data is created at attach.
    int32_t notes = 0;
    NotesData* made = nullptr;
    int32_t sampleLoads = 0;
    std::atomic<int32_t> beginBlocks{0};
};

/** A slot that holds an EngineTrack for every kind but "Off". */
class EngineTrackSlot : public DynamicTrack
{
public:
    using DynamicTrack::DynamicTrack;

    // Only the off kind keeps the base's object; instrument and aux kinds both become an
    // EngineTrack, which AddTrack's dynamic_cast relies on.
    Track* CreateObjectForType(int32_t type) override
    {
        if (type == offType)
            return DynamicTrack::CreateObjectForType(type);
        return new EngineTrack(this);
    }
};

/** Counts the reloads it is told of; the performance vector envelope and the physics modulator are
    there when the test says so.
*/
class TestReloadProduct : public ModelTesting::TestProduct
{
public:
    void PerformanceReloadRequested(PerformanceSource*) override { reloads.fetch_add(1); }
    bool SupportsVectorEnvelope() const override { return vectorEnvelope.load(); }
    bool SupportsPhysicsModulator() const override { return physics.load(); }

    // Both product features start switched off; tests turn them on before attaching.
    std::atomic<int32_t> reloads{0};
    std::atomic<bool> vectorEnvelope{false};
    std::atomic<bool> physics{false};
};

using ObjectTesting::Set;

// Keeps the selector's own bus group and chooses the bus within it, with 0 as the third encoded
// value.
void SelectBus(MixerSignalSelector& selector, int32_t bus)
{
    Set(selector, selector.Encode({selector.GetBusGroup().groupIndex, bus, 0}));
}

//==============================================================================
class PerformanceEngineTest : public ::testing::Test
{
protected:
    // Installs the recording publisher on the engine context and puts the performance under the
    // test root.
    PerformanceEngineTest()
    {
        engine.GetContext().SetObjectNotificationPublisher(&publisher);
        root.AddChild(&performance);
    }

    // The engine thread stops first, so no block phase runs while the performance is detached and
    // taken out of the root; the publisher is unhooked last.
    ~PerformanceEngineTest() override
    {
        engine.StopEngineThread();
        performance.DetachFromEngine();
        root.RemoveChildren(root.IndexOfChild(&performance), 1, false);
        engine.GetContext().SetObjectNotificationPublisher(nullptr);
    }

    /** A slot of the kind at the end of the track list, holding an EngineTrack. */
    EngineTrack& AddTrack(int32_t type, int32_t notes = 0)
    {
        // The new slot goes at the end of the track list.
        TrackList& tracks = performance.GetTrackList();
        ServerObject* slot = new EngineTrackSlot("Slot", &performance);
        tracks.InsertChildren(&slot, 1, tracks.GetNumChildren());
        auto* dynamicTrack = tracks.GetEntry(tracks.GetNumChildren() - 1);
        // Setting the type makes EngineTrackSlot create the track, so the cast below holds for
        // every type but off.
        Set(dynamicTrack->GetTypeParameter(), type);
        auto& track = dynamic_cast<EngineTrack&>(*dynamicTrack->GetTrack());
        // The notes are set before any attach, which is when the sounding data that reads them is
        // made.
        track.notes = notes;
        return track;
    }

    void AddBuses(int32_t count)
    {
        performance.GetBusList().CreateChild(-1, count, ServerObject::directChangeMode);
    }

    /** An aux track in a performance of two buses, its input on bus 0, its output and its one send
        each on bus 0 (a loop) or bus 1.
    */
    static EngineTrack& AddAuxTrackOnBus0(Performance& target, bool outputToBus0, bool sendToBus0)
    {
        // Two buses; the slot is inserted at index 0 and made an aux track, its input on bus 0,
        // and its output and one new send each set to bus 0 or bus 1. Either one on bus 0 feeds
        // the track back into its own input.
        target.GetBusList().CreateChild(-1, 2, ServerObject::directChangeMode);
        TrackList& tracks = target.GetTrackList();
        ServerObject* slot = new EngineTrackSlot("Slot", &target);
        tracks.InsertChildren(&slot, 1, 0);
        Set(tracks.GetEntry(0)->GetTypeParameter(), DynamicTrack::auxType);
        auto& track = dynamic_cast<EngineTrack&>(*tracks.GetEntry(0)->GetTrack());
        SelectBus(track.input, 0);
        SelectBus(track.GetOutput().GetBusSelector(), outputToBus0 ? 0 : 1);
        track.GetSends().CreateChild(-1, 1, ServerObject::directChangeMode);
        SelectBus(track.GetSends().GetSend(0)->GetBusSelector(), sendToBus0 ? 0 : 1);
        return track;
    }

    /** The transition manager's block phases for the performance's slot. */
    void RunPhases()
    {
        // BeginBlock always runs.
        performance.BeginBlock();
        // Processing and mixing run only when the state compares above idle, as it does once the
        // performance has entered its slot.
        if (performance.GetState() > ZqjStateMachine::idle)
        {
            performance.ProcessBlock();
            performance.MixBlock();
        }
    }

    /** The macro's latest and previous values, as the modulations read them. */
    static std::pair<float, float> MacroValues(AssignableMacroParameterModulation& macro)
    {
        return {macro.GetLatestValue(), macro.GetPreviousValue()};
    }

    /** The performance physics source's output as a modulation of the performance reads it. */
    float PhysicsSource(int32_t output)
    {
        // Reads modulation source 450 with the performance's live channel values and returns the
        // first lane of the given output.
        return GetPerformanceModulationSource(450)->GetValue(&performance.GetLiveChannelValues(), output)[0];
    }

    // Members are built in this order, so the engine exists before the root and the performance
    // that share its context, and the performance is destroyed first.
    TestReloadProduct product;
    SlotEngine engine;
    TestPublisher publisher;
    ModelTesting::TestRoot root{engine.GetContextPointer()};
    Performance performance{engine.GetContextPointer()};
};

//==============================================================================
/** Performances stored in the library of a pooled engine, played in a slot and returned. */
class ReturnFromEngineTest : public PerformancePoolTesting::PerformancePoolTest
{
protected:
    static constexpr int32_t storedTempo = 9000;
    static constexpr int32_t editedTempo = 15000;

    /** The pooled performance of a new stored row, loaded; one reference for the test. */
    Performance& LoadStored(const std::string& name)
    {
        // Stores a row with storedTempo and loads its pooled performance at once; that load gives
        // the test its one reference.
        Performance* performance =
            Pool().GetPerformance(Store(name, storedTempo), BackgroundLoader::synchronousLoad);
        EXPECT_NE(performance, nullptr);
        return *performance;
    }

    /** A copy that the pool keeps for the engine, with a reference of the test's, that no longer
        stands for its row.
    */
    Performance& KeptCopy(int64_t row)
    {
        // Loads the row's performance, adds the kept reference on top of the test's, then detaches
        // it from its row, leaving a copy with two references.
        Performance* copy = Pool().GetPerformance(row, BackgroundLoader::synchronousLoad);
        EXPECT_NE(copy, nullptr);
        Pool().AddKeptObject(copy);
        Pool().DetachObject(copy);
        return *copy;
    }

    /** As the transition manager moves a performance on: it sounds in a slot, then leaves it. */
    static void PlayAndLeave(Performance& performance)
    {
        // Slot 0 with false as the second argument, the same attach call the fixture tests make.
        performance.AttachToEngine(0, false);
        EXPECT_TRUE(performance.IsActiveInEngine());
        performance.DetachFromEngine();
    }

    // Undoable edits find their object by its path from the root, as the selection shows it there.
    ModelTesting::TestRoot root{Context()};
};

// Records whether the object it listens to was deleted, so the test knows whether it may still
// touch that object.
class DeletionWatcher : public Object::Listener
{
public:
    void ObjectDeleted(Object*) override { deleted = true; }
    bool deleted = false;
};

} // namespace

//==============================================================================
TEST_F(PerformanceEngineTest, AnEditOutsideASlotRunsAtOnceOnTheCallersThread)
{
    // On the engine thread, each block runs the slot's phases.
    engine.eachBlock = [this] { RunPhases(); };
    engine.StartEngineThread();

    std::thread::id ranOn;
    int32_t suspendedDuringEdit = -1;
    std::thread caller(
        [&]
        {
            // The performance is not attached, so the edit is not suspended and runs on the
            // calling thread.
            performance.PerformEdit(
                [&]
                {
                    ranOn = std::this_thread::get_id();
                    suspendedDuringEdit = performance.GetSuspendCount();
                });
            EXPECT_EQ(std::this_thread::get_id(), ranOn);
        });
    caller.join();

    // The suspend count stayed 0 and the state stayed idle: nothing was silenced.
    EXPECT_EQ(0, suspendedDuringEdit);
    EXPECT_EQ(ZqjStateMachine::idle, performance.GetState());
}

TEST_F(PerformanceEngineTest, AnEditOfASoundingPerformanceSilencesItsNotesThenRunsSuspended)
{
    // An instrument track with two notes in its sounding data.
    EngineTrack& track = AddTrack(DynamicTrack::instrumentType, 2);
    engine.eachBlock = [this] { RunPhases(); };
    engine.StartEngineThread();
    performance.AttachToEngine(0, false);
    ASSERT_NE(nullptr, track.made);
    HeldNoteTable& table = performance.GetMidiRouter().GetHeldNotes();
    EXPECT_GE(table.GetCapacity(), 128u) << "room reserved off the engine thread";
    // The held note goes in on the engine thread, through its call queue.
    engine.GetContext().GetEngineCallQueue()->CallOnEngineThread(
        [&] {
            // Key 60 held for the track; the other fields are zero or null.
            table.Insert({60, nullptr, 0, &track, 0, 0});
        });
    // The count is the sounding data's two remaining notes.
    EXPECT_EQ(2, performance.GetNoteCount(true));

    int32_t suspendedDuringEdit = -1;
    int32_t notesDuringEdit = -1;
    int32_t blocksDuringEdit = 0;
    performance.PerformEdit(
        [&]
        {
            suspendedDuringEdit = performance.GetSuspendCount();
            notesDuringEdit = track.made->remaining.load();
            // The blocks go on while the performance is suspended; its phases do nothing.
            const int32_t before = track.beginBlocks.load();
            engine.WaitForBlocks(3);
            blocksDuringEdit = track.beginBlocks.load() - before;
        });

    // The edit ran once the notes had reached 0, with the suspend count at 1; the count drops back
    // to 0 afterwards.
    EXPECT_EQ(1, suspendedDuringEdit);
    EXPECT_EQ(0, notesDuringEdit);
    EXPECT_EQ(0, blocksDuringEdit);
    // Two notes that end one per round: two rounds of silencing.
    EXPECT_EQ(2, track.made->stops.load());
    // Silencing also emptied the held-note table.
    EXPECT_TRUE(table.IsEmpty());
    EXPECT_EQ(0, performance.GetSuspendCount());
}

TEST_F(PerformanceEngineTest, SilencingEndsWhenTheEngineCallQueueHasStopped)
{
    // With 1000 notes, ending one per round would need 1000 silencing rounds.
    EngineTrack& track = AddTrack(DynamicTrack::instrumentType, 1000);
    engine.eachBlock = [this] { RunPhases(); };
    engine.StartEngineThread();
    performance.AttachToEngine(0, false);
    // Both the engine thread and its call queue are stopped, so no further silencing round can run
    // on the engine.
    engine.StopEngineThread();
    engine.GetContext().GetEngineCallQueue()->Stop();

    bool edited = false;
    std::thread caller([&] { performance.PerformEdit([&] { edited = true; }); });
    caller.join();

    EXPECT_TRUE(edited);
    // A single round ran, and the edit went ahead without waiting for the other 999 notes.
    EXPECT_EQ(1, track.made->stops.load());
    EXPECT_EQ(0, performance.GetSuspendCount());
}

TEST_F(PerformanceEngineTest, ALoopThroughABusPublishesTheSelectorThatClosesIt)
{
    struct Case
    {
        const char* name;
        bool outputToBus0;
        bool sendToBus0;
        bool loop;
    };
    const Case cases[] = {
        {"output back into the input's bus", true, false, true},
        {"send back into the input's bus", false, true, true},
        {"output and send into another bus", false, false, false},
    };
    for (const Case& entry : cases)
    {
        SCOPED_TRACE(entry.name);
        // Each case uses a performance of its own on slot 1, removed at the end of the loop, so
        // the next case starts with no buses or tracks.
        Performance looped(engine.GetContextPointer());
        root.AddChild(&looped);
        EngineTrack& track = AddAuxTrackOnBus0(looped, entry.outputToBus0, entry.sendToBus0);

        const size_t before = publisher.Published().size();
        // Attaching and then processing the pending reload builds the routing, which publishes
        // exactly one selector list.
        looped.AttachToEngine(1, false);
        looped.ProcessPendingReload();
        const auto published = publisher.Published();
        ASSERT_EQ(before + 1, published.size());
        ASSERT_NE(0, track.input.GetID());
        // The list names the track's input selector when the output or the send closes a loop
        // through bus 0, and is empty otherwise.
        if (entry.loop)
            EXPECT_EQ(std::vector<int64_t>{track.input.GetID()}, published.back());
        else
            EXPECT_TRUE(published.back().empty());

        // Nothing changed: the next reload does not rebuild.
        looped.ProcessPendingReload();
        // The size stays at before + 1.
        EXPECT_EQ(before + 1, publisher.Published().size());

        looped.DetachFromEngine();
        root.RemoveChildren(root.IndexOfChild(&looped), 1, false);
    }
}

TEST_F(PerformanceEngineTest, ALoopReachesClientsThroughTheServersOwnPublisher)
{
    ServerTesting::PortPair ports;
    ServerTesting::Subscriber subscriber(ports.Port());
    // Starting the server puts its own publisher on the context in place of the test's.
    auto server = ServerTesting::MakeServer(engine.GetContextPointer(), "");
    ASSERT_TRUE(server->Start(ports.Port(), "Test", false));
    ASSERT_NE(dynamic_cast<MixerFeedbackPublisher*>(engine.GetContext().GetObjectNotificationPublisher()),
              nullptr)
        << "the server's publisher took the test's place";
    Performance looped(engine.GetContextPointer());
    root.AddChild(&looped);
    EngineTrack& track = AddAuxTrackOnBus0(looped, true, false);

    looped.AttachToEngine(1, false);
    looped.ProcessPendingReload();
    // Pings and the descriptor changes of the new track may come first.
    ZelmProtocolMessage::ServerPublishMessage message;
    while (!message.has_performance_mixer_feedback())
    {
        const auto bytes = subscriber.ReceiveBytes(ServerTesting::hang_guard);
        ASSERT_TRUE(bytes) << "no mixer feedback was published";
        ASSERT_TRUE(message.ParseFromString(*bytes));
    }
    EXPECT_EQ(message.object_id(), 1) << "the server's own notification";
    EXPECT_EQ(std::vector<int64_t>(message.performance_mixer_feedback().feedback_object_id().begin(),
                                   message.performance_mixer_feedback().feedback_object_id().end()),
              std::vector<int64_t>{track.input.GetID()});
    EXPECT_TRUE(publisher.Published().empty()) << "the test's publisher is out of use";

    // Once the server stopped, its publisher is gone: a rebuilt routing publishes nowhere.
    server->Stop();
    EXPECT_EQ(engine.GetContext().GetObjectNotificationPublisher(), nullptr);
    // Moving the output to bus 1 removes the loop, and the rebuild that follows must run with no
    // publisher set.
    SelectBus(track.GetOutput().GetBusSelector(), 1);
    looped.ProcessPendingReload();
    looped.DetachFromEngine();
    root.RemoveChildren(root.IndexOfChild(&looped), 1, false);
}

TEST_F(PerformanceEngineTest, AfterDetachNothingIsCountedHeldOrRouted)
{
    // Three notes on the instrument track and one on the aux track.
    EngineTrack& instrument = AddTrack(DynamicTrack::instrumentType, 3);
    AddTrack(DynamicTrack::auxType, 1);
    performance.AttachToEngine(0, false);
    HeldNoteTable& table = performance.GetMidiRouter().GetHeldNotes();
    // No engine thread runs in this test, so the held note is inserted directly.
    table.Insert({60, nullptr, 0, &instrument, 0, 0});
    // 3 plus 1 from the two tracks' sounding data; the held note adds nothing to the count.
    EXPECT_EQ(4, performance.GetNoteCount(true));
    EXPECT_EQ(4, performance.GetVoiceCount()) << "the voices of every track's sound";
    // Only the instrument track has a held note.
    EXPECT_EQ(1u, performance.GetTracksWithHeldNotes());
    EXPECT_EQ(ZqjStateMachine::active, performance.GetState());

    performance.DetachFromEngine();

    EXPECT_EQ(ZqjStateMachine::idle, performance.GetState());
    EXPECT_TRUE(table.IsEmpty());
    EXPECT_EQ(0u, table.GetCapacity()) << "the room goes with the detach, off the engine thread";
    EXPECT_FALSE(performance.AreNotesRouted());
    EXPECT_EQ(0, performance.GetNoteCount(true));
    EXPECT_EQ(0, performance.GetVoiceCount());
    EXPECT_EQ(0u, performance.GetTracksWithHeldNotes());
    EXPECT_EQ(0, performance.IsHoldingMixerSlot());
    EXPECT_EQ(0, performance.GetNumActiveInsertEffects());
    EXPECT_EQ(0, performance.GetNumActivePatches());
    // Every field starts at 1, so the zeroes checked below show that GetResourceUsage wrote them.
    CostRecord usage{1, 1, 1};
    performance.GetResourceUsage(usage);
    EXPECT_EQ(0, usage.count);
    EXPECT_EQ(0, usage.synthesisCost);
    EXPECT_EQ(0, usage.mixerCost);
    // Each track has dropped its sounding data.
    for (int32_t i = 0; i < performance.GetTrackList().GetNumChildren(); ++i)
        EXPECT_EQ(nullptr, performance.GetTrackList().GetEntry(i)->GetTrack()->GetCurrentData());
}

TEST_F(PerformanceEngineTest, AttachAndDetachTurnTheSlotsBlockPhasesOnAndOffOnTheEngineThread)
{
    EngineTrack& instrument = AddTrack(DynamicTrack::instrumentType);
    EngineTrack& aux = AddTrack(DynamicTrack::auxType);
    engine.eachBlock = [this] { RunPhases(); };
    engine.StartEngineThread();

    // On attach the instrument track loads samples once, the aux track does not, and the product
    // is told of one reload.
    performance.AttachToEngine(1, false);
    EXPECT_EQ(1, performance.GetSlotNumber());
    EXPECT_EQ(1, instrument.sampleLoads);
    EXPECT_EQ(0, aux.sampleLoads);
    EXPECT_EQ(1, product.reloads.load());

    const int32_t chainRunsAtAttach = engine.chainRuns[1].load();
    const int32_t beginsAtAttach = instrument.beginBlocks.load();
    // Three blocks give slot 1 at least two effect-chain runs and two begin phases, while slot 0's
    // chain never runs.
    engine.WaitForBlocks(3);
    EXPECT_GE(engine.chainRuns[1].load() - chainRunsAtAttach, 2);
    EXPECT_GE(instrument.beginBlocks.load() - beginsAtAttach, 2);
    EXPECT_EQ(0, engine.chainRuns[0].load());

    performance.DetachFromEngine();
    const int32_t chainRunsAtDetach = engine.chainRuns[1].load();
    const int32_t beginsAtDetach = instrument.beginBlocks.load();
    engine.WaitForBlocks(3);
    // Once detached, further blocks change neither count, and the slot's output stage is inactive.
    EXPECT_EQ(chainRunsAtDetach, engine.chainRuns[1].load());
    EXPECT_EQ(beginsAtDetach, instrument.beginBlocks.load());
    EXPECT_FALSE(engine.stages[1].IsActive());

    // A second attach sounds again.
    performance.AttachToEngine(1, false);
    engine.WaitForBlocks(3);
    EXPECT_GT(engine.chainRuns[1].load(), chainRunsAtDetach);
}

TEST_F(PerformanceEngineTest, AnAbortedTransitionCutsTheSlotsOutputOff)
{
    AddTrack(DynamicTrack::instrumentType);
    performance.AttachToEngine(0, false);
    // The first block is a normal one: not aborted and at full gain.
    RunPhases();
    EXPECT_EQ(0, engine.blocks[0].aborted);
    EXPECT_FLOAT_EQ(1.0f, engine.blocks[0].gain);

    // The abort goes through the state machine base directly.
    static_cast<ZqjStateMachine&>(performance).Abort();
    RunPhases();
    // The next block marks the slot block as aborted.
    EXPECT_EQ(1, engine.blocks[0].aborted);
    // Once the output stage is told of the abort, slot 0's effect chain stops running, as the
    // unchanged count shows.
    engine.stages[0].CutOffWhenAborted(engine.blocks[0].aborted);
    const int32_t runs = engine.chainRuns[0].load();
    RunPhases();
    EXPECT_EQ(runs, engine.chainRuns[0].load());
}

TEST_F(PerformanceEngineTest, OnTheRootsTransitionManagerAHeldPerformanceEndsWithItsTracksChannelsAndCosts)
{
    struct Case
    {
        const char* name;
        std::function<void(ZqjTransitionManager&)> release;
    };
    const std::vector<Case> cases = {
        {"a mixer channel", [](ZqjTransitionManager& m) { m.ReleaseHeldResources(0, 0, 1); }},
        {"mixer cost", [](ZqjTransitionManager& m) { m.ReleaseHeldFixedCosts(0, 1); }},
        {"all", [](ZqjTransitionManager& m) { m.ReleaseAllHeld(); }},
    };
    EngineTesting::RootTransitions transitions(engine);
    AddTrack(DynamicTrack::auxType);
    AddTrack(DynamicTrack::auxType);
    // Channels already in use before these tracks take theirs; every case must end back at this
    // number.
    const int32_t usedBefore = engine.mixerChannels.usedCount;
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        // Pending counts are zeroed so each case measures only its own release.
        engine.mixerChannels.pendingReleaseCount = 0;
        engine.cost.mixer.pendingRelease = 0;
        performance.AttachToEngine(0, false);
        RunPhases();
        // The two aux tracks hold a mixer channel each.
        ASSERT_EQ(2, performance.IsHoldingMixerSlot());
        ASSERT_EQ(usedBefore + 2, engine.mixerChannels.usedCount);
        // Ending the active phase leaves the performance held by the root's transition manager.
        performance.EndActive();
        ASSERT_EQ(transitions.manager.GetHeld(), std::vector<ZqjStateMachine*>{&performance});

        transitions.Locked(c.release);
        EXPECT_TRUE(performance.IsAborted());
        EXPECT_TRUE(transitions.manager.GetHeld().empty());
        EXPECT_EQ(2, engine.mixerChannels.pendingReleaseCount)
            << "both tracks' channels are on their way back";
        // Two tracks, each carrying the fixed mixer cost of a sounding track.
        EXPECT_EQ(2 * SoundingTrackData::fixedMixerCost, engine.cost.mixer.pendingRelease);

        // At most 100 blocks, so a performance that never finishes fails the assertion below
        // instead of hanging the test.
        for (int32_t block = 0; block < 100 && performance.GetState() != ZqjStateMachine::finished; ++block)
        {
            RunPhases();
            engine.RunBlocks(1);
        }
        ASSERT_EQ(ZqjStateMachine::finished, performance.GetState()) << "faded out within a block or two";
        performance.DetachFromEngine();
        // After detach the two channels are back and nothing is left pending.
        EXPECT_EQ(usedBefore, engine.mixerChannels.usedCount);
        EXPECT_EQ(0, engine.mixerChannels.pendingReleaseCount);
    }
}

TEST_F(PerformanceEngineTest, EachOutputsEqMetersShowThePeaksOfItsStripInTheMixersLastBlock)
{
    performance.AttachToEngine(0, false);
    // The meters checked belong to the pre-fader EQ of the first channel that ForEachChannel
    // visits.
    AudioOutputChannel* first = nullptr;
    performance.GetAudioOutputs().ForEachChannel(
        [&first](AudioOutputChannel& channel)
        {
            if (first == nullptr)
                first = &channel;
        });
    ASSERT_NE(first, nullptr);

    // What the channels sent to the slot's first output goes through its strip, EQ off.
    StereoBlock sent{};
    // Every frame carries -0.5 on the left and 0.25 on the right.
    for (auto& frame : sent.frames)
    {
        frame[0] = -0.5f;
        frame[1] = 0.25f;
    }
    MixerDsp& mixer = engine.Mixer();
    // Accumulated into slot 0's first double-bus destination, as the channels' own output would
    // be.
    mixer.GetDestinationBuffer(MixerDsp::slotDoubleBusDestination, 0, 0).Accumulate(sent);
    StereoBlock out{};
    // The strip of slot 0's first output runs on the test thread, using the output record from the
    // slot block.
    mixer.ProcessOutputStrip(0, 0, engine.blocks[0].outputs[0], out);
    // The phases then take the peaks from the mixer's last block into the meters.
    RunPhases();

    // 20 log10 of 0.5 and 0.25, in hundredths of a dB; the EQ passes the block unchanged.
    StereoInputOutputSignalMeter& meters = first->GetPreFaderRack().GetEQ().GetMeters();
    const int32_t expected[] = {-602, -1204, -602, -1204};
    for (int32_t i = 0; i < StereoInputOutputSignalMeter::numMeters; ++i)
    {
        SCOPED_TRACE(i);
        EXPECT_EQ(meters.GetMeter(i).GetCell(), expected[i]);
    }
}

TEST_F(PerformanceEngineTest, RequestReloadRestartsAndRebuildsTheRouting)
{
    // One bus, attached to slot 0, with the routing built once.
    AddBuses(1);
    performance.AttachToEngine(0, false);
    performance.ProcessPendingReload();
    const size_t published = publisher.Published().size();
    // Stopping through the state machine base leaves the performance no longer active.
    static_cast<ZqjStateMachine&>(performance).Stop();
    EXPECT_NE(ZqjStateMachine::active, performance.GetState());

    // The reload makes the performance active again.
    performance.RequestReload();

    EXPECT_EQ(ZqjStateMachine::active, performance.GetState());
    // The attach was the first reload the product was told of; this request is the second.
    EXPECT_EQ(2, product.reloads.load());
    performance.ProcessPendingReload();
    EXPECT_EQ(published + 1, publisher.Published().size());
}

//==============================================================================
TEST_F(PerformanceEngineTest, ThePhysicsStateIsTheSlotsBallOnlyWhileThePerformanceSounds)
{
    // Slot 1's ball is set to 12 before any attach, so the test can see whether it is touched.
    OrbikPhysicsSubRateParams& ball = engine.blocks[1].physics;
    ball.current.x = 12.0f;
    OrbikPhysics::TouchState read;
    EXPECT_EQ(nullptr, performance.GetPhysicsBlock());
    // Without a slot, setting the state is refused and reading it fails.
    EXPECT_FALSE(performance.SetPhysicsState({1, 0.5f, 0.5f, 0.0f, 0.0f}));
    EXPECT_FALSE(performance.GetPhysicsState(read));
    EXPECT_FLOAT_EQ(12.0f, ball.current.x) << "another performance's ball is left alone";

    performance.AttachToEngine(1, false);
    ASSERT_EQ(&ball, performance.GetPhysicsBlock());
    EXPECT_FLOAT_EQ(OrbikPhysicsSubRateParams::centre, ball.current.x) << "the ball starts afresh";

    struct Case
    {
        const char* name;
        OrbikPhysics::TouchState set;
        bool accepted;
        float fieldX, fieldY, speedX, speedY; // on the ball's 0..100 field, per step
    };
    const float nan = std::numeric_limits<float>::quiet_NaN();
    const float endless = std::numeric_limits<float>::infinity();
    // Positions from 0 to 1 land on the 0 to 100 field. Speeds are stored scaled: 1.5 and -3
    // become 0.2 and -0.4, and 7.5 becomes 1. A refused state leaves the ball where the case
    // before put it: at 100, 0, with speed 1, 0.
    const Case cases[] = {
        {"held, moving right and down", {1, 0.25f, 0.75f, 1.5f, -3.0f}, true, 25.0f, 75.0f, 0.2f, -0.4f},
        {"let go in a corner at rest", {0, 1.0f, 0.0f, 0.0f, 0.0f}, true, 100.0f, 0.0f, 0.0f, 0.0f},
        {"beyond the field: kept to its edges", {1, 1.5f, -0.5f, 7.5f, 0.0f}, true, 100.0f, 0.0f, 1.0f, 0.0f},
        {"a position not a number: refused", {1, nan, 0.5f, 0.0f, 0.0f}, false, 100.0f, 0.0f, 1.0f, 0.0f},
        {"a speed not a number: refused", {0, 0.5f, 0.5f, 0.0f, nan}, false, 100.0f, 0.0f, 1.0f, 0.0f},
        {"an endless speed: refused", {0, 0.5f, 0.5f, -endless, 0.0f}, false, 100.0f, 0.0f, 1.0f, 0.0f},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        // The current and previous frames and the shown outputs all take the same values.
        EXPECT_EQ(c.accepted, performance.SetPhysicsState(c.set));
        // The current, previous and shown positions and both speed pairs.
        for (const OrbikPhysicsSubRateParams::Frame* frame : {&ball.current, &ball.previous})
        {
            EXPECT_FLOAT_EQ(c.fieldX, frame->x);
            EXPECT_FLOAT_EQ(c.fieldY, frame->y);
            EXPECT_NEAR(c.speedX, frame->velocityX, 1e-6f);
            EXPECT_NEAR(c.speedY, frame->velocityY, 1e-6f);
        }
        EXPECT_FLOAT_EQ(c.fieldX, ball.outputX);
        EXPECT_FLOAT_EQ(c.fieldY, ball.outputY);

        // Reading back divides both position and speed by 100, and touch reflects heldFromOutside.
        ASSERT_TRUE(performance.GetPhysicsState(read));
        EXPECT_EQ(ball.heldFromOutside, read.touch);
        EXPECT_FLOAT_EQ(c.fieldX * 0.01f, read.x);
        EXPECT_FLOAT_EQ(c.fieldY * 0.01f, read.y);
        EXPECT_NEAR(c.speedX * 0.01f, read.velocityX, 1e-8f);
        EXPECT_NEAR(c.speedY * 0.01f, read.velocityY, 1e-8f);
    }

    // After detach the state is refused again and the ball keeps its last position, 100.
    performance.DetachFromEngine();
    EXPECT_EQ(nullptr, performance.GetPhysicsBlock());
    EXPECT_FALSE(performance.SetPhysicsState({1, 0.5f, 0.5f, 0.0f, 0.0f}));
    EXPECT_FLOAT_EQ(100.0f, ball.current.x);
}

TEST_F(PerformanceEngineTest, ThePhysicsModulatorMovesTheBallEachBlockOnlyWhenTheProductHasOne)
{
    for (const bool hasPhysics : {false, true})
    {
        SCOPED_TRACE(hasPhysics ? "with a physics modulator" : "without");
        product.physics.store(hasPhysics);
        // Each round attaches to slot 0 and places the ball at 0.75, 0.25 before one block runs.
        performance.AttachToEngine(0, false);
        ASSERT_TRUE(performance.SetPhysicsState({1, 0.75f, 0.25f, 0.0f, 0.0f}));
        RunPhases();

        // Held from outside with no lag: the outputs are the position, -1 to 1.
        const float x = hasPhysics ? 0.5f : 0.0f;
        // 0.75 and 0.25 on 0 to 1 map to 0.5 and -0.5 on -1 to 1; without the modulator the
        // outputs stay at 0.
        const float y = hasPhysics ? -0.5f : 0.0f;
        EXPECT_FLOAT_EQ(x, PhysicsSource(0));
        EXPECT_FLOAT_EQ(y, PhysicsSource(1));
        // wasHeld is set only when the modulator ran the block.
        EXPECT_EQ(hasPhysics ? 1 : 0, engine.blocks[0].physics.wasHeld);

        // A reset of the play state lets go of the ball and its outputs.
        performance.ResetPlayState();
        EXPECT_EQ(0, engine.blocks[0].physics.heldFromOutside);
        EXPECT_FLOAT_EQ(OrbikPhysicsSubRateParams::centre, engine.blocks[0].physics.current.x);
        EXPECT_FLOAT_EQ(0.0f, PhysicsSource(0));

        performance.DetachFromEngine();
        // The slot's output is written directly to show that a detached performance does not read
        // it.
        engine.blocks[0].physics.outputs[0].values = AllLanes(0.25f);
        EXPECT_FLOAT_EQ(0.0f, PhysicsSource(0)) << "a performance out of its slot reads no ball";
    }
}

TEST_F(PerformanceEngineTest, TheSlotsClockFollowsTheModulatedTempo)
{
    Performance::MacroList& macros = performance.GetMacroModifiers();
    // One macro, then a modulation of the tempo by the macro's first source.
    ASSERT_EQ(1, macros.CreateChild(-1, 1, ServerObject::directChangeMode));
    ParameterTesting::ParameterFixture::AddModulation(
        performance.GetTempoParameter(), PerformanceAssignableMacroParameterModulation::firstSourceId, 100);
    performance.AttachToEngine(1, false);
    // Each reading runs one block, advances the sync clock and reads slot 1's tempo.
    const auto clockTempo = [this]
    {
        RunPhases();
        engine.sync.Advance();
        return engine.sync.GetTempo(1);
    };
    EXPECT_NEAR(120.0, clockTempo(), 1e-3) << "the macro at 0 leaves the tempo";

    // Macro value 1000 is the full value, as 500 reads 0.5 below; the clock must match the
    // modulated tempo, which is held in hundredths of a BPM.
    Set(macros.GetMacroAt(0)->GetValueParameter(), 1000);
    const double modulated = clockTempo();
    EXPECT_GT(modulated, 120.5);
    EXPECT_NEAR(performance.GetTempoParameter().GetModulatedFloatValue(&performance.GetLiveChannelValues()) *
                    0.01,
                modulated, 1e-3);
}

TEST_F(PerformanceEngineTest, TheWaveSequencesOfItsSlotMoveOnOnceABlockWhileItSounds)
{
    /** Counts the blocks it ran. */
    class CountingSequencer : public WaveSequencerBlockOwner
    {
    public:
        // Records each block it is asked to update, in order.
        void UpdateSequence(WaveSequencerSubRateParams& block) override { ran.push_back(&block); }
        bool IsSyncAllNotesOn() const override { return false; }
        int32_t GetSyncMode() const override { return 0; }

        std::vector<WaveSequencerSubRateParams*> ran;
    };

    CountingSequencer sequencer;
    WaveSequencerSubRateParamsPool& pool = *WaveSequencerSubRateParamsPoolOf(&engine.GetContext());
    // One running block on slot 1, the performance's slot, and one on slot 0 that must not move.
    WaveSequencerSubRateParams* own = pool.Acquire(1, &sequencer);
    WaveSequencerSubRateParams* otherSlot = pool.Acquire(0, &sequencer);
    own->state = otherSlot->state = WaveSequencerSubRateParams::running;

    performance.AttachToEngine(1, false);
    RunPhases();
    RunPhases();
    // Two blocks gave two updates, both of slot 1's block.
    EXPECT_EQ(sequencer.ran, (std::vector<WaveSequencerSubRateParams*>{own, own}));

    performance.DetachFromEngine();
    RunPhases();
    EXPECT_EQ(sequencer.ran.size(), 2u) << "a performance out of its slot runs none";
    pool.Release(1, own);
    pool.Release(0, otherSlot);
}

TEST_F(PerformanceEngineTest, APerformanceThatStartsSoundingDrivesTheRootsMidiSyncManagerAndFollowsItsClock)
{
    // The root's own manager in place of the test clocks; the engine's blocks advance it.
    MidiSyncManager& sync = *engine.GetContext().GetEngine()->GetMidiSyncManager();
    // The engine's own sync manager replaces the test clock for the rest of this test and is put
    // back at the end.
    engine.GetContext().SetMidiSyncManager(&sync);
    Set(performance.GetTempoParameter(), 9000);
    // Before any attach there is no master, shown as -1.
    ASSERT_EQ(sync.GetMaster(), -1);
    // Two effect LFOs a quarter note long: one on the system tempo, one on 90 BPM of its own.
    const std::pair<int32_t, int32_t> lfoModes[] = {{CommonFxLfo::tempoSyncSystemTempo, 0},
                                                    {CommonFxLfo::tempoSyncBpm, 9000}};
    for (int32_t index = 0; index < 2; ++index)
    {
        CommonFxLfo& lfo = performance.GetCommonFxLfo(index);
        Set(lfo.GetTempoSyncParameter(), lfoModes[index].first);
        if (lfoModes[index].second != 0)
            Set(lfo.GetBpmParameter(), lfoModes[index].second);
        Set(lfo.GetBaseNoteParameter(), 12);
        Set(lfo.GetTimesParameter(), 1);
    }

    performance.AttachToEngine(1, false);
    EXPECT_EQ(sync.GetMaster(), 1) << "the slot of the performance that became current";
    for (int32_t block = 0; block < 100; ++block)
    {
        RunPhases();
        engine.RunBlocks(1);
    }
    // 90 BPM is 0.048 clocks a block: 4.8 clocks in 100 blocks.
    EXPECT_NEAR(sync.GetTempo(1), 90.0, 1e-3);
    // The 4.8 clocks count as four whole ticks.
    EXPECT_EQ(sync.GetTickTotal(), 4u);
    EXPECT_EQ(sync.GetClockState(1).position, sync.GetPosition());

    // The tempo-synchronised modulators follow the clock of the performance's slot.
    EXPECT_EQ(performance.GetClockIndex(), 1);
    EXPECT_EQ(performance.GetClockAdvance(1), sync.GetClockState(1).delta);
    const int32_t systemTempo = engine.blocks[1].lfo[0].increment;
    EXPECT_GT(systemTempo, 0);
    // The LFO on the system tempo follows slot 1's 90 BPM clock, so its increment is within 1 of
    // the LFO set to 90 BPM of its own.
    EXPECT_NEAR(systemTempo, engine.blocks[1].lfo[1].increment, 1) << "as fast as on 90 BPM of its own";

    performance.DetachFromEngine();
    engine.GetContext().SetMidiSyncManager(&engine.sync);
}

TEST_F(PerformanceEngineTest, TheTempoSourceReadsTheEnginesTempoForThePerformancesSlot)
{
    performance.AttachToEngine(1, false);
    // As an external clock at 75 BPM sets the slot's clock; the performance's own stays 120.
    engine.sync.SetTempo(1, 75.0f);
    // The advance makes the 75 BPM tempo take effect on slot 1's clock.
    engine.sync.Advance();
    ModulationSourceTempo source;
    for (const bool alternate : {false, true})
    {
        SCOPED_TRACE(alternate);
        // Either flag returns the slot clock's tempo, and so does the tempo modulation source.
        EXPECT_NEAR(performance.GetTempo(alternate), 75.0f, 1e-3);
        EXPECT_NEAR(source.GetValue(&performance.GetLiveChannelValues(), 0)[0], 75.0f, 1e-3);
    }
}

TEST_F(PerformanceEngineTest, TheMacrosTakeTheirValuesOncePerBlockAndNotWhilePaused)
{
    Performance::MacroList& macros = performance.GetMacroModifiers();
    ASSERT_EQ(1, macros.CreateChild(-1, 1, ServerObject::directChangeMode));
    auto& macro = *macros.GetMacroAt(0);
    performance.AttachToEngine(0, false);
    Set(macro.GetValueParameter(), 500);
    // Setting the value alone changes nothing until a block runs.
    EXPECT_EQ(std::make_pair(0.0f, 0.0f), MacroValues(macro)) << "not before the block";
    RunPhases();
    // The first block takes 0.5 as the latest value; the second also moves it into previous.
    EXPECT_EQ(std::make_pair(0.5f, 0.0f), MacroValues(macro)) << "the block before is kept";
    RunPhases();
    EXPECT_EQ(std::make_pair(0.5f, 0.5f), MacroValues(macro));

    // An edit from another thread pauses the macros for as long as it runs.
    engine.eachBlock = [this] { RunPhases(); };
    engine.StartEngineThread();
    std::pair<float, float> duringEdit;
    // Inside the edit the new value is set and three blocks pass, yet the macros keep their old
    // values.
    macros.PerformEdit(
        [&]
        {
            Set(macro.GetValueParameter(), -1000);
            engine.WaitForBlocks(3);
            duringEdit = MacroValues(macro);
        });
    EXPECT_EQ(std::make_pair(0.5f, 0.5f), duringEdit);
    engine.WaitForBlocks(3);
    // After the edit, -1000 reads as -1, and after three blocks it is both latest and previous.
    EXPECT_EQ(std::make_pair(-1.0f, -1.0f), MacroValues(macro));
}

TEST_F(PerformanceEngineTest, TheArpeggiatorIsAttachedWhileThePerformanceSounds)
{
    PerformanceDynamicArpeggiator& arpeggiator = performance.GetArpeggiator();
    // attached goes from 0 to 1 on attach and back to 0 on detach.
    EXPECT_EQ(0, arpeggiator.attached);
    performance.AttachToEngine(0, false);
    EXPECT_EQ(1, arpeggiator.attached);
    performance.DetachFromEngine();
    EXPECT_EQ(0, arpeggiator.attached);
}

TEST_F(PerformanceEngineTest, TheResourceUsageCountsTheOutputRacksAndTheModulators)
{
    // Keeps the test effect algorithms registered for the rest of the test, which the insert
    // effect of type 2 needs.
    EffectTesting::ScopedTestAlgorithms algorithms;
    ASSERT_NE(nullptr, performance.GetAudioOutputs().GetChannel(0));
    AudioOutputChannel& output = *performance.GetAudioOutputs().GetChannel(0);
    Set(output.GetPreFaderRack().GetEQ().GetEnableParameter(), 1);
    output.GetPostFaderRack().GetInsertEffects().SetNumChildren(1);
    Set(output.GetPostFaderRack().GetInsertEffects().GetSlot(0)->GetTypeParameter(), 2);
    CommonModulatorList& modulators = performance.GetModulatorList();
    // Two modulators are created, and only the first is made a number generator.
    ASSERT_EQ(2, modulators.CreateChild(-1, 2, ServerObject::directChangeMode));
    Set(modulators.GetSlot(0)->GetTypeParameter(), static_cast<int32_t>(ModulatorType::NumberGenerator));
    AddTrack(DynamicTrack::auxType);

    performance.AttachToEngine(0, false);
    for (int32_t block = 0; block < 4; ++block)
        RunPhases();
    CostRecord tracksOnly = performance.GetTrackList().GetResourceUsage();
    CostRecord usage;
    performance.GetResourceUsage(usage);
    EXPECT_EQ(tracksOnly.count, usage.count);
    // The output count is that of the tracks alone.
    EXPECT_EQ(tracksOnly.synthesisCost + 1000, usage.synthesisCost) << "the number generator";
    EXPECT_EQ(tracksOnly.mixerCost + 300 + ThreeBandEQ::fixedMixerCost, usage.mixerCost)
        << "the post-fader effect and the pre-fader EQ";

    performance.DetachFromEngine();
    performance.GetResourceUsage(usage);
    // After detach neither cost remains.
    EXPECT_EQ(0, usage.synthesisCost);
    EXPECT_EQ(0, usage.mixerCost);
    // The effect goes while its algorithm is still registered.
    output.GetPostFaderRack().GetInsertEffects().SetNumChildren(0);
}

TEST_F(PerformanceEngineTest, TheVectorEnvelopePoolPlaysThePerformanceOnlyWhenTheProductHasOne)
{
    VectorEGPool& pool = engine.vectorEGs;
    MidiMessageContext keyboard;
    keyboard.origin = MidiMessageContext::ownKeyboard;
    // A MIDI note-on on the first channel, key 60, velocity 100.
    const uint8_t noteOn[] = {0x90, 60, 100};
    for (const bool hasEnvelope : {false, true})
    {
        SCOPED_TRACE(hasEnvelope ? "with a performance vector envelope" : "without");
        product.vectorEnvelope.store(hasEnvelope);
        // The performance reports the engine's pool only when the product has a vector envelope.
        EXPECT_EQ(hasEnvelope ? &pool : nullptr, performance.GetVectorEGPool());
        performance.AttachToEngine(0, false);
        // The note arrives as if from the instrument's own keyboard.
        performance.GetMidiRouter().DispatchMidi(keyboard, MidiMessage(noteOn, sizeof(noteOn)));
        EXPECT_EQ(hasEnvelope ? 1u : 0u, pool.GetActiveIndices().size()) << "a note envelope per note";

        RunPhases();
        EXPECT_EQ(hasEnvelope ? &performance.GetVectorEG() : nullptr, pool.GetSlotBlock(0).owner)
            << "the slot's envelope ran the block";

        performance.DetachFromEngine();
        EXPECT_TRUE(pool.GetActiveIndices().empty()) << "the pool forgets the performance";
    }
}

//==============================================================================
TEST_F(ReturnFromEngineTest, AModifiedPerformanceThatLeavesItsSlotLoadsItsRowAgain)
{
    using namespace PerformancePoolTesting;
    // The cases are an undoable tempo edit, no change at all, and edits made beside the undo
    // history; unsaved says whether each one leaves the performance modified.
    std::vector<Edit> cases = {{"an edit in the undo history",
                                [](Performance& p)
                                {
                                    SetTempo(p, editedTempo, ServerObject::undoableChangeMode);
                                    ASSERT_TRUE(p.GetUndoManager()->CanUndo());
                                },
                                true},
                               {"no change", [](Performance&) {}, false}};
    for (Edit& edit : EditsBesideTheHistory(editedTempo))
        cases.push_back(std::move(edit));
    for (const Edit& c : cases)
    {
        SCOPED_TRACE(c.name);
        Performance& performance = LoadStored(c.name);
        root.AddChild(&performance);
        // Attached to slot 0, then edited under the engine's edit lock.
        performance.AttachToEngine(0, false);
        {
            EngineContext::EditLock lock(*Context());
            c.apply(performance);
        }
        ASSERT_EQ(performance.IsModified(), c.unsaved);
        // This is the tempo in the slot, which a performance that is not modified keeps after it
        // returns.
        const int32_t tempoInSlot = Tempo(performance);
        performance.DetachFromEngine();
        root.RemoveChildren(root.IndexOfChild(&performance), 1, false);

        {
            // The load reads the row under the edit lock: held here, it cannot have ended yet.
            EngineContext::EditLock lock(*Context());
            // A modified performance is queued to load its row again; in every case the undo
            // history is cleared and no longer dirty.
            performance.ReturnFromEngine();
            EXPECT_EQ(performance.GetLoadStatus() != PoolObject::Loaded, c.unsaved) << "queued to load";
            EXPECT_FALSE(performance.GetUndoManager()->CanUndo());
            EXPECT_FALSE(performance.GetUndoManager()->IsDirty());
        }
        ASSERT_TRUE(WaitForLoader(performance));
        EXPECT_EQ(performance.GetLoadStatus(), PoolObject::Loaded);
        // A modified performance reverts to the stored 9000; any other keeps the tempo it had in
        // the slot.
        EXPECT_EQ(Tempo(performance), c.unsaved ? storedTempo : tempoInSlot);
        EXPECT_FALSE(performance.IsModified());
        EXPECT_EQ(Pool().FindObjectForRow(performance.GetDatabaseRow()), &performance);
        EXPECT_EQ(performance.GetPoolReferenceCount(), 1) << "only the test's reference";
        performance.PoolObject::Release(false);
    }
}

TEST_F(ReturnFromEngineTest, NothingIsRevertedOnceTheEngineShutsDown)
{
    Performance& performance = LoadStored("Late");
    {
        EngineContext::EditLock lock(*Context());
        PerformancePoolTesting::SetTempo(performance, editedTempo, ServerObject::directChangeMode);
        performance.GetUndoManager()->SetDirty();
    }
    Context()->GetEngine()->Shutdown();
    performance.ReturnFromEngine();
    // Once the engine has shut down, no load is queued and both the edit and the modified flag
    // remain.
    EXPECT_EQ(Context()->GetBackgroundLoader()->GetRequestCount(&performance), 0);
    EXPECT_EQ(PerformancePoolTesting::Tempo(performance), editedTempo);
    EXPECT_TRUE(performance.IsModified());
    performance.PoolObject::Release(false);
}

//==============================================================================
TEST_F(ReturnFromEngineTest, ACopyHandsItsKeptPlaceToThePoolsOwnPerformanceOfTheRow)
{
    struct Case
    {
        const char* name;
        bool rowTaken;
    };
    const Case cases[] = {
        {"nothing stands for the row any more", false},
        {"another performance stands for the row", true},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        const int64_t row = Store(c.name, storedTempo);
        Performance& copy = KeptCopy(row);
        // In the second case the pool loads its own performance for the row first, so the copy's
        // kept place must go to that one.
        Performance* standing =
            c.rowTaken ? Pool().GetPerformance(row, BackgroundLoader::synchronousLoad) : nullptr;
        {
            EngineContext::EditLock lock(*Context());
            PerformancePoolTesting::SetTempo(copy, editedTempo, ServerObject::directChangeMode);
            copy.GetUndoManager()->SetDirty();
        }
        // One reference from the load and one kept.
        ASSERT_EQ(copy.GetPoolReferenceCount(), 2);
        PlayAndLeave(copy);

        // The copy stays edited, gives up its kept reference, and the pool's performance for the
        // row takes that reference.
        copy.ReturnFromEngine();

        EXPECT_EQ(copy.GetPoolReferenceCount(), 1) << "its kept reference went";
        EXPECT_EQ(PerformancePoolTesting::Tempo(copy), editedTempo) << "a copy is not reverted";
        auto* own = dynamic_cast<Performance*>(Pool().FindObjectForRow(row));
        ASSERT_NE(own, nullptr);
        ASSERT_NE(own, &copy);
        if (standing != nullptr)
        {
            EXPECT_EQ(own, standing);
        }
        // With the row already taken the count goes from 1 to 2; otherwise the pool's new
        // performance has only the kept reference.
        EXPECT_EQ(own->GetPoolReferenceCount(), c.rowTaken ? 2 : 1) << "the kept reference gained";
        EXPECT_EQ(own->GetDatabaseRowId(), row);
        ASSERT_TRUE(WaitForLoader(*own));
        EXPECT_EQ(PerformancePoolTesting::Tempo(*own), storedTempo);

        // The kept place is the pool's performance's now: giving it up takes that reference.
        Pool().ReplaceKeptObject(own, nullptr);
        EXPECT_EQ(own->GetPoolReferenceCount(), c.rowTaken ? 1 : 0);
        if (standing != nullptr)
            standing->PoolObject::Release(false);
        copy.PoolObject::Release(false);
    }
}

TEST_F(ReturnFromEngineTest, ACopyThatOnlyItsKeptPlaceHeldIsDeletedAndLeftAlone)
{
    const int64_t row = Store("Copy", storedTempo);
    Performance& copy = KeptCopy(row);
    // Drops the test's reference, leaving only the kept one.
    copy.PoolObject::Release(false);
    ASSERT_EQ(copy.GetPoolReferenceCount(), 1);
    DeletionWatcher watcher;
    copy.AddListener(&watcher);

    // With only its kept reference left, the copy is deleted inside ReturnFromEngine.
    copy.ReturnFromEngine();

    EXPECT_TRUE(watcher.deleted);
    // The listener is removed only if the copy still exists.
    if (!watcher.deleted)
        copy.RemoveListener(&watcher);
    PoolObject* own = Pool().FindObjectForRow(row);
    ASSERT_NE(own, nullptr);
    EXPECT_EQ(own->GetPoolReferenceCount(), 1);
}

TEST_F(ReturnFromEngineTest, ACopyWithoutARowMakesNoPerformanceInThePool)
{
    // Row -1 has no row for the copy to hand its kept place to.
    Performance& copy = KeptCopy(-1);
    ASSERT_FALSE(Pool().ContainsRow(-1));

    copy.ReturnFromEngine();

    EXPECT_FALSE(Pool().ContainsRow(-1));
    // Both the test's reference and the kept one remain, and the pool gains no performance for row
    // -1.
    EXPECT_EQ(copy.GetPoolReferenceCount(), 2) << "it keeps its kept place";
    Pool().ReplaceKeptObject(&copy, nullptr);
    copy.PoolObject::Release(false);
}
