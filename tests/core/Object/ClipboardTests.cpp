/*
 * Tests the Clipboard, which copies serialisable objects into text buffers tagged with their
 * storage type name, a kind text and a name, and pastes them onto objects of that type or into
 * containers whose children have that type. The fixture hangs a list without limit, a list of at
 * most four notes and a mixed container under a performance whose undo manager records each paste
 * as one transaction. Copies are checked for what they hold and for keeping the previous item on
 * failure; pastes for how buffers spread over targets, following siblings and new children, for
 * undo descriptions and for waits through a NotificationCheckpoint client.
 */
#include "ObjectFileTesting.h"

#include "Object/Clipboard.h"
#include "Object/NotificationCheckpoint.h"
#include "Parameter/Objects/StringParameter.h"
#include "Parameter/StringParameterDescriptor.h"

#include <gtest/gtest.h>

using namespace ObjectFileTesting;
using Corvane::Clipboard;
using Ref = Clipboard::ObjectRef;

namespace
{

/** A note list that accepts notes: up to MaxNotes of them (0: no limit). */
template <int32_t MaxNotes> class NoteList : public DynamicSizeObjectGroup<TestNote, MaxNotes>
{
public:
    using DynamicSizeObjectGroup<TestNote, MaxNotes>::DynamicSizeObjectGroup;
    // The child storage type name is what the clipboard matches against the held type name when
    // offering or placing a paste.
    const char* GetChildStorageTypeName() override { return "NoteAndVelocity"; }
};

/** A container that accepts notes but holds children of other kinds too, and creates none. */
class MixedContainer : public ServerObject
{
public:
    MixedContainer()
        : ServerObject("Mixed")
    {
    }
    // Reports notes as its child type though it creates none, so CanPasteTo refuses it and pastes
    // can only overwrite notes already in it.
    const char* GetChildStorageTypeName() override { return "NoteAndVelocity"; }
};

/** A note with a text child "Name". */
class NamedNote : public TestNote
{
public:
    explicit NamedNote(const char* noteName, const char* text)
        : TestNote(noteName)
    {
        // A text parameter called Name, whose value the clipboard takes as the item's name when
        // this note is copied.
        AddParameter(nameParameter, "Name", &NameDescriptor(), Value(std::string(text)));
    }

    static StringParameterDescriptor& NameDescriptor()
    {
        // One descriptor shared by every NamedNote, made on first use.
        static StringParameterDescriptor descriptor("Test Name", 64);
        return descriptor;
    }

    StringParameter nameParameter;
};

/** A note whose class names no storage type. */
class NamelessNote : public TestNote
{
public:
    using TestNote::TestNote;
    // An empty storage type name makes CopyObject refuse the note.
    const char* GetStorageTypeName() const override { return ""; }
};

class CountingClient : public Corvane::NotificationCheckpoint
{
public:
    // Records each wait's timeout and always reports success, so a paste goes on after every wait.
    bool Checkpoint(uint32_t timeoutMs) override
    {
        timeouts.push_back(timeoutMs);
        return true;
    }
    std::vector<uint32_t> timeouts;
};

/** A performance with its own undo history holding a list of notes and a mixed container. */
struct ClipboardTest : ::testing::Test
{
    // Builds root, then performance, then the three containers as children of performance, whose
    // undoManager records the pastes below.
    ClipboardTest()
    {
        root.AddChild(&performance);
        performance.AddChild(&list);
        performance.AddChild(&limited);
        performance.AddChild(&mixed);
    }

    // The destructor body runs before the members are destroyed, so the undo history is cleared
    // while the containers still exist.
    ~ClipboardTest() override { performance.undoManager.ClearUndoHistory(); }

    /** Appends notes with the given note values to a list. */
    template <typename List> void Fill(List& target, std::initializer_list<int32_t> values)
    {
        for (int32_t value : values)
        {
            // Children made in directChangeMode leave no undo step, as the test with nothing to
            // paste shows through CanUndo.
            Object* child = target.CreateChildAt(ServerObject::directChangeMode);
            ASSERT_NE(child, nullptr);
            SetNote(*static_cast<TestNote*>(child), value, 100);
        }
    }

    /** The note values of a container's notes, -1 for children of other kinds. */
    static std::vector<int32_t> Notes(Object& container)
    {
        std::vector<int32_t> values;
        for (int32_t i = 0; i < container.GetNumChildren(); ++i)
        {
            auto* child = dynamic_cast<TestNote*>(container.GetChild(i));
            values.push_back(child != nullptr ? child->note.GetValue().ToInt() : -1);
        }
        return values;
    }

    static TestNote& NoteAt(Object& container, int32_t index)
    {
        // Assumes the child at index is a TestNote; it is only used on note lists.
        return *static_cast<TestNote*>(container.GetChild(index));
    }

    std::unique_ptr<EngineContext> context = MakeEngineContext();
    TestRoot root{context.get()};
    TestPerformance performance{context.get()};
    NoteList<0> list{"List"};
    NoteList<4> limited{"Limited"};
    MixedContainer mixed;
    CountingClient client;
    // Made without a checkpoint client; the waits are tested with a separate Clipboard given
    // client.
    Clipboard clipboard{nullptr};
};

} // namespace

TEST_F(ClipboardTest, ACopyHoldsTheObjectsBufferTypeKindAndName)
{
    TestNote note("Lead");
    SetNote(note, 72, 90);
    // The type name comes from the note's storage type, the kind from the argument, the name from
    // the object name, and the one buffer is exactly what WriteToBuffer writes.
    ASSERT_TRUE(clipboard.CopyObject(&note, "Note"));
    const Clipboard::CopiedItem& item = *clipboard.GetItem();
    EXPECT_EQ(item.typeName, "NoteAndVelocity");
    EXPECT_EQ(clipboard.GetHeldTypeName(), "NoteAndVelocity");
    EXPECT_EQ(item.kind, "Note");
    EXPECT_EQ(item.name, "Lead");
    std::string buffer;
    note.WriteToBuffer(buffer);
    EXPECT_EQ(item.buffers, std::vector<std::string>{buffer});

    // A text child "Name" names the copy; a "Name" of another type does not.
    NamedNote named("Object name", "Grand Piano");
    ASSERT_TRUE(clipboard.CopyObject(&named, "Note"));
    EXPECT_EQ(clipboard.GetItem()->name, "Grand Piano");
    TestNote numbered("Numbered");
    IntParameter number;
    // Name is an integer parameter here, so the object name Numbered is kept.
    numbered.AddParameter(number, "Name", &VelocityDescriptor(), Value(5));
    ASSERT_TRUE(clipboard.CopyObject(&numbered, "Note"));
    EXPECT_EQ(clipboard.GetItem()->name, "Numbered");
}

TEST_F(ClipboardTest, AFailedCopyKeepsThePreviousItem)
{
    TestNote note("Kept");
    ASSERT_TRUE(clipboard.CopyObject(&note, "Note"));

    NamelessNote nameless("Nameless");
    ServerObject plain("Plain");
    // Each refused call returns false and keeps the item copied first: no storage type name, an
    // object that cannot be serialised, null, an empty list, or a list holding an object of
    // another type.
    EXPECT_FALSE(clipboard.CopyObject(&nameless, "Note")) << "no storage type name";
    EXPECT_FALSE(clipboard.CopyObject(&plain, "Note")) << "cannot be serialised";
    EXPECT_FALSE(clipboard.CopyObject(nullptr, "Note"));
    EXPECT_FALSE(clipboard.CopyObjects({}, std::nullopt, "Notes"));
    EXPECT_FALSE(clipboard.CopyObjects({&note, &plain}, std::nullopt, "Notes")) << "of another type";
    EXPECT_EQ(clipboard.GetItem()->name, "Kept");

    TestNote second("Second"), third("Third");
    ASSERT_TRUE(clipboard.CopyObjects({&note, &second, &third}, std::nullopt, "Notes"));
    // Several objects copied without a name are named after their type with an s appended; a given
    // name replaces that.
    EXPECT_EQ(clipboard.GetItem()->name, "NoteAndVelocitys");
    EXPECT_EQ(clipboard.GetItem()->buffers.size(), 3u);
    ASSERT_TRUE(clipboard.CopyObjects({&note}, std::string("Chord"), "Notes"));
    EXPECT_EQ(clipboard.GetItem()->name, "Chord");
}

TEST_F(ClipboardTest, PastingIsOfferedForTheSameKindOntoTheTypeOrIntoAContainerWithRoom)
{
    // Filling limited up to its four-note maximum makes it the full container in the cases below.
    Fill(limited, {1, 2, 3, 4});
    TestNote note("Note");
    EXPECT_FALSE(clipboard.CanPasteTo(&note, "Note")) << "nothing held";
    ASSERT_TRUE(clipboard.CopyObject(&note, "Note"));

    struct Case
    {
        Object* object;
        const char* kind;
        bool offered;
        const char* why;
    };
    const Case cases[] = {
        {&note, "Note", true, "the held type is overwritten"},
        {&note, "Sound", false, "another kind text"},
        {&note, "Note ", false, "the kind text compares exactly"},
        {nullptr, "Note", false, "no object"},
        {&list, "Note", true, "a container with room for the type"},
        {&limited, "Note", false, "a full container"},
        {&mixed, "Note", false, "a container that creates no children"},
        {&performance, "Note", false, "a container of other types"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(clipboard.CanPasteTo(c.object, c.kind), c.offered) << c.why;
}

TEST_F(ClipboardTest, OneBufferOverwritesEveryTargetOfTheHeldType)
{
    Fill(list, {1, 2, 3});
    TestNote source("Source");
    SetNote(source, 77, 66);
    ASSERT_TRUE(clipboard.CopyObject(&source, "Note"));

    // One held buffer is written to every target of the held type, and mixed, not a note, is
    // skipped. The whole paste is one transaction under the given description, so one Undo
    // restores 1, 2 and 3.
    ASSERT_TRUE(clipboard.Paste({list.GetChild(0), &mixed, list.GetChild(1), list.GetChild(2)}, true,
                                std::string("Paste Note"), 0));
    EXPECT_EQ(Notes(list), (std::vector<int32_t>{77, 77, 77}));
    EXPECT_EQ(NoteText(NoteAt(list, 2)), "77/66");
    EXPECT_EQ(performance.undoManager.GetUndoDescription(), "Paste Note");

    ASSERT_TRUE(performance.undoManager.Undo());
    EXPECT_EQ(Notes(list), (std::vector<int32_t>{1, 2, 3})) << "one paste, one transaction";
}

TEST_F(ClipboardTest, LeftOverBuffersGoToTheFollowingSiblingsThenToNewChildren)
{
    Fill(list, {1, 2, 3});
    TestNote a("A"), b("B"), c("C");
    SetNote(a, 10, 100);
    SetNote(b, 20, 100);
    SetNote(c, 30, 100);
    ASSERT_TRUE(clipboard.CopyObjects({&a, &b, &c}, std::nullopt, "Notes"));

    // Three buffers and one target: the first overwrites the target (2 becomes 10), the second the
    // following sibling (3 becomes 20), and the third, with no sibling left, becomes a new child
    // holding 30. Without a given description one is built from the type, the item name and the
    // first target's name.
    ASSERT_TRUE(clipboard.Paste({list.GetChild(1)}, true, std::nullopt, 0));
    EXPECT_EQ(Notes(list), (std::vector<int32_t>{1, 10, 20, 30}));
    EXPECT_EQ(performance.undoManager.GetUndoDescription(),
              "Paste NoteAndVelocity 'NoteAndVelocitys' to '1'");

    ASSERT_TRUE(performance.undoManager.Undo());
    EXPECT_EQ(Notes(list), (std::vector<int32_t>{1, 2, 3}));
}

TEST_F(ClipboardTest, OnlySiblingsOfTheHeldTypeAreOverwritten)
{
    TestNote first("First"), second("Second");
    ServerObject other("Other");
    mixed.AddChild(&first);
    mixed.AddChild(&other);
    mixed.AddChild(&second);
    SetNote(first, 1, 1);
    SetNote(second, 2, 2);

    TestNote a("A"), b("B");
    SetNote(a, 10, 10);
    SetNote(b, 20, 20);
    ASSERT_TRUE(clipboard.CopyObjects({&a, &b}, std::nullopt, "Notes"));
    // Along the siblings the non-note Other is skipped, so A lands on First and B on Second and no
    // child is added.
    ASSERT_TRUE(clipboard.Paste({&first}, false, std::nullopt, 0));
    EXPECT_EQ(Notes(mixed), (std::vector<int32_t>{10, -1, 20}));
    EXPECT_EQ(mixed.GetNumChildren(), 3);
}

TEST_F(ClipboardTest, LeftOverBuffersNeedAParentThatTakesTheType)
{
    TestNote a("A"), b("B");
    SetNote(a, 10, 10);
    SetNote(b, 20, 20);
    ASSERT_TRUE(clipboard.CopyObjects({&a, &b}, std::nullopt, "Notes"));

    // In a parent that does not accept notes nothing is pasted.
    TestNote first("First");
    performance.AddChild(&first);
    SetNote(first, 1, 1);
    // A paste that cannot place every buffer fails as a whole: First keeps its values because its
    // parent, performance, cannot take the left-over buffer.
    EXPECT_FALSE(clipboard.Paste({&first}, true, std::nullopt, 0));
    EXPECT_EQ(NoteText(first), "1/1");
    EXPECT_FALSE(performance.undoManager.CanUndo()) << "no transaction opened";

    // Without a parent either, also when other targets are of another type.
    TestNote orphan("Orphan");
    SetNote(orphan, 1, 1);
    EXPECT_FALSE(clipboard.Paste({&orphan, &mixed}, true, std::nullopt, 0));
    EXPECT_EQ(NoteText(orphan), "1/1");

    // The siblings must follow the targets in that parent.
    Fill(list, {1, 2});
    // Although child 1 follows child 0, adding mixed as a second target makes the paste fail, and
    // both notes keep their values.
    EXPECT_FALSE(clipboard.Paste({list.GetChild(0), &mixed}, true, std::nullopt, 0));
    EXPECT_EQ(Notes(list), (std::vector<int32_t>{1, 2}));
}

TEST_F(ClipboardTest, AContainerReceivesNewChildrenUpToItsLimit)
{
    TestNote a("A"), b("B"), c("C");
    SetNote(a, 10, 100);
    SetNote(b, 20, 100);
    SetNote(c, 30, 100);
    ASSERT_TRUE(clipboard.CopyObjects({&a, &b, &c}, std::nullopt, "Notes"));

    // Pasting into the empty list itself creates one child per buffer.
    ASSERT_TRUE(clipboard.Paste({&list}, true, std::nullopt, 0));
    EXPECT_EQ(Notes(list), (std::vector<int32_t>{10, 20, 30}));
    EXPECT_EQ(performance.undoManager.GetUndoDescription(),
              "Paste NoteAndVelocity 'NoteAndVelocitys' to 'List'");

    Fill(limited, {1, 2, 3});
    // limited already holds three notes, so one new child fits and only the first buffer, 10, is
    // placed.
    ASSERT_TRUE(clipboard.Paste({&limited}, false, std::nullopt, 4));
    EXPECT_EQ(Notes(limited), (std::vector<int32_t>{1, 2, 3, 10}));

    ASSERT_TRUE(clipboard.PasteInto(&limited, false, std::nullopt, 4)) << "nothing left to create";
    EXPECT_EQ(limited.GetNumChildren(), 4);
    EXPECT_FALSE(clipboard.Paste({&performance}, true, std::nullopt, 0)) << "does not take the type";
    EXPECT_FALSE(clipboard.PasteInto(&performance, true, std::nullopt, 0));

    ASSERT_TRUE(performance.undoManager.Undo());
    EXPECT_TRUE(Notes(list).empty()) << "the new children go with one undo";
}

TEST_F(ClipboardTest, APasteWaitsForTheClientBeforeEachWrite)
{
    Clipboard remote(&client);
    TestNote a("A"), b("B");
    ASSERT_TRUE(remote.CopyObjects({&a, &b}, std::nullopt, "Notes"));
    ASSERT_TRUE(remote.Paste({&list}, false, std::nullopt, 0));
    // Each of the two buffers is preceded by one Checkpoint call with a timeout of 1000 ms.
    EXPECT_EQ(client.timeouts, (std::vector<uint32_t>{1000, 1000}));
}

TEST_F(ClipboardTest, NothingToPasteChangesNothing)
{
    Fill(list, {1});
    EXPECT_FALSE(clipboard.Paste({list.GetChild(0)}, true, std::nullopt, 0)) << "nothing held";
    TestNote note("Note");
    ASSERT_TRUE(clipboard.CopyObject(&note, "Note"));
    EXPECT_FALSE(clipboard.Paste({}, true, std::nullopt, 0));
    EXPECT_FALSE(clipboard.Paste({nullptr, list.GetChild(0)}, true, std::nullopt, 0));
    // None of the refused pastes opened a transaction.
    EXPECT_FALSE(performance.undoManager.CanUndo());
}

TEST_F(ClipboardTest, PasteDescriptions)
{
    TestNote target("Target");
    // With nothing held the type and name are empty, which leaves two spaces before the empty
    // quotes.
    EXPECT_EQ(clipboard.MakePasteDescription(&target), "Paste  '' to 'Target'");
    NamedNote named("Named", "Bright");
    ASSERT_TRUE(clipboard.CopyObject(&named, "Note"));
    EXPECT_EQ(clipboard.MakePasteDescription(&target), "Paste NoteAndVelocity 'Bright' to 'Target'");
}

TEST_F(ClipboardTest, TheStorableAncestorOfAParameterIsItsOwner)
{
    TestNote note("Note");
    // A parameter resolves to the note that owns it and a note to itself; mixed and null give
    // nullptr.
    EXPECT_EQ(Clipboard::GetStorableAncestorRef(&note.velocity).get(), &note);
    EXPECT_EQ(Clipboard::GetStorableAncestorRef(&note).get(), &note);
    EXPECT_EQ(Clipboard::GetStorableAncestorRef(&mixed), nullptr);
    EXPECT_EQ(Clipboard::GetStorableAncestorRef(nullptr), nullptr);
}
