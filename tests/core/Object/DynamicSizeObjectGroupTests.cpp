/*
 * Tests DynamicSizeObjectGroup, a group whose children are named by their position and can be
 * created, deleted, rearranged and resized. The helpers list child names in order and attach a
 * NotificationLog to a group and its current children. This lets the tests check both the
 * resulting names and the order of the renames and group notifications. TestNoteGroup caps its
 * children at eight, while UnlimitedGroup, with limit 0, grows past three thousand.
 */
#include "ModelTesting.h"

#include <gtest/gtest.h>

using namespace ModelTesting;

namespace
{

/** A slot with nothing of its own. */
class Slot : public ServerObject
{
public:
    using ServerObject::ServerObject;
};

using UnlimitedGroup = DynamicSizeObjectGroup<Slot, 0>;

// Returns the child names in index order, which the tests compare with the expected position
// names.
std::vector<std::string> Names(ServerObject& group)
{
    std::vector<std::string> names;
    for (int32_t i = 0; i < group.GetNumChildren(); ++i)
        names.emplace_back(group.GetChild(i)->GetName());
    return names;
}

// Only the children present at the time are watched, so children created later log nothing.
void ListenToAll(ServerObject& group, NotificationLog& log)
{
    log.Watch(group);
    for (int32_t i = 0; i < group.GetNumChildren(); ++i)
        log.Watch(*group.GetChild(i));
}

TestNote& NoteAt(ServerObject& group, int32_t index)
{
    // A static_cast with no check, so the group must hold TestNote children.
    return *static_cast<TestNote*>(group.GetChild(index));
}

} // namespace

// Six children fit. A request for five more creates only the two that still fit under the limit of
// eight, and after that requests for one or zero create none.
TEST(DynamicSizeObjectGroup, GrowsWithinItsLimit)
{
    TestNoteGroup notes("Notes");
    EXPECT_TRUE(notes.HasDynamicChildren());
    EXPECT_EQ(notes.CreateChild(0, 6, ServerObject::directChangeMode), 6);

    EXPECT_EQ(notes.CreateChild(-1, 5, ServerObject::directChangeMode), 2);
    EXPECT_EQ(notes.GetNumChildren(), 8);
    EXPECT_FALSE(notes.CanCreateChild());
    EXPECT_EQ(notes.CreateChild(-1, 1, ServerObject::directChangeMode), 0);
    EXPECT_EQ(notes.CreateChild(-1, 0, ServerObject::directChangeMode), 0);
    EXPECT_TRUE(notes.CanCreateType("NoteAndVelocity") == false); // a plain group names no type
}

// From position 3000 on, children share the name ">2999" instead of getting a number of their own.
TEST(DynamicSizeObjectGroup, AnUnlimitedGroupGrowsAndNamesFarPositionsAlike)
{
    UnlimitedGroup slots("Slots");
    EXPECT_EQ(slots.CreateChild(-1, 3002, ServerObject::directChangeMode), 3002);
    EXPECT_TRUE(slots.CanCreateChild());
    EXPECT_STREQ(slots.GetChild(2999)->GetName(), "2999");
    EXPECT_STREQ(slots.GetChild(3000)->GetName(), ">2999");
    EXPECT_STREQ(slots.GetChild(3001)->GetName(), ">2999");
}

// A negative index, one past the end and one equal to the count all append. The original first
// child stays first and the names run 0 to 4.
TEST(DynamicSizeObjectGroup, CreationIndexesOutsideTheChildrenAppend)
{
    UnlimitedGroup slots("Slots");
    slots.CreateChild(0, 2, ServerObject::directChangeMode);
    Object* first = slots.GetChild(0);

    for (const int32_t index : {-5, 99, 2})
        EXPECT_EQ(slots.CreateChild(index, 1, ServerObject::directChangeMode), 1);
    EXPECT_EQ(slots.GetChild(0), first);
    EXPECT_EQ(Names(slots), (std::vector<std::string>{"0", "1", "2", "3", "4"}));
}

// Deleting the first of three children: the deleted child hears first, then the two that move down
// are renamed to 0 and 1. Only after that does the group report one child removed at 0.
TEST(DynamicSizeObjectGroup, RemovalRenamesTheFollowingChildrenBeforeTellingTheGroup)
{
    UnlimitedGroup slots("Slots");
    slots.CreateChild(0, 3, ServerObject::directChangeMode);
    NotificationLog log;
    ListenToAll(slots, log);

    slots.DeleteChild(0, 1, ServerObject::directChangeMode);

    EXPECT_EQ(Names(slots), (std::vector<std::string>{"0", "1"}));
    EXPECT_EQ(log.Entries(), (std::vector<std::string>{"deleted: 0", "renamed: 0", "renamed: 1",
                                                       "child removed 0+1: Slots"}));
}

// Inserting at 1 moves the former children 1 and 2 to 2 and 3, and those renames arrive before the
// group's add notification. The new child was not watched, so it logs nothing.
TEST(DynamicSizeObjectGroup, InsertionNamesTheNewChildAfterItsPlace)
{
    UnlimitedGroup slots("Slots");
    slots.CreateChild(0, 3, ServerObject::directChangeMode);
    Object* formerSecond = slots.GetChild(1);
    NotificationLog log;
    ListenToAll(slots, log);

    slots.CreateChild(1, 1, ServerObject::directChangeMode);

    EXPECT_EQ(Names(slots), (std::vector<std::string>{"0", "1", "2", "3"}));
    EXPECT_EQ(slots.GetChild(2), formerSecond);
    EXPECT_EQ(log.Entries(),
              (std::vector<std::string>{"renamed: 2", "renamed: 3", "child added 1+1: Slots"}));
}

// After this order the former last child is first, and the names are reassigned so they still read
// 0, 1, 2.
TEST(DynamicSizeObjectGroup, RearrangingRenamesEveryChild)
{
    UnlimitedGroup slots("Slots");
    slots.CreateChild(0, 3, ServerObject::directChangeMode);
    Object* last = slots.GetChild(2);
    slots.RearrangeChild({1, 2, 0}, ServerObject::directChangeMode);
    EXPECT_EQ(slots.GetChild(0), last);
    EXPECT_EQ(Names(slots), (std::vector<std::string>{"0", "1", "2"}));
}

// Setting the current count notifies nothing. Shrinking from 4 to 2 removes children 2 and 3 in
// one notification and keeps the values of the first ones. A count of 20 is cut to 8, and 0
// empties the group.
TEST(DynamicSizeObjectGroup, SettingTheNumberOfChildren)
{
    TestNoteGroup notes("Notes");
    notes.SetNumChildren(4);
    NoteAt(notes, 0).note.SetValue(Value(1), ServerObject::directChangeMode);
    NotificationLog log;
    log.Watch(notes);

    notes.SetNumChildren(4);
    EXPECT_TRUE(log.Entries().empty());

    notes.SetNumChildren(2);
    EXPECT_EQ(Names(notes), (std::vector<std::string>{"0", "1"}));
    EXPECT_EQ(NoteAt(notes, 0).note.GetValue().ToInt(), 1);
    EXPECT_EQ(log.Entries(), std::vector<std::string>{"child removed 2+2: Notes"});

    notes.SetNumChildren(20); // limited to 8
    EXPECT_EQ(notes.GetNumChildren(), 8);
    notes.SetNumChildren(0);
    EXPECT_EQ(notes.GetNumChildren(), 0);
}

// The target first takes the source's count, dropping from 6 to 3, and then copies each note.
// Copying from an empty group leaves the target empty.
TEST(DynamicSizeObjectGroup, CopyingValuesResizesFirst)
{
    TestNoteGroup source("Source"), target("Target");
    source.SetNumChildren(3);
    for (int32_t i = 0; i < 3; ++i)
        NoteAt(source, i).note.SetValue(Value(70 + i), ServerObject::directChangeMode);
    target.SetNumChildren(6);

    target.CopyValuesFrom(&source);
    ASSERT_EQ(target.GetNumChildren(), 3);
    for (int32_t i = 0; i < 3; ++i)
        EXPECT_EQ(NoteAt(target, i).note.GetValue().ToInt(), 70 + i);

    TestNoteGroup empty("Empty");
    target.CopyValuesFrom(&empty);
    EXPECT_EQ(target.GetNumChildren(), 0);
}

// Destroying the group deletes every child, and each child reports its deletion once.
TEST(DynamicSizeObjectGroup, DestroyingAGroupDeletesItsChildren)
{
    NotificationLog log;
    {
        UnlimitedGroup slots("Slots");
        slots.CreateChild(0, 2, ServerObject::directChangeMode);
        log.Watch(*slots.GetChild(0));
        log.Watch(*slots.GetChild(1));
    }
    EXPECT_EQ(log.Count("deleted: 0"), 1u);
    EXPECT_EQ(log.Count("deleted: 1"), 1u);
}
