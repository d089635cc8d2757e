// The instrument track on the engine services' test double, with a real background loader and a real
// sound database in a temporary root: program loads, their cancellation, cross-fade or cut, sample
// loading and the track's destruction while a load waits.

#include "Bank/Track/InstrumentTrack.h"

#include "PatchTesting.h"
#include "PerformanceTesting.h"
#include "PoolTesting.h"
#include "SignalListTesting.h"
#include "TempFolder.h"
#include "Track/TrackTesting.h"

#include "Bank/Arpeggiator/ArpeggiatorSlot.h"
#include "Bank/Performance/Performance.h"
#include "Bank/Program/DynamicProgramPatch.h"
#include "Bank/Program/ProgramPatchBase.h"
#include "Bank/Program/VoiceModelBase.h"
#include "Database/SoundLibrary/SoundLibrary.h"
#include "Engine/EngineCallQueue.h"
#include "Object/DatabaseObjectStore.h"
#include "Object/Files/FileSystem.h"
#include "Object/Loading/BackgroundLoader.h"
#include "Object/Progress/ProgressManager.h"
#include "Object/Storable/Uuid.h"
#include "Parameter/Descriptors/Voice/VoiceModelManager.h"

#include <gtest/gtest.h>

#include <array>
#include <filesystem>
#include <functional>
#include <future>
#include <limits>
#include <mutex>
#include <thread>
#include <utility>
#include <vector>

using namespace TrackTesting;

namespace
{

using ModelTesting::WaitUntil;

/** The sample loads of the sampled patches: one pool object per load, held at the gate while it is
    closed, ending with the status the test sets.
*/
class SampleLoads
{
public:
    // Called by a sampled patch when its program starts loading samples. It logs the program's
    // name and makes one test pool object for it. It hands that object to the listener to watch,
    // then queues it on the background loader from whatever thread calls. The object takes the
    // shared gate and the current result, so a test sets both before any load starts.
    void Start(Program* program, PoolObject::LoadStatusListener* listener, EngineContext* context)
    {
        // Loads start on other threads while the test reads the log, so the log and the objects
        // are touched only under this mutex.
        std::lock_guard lock(mutex);
        // A patch with no program logs its samples as "?" instead of reading a name from null.
        const std::string name = program != nullptr ? program->GetNameParameter().GetValue().ToText() : "?";
        log.push_back("samples of " + name);
        // The objects stay in this SampleLoads, which the fixture declares first and so destroys
        // last. The loader and the listener therefore never outlive the object they were given.
        objects.push_back(std::make_unique<PoolTesting::TestPoolObject>(name.c_str()));
        PoolTesting::TestPoolObject& object = *objects.back();
        object.gate = &gate;
        object.result = result;
        listener->WatchObject(&object);
        context->GetBackgroundLoader()->QueueLoad(&object, BackgroundLoader::queueLoadFromAnyThread);
    }

    // Returns a copy taken under the lock, so callers can search it without holding the mutex.
    std::vector<std::string> Log()
    {
        std::lock_guard lock(mutex);
        return log;
    }

    // Matches the exact entry that Start logs, for example "samples of Last" for a program named
    // Last.
    bool Started(const std::string& name)
    {
        const std::vector<std::string> entries = Log();
        return std::find(entries.begin(), entries.end(), "samples of " + name) != entries.end();
    }

    PoolTesting::Gate gate;
    // Loads succeed unless a test sets another status before starting them.
    PoolObject::LoadStatus result = PoolObject::Loaded;

private:
    std::mutex mutex;
    std::vector<std::string> log;
    std::vector<std::unique_ptr<PoolTesting::TestPoolObject>> objects;
};

// A patch whose sample loading goes through the shared SampleLoads, so the tests see which
// program's samples were asked for, and can hold them at the gate or make them fail.
class SampledPatch : public ProgramPatchBase
{
public:
    SampledPatch(VoiceModelBase* model, Program* owningProgram, SampleLoads& sampleLoads)
        : ProgramPatchBase(model, owningProgram, true)
        , loads(sampleLoads)
    {
        // Initialise runs in the constructor body, after the reference to the loads is bound.
        Initialise();
    }

    // The second argument is ignored; every call goes to the shared loads with the owning program
    // and its tree's engine context.
    void StartSampleLoading(PoolObject::LoadStatusListener* listener, bool) override
    {
        loads.Start(GetProgram(), listener, EngineContextOf(GetObjectTree()));
    }

private:
    SampleLoads& loads;
};

class SampledVoiceModel : public VoiceModelBase
{
public:
    // The model's uuid is built from the same number that GetTypeNumber returns.
    explicit SampledVoiceModel(SampleLoads& sampleLoads)
        : VoiceModelBase(Uuid::MakeFactorySynthEngineUuid(9), 1)
        , loads(sampleLoads)
    {
    }

    int32_t GetTypeNumber() const override { return 9; }
    const char* GetName() const override { return "Sampled"; }
    const char* GetDescription() const override { return "loads samples"; }
    std::array<int32_t, 3> GetVoiceMemorySizes() const override { return {0, 0, 0}; }
    // Every patch it creates shares the one SampleLoads the model was given.
    ProgramPatchBase* CreatePatch(Program* program) override
    {
        return new SampledPatch(this, program, loads);
    }
    int32_t GetVoiceVectorCost() const override { return 1; }
    int32_t GetFixedSynthesisCost() const override { return 0; }

private:
    SampleLoads& loads;
};

/** "Off" and "Sampled" (type 1) for one test. */
using ScopedSampledModel = PatchTesting::ScopedVoiceModel<SampledVoiceModel>;

using PerformanceTesting::LibraryCleanup;

/** An instrument track in a slot of a performance, on an engine thread that runs the slot's blocks
    while trackBlocks is set, over a sound library in a temporary root.
*/
class InstrumentTrackTest : public testing::Test
{
protected:
    // Puts the performance under the root and the slot under the performance before giving the
    // slot the instrument type. It then starts the engine thread and waits until the slot is
    // active, so every test begins with an active instrument track.
    void SetUp() override
    {
        root.AddChild(&performance);
        performance.AddChild(&slot);
        slot.GetTypeParameter().SetValue(Value(DynamicTrack::instrumentType), ServerObject::directChangeMode);
        // Runs on the engine thread each block and reads trackBlocks atomically, so a test can
        // pause the slot's blocks without stopping the engine.
        engine->eachBlock = [this]
        {
            if (trackBlocks.load())
                slot.ProcessBlock();
        };
        engine->StartEngineThread();
        ASSERT_NE(Track(), nullptr);
        ASSERT_TRUE(WaitUntil([this] { return slot.GetActivationState() == DynamicTrack::active; }));
    }

    // Opens the gate first so that no loader job stays blocked, then waits for the tasks to drain
    // before the members are destroyed.
    void TearDown() override
    {
        loads.gate.Open();
        engine->tasks.WaitUntilIdle();
    }

    // Gives null once the slot holds another kind of track, as after a change to the off type.
    InstrumentTrack* Track() { return dynamic_cast<InstrumentTrack*>(slot.GetTrack()); }

    /** A program with one sampled patch, as a message. */
    ZelmProtocolMessage::Program ProgramMessage(const std::string& name, int32_t octave = 0)
    {
        // A program with no parent, used only to build the message.
        Program program("Program", engine->GetContextPointer(), nullptr);
        program.GetNameParameter().SetValue(Value(name), ServerObject::directChangeMode);
        program.GetOctave().SetValue(Value(octave), ServerObject::directChangeMode);
        program.GetPatches().CreateChild(-1, 1, ServerObject::directChangeMode);
        // Its one patch gets type 1, the sampled model, so loading this program starts a sample
        // load logged under its name.
        program.GetPatches().GetEntry(0)->GetTypeParameter().SetValue(Value(1),
                                                                      ServerObject::directChangeMode);
        ZelmProtocolMessage::Program message;
        program.WriteToMessage(message);
        return message;
    }

    /** The program stored as a sound-database row. */
    int64_t StoreProgram(const std::string& name, int32_t octave = 0)
    {
        Program program("Program", engine->GetContextPointer(), nullptr);
        // Reads the message back into a fresh program, so the stored row holds just what
        // ProgramMessage builds. The returned row id is what the tests load by.
        program.ReadFromMessage(ProgramMessage(name, octave));
        return program.WriteToDatabase(0, nullptr);
    }

    /** What the track plays now and its engine state, read on the engine thread. */
    struct Seen
    {
        std::string program;
        bool pending = false;
        bool inFlight = false;
        int32_t retiring = 0;
        int32_t currentState = -1;
    };

    // Reads every field in one call on the engine thread, so they all come from the same moment
    // and not from a state changing between reads.
    Seen Look()
    {
        Seen seen;
        engine->GetContext().GetEngineCallQueue()->CallOnEngineThread(
            [&]
            {
                InstrumentTrack& track = *Track();
                seen.program = track.GetContainer().GetProgram().GetNameParameter().GetValue().ToText();
                seen.pending = track.HasPendingLoad();
                seen.inFlight = track.HasLoadInFlight();
                seen.retiring = track.GetNumRetiringData();
                // -1 marks a track with no current data.
                seen.currentState =
                    track.GetCurrentData() != nullptr ? track.GetCurrentData()->GetTransitionState() : -1;
            });
        return seen;
    }

    bool Plays(const std::string& name)
    {
        // Polls until the engine thread reports that program as the one playing, and fails if it
        // never does.
        return WaitUntil([&] { return Look().program == name; });
    }

    // Declared before the models, which keep a reference to it.
    SampleLoads loads;
    ScopedSampledModel models{loads};
    ObjectTesting::TempFolder folder;
    LibraryCleanup cleanup;
    ModelTesting::TestProduct product;
    std::unique_ptr<EngineTesting::TestEngine> engine =
        std::make_unique<EngineTesting::TestEngine>(folder.path.string());
    ModelTesting::TestRoot root{engine->GetContextPointer()};
    TestTrackPerformance performance{engine->GetContextPointer()};
    DynamicTrack slot{"Slot", &performance};
    // Written by the test thread and read by the engine thread each block.
    std::atomic<bool> trackBlocks{true};

    // The engine thread stops before the model goes.
    struct EngineStop
    {
        EngineTesting::TestEngine& engine;
        // Declared last, so it is destroyed first: the engine thread stops before the slot,
        // performance and root go, and the block callback can no longer reach them.
        ~EngineStop() { engine.StopEngineThread(); }
    } engineStop{*engine};
};

} // namespace

//==============================================================================
TEST(InstrumentTrackSlotTest, AnInstrumentSlotHoldsAnInstrumentTrackNamedByItsPlace)
{
    SignalListTesting::SignalLists lists;
    ASSERT_EQ(lists.tracks.CreateChild(-1, 1, ServerObject::directChangeMode), 1);
    lists.SetType(0, SignalListTesting::instrument);
    DynamicTrack& slot = lists.TrackAt(0);
    auto* track = dynamic_cast<InstrumentTrack*>(slot.GetTrack());
    ASSERT_NE(track, nullptr);
    // The default name comes from the type and from being the first slot.
    EXPECT_EQ(slot.GetNameParameter().GetValue().ToText(), "Instrument Track 1");
    EXPECT_TRUE(track->HasSolo());

    const std::vector<std::string> names = SignalListTesting::SignalLists::Names(*track);
    // Only the first six names and the last are fixed; whatever lies between is not checked.
    ASSERT_GE(names.size(), 7u);
    EXPECT_EQ(std::vector<std::string>(names.begin(), names.begin() + 6),
              (std::vector<std::string>{"Loading Track Data", "Program", "Arpeggiator", "Octave Shift",
                                        "Tune", "Vector EG Volume Control Output"}));
    EXPECT_EQ(names.back(), "Gate Led");
    // A new instrument track starts with the vector EG routing off.
    EXPECT_EQ(track->GetVectorEgVolumeControlOutput().GetValue().GetInt(), InstrumentTrack::vegOff);
}

TEST(InstrumentTrackSlotTest, TheLoadingEntryIsListedUnderProgressWhileBelowAHundred)
{
    SignalListTesting::SignalLists lists;
    ASSERT_EQ(lists.tracks.CreateChild(-1, 1, ServerObject::directChangeMode), 1);
    lists.SetType(0, SignalListTesting::instrument);
    auto* track = dynamic_cast<InstrumentTrack*>(lists.TrackAt(0).GetTrack());
    ASSERT_NE(track, nullptr);
    ProgressManager& progress = *lists.context->GetProgressManager();
    ObjectIdParameter& entry = track->GetLoadingProgressEntry();
    // The entry counts as listed only while the progress manager holds it as a child.
    const auto listed = [&] { return progress.IndexOfChild(&entry) >= 0; };
    EXPECT_STREQ(entry.GetName(), "Loading Track Data");
    EXPECT_EQ(entry.GetValue().ToInt64(), track->GetLoadingProgress().GetID());
    // The entry lives in the progress manager's list, not among the track's own children.
    EXPECT_EQ(track->IndexOfChild(&entry), -1) << "not one of the track's children";

    struct Step
    {
        int32_t done;
        bool listed;
    };
    // Traces the steps: 40 and 60 keep the entry listed, 100 takes it off, a second 100 leaves it
    // off, and dropping back to 10 lists it again.
    for (const Step step :
         {Step{40, true}, Step{60, true}, Step{100, false}, Step{100, false}, Step{10, true}})
    {
        SCOPED_TRACE(step.done);
        track->GetLoadingProgress().SetProgress(step.done);
        EXPECT_EQ(listed(), step.listed);
    }
    // After relisting there is one entry, not a duplicate.
    EXPECT_EQ(progress.GetNumChildren(), 1);

    // The track takes its entry off the list as it goes.
    ASSERT_TRUE(lists.tracks.DeleteChild(0, 1, ServerObject::directChangeMode));
    EXPECT_EQ(progress.GetNumChildren(), 0);
}

TEST_F(InstrumentTrackTest, OfThreeRapidRequestsTheInFlightOneIsCancelledTheMiddleNeverRunsTheLastIsInstalled)
{
    const int64_t first = StoreProgram("First");
    const int64_t middle = StoreProgram("Middle");
    const int64_t last = StoreProgram("Last");
    ASSERT_GT(first, 0);

    Track()->LoadProgramFromDatabase(first);
    // Waits until the samples of First have started and a loader job is held at the gate, so First
    // is in flight when the next two requests arrive.
    ASSERT_TRUE(WaitUntil([&] { return loads.Started("First") && loads.gate.HasWaiter(); }));
    Track()->LoadProgramFromDatabase(middle);
    // Last replaces Middle as the pending request while First is still held.
    Track()->LoadProgramFromDatabase(last);
    const Seen queued = Look();
    EXPECT_TRUE(queued.pending);
    EXPECT_TRUE(queued.inFlight);

    // Releasing the gate lets the cancelled First end, and the pending Last then runs.
    loads.gate.Open();
    ASSERT_TRUE(Plays("Last"));
    engine->tasks.WaitUntilIdle();
    // Middle's samples never started: it was replaced before it could run.
    EXPECT_EQ(loads.Log(), (std::vector<std::string>{"samples of First", "samples of Last"}));
    const Seen after = Look();
    EXPECT_FALSE(after.pending);
    EXPECT_FALSE(after.inFlight);
    EXPECT_EQ(after.program, "Last");
}

TEST_F(InstrumentTrackTest, ABufferLoadWaitsUntilTheOldSoundHasFadedOut)
{
    loads.gate.Open();
    // With the slot's blocks stopped, the old sound cannot finish fading.
    trackBlocks.store(false);
    // Counts the background tasks already run, so the check below sees whether the load was
    // queued.
    const int64_t tasksBefore = engine->tasks.GetNumRun();
    Track()->LoadProgramFromBuffer(ProgramMessage("Buffered").SerializeAsString());

    const Seen waiting = Look();
    EXPECT_TRUE(waiting.pending) << "the load waits while the old sound fades";
    EXPECT_FALSE(waiting.inFlight);
    EXPECT_EQ(waiting.currentState, ZqjStateMachine::fading);
    // No task has run: a buffer load is not queued until the fade ends.
    EXPECT_EQ(engine->tasks.GetNumRun(), tasksBefore);
    EXPECT_NE(waiting.program, "Buffered");

    // Resuming the blocks lets the fade finish, and only then is the waiting load queued and
    // installed.
    trackBlocks.store(true);
    ASSERT_TRUE(Plays("Buffered"));
    const Seen after = Look();
    EXPECT_EQ(after.retiring, 0) << "a cut retires nothing";
    EXPECT_EQ(after.currentState, ZqjStateMachine::active);
}

TEST_F(InstrumentTrackTest, ADatabaseLoadStartsAtOnceAndCrossFades)
{
    loads.gate.Open();
    const int64_t row = StoreProgram("Faded In", 2);
    // Blocks are stopped, as in the buffer test, but here the install must not wait for them.
    trackBlocks.store(false);
    // A copy from the database in any mode but the undoable one is the container's way to the track.
    EXPECT_TRUE(Track()->GetContainer().CopyFromDatabase(row, ServerObject::directChangeMode));
    // Plays succeeds with no blocks running, so this load did not wait for a fade.
    ASSERT_TRUE(Plays("Faded In"));

    const Seen after = Look();
    EXPECT_EQ(after.retiring, 1) << "the old sound fades out beside the new one";
    EXPECT_EQ(after.currentState, ZqjStateMachine::active);
    EXPECT_EQ(Track()->GetContainer().GetProgram().GetOctave().GetValue().GetInt(), 2);
    // The installed program remembers the row it was copied from.
    EXPECT_EQ(Track()->GetContainer().GetProgram().GetCopiedFromDatabaseRowId(), row);
    // The object name stays "Program"; the stored name appears only in the name parameter.
    EXPECT_STREQ(Track()->GetContainer().GetProgram().GetName(), "Program");
    // Resumes blocks so the retiring sound can finish before teardown.
    trackBlocks.store(true);
}

TEST_F(InstrumentTrackTest, TheTrackGoesWhileALoadWaitsForItsSamples)
{
    const int64_t row = StoreProgram("Waiting");
    Track()->LoadProgramFromDatabase(row);
    // The load for Waiting is held at the gate while the track is deleted.
    ASSERT_TRUE(WaitUntil([&] { return loads.Started("Waiting") && loads.gate.HasWaiter(); }));

    // The engine pauses a slot's blocks while its type changes; here the blocks simply stop first.
    trackBlocks.store(false);
    // Waits for engine blocks to pass after the store, so none is still inside ProcessBlock when
    // the type changes.
    engine->WaitForBlocks(2);
    // The type change deletes the track; the waiting job wakes and drops its program.
    EXPECT_NO_THROW(
        slot.GetTypeParameter().SetValue(Value(DynamicTrack::offType), ServerObject::directChangeMode));
    EXPECT_EQ(Track(), nullptr);
    EXPECT_NO_THROW(engine->tasks.WaitUntilIdle());
    // The gate opens only after the track is gone.
    loads.gate.Open();
}

TEST_F(InstrumentTrackTest, ALoadThatFailsWhileTheTrackGoesNeverReachesIt)
{
    // The track awaits samples and lists its loading entry. Once its destruction has begun (the entry
    // leaves the list), a reader holds the edit lock, so that the destruction waits for it where it
    // parts from its load jobs; meanwhile the loading thread reports that the samples ran out of memory.
    ProgressManager& progress = *engine->GetContext().GetProgressManager();
    // Blocks stop before anything is watched, so the engine thread does not touch the track while
    // it is destroyed.
    trackBlocks.store(false);
    engine->WaitForBlocks(2);
    // A pool object of size 10 with progress 2 stands below a hundred, which makes the track list
    // its loading entry, as the next assert checks.
    PoolTesting::TestPoolObject samples("samples");
    samples.loadSize = 10;
    // The track watches the object directly, with no patch and no loader job involved.
    Track()->WatchObject(&samples);
    samples.ReportLoadProgress(2);
    ASSERT_EQ(progress.GetNumChildren(), 1);

    // On the first child removal from the progress manager, which is the track's entry leaving as
    // destruction starts, it starts a reader thread. The reader takes the edit read lock and,
    // while holding it, has one more thread report OutOfMemory on the samples. The listener
    // returns only after the lock is held, so the destruction goes on with the reader already in
    // place.
    struct ReaderAsTheEntryLeaves : Object::Listener
    {
        ReaderAsTheEntryLeaves(ObjectTree& editTree, PoolObject& pooled)
            : tree(editTree)
            , object(pooled)
        {
        }
        void ObjectChildRemoved(Object*, int32_t, int32_t) override
        {
            // Only the first removal starts a reader; any later one returns at once.
            if (reader.joinable())
                return;
            // The reader fulfils this promise once it holds the lock; waiting on it keeps the
            // listener from returning early.
            std::promise<void> holding;
            reader = std::thread(
                [this, &holding]
                {
                    ObjectTree::EditReadLock reading(tree);
                    holding.set_value();
                    // The report comes from its own thread and is joined while the read lock is
                    // still held.
                    std::thread([this] { object.NotifyLoadStatus(PoolObject::OutOfMemory); }).join();
                });
            holding.get_future().wait();
        }
        ObjectTree& tree;
        PoolObject& object;
        std::thread reader;
    } ending(engine->GetContext(), samples);
    // The listener is added only around the type change, so only the removals caused by the
    // destruction can start the reader.
    progress.AddListener(&ending);
    slot.GetTypeParameter().SetValue(Value(DynamicTrack::offType), ServerObject::directChangeMode);
    progress.RemoveListener(&ending);
    // A joinable reader shows that the entry's removal was seen during the destruction.
    ASSERT_TRUE(ending.reader.joinable());
    ending.reader.join();

    EXPECT_EQ(Track(), nullptr);
    EXPECT_EQ(progress.GetNumChildren(), 0);
    // The failure reported during destruction must not become a warning on the performance.
    EXPECT_TRUE(performance.warnings.empty()) << "a track that goes hears of no load";
}

TEST_F(InstrumentTrackTest, SampleMemoryRunningOutIsReportedAndTheProgramStillInstalled)
{
    // Set before the gate opens and before the load, so the new pool object takes the OutOfMemory
    // status.
    loads.result = PoolObject::OutOfMemory;
    loads.gate.Open();
    Track()->LoadProgramFromDatabase(StoreProgram("Too Big"));
    ASSERT_TRUE(Plays("Too Big"));
    engine->tasks.WaitUntilIdle();
    // Memory running out gives exactly one warning, yet the program is still installed.
    EXPECT_EQ(performance.warnings, (std::vector<std::string>{"Insufficient PCM Memory"}));
}

TEST_F(InstrumentTrackTest, LoadsThatFindNoProgramKeepTheCurrentOne)
{
    loads.gate.Open();
    const int64_t program = StoreProgram("Stored");
    // Copies the stored program's record, marks it as a sample, gives it a fresh uuid and inserts
    // it as a new row. Its row id then names something that is not a program.
    ZelmProtocolMessage::SoundDatabase::Record record;
    ASSERT_TRUE(DatabaseObjectStore::GetInstance()->ReadRecordByRowId(program, record));
    record.set_data_type(ZelmProtocolMessage::SoundDatabase::DATA_TYPE_SAMPLE);
    record.mutable_info()->set_uuid(Poco::UUIDGenerator::defaultGenerator().createRandom().toString());
    ASSERT_TRUE(DatabaseObjectStore::GetInstance()->InsertOrReplaceRecord(record));
    const int64_t sample = DatabaseObjectStore::GetInstance()->GetLastInsertRowId();

    // Deleting the stored file leaves the row in place while its data can no longer be read.
    const int64_t deleted = StoreProgram("Deleted");
    Poco::UUID uuid = DatabaseObjectStore::GetInstance()->GetUuidForRowId(deleted);
    std::filesystem::remove(DatabaseObjectStore::GetInstance()->GetObjectFilePath(uuid));

    const std::string before = Look().program;
    struct Case
    {
        const char* name;
        std::function<void()> load;
    };
    const std::vector<Case> cases = {
        {"a row of another type", [&] { Track()->LoadProgramFromDatabase(sample); }},
        {"a row that is not there", [&] { Track()->LoadProgramFromDatabase(program + 1000); }},
        {"a negative row", [&] { Track()->LoadProgramFromDatabase(-5); }},
        {"a row whose file is gone", [&] { Track()->LoadProgramFromDatabase(deleted); }},
        {"a buffer that is no program",
         [&] { Track()->LoadProgramFromBuffer(std::string("\xff\xff\xff\xff", 4)); }},
        {"a truncated buffer",
         [&]
         {
             const std::string bytes = ProgramMessage("Cut").SerializeAsString();
             Track()->LoadProgramFromBuffer(bytes.substr(0, bytes.size() / 2));
         }},
        {"no stored defaults", [&] { Track()->RecallDefaultProgram(); }},
    };
    for (const Case& entry : cases)
    {
        SCOPED_TRACE(entry.name);
        entry.load();
        // Waits until the request is neither pending nor in flight, so its outcome is settled
        // before the check.
        ASSERT_TRUE(WaitUntil([&] { return !Look().pending && !Look().inFlight; }));
        engine->tasks.WaitUntilIdle();
        // Every failed request leaves the program that was playing before the first case.
        EXPECT_EQ(Look().program, before);
        // The truncated buffer is refused before any patch loads samples for a program named Cut.
        EXPECT_FALSE(loads.Started("Cut"));
    }
    EXPECT_NE(Track()->GetCurrentData(), nullptr) << "the sound is rebuilt after a failed cut";
}

TEST_F(InstrumentTrackTest, APerformanceRowLoadsTheProgramOfItsFirstInstrumentTrack)
{
    loads.gate.Open();
    struct Case
    {
        const char* name;
        std::function<void(Performance&)> fill;
        const char* plays;
        int32_t octave;
        bool loaded;
    };
    // Reads a program message into the instrument slot at the given position of the stored
    // performance.
    const auto program = [this](Performance& stored, int32_t position, const std::string& name,
                                int32_t octave) {
        PerformanceTesting::InstrumentProgram(stored, position).ReadFromMessage(ProgramMessage(name, octave));
    };
    // Creates position + 1 minus the current count of slots, so the list reaches position + 1
    // slots, then makes that slot an audio track.
    const auto audioTrack = [](Performance& stored, int32_t position)
    {
        TrackList& tracks = stored.GetTrackList();
        tracks.CreateChild(-1, position + 1 - tracks.GetNumChildren(), ServerObject::directChangeMode);
        tracks.GetEntry(position)->GetTypeParameter().SetValue(Value(DynamicTrack::audioType),
                                                               ServerObject::directChangeMode);
    };
    const std::vector<Case> cases = {
        {"the first instrument track's, after an audio track",
         [&](Performance& stored)
         {
             audioTrack(stored, 0);
             program(stored, 1, "Lead", 2);
             program(stored, 2, "Pad", -1);
         },
         "Lead", 2, true},
        {"a program without a name takes the record's",
         [&](Performance& stored) { program(stored, 0, "", 1); }, "Stored Set", 1, true},
        {"no instrument track: the current program stays",
         [&](Performance& stored) { audioTrack(stored, 0); }, "Stored Set", 1, false},
    };
    for (const Case& entry : cases)
    {
        SCOPED_TRACE(entry.name);
        // The block destroys the stored performance once its row is written, before the track
        // loads from it.
        int64_t row = 0;
        {
            Performance stored(engine->GetContextPointer());
            stored.GetNameParameter().SetValue(Value(std::string("Stored Set")),
                                               ServerObject::directChangeMode);
            entry.fill(stored);
            row = stored.WriteToDatabase(0, nullptr);
        }
        ASSERT_GT(row, 0);

        Track()->LoadProgramFromDatabase(row);
        // Waits for the load to settle, then for the tasks to drain, so a failed load has nothing
        // left to change.
        ASSERT_TRUE(WaitUntil([&] { return !Look().pending && !Look().inFlight; }));
        engine->tasks.WaitUntilIdle();
        Program& playing = Track()->GetContainer().GetProgram();
        EXPECT_EQ(Look().program, entry.plays);
        EXPECT_EQ(playing.GetOctave().GetValue().GetInt(), entry.octave);
        // In the third case nothing loads, so the program of the second case stays, with its
        // octave of 1, the name "Stored Set" and the second case's row id, which differs from this
        // row.
        EXPECT_EQ(playing.GetCopiedFromDatabaseRowId() == row, entry.loaded)
            << "a loaded program names the performance's row as its source";
    }
}

TEST_F(InstrumentTrackTest, HostileStoredTracksReadWithinTheirRanges)
{
    struct Case
    {
        const char* name;
        int64_t octave;
        float cents;
        int64_t veg;
        int32_t expectedOctave;
        int32_t expectedVeg;
    };
    // Octave is clamped to -3..3, and cents only to ±100. A stored routing reads back one lower,
    // so 3 reads as 2, and 0, -1 and 77 all read as vegOff.
    const std::vector<Case> cases = {
        {"in range", -2, 37.4f, 3, -2, 2},
        {"too high", 99, 1e30f, 77, 3, InstrumentTrack::vegOff},
        {"too low", std::numeric_limits<int32_t>::min(), -1e30f, -1, -3, InstrumentTrack::vegOff},
        {"off stored as zero", 0, 0.0f, 0, 0, InstrumentTrack::vegOff},
    };
    for (const Case& entry : cases)
    {
        SCOPED_TRACE(entry.name);
        ZelmProtocolMessage::InstrumentTrack message;
        message.mutable_octave_shift()->set_value(entry.octave);
        message.mutable_tune_cents()->set_value(entry.cents);
        message.mutable_vector_eg_volume_control_output_select()->set_value(entry.veg);
        Track()->ReadFromMessage(message);
        EXPECT_EQ(Track()->GetOctaveShift().GetValue().GetInt(), entry.expectedOctave);
        EXPECT_EQ(Track()->GetVectorEgVolumeControlOutput().GetValue().GetInt(), entry.expectedVeg);
        const int32_t cents = Track()->GetTune().GetValue().GetInt();
        EXPECT_GE(cents, -100);
        EXPECT_LE(cents, 100);
    }

    // Without the routing, or as the default instance, the routing keeps its value.
    ZelmProtocolMessage::InstrumentTrack message;
    // A stored 1 reads as routing 0. A message without the field and the default instance then
    // both leave that 0 in place instead of resetting it.
    message.mutable_vector_eg_volume_control_output_select()->set_value(1);
    Track()->ReadFromMessage(message);
    ASSERT_EQ(Track()->GetVectorEgVolumeControlOutput().GetValue().GetInt(), 0);
    Track()->ReadFromMessage(ZelmProtocolMessage::InstrumentTrack());
    EXPECT_EQ(Track()->GetVectorEgVolumeControlOutput().GetValue().GetInt(), 0);
    Track()->ReadFromMessage(ZelmProtocolMessage::InstrumentTrack::default_instance());
    EXPECT_EQ(Track()->GetVectorEgVolumeControlOutput().GetValue().GetInt(), 0);

    // Garbage bytes are refused by the container before any load is queued.
    EXPECT_FALSE(Track()->GetContainer().ReadFromBuffer(std::string("\x0a\xff\xff", 3)));
    // No load is pending after the refused bytes.
    EXPECT_FALSE(Look().pending);
}

TEST_F(InstrumentTrackTest, AsItsProgramsTrackItSelectsAVectorVolumeWeightAndTellsOfItsArpeggiator)
{
    // Checked through the ProgramTrack view, which is what the programs read.
    ProgramTrack& programTrack = *Track();
    // Routing values 0 to 3 give the same weight, and vegOff gives -1.
    const std::vector<std::pair<int32_t, int32_t>> selections = {
        {0, 0}, {1, 1}, {2, 2}, {3, 3}, {InstrumentTrack::vegOff, -1}};
    for (const auto& [value, weight] : selections)
    {
        SCOPED_TRACE(value);
        ObjectTesting::Set(Track()->GetVectorEgVolumeControlOutput(), value);
        EXPECT_EQ(programTrack.GetVectorEGVolumeOutput(), weight);
    }

    EXPECT_FALSE(programTrack.IsArpeggiatorRunning());
    DynamicArpeggiator& arpeggiator = Track()->GetArpeggiator();
    ObjectTesting::Set(arpeggiator.GetTypeParameter(),
                       static_cast<int32_t>(DynamicArpeggiatorType::Standard));
    ASSERT_NE(arpeggiator.GetStandardSlot(), nullptr);
    EXPECT_FALSE(programTrack.IsArpeggiatorRunning()) << "not enabled";
    ObjectTesting::Set(arpeggiator.GetStandardSlot()->GetEnableParameter(), 1);
    EXPECT_TRUE(programTrack.IsArpeggiatorRunning());
}

TEST_F(InstrumentTrackTest, APerformanceAttachingToTheEngineStartsItsInstrumentTracksSampleLoading)
{
    Performance sounding{engine->GetContextPointer()};
    root.AddChild(&sounding);
    TrackList& tracks = sounding.GetTrackList();
    ASSERT_EQ(tracks.CreateChild(-1, 1, ServerObject::directChangeMode), 1);
    // Takes the slot just created, the last in the list.
    DynamicTrack& instrumentSlot = *tracks.GetEntry(tracks.GetNumChildren() - 1);
    instrumentSlot.GetTypeParameter().SetValue(Value(DynamicTrack::instrumentType),
                                               ServerObject::directChangeMode);
    auto* track = dynamic_cast<InstrumentTrack*>(instrumentSlot.GetTrack());
    ASSERT_NE(track, nullptr);
    track->GetContainer().GetProgram().ReadFromMessage(ProgramMessage("Attached"));
    // The gate opens before attaching, so the started load can finish.
    loads.gate.Open();

    sounding.AttachToEngine(1, false);
    // Checked right after AttachToEngine returns, so sample loading starts within that call.
    EXPECT_TRUE(loads.Started("Attached"));

    // Detaching and draining the tasks come before removing the performance from the root, which
    // must happen before this local performance is destroyed.
    sounding.DetachFromEngine();
    engine->tasks.WaitUntilIdle();
    root.RemoveChildren(root.IndexOfChild(&sounding), 1, false);
}

TEST_F(InstrumentTrackTest, ASlotThatActivatesStartsItsProgramsSampleLoading)
{
    loads.gate.Open();
    // The slot leaves the engine, and its program changes meanwhile.
    trackBlocks.store(false);
    engine->WaitForBlocks(2);
    // Deactivated with the blocks stopped, so the engine thread does not run the slot meanwhile.
    slot.Deactivate(false);
    ASSERT_EQ(slot.GetActivationState(), DynamicTrack::inactive);
    Track()->GetContainer().GetProgram().ReadFromMessage(ProgramMessage("Activated"));
    // An inactive slot starts no sample loading when its program changes.
    EXPECT_FALSE(loads.Started("Activated"));

    // The next blocks activate it again, with the program's samples.
    trackBlocks.store(true);
    // Reactivation comes from the slot's blocks once they run again, and it brings the pending
    // program's sample load.
    ASSERT_TRUE(WaitUntil([this] { return slot.GetActivationState() == DynamicTrack::active; }));
    EXPECT_TRUE(loads.Started("Activated"));
}

TEST_F(InstrumentTrackTest, TheStoredTrackReadsBackWithItsProgram)
{
    Track()->GetOctaveShift().SetValue(Value(-1), ServerObject::directChangeMode);
    Track()->GetTune().SetValue(Value(25), ServerObject::directChangeMode);
    Track()->GetContainer().GetProgram().GetNameParameter().SetValue(Value(std::string("Kept")),
                                                                     ServerObject::directChangeMode);
    ZelmProtocolMessage::Track stored;
    slot.WriteToMessage(stored);
    ASSERT_TRUE(stored.has_instrument_track());
    EXPECT_EQ(stored.instrument_track().program().name(), "Kept");
    EXPECT_FLOAT_EQ(stored.instrument_track().tune_cents().value(), 25.0f);

    // Changes the octave after writing, so reading back has a value to restore.
    Track()->GetOctaveShift().SetValue(Value(0), ServerObject::directChangeMode);
    // Reading the written message restores the octave and tune and installs the stored program.
    slot.ReadTrackFromMessage(stored);
    EXPECT_EQ(Track()->GetOctaveShift().GetValue().GetInt(), -1);
    EXPECT_EQ(Track()->GetTune().GetValue().GetInt(), 25);
    EXPECT_EQ(Look().program, "Kept");
}

TEST_F(InstrumentTrackTest, ShiftingTheOctaveClearsThePolyPressuresOfTheTrackAndItsBanks)
{
    // Reads key 60 from the track channel and the two mixer channels in one engine-thread call.
    auto pressures = [this]
    {
        std::array<int32_t, 3> seen{};
        engine->GetContext().GetEngineCallQueue()->CallOnEngineThread(
            [&]
            {
                seen = {Track()->GetTrackChannelValues().polyPressure[60],
                        Track()->GetMixerChannelValues(0).polyPressure[60],
                        Track()->GetMixerChannelValues(1).polyPressure[60]};
            });
        return seen;
    };
    // Sets the pressures on the engine thread, where the track's channel values are used.
    engine->GetContext().GetEngineCallQueue()->CallOnEngineThread(
        [this]
        {
            Track()->GetTrackChannelValues().polyPressure[60] = 90;
            Track()->GetMixerChannelValues(0).polyPressure[60] = 90;
            Track()->GetMixerChannelValues(1).polyPressure[60] = 90;
        });
    ASSERT_EQ(pressures(), (std::array<int32_t, 3>{90, 90, 90}));

    // Set from the test thread; the cleared values are seen on the next engine-thread read.
    Track()->GetOctaveShift().SetValue(Value(1), ServerObject::directChangeMode);
    EXPECT_EQ(pressures(), (std::array<int32_t, 3>{0, 0, 0}));
    // An octave of 1 gives a transpose of 12 semitones.
    EXPECT_EQ(Track()->GetTransposeSemitones(), 12);
}

TEST_F(InstrumentTrackTest, TheProgramsZoneGainTakesTheTracksZonesAtTheKeyBeforeItsOctaveShift)
{
    // Key zone 60..71 and velocities from 20, with an octave shift of 1: the gain tests note minus
    // 12 against the key zone, so 72 plays as 60.
    InstrumentTrack& track = *Track();
    track.GetKeyZone().GetMinimum().SetValue(Value(60), ServerObject::directChangeMode);
    track.GetKeyZone().GetMaximum().SetValue(Value(71), ServerObject::directChangeMode);
    track.GetVelocityZone().GetMinimum().SetValue(Value(20), ServerObject::directChangeMode);
    track.GetOctaveShift().SetValue(Value(1), ServerObject::directChangeMode);
    struct Case
    {
        int32_t note;
        int32_t velocity;
        float gain;
    };
    for (const Case& entry : std::vector<Case>{{72, 100, 1.0f}, // played as 60
                                               {83, 100, 1.0f}, // played as 71
                                               {71, 100, 0.0f}, // played as 59, below the zone
                                               {84, 100, 0.0f}, // played as 72, above it
                                               {72, 19, 0.0f},  // below the velocity zone
                                               {72, 20, 1.0f}})
    {
        SCOPED_TRACE(entry.note);
        SCOPED_TRACE(entry.velocity);
        // Gain is 1 inside both zones and 0 outside either.
        EXPECT_FLOAT_EQ(track.GetZoneGain(entry.note, entry.velocity), entry.gain);
    }
}
