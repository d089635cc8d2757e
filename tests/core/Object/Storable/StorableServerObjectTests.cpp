/*
 * Tests reading stored settings into a server object that lives in an engine context. The fixture
 * builds a root, a performance and two TestNote children, and NoteBuffer serializes a separate
 * TestNote with the chosen note and velocity values. The tests check the notifications sent around
 * a recall, that an unreadable buffer sends none, and that a recall ends only the parameter ramps
 * of the object that was recalled.
 */
#include "ModelTesting.h"

#include "Engine/ParameterSmoother.h"

#include <gtest/gtest.h>

using namespace ModelTesting;

namespace
{

std::string NoteBuffer(int32_t noteValue, int32_t velocityValue)
{
    TestNote model("model");
    model.note.SetValue(Value(noteValue), ServerObject::directChangeMode);
    model.velocity.SetValue(Value(velocityValue), ServerObject::directChangeMode);
    std::string buffer;
    model.WriteToBuffer(buffer);
    return buffer;
}

class StorableServerObjectTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        root.AddChild(&performance);
        performance.AddChild(&first);
        performance.AddChild(&second);
    }

    std::vector<std::string> RecallEntries(NotificationLog& notifications)
    {
        std::vector<std::string> recalls;
        // rfind starting at position 0 can only match at the start, so this keeps just the entries
        // that begin with recall.
        for (const auto& entry : notifications.Entries())
            if (entry.rfind("recall", 0) == 0)
                recalls.push_back(entry);
        return recalls;
    }

    std::unique_ptr<EngineContext> context = MakeEngineContext();
    TestRoot root{context.get()};
    TestPerformance performance{context.get()};
    TestNote first{"First"};
    TestNote second{"Second"};
};

} // namespace

TEST_F(StorableServerObjectTest, ARecallIsAnnouncedAroundTheRead)
{
    NotificationLog log, publisher;
    log.Watch(first);
    log.Watch(first.note);
    context->SetObjectNotificationPublisher(&publisher);
    // The object is marked published before the read; the publisher then gets only the recall
    // start and end, not the value changes.
    first.MarkPublished();

    ASSERT_TRUE(first.ReadFromBuffer(NoteBuffer(72, 90)));

    EXPECT_EQ(log.Entries(), (std::vector<std::string>{"recall started: First", "value about to change: Note",
                                                       "value changed 2: Note", "recall completed: First"}));
    EXPECT_EQ(RecallEntries(publisher),
              (std::vector<std::string>{"recall started: First", "recall completed: First"}));
    EXPECT_EQ(first.velocity.GetValue().ToInt(), 90);
    context->SetObjectNotificationPublisher(nullptr);
}

TEST_F(StorableServerObjectTest, AnUnreadableBufferAnnouncesAndChangesNothing)
{
    NotificationLog log;
    log.Watch(first);

    // The truncated buffer fails to parse before anything is announced, so no recall start is
    // logged and the note keeps its value 60.
    EXPECT_FALSE(first.ReadFromBuffer(std::string("\x0a\x05\x08", 3)));
    EXPECT_TRUE(log.Entries().empty());
    EXPECT_EQ(first.note.GetValue().ToInt(), 60);
}

TEST_F(StorableServerObjectTest, ARecallEndsTheRampsBelowTheObjectOnly)
{
    TestProduct product(true);
    // The test thread plays the audio thread and runs each block itself, so that no ramp moves on
    // between the steps: engine calls run at once, and the engine is live after its first block.
    context->GetAudioThreadManager()->RegisterCallbackThread();
    const auto runBlock = [&] { AudioDriverThread::RunBlock(*context); };
    runBlock();
    performance.AddToEngineCounter(1);
    ParameterSmoother& smoother = *context->GetEngine()->GetParameterSmoother();

    // Two slow ramps of 0.2 of the range, one block into their way.
    first.note.SetValue(Value(85), ServerObject::automationChangeMode);
    second.note.SetValue(Value(85), ServerObject::automationChangeMode);
    runBlock();
    // Both notes are now ramping toward 85.
    ASSERT_EQ(smoother.GetNumActiveRamps(), 2);

    // Reading the first note ends its own ramp at once and sets the note to 40, while the second
    // note's ramp keeps running.
    ASSERT_TRUE(first.ReadFromBuffer(NoteBuffer(40, 100)));
    EXPECT_EQ(smoother.GetNumActiveRamps(), 1);
    EXPECT_EQ(first.note.GetValue().ToInt(), 40);

    // Only the other ramp goes on; the recalled value stays.
    for (int block = 0; block < 100 && smoother.GetNumActiveRamps() != 0; ++block)
    {
        runBlock();
        EXPECT_EQ(first.note.GetValue().ToInt(), 40);
    }
    EXPECT_EQ(smoother.GetNumActiveRamps(), 0);
    EXPECT_EQ(second.note.GetValue().ToInt(), 85);

    // The engine count is taken back before the pending edits are flushed.
    performance.AddToEngineCounter(-1);
    FlushEdits(*context);
}
