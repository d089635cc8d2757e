/*
 * Checks the list that holds up to six lane slots. It covers how many slots the list may create
 * under per-kind limits, which kinds a slot may switch to, how slots are named and ordered, and
 * which lane index a new slot takes. The tests use LaneFixture, whose list sits under a
 * performance and offers maxPerType slots of each kind. Order is compared through the helper
 * below, which cuts the order array down to the live slots.
 */
#include "SubRate/Components/RhythmicStepGenerator/Lanes/RhythmicStepGeneratorLaneList.h"

#include "LaneTesting.h"
#include "ObjectValueTesting.h"

#include <gtest/gtest.h>

#include <array>
#include <limits>
#include <string>
#include <vector>

using namespace Corvane;
using namespace LaneTesting;

namespace
{

using Slot = DynamicRhythmicStepGeneratorLane;
using ObjectTesting::direct;

// The order array can hold more entries than there are slots, so only its first GetNumChildren
// entries are returned.
std::vector<int32_t> Order(RhythmicStepGeneratorLaneList& list)
{
    const auto& order = list.GetLaneOrder();
    return {order.begin(), order.begin() + list.GetNumChildren()};
}

} // namespace

TEST(RhythmicStepGeneratorLaneList, RefusesASeventhSlot)
{
    LaneFixture fixture;
    RhythmicStepGeneratorLaneList& list = fixture.list;
    // A request for ten is cut to the cap of six.
    EXPECT_EQ(list.CreateChild(-1, 10, direct), 6);
    EXPECT_EQ(list.GetNumChildren(), 6);
    EXPECT_FALSE(list.CanCreateChild());
    EXPECT_EQ(list.CreateChild(-1, 1, direct), 0);
    // A slot's object name is its position as text, and its lane index matches that position.
    EXPECT_STREQ(list.GetSlot(5)->GetName(), "5");
    EXPECT_EQ(list.GetSlot(5)->GetLaneIndex(), 5);
}

TEST(RhythmicStepGeneratorLaneList, OffersOnlyAsManySlotsAsTheKindsAllow)
{
    LaneFixture fixture(0);
    RhythmicStepGeneratorLaneList& list = fixture.list;
    // With every kind limited to 0, not even one slot can be made.
    EXPECT_FALSE(list.CanCreateChild()) << "no kind offered";

    // "Off" is not counted, however many the owner allows.
    list.SetMaxLaneCount(Slot::off, 16);
    list.SetMaxLaneCount(Slot::sample, 1);
    list.SetMaxLaneCount(Slot::gate, 2);
    list.SetMaxLaneCount(Slot::shape, 1);
    // Off is left out of the count, so the room is 1 + 2 + 1 = 4 of the 6 asked for.
    EXPECT_EQ(list.ClampCreateCount(6), 4);
    EXPECT_EQ(list.CreateChild(-1, 5, direct), 4);
    EXPECT_EQ(list.CreateChild(-1, 1, direct), 0) << "a fifth slot";
    list.DeleteChild(0, 1, direct);
    // After one of the four is deleted only one more fits, so a request for 3 yields 1.
    EXPECT_EQ(list.CreateChild(-1, 3, direct), 1);
}

TEST(RhythmicStepGeneratorLaneList, HostileLimitsNeitherOverflowNorGoNegative)
{
    LaneFixture fixture(std::numeric_limits<int32_t>::max());
    // Limits of the int32 maximum for each kind would overflow if summed, yet the count is still
    // cut to six; a negative request gives 0.
    EXPECT_EQ(fixture.list.ClampCreateCount(std::numeric_limits<int32_t>::max()), 6);
    EXPECT_EQ(fixture.list.ClampCreateCount(-3), 0);

    LaneFixture negative(-5);
    EXPECT_EQ(negative.list.ClampCreateCount(6), 0);
    EXPECT_FALSE(negative.list.CanCreateChild());
    // Kinds 99 and -1 are out of range, so setting them changes nothing and reading kind 99 gives
    // 0.
    negative.list.SetMaxLaneCount(99, 4);
    negative.list.SetMaxLaneCount(-1, 4);
    EXPECT_EQ(negative.list.GetMaxLaneCount(99), 0);
    EXPECT_EQ(negative.list.ClampCreateCount(6), 0);
}

TEST(RhythmicStepGeneratorLaneList, AKindAtItsMaximumStaysWithItsSlotsAndOffIsAlwaysAllowed)
{
    LaneFixture fixture;
    Slot& first = fixture.AddSlot(Slot::gate);
    Slot& second = fixture.AddSlot(Slot::off);
    ASSERT_EQ(first.GetLaneType(), Slot::gate);
    EXPECT_EQ(fixture.list.GetLaneCount(Slot::gate), 1);

    LaneFixture::SetType(second, Slot::gate);
    EXPECT_EQ(second.GetLaneType(), Slot::off) << "the one gate lane is taken";
    EXPECT_FALSE(second.GetLaneTypesDescriptor().IsAllowed(Slot::gate));
    EXPECT_TRUE(second.GetLaneTypesDescriptor().IsAllowed(Slot::sample));
    EXPECT_TRUE(first.GetLaneTypesDescriptor().IsAllowed(Slot::gate)) << "its own kind";

    LaneFixture::SetType(second, Slot::sample);
    EXPECT_EQ(second.GetLaneType(), Slot::sample);
    // Once the second slot holds the one sample lane, the first slot may no longer switch to
    // sample.
    EXPECT_FALSE(first.GetLaneTypesDescriptor().IsAllowed(Slot::sample));

    // Either may go back to "Off", and then the kind is free again.
    LaneFixture::SetType(first, Slot::off);
    EXPECT_EQ(first.GetLaneType(), Slot::off);
    LaneFixture::SetType(second, Slot::off);
    EXPECT_EQ(second.GetLaneType(), Slot::off);
    LaneFixture::SetType(second, Slot::gate);
    EXPECT_EQ(second.GetLaneType(), Slot::gate);

    // Out-of-range kinds are refused.
    for (int32_t type : {-1, 14, 99})
    {
        LaneFixture::SetType(first, type);
        EXPECT_NE(first.GetLaneType(), Slot::gate) << type;
        // Whatever it ends up as, the kind stays within 0 to numLaneTypes - 1.
        EXPECT_TRUE(first.GetLaneType() >= 0 && first.GetLaneType() < Slot::numLaneTypes) << type;
    }
}

TEST(RhythmicStepGeneratorLaneList, ANewSlotIsOffAndAllowsOnlyOffUntilTheListSaysMore)
{
    // A slot built with no list behind it.
    Slot slot(nullptr, "0", 0, false);
    EXPECT_EQ(slot.GetLaneType(), Slot::off);
    ASSERT_NE(slot.GetLane(), nullptr);
    // The off kind is backed by a plain object named "Object".
    EXPECT_STREQ(slot.GetLane()->GetName(), "Object");
    for (int32_t type = 1; type < Slot::numLaneTypes; ++type)
        EXPECT_FALSE(slot.GetLaneTypesDescriptor().IsAllowed(type)) << type;
    LaneFixture::SetType(slot, Slot::sample);
    // Refused, because no list has offered the sample kind.
    EXPECT_EQ(slot.GetLaneType(), Slot::off);
}

TEST(RhythmicStepGeneratorLaneList, SlotsAreNamedAfterTheirLaneAndPositionUntilTheUserNamesThem)
{
    LaneFixture fixture;
    Slot& off = fixture.AddSlot(Slot::off);
    Slot& gate = fixture.AddSlot(Slot::gate);
    Slot& sample = fixture.AddSlot(Slot::sample);
    const auto name = [](Slot& slot) { return std::string(slot.GetNameParameter().GetValue().GetText()); };
    // An automatic name is the lane's name plus the slot's number counted from 1, and an off slot
    // reads as a volume lane.
    EXPECT_EQ(name(off), "Volume Lane 1");
    EXPECT_EQ(name(gate), "Gate Lane 2");
    EXPECT_EQ(name(sample), "Sample Lane 3");

    gate.GetNameParameter().SetValue(Value(std::string("Accents")), direct);
    LaneFixture::SetType(gate, Slot::off);
    // A name set by the user survives a change of kind, while an automatic name follows the new
    // kind, as slot 3 shows.
    EXPECT_EQ(name(gate), "Accents");
    LaneFixture::SetType(sample, Slot::gate);
    EXPECT_EQ(name(sample), "Gate Lane 3");
}

TEST(RhythmicStepGeneratorLaneList, TheDatabaseSeesTheSlotsKind)
{
    LaneFixture fixture;
    Slot& slot = fixture.AddSlot(Slot::gate);
    ZelmProtocolMessage::ObjectInfo info;
    info.add_additional_type("Stale");
    info.add_additional_type("Older");
    // Filling replaces whatever entries were there with the single name of the slot's kind.
    slot.FillAdditionalTypes(info);
    ASSERT_EQ(info.additional_type_size(), 1);
    EXPECT_EQ(info.additional_type(0), "Gate Lane");

    const struct
    {
        int32_t type;
        const char* name;
    } names[] = {{Slot::off, "Off Lane"},
                 {Slot::tz5, "TZ5 Lane"},
                 {Slot::stepSequencer, "Step Seq Lane"},
                 {Slot::fixedModStepSequencer, "Fixed Mod Step Sequencer Lane"},
                 {Slot::fixedModPitchDravo, "Fixed Mod Pitch Dravo Lane"},
                 {-1, "Off Lane"},
                 {14, "Off Lane"}};
    // Kinds -1 and 14 are out of range and map to the off name.
    for (const auto& entry : names)
        EXPECT_STREQ(Slot::GetLaneTypeDatabaseName(entry.type), entry.name) << entry.type;

    EXPECT_EQ(slot.GetDatabaseTypes()[0], Slot::databaseType);
    EXPECT_EQ(slot.GetDatabaseTypes()[1], 0);
    EXPECT_STREQ(slot.GetStorageTypeName(), "RhythmicStepGeneratorLane");
    EXPECT_STREQ(fixture.list.GetChildStorageTypeName(), "RhythmicStepGeneratorLane");
}

TEST(RhythmicStepGeneratorLaneList, LanesAreOrderedByTheirKindsPriorityAndEqualsKeepTheirOrder)
{
    LaneFixture fixture(2);
    RhythmicStepGeneratorLaneList& list = fixture.list;
    ASSERT_EQ(list.CreateChild(-1, 4, direct), 4);
    // All four slots are off, so the order is simply slot order.
    EXPECT_EQ(Order(list), (std::vector<int32_t>{0, 1, 2, 3}));

    LaneFixture::SetType(*list.GetSlot(3), Slot::sample);
    LaneFixture::SetType(*list.GetSlot(2), Slot::gate);
    LaneFixture::SetType(*list.GetSlot(1), Slot::sample);
    LaneFixture::SetType(*list.GetSlot(0), Slot::shape);
    // The two samples come first in slot order, then the gate, then the shape.
    EXPECT_EQ(Order(list), (std::vector<int32_t>{1, 3, 2, 0})) << "sample, sample, gate, shape";

    list.SetLanePriority(Slot::shape, -1);
    // A priority of -1 puts the shape kind ahead of all the others.
    EXPECT_EQ(Order(list), (std::vector<int32_t>{0, 1, 3, 2}));

    // After a removal the order holds the remaining slots only: sample, gate, sample.
    list.DeleteChild(0, 1, direct);
    EXPECT_EQ(Order(list), (std::vector<int32_t>{0, 2, 1}));

    // Kinds of one priority keep the order they have.
    for (int32_t type = 0; type < RhythmicStepGeneratorLaneList::orderSize; ++type)
        list.SetLanePriority(type, 7);
    // Equal priorities keep the present order rather than going back to slot order 0, 1, 2.
    EXPECT_EQ(Order(list), (std::vector<int32_t>{0, 2, 1}));
}

TEST(RhythmicStepGeneratorLaneList, FindsTheFirstLaneOfAKindInListOrder)
{
    LaneFixture fixture(2);
    fixture.AddSlot(Slot::gate);
    Slot& sample = fixture.AddSlot(Slot::sample);
    fixture.AddSlot(Slot::sample);
    // The first sample in list order, slot 1, is found rather than slot 2.
    EXPECT_EQ(fixture.list.FindFirstLaneOfType(Slot::sample), sample.GetLane());
    EXPECT_EQ(fixture.list.FindFirstLaneOfType(Slot::pitch), nullptr);
    // Only three slots exist, so both 3 and -1 are out of range and give null.
    EXPECT_EQ(fixture.list.GetSlot(3), nullptr);
    EXPECT_EQ(fixture.list.GetSlot(-1), nullptr);
}

TEST(RhythmicStepGeneratorLaneList, ASlotAddedAfterARemovalTakesALaneIndexNoOtherSlotHolds)
{
    LaneFixture fixture;
    RhythmicStepGeneratorLaneList& list = fixture.list;
    ASSERT_EQ(list.CreateChild(-1, 3, direct), 3);
    ASSERT_TRUE(list.DeleteChild(0, 2, direct));
    // The surviving slot keeps lane index 2; removal does not renumber lane indexes.
    ASSERT_EQ(list.GetSlot(0)->GetLaneIndex(), 2);
    ASSERT_EQ(list.CreateChild(-1, 2, direct), 2);

    // Each lane moves its own record of the voice's sequences.
    const std::vector<int32_t> indexes = {list.GetSlot(0)->GetLaneIndex(), list.GetSlot(1)->GetLaneIndex(),
                                          list.GetSlot(2)->GetLaneIndex()};
    // The two new slots take the free indexes, 1 and then 0.
    EXPECT_EQ(indexes, (std::vector<int32_t>{2, 1, 0}));
    // The lane's sequence control carries the same index as its slot.
    EXPECT_EQ(list.GetSlot(2)->GetLane()->GetSequenceControl().GetLaneIndex(), 0);
    EXPECT_STREQ(list.GetSlot(2)->GetName(), "2");
    // The object name follows position 2, while the number in the displayed name follows lane
    // index 0 plus one.
    EXPECT_STREQ(list.GetSlot(2)->GetNameParameter().GetValue().GetText(), "Volume Lane 1");
}
