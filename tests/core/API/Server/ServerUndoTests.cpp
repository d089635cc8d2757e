// Undo actions find their objects again by full path through the engine root's directory: here
// the real server, rather than the model tests' stand-in.
#include "API/Server/Server.h"
#include "ModelTesting.h"

#include <gtest/gtest.h>

using namespace ModelTesting;

namespace
{

TEST(ServerUndoTest, UndoAndRedoFindTheirObjectsThroughTheServer)
{
    // Builds the chain server, performance, notes so that undo entries can look up the notes by
    // full path through the server's object directory.
    auto context = MakeEngineContext();
    Server server(context.get(), "_zelm-synth._tcp");
    TestPerformance performance(context.get());
    TestNoteGroup notes("Notes");
    server.AddChild(&performance);
    performance.AddChild(&notes);
    UndoManager& manager = performance.undoManager;
    AudioDriverThread driver(*context);
    driver.StartBlocks();
    performance.AddToEngineCounter(1);

    // Each BeginNewTransaction starts a new undo step, so the changes below form three steps: the
    // add, both value changes together, and the delete.
    manager.BeginNewTransaction("Add note");
    ASSERT_EQ(notes.CreateChild(-1, 2, ServerObject::undoableChangeMode), 2);
    manager.BeginNewTransaction("Set note");
    // Both SetValue calls fall into the "Set note" step, so one Undo goes back past both to 60,
    // the value the note had before them.
    static_cast<TestNote*>(notes.GetChild(0))->note.SetValue(Value(61), ServerObject::undoableChangeMode);
    static_cast<TestNote*>(notes.GetChild(0))->note.SetValue(Value(62), ServerObject::undoableChangeMode);
    manager.BeginNewTransaction("Delete note");
    ASSERT_TRUE(notes.DeleteChild(1, 1, ServerObject::undoableChangeMode));
    ASSERT_EQ(notes.GetNumChildren(), 1);

    // Undo runs from the last step back: the delete comes back (2 notes), then the value returns
    // to 60, then the add goes (0 notes).
    ASSERT_TRUE(manager.Undo());
    ASSERT_EQ(notes.GetNumChildren(), 2);
    ASSERT_TRUE(manager.Undo());
    ASSERT_EQ(notes.GetNumChildren(), 2);
    EXPECT_EQ(static_cast<TestNote*>(notes.GetChild(0))->note.GetValue().ToInt(), 60);
    ASSERT_TRUE(manager.Undo());
    EXPECT_EQ(notes.GetNumChildren(), 0);
    // Three redos replay the add, the value change to 62 and the delete, leaving one note that
    // holds 62.
    for (int i = 0; i < 3; ++i)
        ASSERT_TRUE(manager.Redo());
    ASSERT_EQ(notes.GetNumChildren(), 1);
    EXPECT_EQ(static_cast<TestNote*>(notes.GetChild(0))->note.GetValue().ToInt(), 62);

    // Without a directory the same undo cannot find its objects.
    context->SetObjectDirectory(nullptr);
    EXPECT_FALSE(manager.Undo());
    // Puts the server's directory back before the driver stops and the children are detached.
    context->SetObjectDirectory(&server.GetObjectDirectory());
    driver.Stop(-1);
    performance.AddToEngineCounter(-1);
    // Detaches the stack objects from the server before they go out of scope.
    server.DetachChildren(0, server.GetNumChildren(), false);
}

} // namespace
