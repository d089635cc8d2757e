/*
 * Tests PerformanceSelect, the "Current Performance" object. A client writes a row into its
 * "Select" parameter, and a shared timer waits until 50 ms have passed with no further change. A
 * background task then takes the row from the pool, puts it in as the child "Object", hands it to
 * the transition manager and tells the synth-running publisher the first time. SelectNow does the
 * same at once without the timer. The first fixture drives the engine's own test timers and task
 * queue through Pass(). The second rebuilds the engine on the root's real timer and task threads,
 * driven by a clock the test moves.
 */
#include "Bank/ModelServices.h"
#include "Bank/Performance/PerformanceSelect.h"
#include "Bank/Performance/ZqjTransitionManager.h"
#include "Bank/System/SystemPreferences.h"

#include "PerformancePoolTesting.h"

#include "../../API/Server/ServerTesting.h"

#include "ChildNames.h"
#include "Engine/Threads/BackgroundTaskThread.h"
#include "Engine/Timers/SharedTimerThread.h"
#include "ManualClock.h"
#include "Object/Product/ServerListener.h"
#include "Object/Product/SynthRunningPublisher.h"

#include <gtest/gtest.h>

#include <future>
#include <vector>

using namespace PerformancePoolTesting;

namespace
{

using ObjectTesting::ChildNames;

// Counts calls to SetSynthRunning. The fixture puts it into the context in its constructor and
// takes it out in its destructor, so the context never points at a member that is gone.
class CountingServer : public SynthRunningPublisher
{
public:
    void SetSynthRunning() override { ++calls; }
    int calls = 0;
};

/** A client's change of "Select". */
void ChooseRow(EngineContext& context, PerformanceSelect& selection, int64_t row)
{
    // The row goes in as an Int64 value on "Select", set under the edit lock in directChangeMode
    // as a client's change would be; this path starts the wait on the timer.
    Value value;
    value.SetInt64(row);
    EngineContext::EditLock lock(context);
    selection.GetSelectParameter().SetValue(value, ServerObject::directChangeMode);
}

/** "Current Performance" over the test engine, with two stored performances. */
class PerformanceSelectTest : public PerformancePoolTest
{
protected:
    PerformanceSelectTest() { Context()->SetSynthRunningPublisher(&server); }
    ~PerformanceSelectTest() override { Context()->SetSynthRunningPublisher(nullptr); }

    void Choose(int64_t row) { ChooseRow(*Context(), *selection, row); }

    /** Lets the time pass on the shared timer and waits for the loads it posted. */
    void Pass(int64_t milliseconds)
    {
        // Moves the test timers forward, then waits until every task those timers posted, such as
        // a load, has finished, so checks after Pass see its result.
        engine->timers.Advance(milliseconds);
        engine->tasks.WaitUntilIdle();
    }

    // True while the selection is scheduled on the shared timer, that is, while a wait for a load
    // is pending.
    bool TimerRuns() { return engine->timers.IsScheduled(*selection); }
    // The performance shown is the child named "Object", or null when there is none.
    Performance* Shown() { return dynamic_cast<Performance*>(selection->FindChild("Object")); }

    // Members are built in declaration order, so both rows are stored before the selection exists.
    // The selection is also destroyed before the counting server.
    CountingServer server;
    const int64_t first = Store("First", 9000);
    const int64_t second = Store("Second", 15000);
    std::unique_ptr<PerformanceSelect> selection =
        std::make_unique<PerformanceSelect>(Context(), "Current Performance");
};

//==============================================================================
TEST_F(PerformanceSelectTest, ANewSelectionShowsNothing)
{
    EXPECT_STREQ(selection->GetName(), "Current Performance");
    EXPECT_EQ(ChildNames(*selection), std::vector<std::string>{"Select"});
    // A new selection starts at -1 with no "Object" child.
    EXPECT_EQ(selection->GetSelectParameter().GetValue().ToInt64(), -1);
    EXPECT_TRUE(selection->GetSelectParameter().IsEnabled());
    EXPECT_EQ(selection->GetSelectParameter().GetParameterDescriptor()->GetType(),
              ParameterDescriptor::DatabaseSelector);
    EXPECT_EQ(selection->GetValue().ToInt64(), -1) << "its value is that of \"Select\"";
    EXPECT_FALSE(TimerRuns());
}

TEST_F(PerformanceSelectTest, ChangesWithin50MillisecondsLoadOnlyTheLast)
{
    // Worked timing: change at 0 ms, then 30 ms pass, then a second change restarts the 50 ms
    // wait. At 60 ms nothing has run; 20 more ms reach 50 ms since the second change, and exactly
    // one task loads only "Second".
    Choose(first);
    Pass(30);
    Choose(second);
    Pass(30);
    EXPECT_EQ(engine->tasks.GetNumRun(), 0) << "the second change started the wait again";
    EXPECT_EQ(Shown(), nullptr);

    Pass(20);
    ASSERT_NE(Shown(), nullptr);
    EXPECT_EQ(Name(*Shown()), "Second");
    EXPECT_EQ(selection->GetSelectedPerformance(), Shown());
    EXPECT_EQ(ChildNames(*selection), (std::vector<std::string>{"Select", "Object"}));
    EXPECT_FALSE(Pool().ContainsRow(first)) << "the first row was never loaded";
    EXPECT_EQ(engine->tasks.GetNumRun(), 1);
    // The test engine records the last performance handed over for playing and how many handovers
    // there were.
    EXPECT_EQ(engine->nextPerformance.load(), Shown()) << "handed to the transition manager";
    EXPECT_EQ(engine->nextPerformanceCount.load(), 1);
    // The load leaves no reference behind besides the one the selection holds.
    EXPECT_EQ(Shown()->GetPoolReferenceCount(), 1) << "the selection holds one reference";
    EXPECT_EQ(Shown()->GetProgressItem().GetValue().ToInt(), 100);
    EXPECT_EQ(Shown()->GetParent(), selection.get());
    EXPECT_EQ(server.calls, 1);
    EXPECT_FALSE(TimerRuns()) << "the timer stops itself";
}

TEST_F(PerformanceSelectTest, TheRowLastRequestedStartsNoLoad)
{
    // SelectNow loads and installs the row at once, writes it into "Select" and leaves the timer
    // off.
    selection->SelectNow(first);
    ASSERT_NE(Shown(), nullptr);
    EXPECT_EQ(Name(*Shown()), "First");
    EXPECT_EQ(selection->GetSelectParameter().GetValue().ToInt64(), first);
    EXPECT_FALSE(TimerRuns()) << "selected at once";

    // Choosing the row already asked for, or setting the selection's own value again, starts no
    // wait and no second handover.
    Choose(first);
    EXPECT_FALSE(TimerRuns());
    selection->SetValue(selection->GetValue(), ServerObject::directChangeMode);
    EXPECT_FALSE(TimerRuns());
    EXPECT_EQ(engine->nextPerformanceCount.load(), 1);
}

TEST_F(PerformanceSelectTest, SelectingTheShownPerformanceAgainChangesNothing)
{
    selection->SelectNow(first);
    Performance* shown = Shown();
    ASSERT_NE(shown, nullptr);
    const std::vector<std::string> children = ChildNames(*selection);

    // Neither LoadSelected nor a SelectNow for the shown row adds a child, takes another reference
    // or hands the performance over again.
    selection->LoadSelected();
    selection->SelectNow(first);
    EXPECT_EQ(Shown(), shown);
    EXPECT_EQ(ChildNames(*selection), children);
    EXPECT_EQ(shown->GetPoolReferenceCount(), 1);
    EXPECT_EQ(engine->nextPerformanceCount.load(), 1);
    EXPECT_EQ(server.calls, 1) << "only the first selection tells the server";
}

TEST_F(PerformanceSelectTest, TheFirstInstallTellsTheServersListenersAndClientsOnce)
{
    struct RunningListener : ServerListener
    {
        void OnSynthRunning() override { ++calls; }
        int calls = 0;
    } listener;
    // The subscriber listens on the same port the real server starts on below. MakeServer puts the
    // real server into the context as publisher in the counter's place, and the listener counts
    // OnSynthRunning.
    ServerTesting::PortPair ports;
    ServerTesting::Subscriber subscriber(ports.Port());
    auto realServer = ServerTesting::MakeServer(Context(), "");
    ASSERT_EQ(Context()->GetSynthRunningPublisher(), realServer.get()) << "it took the counter's place";
    realServer->AddServerListener(&listener);
    ASSERT_TRUE(realServer->Start(ports.Port(), "Test", false));

    selection->SelectNow(first);
    ASSERT_NE(Shown(), nullptr);
    Choose(second);
    // Two installs, the first at once and the second after the 50 ms wait, still make one listener
    // call and none on the counter, which is no longer the publisher.
    Pass(50);
    ASSERT_EQ(Name(*Shown()), "Second");
    EXPECT_TRUE(realServer->IsSynthRunning());
    EXPECT_EQ(listener.calls, 1) << "only the first install";
    EXPECT_EQ(server.calls, 0);

    // Everything published up to a marker of the test's own: one synth_running_changed.
    ZelmProtocolMessage::ServerPublishMessage marker;
    marker.set_object_id(999);
    marker.mutable_checkpoint();
    realServer->Publish(marker);
    int running = 0;
    for (auto message = subscriber.Receive(); message.object_id() != 999; message = subscriber.Receive())
    {
        ASSERT_NE(message.object_id(), 0) << "the marker never came";
        if (message.has_synth_running_changed())
        {
            ++running;
            // The running flag is published once, on object id 1, as true.
            EXPECT_EQ(message.object_id(), 1);
            EXPECT_TRUE(message.synth_running_changed().running());
        }
    }
    EXPECT_EQ(running, 1);
    realServer->RemoveServerListener(&listener);
}

TEST_F(PerformanceSelectTest, ANewSelectionTakesThePlaceOfTheOld)
{
    selection->SelectNow(first);
    Performance* old = Shown();
    Choose(second);
    Pass(50);
    ASSERT_NE(Shown(), nullptr);
    EXPECT_EQ(Name(*Shown()), "Second");
    EXPECT_EQ(ChildNames(*selection), (std::vector<std::string>{"Select", "Object"}));
    // The old performance is released and detached, but its row stays in the pool.
    EXPECT_EQ(old->GetPoolReferenceCount(), 0) << "the old performance went back to the pool";
    EXPECT_EQ(old->GetParent(), nullptr);
    EXPECT_TRUE(Pool().ContainsRow(first));
    EXPECT_EQ(server.calls, 1);
}

TEST_F(PerformanceSelectTest, TheSelectedPerformancePlaysThroughTheTransitionManager)
{
    // Installs a real ZqjTransitionManager in the model services for the test's length. On the way
    // out it shuts the manager down and puts the test engine back in its place. The engine
    // reference is declared first, so it is set before the manager is built from it.
    struct Transitions
    {
        EngineTesting::TestEngine& engine;
        ZqjTransitionManager manager{engine.GetContextPointer()};
        Transitions(EngineTesting::TestEngine& owner)
            : engine(owner)
        {
            ModelServicesOf(&engine.GetContext())->SetZqjTransitions(&manager);
        }
        ~Transitions()
        {
            manager.Shutdown();
            ModelServicesOf(&engine.GetContext())->SetZqjTransitions(&engine);
        }
    } transitions{*engine};
    ZqjTransitionManager& manager = transitions.manager;

    selection->SelectNow(first);
    Performance* old = Shown();
    ASSERT_NE(old, nullptr);
    // One timer period lets the manager put the first performance in slot 0 and make it active.
    Pass(ZqjTransitionManager::timerPeriodMilliseconds);
    EXPECT_EQ(manager.GetSlotPerformance(0), old);
    EXPECT_EQ(old->GetState(), ZqjStateMachine::active);

    Choose(second);
    // The 50 ms wait loads "Second"; the handover to the manager follows on its next tick.
    Pass(50);
    // The selector hands the new performance over after the transition timer's last tick.
    Pass(ZqjTransitionManager::timerPeriodMilliseconds);
    Performance* now = Shown();
    ASSERT_NE(now, nullptr);
    ASSERT_NE(now, old);
    EXPECT_NE(old->GetState(), ZqjStateMachine::active) << "the first is held while it fades";
    EXPECT_EQ(manager.GetSlotPerformance(1), now);
    EXPECT_EQ(manager.GetCurrentSlot(), 1);
    // The fading performance keeps one reference, held by slot 0.
    EXPECT_EQ(old->GetPoolReferenceCount(), 1) << "its slot keeps it";

    // Runs audio blocks one at a time, at most 1000, until the old performance's state machine
    // reaches finished; the assertion after it fails if it never did.
    for (int32_t block = 0; block < 1000 && old->GetState() != ZqjStateMachine::finished; ++block)
        engine->RunBlocks(1);
    ASSERT_EQ(old->GetState(), ZqjStateMachine::finished);
    // The next tick empties slot 0, and the performance goes back to the pool with no references.
    Pass(ZqjTransitionManager::timerPeriodMilliseconds);
    EXPECT_EQ(manager.GetSlotPerformance(0), nullptr);
    EXPECT_EQ(old->GetPoolReferenceCount(), 0) << "back in the pool once its slot let it go";
    EXPECT_EQ(now->GetState(), ZqjStateMachine::active);
}

TEST_F(PerformanceSelectTest, ARowWithoutAPerformanceRemovesTheObject)
{
    // Stores a program-type record with a name and a 16-byte uuid but no performance file, so the
    // row exists without a performance to load.
    const int64_t notAPerformance = Library().GetDatabase()->InsertOrReplaceRecord(
        []
        {
            ZelmProtocolMessage::SoundDatabase::Record record;
            record.set_data_type(ZelmProtocolMessage::SoundDatabase::DATA_TYPE_PROGRAM);
            record.mutable_info()->set_name("No file");
            std::string uuid(16, '\x22');
            uuid[6] = 0x40;
            record.mutable_info()->set_uuid(uuid);
            return record;
        }());
    ASSERT_GT(notAPerformance, 0);

    // Each pass first shows "First" so there is an object to take away, then chooses a row that
    // gives no performance: the program row, then row 0.
    for (const int64_t row : {notAPerformance, int64_t{0}})
    {
        SCOPED_TRACE(row);
        selection->SelectNow(first);
        Performance* old = Shown();
        ASSERT_NE(old, nullptr);

        Choose(row);
        Pass(50);
        EXPECT_EQ(Shown(), nullptr);
        EXPECT_EQ(selection->GetSelectedPerformance(), nullptr);
        EXPECT_EQ(ChildNames(*selection), std::vector<std::string>{"Select"});
        EXPECT_EQ(old->GetPoolReferenceCount(), 0);
        EXPECT_EQ(engine->nextPerformance.load(), nullptr) << "the engine lets go of it too";
        // Neither row leaves an entry in the pool.
        EXPECT_FALSE(Pool().ContainsRow(row)) << "nothing of the row stays pooled";
    }
}

TEST_F(PerformanceSelectTest, APerformanceSavedUnderANewRowIsFollowedWithoutALoad)
{
    selection->SelectNow(first);
    Performance* shown = Shown();
    int64_t newRow = 0;
    {
        EngineContext::EditLock lock(*Context());
        SetTempo(*shown, 10000, ServerObject::directChangeMode);
        shown->GetUndoManager()->SetDirty();
        // Writing with row 0 stores the performance under a new row, here greater than both stored
        // ones. The selection follows that row without starting a wait, and the pool maps the new
        // row to the same object.
        newRow = shown->WriteToDatabase(0, nullptr);
    }
    ASSERT_GT(newRow, second);
    EXPECT_EQ(selection->GetSelectParameter().GetValue().ToInt64(), newRow);
    EXPECT_FALSE(TimerRuns());
    EXPECT_EQ(Shown(), shown);
    EXPECT_EQ(Pool().FindObjectForRow(newRow), shown);
}

TEST_F(PerformanceSelectTest, ALoadQueuedForASelectionThatWentDoesNothing)
{
    // The task queue is held up until the selection has gone.
    std::promise<void> release;
    std::shared_future<void> released = release.get_future().share();
    engine->tasks.Post([released] { released.wait(); });
    Choose(first);
    engine->timers.Advance(50);
    selection.reset();

    release.set_value();
    engine->tasks.WaitUntilIdle();
    EXPECT_EQ(engine->nextPerformanceCount.load(), 0);
    EXPECT_EQ(server.calls, 0);
}

TEST_F(PerformanceSelectTest, TheSelectionGivesItsPerformanceBackWhenItGoes)
{
    // Destroying the selection gives its reference back and detaches the object, while the row
    // stays pooled.
    selection->SelectNow(second);
    Performance* shown = Shown();
    selection.reset();
    EXPECT_EQ(shown->GetPoolReferenceCount(), 0);
    EXPECT_EQ(shown->GetParent(), nullptr);
    EXPECT_TRUE(Pool().ContainsRow(second));
}

TEST_F(PerformanceSelectTest, AlwaysLoadOriginalProgramPlaysTheProgramsAsTheirRowsHoldThem)
{
    using PerformanceTesting::InstrumentProgram;
    const int64_t lead = PerformanceTesting::StoreProgram(Context(), "Lead", 1);
    ASSERT_GT(lead, 0);
    SystemPreferences preferences(Context());
    auto& setting = dynamic_cast<ServerObject&>(
        *preferences.GetDebugSettings().FindChild("Always Load Original Program"));

    struct Case
    {
        int32_t alwaysOriginal;
        const char* plays;
        int32_t octave;
    };
    // With the debug setting at 0, the performance plays its own edited copy: "Lead edited" at
    // octave -1. At 1, it plays the program as the "Lead" row holds it, at octave 1. In neither
    // case does the reload count as an edit of the performance.
    for (const Case& c : {Case{0, "Lead edited", -1}, Case{1, "Lead", 1}})
    {
        SCOPED_TRACE(c.alwaysOriginal);
        int64_t row = 0;
        {
            // Stored with its copy of "Lead" edited since.
            Performance stored(Context());
            Program& copy = InstrumentProgram(stored, 0);
            ASSERT_TRUE(copy.CopyFromDatabase(lead, ServerObject::directChangeMode));
            PerformanceTesting::Rename(copy, "Lead edited");
            copy.GetOctave().SetValue(Value(-1), ServerObject::directChangeMode);
            row = stored.WriteToDatabase(0, nullptr);
            ASSERT_GT(row, 0);
        }
        {
            EngineContext::EditLock lock(*Context());
            setting.SetValue(Value(c.alwaysOriginal), ServerObject::directChangeMode);
        }

        Choose(row);
        Pass(50);
        ASSERT_NE(Shown(), nullptr);
        ASSERT_EQ(Shown()->GetDatabaseRowId(), row);
        Program& playing = InstrumentProgram(*Shown(), 0);
        EXPECT_EQ(PerformanceTesting::NameOf(playing), c.plays);
        EXPECT_EQ(playing.GetOctave().GetValue().GetInt(), c.octave);
        EXPECT_FALSE(Shown()->IsModified()) << "the reload is no edit of the performance";
    }
}

} // namespace

//==============================================================================
namespace
{

/** "Current Performance" on the root's own timer thread and task queue, on a clock the test moves. */
class PerformanceSelectOnTheRootsThreads : public PerformancePoolTest
{
protected:
    PerformanceSelectOnTheRootsThreads()
    {
        // Built again now that the clock is installed: the root's threads read it from the start.
        engine.reset();
        // The base fixture's engine was built before this class's clock member existed, so it is
        // rebuilt here with the root's own threads. The rows and the selection are made again for
        // the new engine.
        engine = std::make_unique<EngineTesting::TestEngine>(folder.path.string(),
                                                             EngineTesting::TestEngine::Timing::rootThreads);
        first = Store("First", 9000);
        second = Store("Second", 15000);
        selection = std::make_unique<PerformanceSelect>(Context(), "Current Performance");
    }

    ~PerformanceSelectOnTheRootsThreads() override
    {
        // Derived members such as the clock are destroyed before the base fixture's engine.
        // Resetting the selection and then the engine here stops the root's threads while the
        // clock they read still exists.
        selection.reset();
        engine.reset();
    }

    /** The name of the performance shown, read under the edit lock; empty for none. */
    std::string ShownName()
    {
        // The root's threads change the tree on their own, so the child is looked up and read
        // under the edit lock.
        EngineContext::EditLock lock(*Context());
        auto* shown = dynamic_cast<Performance*>(selection->FindChild("Object"));
        return shown != nullptr ? Name(*shown) : std::string();
    }

    EngineTesting::ManualClock clock;
    EngineTesting::InstalledClock installed{clock};
    int64_t first = 0;
    int64_t second = 0;
    std::unique_ptr<PerformanceSelect> selection;
};

} // namespace

TEST_F(PerformanceSelectOnTheRootsThreads, ChangesWithin50MillisecondsLoadOnlyTheLast)
{
    // Confirms the context uses the root's real shared timer thread and background task queue, not
    // the test engine's manual ones.
    EXPECT_EQ(Context()->GetSharedTimerThreadManager(),
              static_cast<SharedTimerThreadManager*>(Context()->GetSharedTimerThread()));
    EXPECT_EQ(Context()->GetBackgroundTaskQueue(), &Context()->GetBackgroundTaskThread()->GetTaskQueue());

    ChooseRow(*Context(), *selection, first);
    clock.Pass(30);
    ChooseRow(*Context(), *selection, second);
    // At 79 ms after the first change, only 49 ms have passed since the second, so nothing is
    // shown. One more ms reaches 50, and the load runs on the background thread; WaitUntil polls
    // until a name appears.
    clock.Pass(49);
    EXPECT_EQ(ShownName(), "") << "the second change started the wait again";

    clock.Pass(1);
    ASSERT_TRUE(ModelTesting::WaitUntil([this] { return !ShownName().empty(); }))
        << "loaded on the background task thread";
    EXPECT_EQ(ShownName(), "Second");
    // The pool is read under the lock, which is held to the end of the test.
    EngineContext::EditLock lock(*Context());
    EXPECT_FALSE(Pool().ContainsRow(first)) << "the first row was never loaded";
    EXPECT_EQ(engine->nextPerformanceCount.load(), 1);
}

TEST_F(PerformanceSelectOnTheRootsThreads, TheRootsOwnTransitionManagerPlaysTheSelectedPerformance)
{
    // The root installed it; the test engine's held list stood in front of it.
    ZqjTransitionManager* transitions = ZqjTransitionManagerOf(Context());
    ASSERT_NE(transitions, nullptr);
    // Puts the root's own manager back as the model services' transitions, and starts the engine
    // thread its slot changes need.
    ModelServicesOf(Context())->SetZqjTransitions(transitions);
    // Its slots change on the engine thread, which the selection's loads and the timer wait for.
    engine->StartEngineThread();

    // Name of the performance in a slot, read under the edit lock, or empty when the slot is
    // empty.
    const auto playing = [&](int32_t slot)
    {
        EngineContext::EditLock lock(*Context());
        Performance* performance = transitions->GetSlotPerformance(slot);
        return performance != nullptr ? Name(*performance) : std::string();
    };
    // The root's timer thread ticks only as the test moves its clock.
    const auto tickUntil = [&](const std::function<bool()>& done)
    {
        return ModelTesting::WaitUntil(
            [&]
            {
                clock.Pass(ZqjTransitionManager::timerPeriodMilliseconds);
                return done();
            });
    };

    ChooseRow(*Context(), *selection, first);
    ASSERT_TRUE(tickUntil([&] { return playing(0) == "First"; }));
    EXPECT_EQ(transitions->GetCurrentSlot(), 0);

    ChooseRow(*Context(), *selection, second);
    ASSERT_TRUE(tickUntil([&] { return playing(1) == "Second"; }));
    EXPECT_EQ(transitions->GetCurrentSlot(), 1);
    EXPECT_EQ(ShownName(), "Second");
    // The first performance stays in slot 0 while the second plays from slot 1.
    EXPECT_EQ(playing(0), "First") << "held in its slot while it fades";
    // The root goes with both slots taken: its manager lets them go before the pool goes.
}
