#include "ModelTesting.h"

#include "Engine/ParameterSmoother.h"

#include <gtest/gtest.h>

#include <random>

using namespace ModelTesting;

namespace
{

IntegerParameterDescriptor& PercentRange()
{
    static IntegerParameterDescriptor descriptor("Test Percent", 0, 100, true, true);
    return descriptor;
}

int32_t ValueOf(ServerObject& object)
{
    return object.GetValue().ToInt();
}

/** The test thread plays the engine's audio thread: engine calls run at once and the smoother's
    notifications go through the audio thread's edit ring to the "Edit Transaction" thread.
*/
class ParameterSmootherTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        context->GetAudioThreadManager()->RegisterCallbackThread();
        root.AddChild(&performance);
        performance.AddToEngineCounter(1);
    }

    void TearDown() override
    {
        performance.AddToEngineCounter(-1);
        // Taking the parameters out of the tree is an edit like any other: it must not overlap the
        // edits that the "Edit Transaction" thread may still be applying to them.
        EngineContext::EditLock editLock(*context);
        parameters.clear();
    }

    /** A parameter of the performance at a value, with a listener. */
    IntParameter& AddParameter(const char* parameterName, int32_t value)
    {
        parameters.push_back(std::make_unique<IntParameter>());
        IntParameter& parameter = *parameters.back();
        performance.AddParameter(parameter, parameterName, &PercentRange(), Value(value));
        log.Watch(parameter);
        return parameter;
    }

    std::unique_ptr<EngineContext> context = MakeEngineContext();
    ParameterSmoother& smoother = *context->GetEngine()->GetParameterSmoother();
    TestRoot root{context.get()};
    TestPerformance performance{context.get()};
    NotificationLog log;
    std::vector<std::unique_ptr<IntParameter>> parameters;
};

} // namespace

TEST_F(ParameterSmootherTest, ARampStepsOverBlocksAndEndsOnItsTarget)
{
    IntParameter& level = AddParameter("Level", 10);
    smoother.StartSmoothing(&level, 30, ServerObject::automationChangeMode);

    std::vector<int32_t> written;
    for (int block = 0; block < 40 && smoother.GetNumActiveRamps() != 0; ++block)
    {
        smoother.ProcessValueChanges();
        written.push_back(ValueOf(level));
    }

    // A jump of 0.2 of the range covers 9.75 % of the remaining distance per block.
    ASSERT_GE(written.size(), 3u);
    EXPECT_EQ(written[0], 12);
    EXPECT_EQ(written[1], 14);
    EXPECT_EQ(written.size(), 36u);
    EXPECT_EQ(written.back(), 30);
    EXPECT_NE(written[34], 30);

    FlushEdits(*context);
    EXPECT_EQ(log.Entries(), std::vector<std::string>{"value changed 1: Level"});
}

TEST_F(ParameterSmootherTest, RetargetingTellsAtOnceAndTakesTheCoefficientOfTheNewJump)
{
    IntParameter& level = AddParameter("Level", 0);
    smoother.StartSmoothing(&level, 100, ServerObject::automationChangeMode);
    smoother.ProcessValueChanges();
    EXPECT_EQ(ValueOf(level), 75); // a jump of the whole range moves 0.75 of the way

    // The same target again: no jump, the slowest coefficient.
    smoother.StartSmoothing(&level, 100, ServerObject::automationChangeMode);
    smoother.ProcessValueChanges();
    EXPECT_EQ(ValueOf(level), 77); // 75 + 25 * 0.0975

    // A new target 0.3 away continues from the exact value with the middle coefficient.
    smoother.StartSmoothing(&level, 70, ServerObject::engineChangeMode);
    smoother.ProcessValueChanges();
    EXPECT_EQ(ValueOf(level), 76); // 77.4375 - 7.4375 * 0.1719
    EXPECT_EQ(smoother.GetNumActiveRamps(), 1);

    FlushEdits(*context);
    EXPECT_EQ(log.Entries(), (std::vector<std::string>{"value changed 1: Level", "value changed 3: Level"}));
}

TEST_F(ParameterSmootherTest, TheSixtyFifthRampFinishesTheMostRecentOne)
{
    std::vector<IntParameter*> ramped;
    for (int i = 0; i < 65; ++i)
        ramped.push_back(&AddParameter(GetIndexName(i), 0));

    int32_t lastSlot = -1;
    for (int i = 0; i < 64; ++i)
        lastSlot =
            smoother.StartSmoothing(ramped[static_cast<size_t>(i)], 50, ServerObject::automationChangeMode);
    EXPECT_EQ(smoother.GetNumActiveRamps(), 64);
    EXPECT_EQ(ValueOf(*ramped[63]), 0);

    EXPECT_EQ(smoother.StartSmoothing(ramped[64], 80, ServerObject::automationChangeMode), lastSlot);
    EXPECT_EQ(smoother.GetNumActiveRamps(), 64);
    EXPECT_EQ(ValueOf(*ramped[63]), 50);
    EXPECT_EQ(smoother.GetSlotOwner(lastSlot), ramped[64]);

    FlushEdits(*context);
    EXPECT_EQ(log.Entries(), std::vector<std::string>{"value changed 1: 63"});
}

TEST_F(ParameterSmootherTest, StoppingEndsTheRampsBelowARootOnly)
{
    // The modulation-free part of a tree: a parameter with a child parameter below it.
    IntParameter& outer = AddParameter("Outer", 0);
    IntParameter inner;
    ServerObject group("Group");
    performance.AddChild(&group);
    group.AddParameter(inner, "Inner", &PercentRange(), Value(0));
    log.Watch(inner);

    smoother.StartSmoothing(&outer, 100, ServerObject::automationChangeMode);
    smoother.StartSmoothing(&inner, 100, ServerObject::automationChangeMode);

    smoother.StopSmoothing(&group, false);
    EXPECT_EQ(smoother.GetNumActiveRamps(), 1);
    EXPECT_EQ(ValueOf(inner), 0);

    smoother.StartSmoothing(&inner, 60, ServerObject::engineChangeMode);
    smoother.StopSmoothing(&performance, true);
    EXPECT_EQ(smoother.GetNumActiveRamps(), 0);
    EXPECT_EQ(ValueOf(outer), 100);
    EXPECT_EQ(ValueOf(inner), 60);

    FlushEdits(*context);
    EXPECT_EQ(log.Entries(), (std::vector<std::string>{"value changed 1: Outer", "value changed 3: Inner"}));
    group.DetachChildren(0, 1, false);
}

TEST_F(ParameterSmootherTest, QueuedValuesReachTheirParametersOnTheNextBlock)
{
    IntParameter& level = AddParameter("Level", 0);
    IntParameter& pan = AddParameter("Pan", 0);

    smoother.QueueValueChange(&level, 20);
    smoother.QueueValueChange(&pan, 30);
    smoother.QueueValueChange(&level, 40); // supersedes the 20
    EXPECT_EQ(smoother.GetNumPendingValues(), 3);
    EXPECT_EQ(ValueOf(level), 0);

    smoother.ProcessValueChanges();
    EXPECT_EQ(ValueOf(level), 40);
    EXPECT_EQ(ValueOf(pan), 30);
    EXPECT_EQ(smoother.GetNumPendingValues(), 0);

    FlushEdits(*context);
    EXPECT_EQ(log.Count("value changed 3: Level"), 1u);
    EXPECT_EQ(log.Count("value changed 3: Pan"), 1u);

    // Parameters outside the running engine take no automation.
    performance.AddToEngineCounter(-1);
    smoother.QueueValueChange(&level, 5);
    EXPECT_EQ(smoother.GetNumPendingValues(), 0);
    performance.AddToEngineCounter(1);
}

TEST_F(ParameterSmootherTest, AFullRingDropsFurtherValues)
{
    // The ring takes 512 values until they are processed.
    constexpr int ringCapacity = 512;
    std::vector<IntParameter*> targets;
    for (int i = 0; i < ringCapacity + 1; ++i)
        targets.push_back(&AddParameter(GetIndexName(i), 0));

    for (IntParameter* target : targets)
        smoother.QueueValueChange(target, 9);
    EXPECT_EQ(smoother.GetNumPendingValues(), ringCapacity);

    smoother.ProcessValueChanges();
    EXPECT_EQ(ValueOf(*targets.front()), 9);
    EXPECT_EQ(ValueOf(*targets.back()), 0);
}

TEST_F(ParameterSmootherTest, ADeletedObjectLeavesNoPendingValueOrRampBehind)
{
    TestNoteGroup notes("Notes");
    performance.AddChild(&notes);
    notes.SetNumChildren(2);
    auto& first = *static_cast<TestNote*>(notes.GetChild(0));
    auto& second = *static_cast<TestNote*>(notes.GetChild(1));

    smoother.StartSmoothing(&first.note, 100, ServerObject::automationChangeMode);
    smoother.QueueValueChange(&first.velocity, 20);
    smoother.QueueValueChange(&second.velocity, 30);
    ASSERT_EQ(smoother.GetNumActiveRamps(), 1);

    // A deleted child is detached before it goes: the smoother forgets it anyway.
    notes.DeleteChild(0, 1, ServerObject::directChangeMode);
    EXPECT_EQ(smoother.GetNumActiveRamps(), 0);

    smoother.ProcessValueChanges(); // would touch freed memory otherwise
    EXPECT_EQ(smoother.GetNumPendingValues(), 0);
    auto& remaining = *static_cast<TestNote*>(notes.GetChild(0));
    EXPECT_EQ(ValueOf(remaining.velocity), 30);
    FlushEdits(*context);
    performance.DetachChildren(performance.IndexOfChild(&notes), 1, false);
}

//==============================================================================
TEST(ParameterSmootherConcurrency, AutomationWhileParametersComeAndGo)
{
    TestProduct product(true);
    auto context = MakeEngineContext();
    TestRoot root(context.get());
    TestPerformance performance(context.get());
    root.AddChild(&performance);

    constexpr size_t numParameters = 16;
    std::vector<std::unique_ptr<IntParameter>> live; // changed under the edit lock only
    const auto add = [&](size_t slot)
    {
        live[slot] = std::make_unique<IntParameter>();
        performance.AddParameter(*live[slot], "Level", &PercentRange(), Value(0));
    };
    live.resize(numParameters);
    for (size_t i = 0; i < numParameters; ++i)
        add(i);

    AudioDriverThread driver(*context);
    driver.StartBlocks();
    performance.AddToEngineCounter(1);
    ParameterSmoother& smoother = *context->GetEngine()->GetParameterSmoother();

    std::atomic<bool> running{true};
    std::vector<std::thread> producers;
    for (int p = 0; p < 2; ++p)
        producers.emplace_back(
            [&, p]
            {
                std::mt19937 random(static_cast<unsigned>(p));
                while (running.load())
                {
                    EngineContext::EditReadLock readLock(*context);
                    IntParameter* target = live[random() % numParameters].get();
                    smoother.QueueValueChange(target, static_cast<int32_t>(random() % 101));
                }
            });

    std::mt19937 random(7);
    for (int round = 0; round < 200; ++round)
    {
        EngineContext::EditLock editLock(*context);
        add(random() % numParameters); // the replaced parameter is destroyed here
    }
    running.store(false);
    for (auto& producer : producers)
        producer.join();
    driver.WaitForBlocks(3);

    // Ramps are removed on the engine thread, so the parameters go while the engine still runs.
    {
        EngineContext::EditLock editLock(*context);
        live.clear();
    }
    EXPECT_EQ(smoother.GetNumActiveRamps(), 0);
    driver.Stop(-1);
    performance.AddToEngineCounter(-1);
}
