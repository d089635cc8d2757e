/*
 * Exercises how a parameter under a ServerObject takes a new value: clipping and validity checks,
 * the order of parent hooks against listeners, how change modes are read, undo recording, which
 * thread stores the value, suggestions, relative steps, the stored and text forms, queued
 * asynchronous values and automation smoothing. The fixture hangs a performance under the root and
 * an owner under the performance, then adds Level to the owner with a start value of 10. The owner
 * writes its hooks into the same log that watches Level's listeners, so one list of entries shows
 * both in order. Several tests make the model live by starting the driver's blocks and raising the
 * performance's engine counter, then undo both at the end.
 */
#include "ModelTesting.h"

#include "Engine/ParameterSmoother.h"
#include "Parameter/Conversion/ParameterStorageConverter.h"

#include <gtest/gtest.h>

using namespace ModelTesting;

namespace
{

/** Even numbers only, without undo when asked. */
class EvenDescriptor : public IntegerParameterDescriptor
{
public:
    explicit EvenDescriptor(bool undoable = true)
        : IntegerParameterDescriptor("Test Even", 0, 100, false, true)
        , allowUndo(undoable)
    {
    }

    bool IsValidValue(const Value& value) const override
    {
        // Valid only when the base range check passes and the value is even, so 7 is dropped while
        // 8 is kept.
        return IntegerParameterDescriptor::IsValidValue(value) && value.GetInt() % 2 == 0;
    }
    // When false, the undoable mode stores the change directly instead of handing it to an undo
    // manager.
    bool AllowUndo() const override { return allowUndo; }

    bool allowUndo;
};

/** Tells its hooks into a notification log, so that their order against the listeners shows. */
class HookedParent : public ServerObject
{
public:
    HookedParent(const char* parentName, NotificationLog& notificationLog)
        : ServerObject(parentName)
        , log(notificationLog)
    {
    }

    void ChildValueAboutToChange(Object* child, const Value&) override
    {
        log.Add(std::string("hook about to change: ") + child->GetName());
    }
    void ChildValueChanged(Object* child, ChangeMode changeMode) override
    {
        // The change mode is written as its integer, so the tests match a direct change as
        // "changed 2" and a change made by an undo action or a smoothing ramp as "changed 1".
        log.Add("hook changed " + std::to_string(static_cast<int32_t>(changeMode)) + ": " + child->GetName());
    }
    void ChildValueSuggested(ServerObject* child, const Value& value) override
    {
        // The logged value is the one passed in, which the tests show is already clipped: a
        // suggestion of 500 arrives as 127.
        log.Add("suggested " + value.ToText() + ": " + child->GetName());
    }

private:
    NotificationLog& log;
};

/** Records the thread that stores its value. */
class ThreadRecordingParameter : public IntParameter
{
public:
    void StoreValue(const Value& newValue) override
    {
        // The thread is noted before the base store runs, so a test can compare it with the
        // engine's callback thread.
        storedOn.store(Thread::GetCurrentThreadId());
        IntParameter::StoreValue(newValue);
    }

    // Atomic because the engine thread may write it while the test thread reads it.
    std::atomic<uint64_t> storedOn{0};
};

class ServerObjectValueTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        root.AddChild(&performance);
        performance.AddChild(&owner);
        owner.AddParameter(level, "Level", &NoteDescriptor(), Value(10));
        log.Watch(level);
    }

    // Declared first so that it is built before the root and performance that take its pointer
    // and, as members go in reverse order, destroyed after them.
    std::unique_ptr<EngineContext> context = MakeEngineContext();
    TestRoot root{context.get()};
    TestPerformance performance{context.get()};
    NotificationLog log;
    HookedParent owner{"Owner", log};
    IntParameter level;
};

} // namespace

TEST_F(ServerObjectValueTest, AValueIsClippedAndAnUnchangedOneIgnored)
{
    // With NoteDescriptor the value is clipped to 0 to 127 here: 200 becomes 127 and -5 becomes 0.
    level.SetValue(Value(200), ServerObject::directChangeMode);
    EXPECT_EQ(level.GetValue().ToInt(), 127);
    log.Clear();

    // A value equal to the current one after clipping sends no notification, which the empty log
    // then checks.
    level.SetValue(Value(300), ServerObject::directChangeMode); // 127 again after clipping
    level.SetValue(Value(127), ServerObject::directChangeMode);
    EXPECT_TRUE(log.Entries().empty());

    level.SetValue(Value(-5), ServerObject::directChangeMode);
    EXPECT_EQ(level.GetValue().ToInt(), 0);
}

TEST_F(ServerObjectValueTest, AnInvalidValueIsDropped)
{
    EvenDescriptor even;
    IntParameter steps;
    owner.AddParameter(steps, "Steps", &even, Value(4));
    steps.SetValue(Value(7), ServerObject::directChangeMode);
    EXPECT_EQ(steps.GetValue().ToInt(), 4);
    steps.SetValue(Value(8), ServerObject::directChangeMode);
    EXPECT_EQ(steps.GetValue().ToInt(), 8);
}

TEST_F(ServerObjectValueTest, TheParentHearsBeforeTheListeners)
{
    level.SetValue(Value(20), ServerObject::directChangeMode);
    // The parent's hook runs before the listener for both the about-to-change and the changed
    // step.
    EXPECT_EQ(log.Entries(),
              (std::vector<std::string>{"hook about to change: Level", "value about to change: Level",
                                        "hook changed 2: Level", "value changed 2: Level"}));
}

TEST_F(ServerObjectValueTest, ModesAboveDirectCountAsDirect)
{
    // Both 5 and -1 act as the direct mode: the value is stored and the listener logs mode 2.
    level.SetValue(Value(20), static_cast<ChangeMode>(5));
    EXPECT_EQ(level.GetValue().ToInt(), 20);
    EXPECT_EQ(log.Count("value changed 2: Level"), 1u);
    level.SetValue(Value(21), static_cast<ChangeMode>(-1));
    EXPECT_EQ(log.Count("value changed 2: Level"), 2u);
}

TEST_F(ServerObjectValueTest, UndoableModeFallsBackOrWaitsForTheEngine)
{
    // The default manager keeps nothing: the change is made directly.
    IntParameter loose;
    loose.Initialise("Loose", &NoteDescriptor(), Value(0), 1);
    log.Watch(loose);
    loose.SetValue(Value(3), ServerObject::undoableChangeMode);
    EXPECT_EQ(loose.GetValue().ToInt(), 3);
    EXPECT_EQ(log.Count("value changed 2: Loose"), 1u);

    // A descriptor that allows no undo: directly as well.
    EvenDescriptor notUndoable(false);
    IntParameter steps;
    owner.AddParameter(steps, "Steps", &notUndoable, Value(0));
    steps.SetValue(Value(2), ServerObject::undoableChangeMode);
    EXPECT_EQ(steps.GetValue().ToInt(), 2);

    // A real manager of a model the engine does not use: nothing happens.
    level.SetValue(Value(30), ServerObject::undoableChangeMode);
    // Level keeps 10 and nothing is recorded, because its performance has not been added to the
    // engine counter.
    EXPECT_EQ(level.GetValue().ToInt(), 10);
    EXPECT_FALSE(performance.undoManager.CanUndo());
}

TEST_F(ServerObjectValueTest, UndoableModeRecordsTheChangeOfALiveModel)
{
    AudioDriverThread driver(*context);
    driver.StartBlocks();
    performance.AddToEngineCounter(1);

    level.SetValue(Value(30), ServerObject::undoableChangeMode);
    EXPECT_EQ(level.GetValue().ToInt(), 30);
    // The logged mode is 1 because the recorded action sets the value, not the direct path.
    EXPECT_EQ(log.Count("value changed 1: Level"), 1u); // set again by the action
    ASSERT_TRUE(performance.undoManager.Undo());
    EXPECT_EQ(level.GetValue().ToInt(), 10);

    // The driver is stopped before the counter is lowered again, undoing the set-up in reverse.
    driver.Stop(-1);
    performance.AddToEngineCounter(-1);
}

TEST_F(ServerObjectValueTest, StoresOfALiveModelRunOnTheEngineThreadWhenTheyMust)
{
    ThreadRecordingParameter synced;
    owner.AddParameter(synced, "Synced", &NoteDescriptor(), Value(0));
    AudioDriverThread driver(*context);
    driver.StartBlocks();
    performance.AddToEngineCounter(1);

    synced.SetValue(Value(5), ServerObject::directChangeMode);
    // While the model is live, a direct store runs on the engine's callback thread.
    EXPECT_EQ(synced.storedOn.load(), context->GetAudioThreadManager()->GetCallbackThreadId());
    EXPECT_EQ(synced.GetValue().ToInt(), 5);

    performance.AddToEngineCounter(-1);
    // Once the counter is back to zero, the same store runs on the calling thread.
    synced.SetValue(Value(6), ServerObject::directChangeMode);
    EXPECT_EQ(synced.storedOn.load(), Thread::GetCurrentThreadId());
    driver.Stop(-1);
}

TEST_F(ServerObjectValueTest, ASuggestionChangesNothing)
{
    level.SuggestValue(Value(500));
    level.SuggestValue(Value(10)); // the current value
    EXPECT_EQ(level.GetValue().ToInt(), 10);
    // Only the first suggestion reaches the hook, and neither one changes the value.
    EXPECT_EQ(log.Entries(), std::vector<std::string>{"suggested 127: Level"});
}

TEST_F(ServerObjectValueTest, RelativeStepsAndStoredForms)
{
    level.SetValueByRelativeSteps(5, false, ServerObject::directChangeMode);
    // Five steps up from 10 give 15.
    EXPECT_EQ(level.GetValue().ToInt(), 15);

    // The converter scales by ten between the integer value and the stored float, so -125 is
    // stored as -12.5.
    static IntegerParameterDescriptor tenths("Test Tenths", -1000, 1000, false, true, nullptr,
                                             &ScaledFloatParameterStorageConverter<10>::GetInstance());
    IntParameter gain;
    owner.AddParameter(gain, "Gain", &tenths, Value(-125));
    Value stored;
    gain.GetValueForStorage(stored);
    EXPECT_EQ(stored.GetKind(), Value::Float);
    EXPECT_FLOAT_EQ(stored.ToFloat(), -12.5f);

    Value read;
    read.SetFloat(3.25f);
    gain.SetValueFromStorage(read);
    // Reading 3.25 scales to 32.5, which rounds to 33.
    EXPECT_EQ(gain.GetValue().ToInt(), 33); // 32.5 rounds away from zero
    // Text is parsed as the integer value itself, without the storage scaling.
    gain.SetValueFromText("77", ServerObject::directChangeMode);
    EXPECT_EQ(gain.GetValue().ToInt(), 77);
}

TEST_F(ServerObjectValueTest, QueuedValuesRunLaterAndOnlyForLiveObjects)
{
    auto doomed = std::make_unique<IntParameter>();
    owner.AddParameter(*doomed, "Doomed", &NoteDescriptor(), Value(0));

    {
        // The edit thread waits for the lock meanwhile.
        EngineContext::EditLock editLock(*context);
        // While the edit lock is held, queued values wait; a value equal to the current one is not
        // queued at all.
        level.SetValueAsync(Value(10), ServerObject::directChangeMode); // the current value: nothing queued
        level.SetValueAsync(Value(50), ServerObject::directChangeMode);
        doomed->SetValueAsync(Value(50), ServerObject::directChangeMode);
        EXPECT_EQ(level.GetValue().ToInt(), 10);
        // The doomed parameter is destroyed before the queue runs, and its queued value is then
        // skipped.
        doomed.reset();
    }
    FlushEdits(*context);
    EXPECT_EQ(level.GetValue().ToInt(), 50);
    // Level changes only once, with the single value 50 that was queued.
    EXPECT_EQ(log.Count("value changed 2: Level"), 1u);
}

TEST_F(ServerObjectValueTest, AValueSetBackBeforeTheQueuedOneRanFollowsIt)
{
    // As a beat LED that lights and goes out again before the edit thread has run.
    {
        EngineContext::EditLock editLock(*context);
        level.SetValueAsync(Value(50), ServerObject::directChangeMode);
        // Although 10 equals the stored value, it is queued because 50 is already waiting, so both
        // run in order and two changes are logged.
        level.SetValueAsync(Value(10),
                            ServerObject::directChangeMode); // the stored value, 50 queued before it
    }
    FlushEdits(*context);
    EXPECT_EQ(level.GetValue().ToInt(), 10);
    EXPECT_EQ(log.Count("value changed 2: Level"), 2u);
}

TEST_F(ServerObjectValueTest, AutomationGlidesOnlyWhenTheProductSmooths)
{
    AudioDriverThread driver(*context);
    driver.StartBlocks();
    performance.AddToEngineCounter(1);

    // No product: the change is stored at once.
    level.SetValue(Value(100), ServerObject::automationChangeMode);
    EXPECT_EQ(level.GetValue().ToInt(), 100);
    {
        TestProduct product(false);
        level.SetValue(Value(90), ServerObject::automationChangeMode);
        EXPECT_EQ(level.GetValue().ToInt(), 90);
    }

    TestProduct product(true);
    log.Clear();
    level.SetValue(Value(20), ServerObject::automationChangeMode);
    // With a smoothing product the about-to-change notice is sent at once, but the changed notice
    // comes later from the ramp with mode 1, so the test polls for it.
    EXPECT_EQ(log.Count("value about to change: Level"), 1u);
    ASSERT_TRUE(WaitUntil([&] { return log.Count("value changed 1: Level") == 1; }));
    EXPECT_EQ(level.GetValue().ToInt(), 20);
    // Flushing the edits adds no second changed notice for the same ramp.
    FlushEdits(*context);
    EXPECT_EQ(log.Count("value changed 1: Level"), 1u);

    // A direct change is never smoothed.
    level.SetValue(Value(60), ServerObject::directChangeMode);
    EXPECT_EQ(level.GetValue().ToInt(), 60);

    driver.Stop(-1);
    performance.AddToEngineCounter(-1);
}

TEST_F(ServerObjectValueTest, StoppingSmoothingWaitsForAnEngineThatRuns)
{
    // Neither without a context nor before the engine's first block is anything queued, so these
    // return at once although no engine thread would take a call.
    ServerObject::StopParameterSmoothing(&level, nullptr, true);
    ServerObject::StopParameterSmoothing(&level, context.get(), true);
    EXPECT_FALSE(context->GetEngine()->HasProcessedBlocks());

    AudioDriverThread driver(*context);
    driver.StartBlocks();
    ParameterSmoother& smoother = *context->GetEngine()->GetParameterSmoother();
    // The performance has no ramp running, so nothing is queued and the call returns.
    ServerObject::StopParameterSmoothing(&performance, context.get(), true); // no ramp: nothing

    // Level's model is not active in the engine, so the smoother takes no pending value.
    smoother.QueueValueChange(&level, 1); // not active in the engine: refused
    EXPECT_EQ(smoother.GetNumPendingValues(), 0);
    driver.Stop(-1);
}
