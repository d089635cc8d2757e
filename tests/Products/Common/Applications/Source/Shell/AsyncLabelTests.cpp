/*
 * Tests that AsyncLabel's setters, called from a worker thread, only post changes that the message
 * thread applies when its messages run. The changes must keep their order and must be dropped if
 * the label has been destroyed by then. Testing::RunMessagesUntil and RunPendingMessages pump the
 * message loop.
 */
#include "ShellTestSupport.h"

#include "Shell/AsyncLabel.h"

#include <gtest/gtest.h>

#include <cstddef>
#include <new>
#include <thread>

namespace Corvane::Common
{
namespace
{
TEST(AsyncLabelTest, WorkerThreadTextAppearsAfterTheMessageThreadRunsTheUpdate)
{
    AsyncLabel label("Status", "Idle");
    bool posted = false;

    // SetTextAsync reports whether the change was posted.
    std::thread worker([&] { posted = label.SetTextAsync("Writing files to device..."); });
    worker.join();

    ASSERT_TRUE(posted);
    EXPECT_EQ(label.getText(), "Idle") << "the worker never touches the label itself";
    EXPECT_TRUE(Testing::RunMessagesUntil([&] { return label.getText() == "Writing files to device..."; }));
}

TEST(AsyncLabelTest, WorkerThreadVisibilityChangesArriveInOrder)
{
    AsyncLabel label;
    label.setVisible(true);

    std::thread worker(
        [&]
        {
            label.SetVisibleAsync(false);
            label.SetTextAsync("one");
            label.SetTextAsync("two");
        });
    worker.join();

    Testing::RunPendingMessages();
    EXPECT_FALSE(label.isVisible());
    EXPECT_EQ(label.getText(), "two");
}

TEST(AsyncLabelTest, ChangesArrivingAfterTheLabelIsGoneDoNothing)
{
    // A new label in the gone one's place: posts that held a plain pointer would change it.
    alignas(AsyncLabel) std::byte place[sizeof(AsyncLabel)];
    // Placement new into a fixed buffer lets the successor occupy the exact address of the
    // destroyed label.
    auto* label = new (place) AsyncLabel();
    std::thread worker(
        [&]
        {
            label->SetTextAsync("late");
            label->SetVisibleAsync(true);
        });
    worker.join();
    // Destroyed while both posts are still queued.
    label->~AsyncLabel();

    auto* successor = new (place) AsyncLabel("Successor", "fresh");
    Testing::RunPendingMessages();
    EXPECT_EQ(successor->getText(), "fresh");
    // A new component starts hidden, so a visible successor would mean the late post reached it.
    EXPECT_FALSE(successor->isVisible());
    successor->~AsyncLabel();
}

} // namespace
} // namespace Corvane::Common
