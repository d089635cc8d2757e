/*
 * Tests how the buses of a bus list claim the four engine bus slots, how deleting a bus frees its
 * slot and detaches the selectors that point at it, and how a bus name is stored. The SignalLists
 * base supplies the bus and track lists, the selectors and helpers such as BusAt, Selector and
 * SelectBus. Slots reads the slot of each bus in list order, so a test can compare all of them as
 * one vector.
 */
#include "Bank/Mixer/Bus.h"

#include "Bank/Mixer/BusList.h"
#include "SignalListTesting.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

using namespace SignalListTesting;

namespace
{

class BusTest : public testing::Test, public SignalLists
{
protected:
    // Slot numbers in child order, so {0, 2, 1} means the third bus holds engine bus 1.
    std::vector<int32_t> Slots()
    {
        std::vector<int32_t> slots;
        for (int32_t i = 0; i < buses.GetNumChildren(); ++i)
            slots.push_back(BusAt(i).GetBusSlot());
        return slots;
    }
};

TEST_F(BusTest, FourBusesTakeTheFourEngineBusesAndAFifthIsClamped)
{
    // Appending three buses and then one fills all four slots; each call returns the number of
    // buses it made.
    EXPECT_EQ(buses.CreateChild(-1, 3, ServerObject::directChangeMode), 3);
    EXPECT_EQ(buses.CreateChild(-1, 1, ServerObject::directChangeMode), 1);
    EXPECT_EQ(Slots(), (std::vector<int32_t>{0, 1, 2, 3}));
    EXPECT_EQ(buses.GetNumBusSlotsUsed(), 4);

    EXPECT_FALSE(buses.CanCreateChild());
    // Once the four slots are taken, appending and inserting at 0 both make nothing and return 0.
    EXPECT_EQ(buses.CreateChild(-1, 1, ServerObject::directChangeMode), 0);
    EXPECT_EQ(buses.CreateChild(0, 3, ServerObject::directChangeMode), 0);
    EXPECT_EQ(buses.GetNumChildren(), 4);

    // Were a fifth ever made, it would have no engine bus.
    Bus fifth("4", &buses);
    EXPECT_EQ(fifth.GetBusSlot(), -1);
}

TEST_F(BusTest, ANewBusTakesTheLowestFreedEngineBus)
{
    buses.CreateChild(-1, 3, ServerObject::directChangeMode);
    ASSERT_TRUE(buses.DeleteChild(1, 1, ServerObject::directChangeMode));
    EXPECT_EQ(Slots(), (std::vector<int32_t>{0, 2}));
    EXPECT_EQ(buses.GetNumBusSlotsUsed(), 2);

    // Slot 1, freed above, is the lowest free slot, so the new bus at the end takes it, while the
    // names are renumbered by position.
    buses.CreateChild(-1, 1, ServerObject::directChangeMode);
    EXPECT_EQ(Slots(), (std::vector<int32_t>{0, 2, 1}));
    EXPECT_EQ(Names(buses), (std::vector<std::string>{"0", "1", "2"}));
}

TEST_F(BusTest, ABusWithoutAListHasNoEngineBus)
{
    // A bus built without a list has no slot, and its only child is its Name parameter, whose text
    // is empty.
    Bus loose("Loose");
    EXPECT_EQ(loose.GetBusSlot(), -1);
    EXPECT_EQ(loose.GetNumChildren(), 1);
    EXPECT_STREQ(loose.GetChild(0)->GetName(), "Name");
    EXPECT_EQ(std::string(loose.GetNameParameter().GetValue().GetText()), "");
}

TEST_F(BusTest, DeletingABusDetachesItsSelectorsBeforeItGoes)
{
    buses.CreateChild(-1, 2, ServerObject::directChangeMode);
    SelectBus(0, 0);
    SelectBus(1, 0);
    SelectBus(2, 1);

    // Selectors 0 and 1 were on bus 0 and are detached; selector 2 stays on what was bus 1, which
    // is now BusAt(0).
    ASSERT_TRUE(buses.DeleteChild(0, 1, ServerObject::directChangeMode));
    EXPECT_EQ(Selector(0).GetAttachedTo(), nullptr);
    EXPECT_EQ(Selector(1).GetAttachedTo(), nullptr);
    EXPECT_EQ(Selector(2).GetAttachedTo(), &BusAt(0).GetAttachedSelectors());

    // Changing the selection afterwards touches nothing of the deleted bus (the sanitizers watch).
    SelectBus(0, 0);
    Selector(1).SetValue(Value(1), ServerObject::directChangeMode);
    // Only selectors 0 and 2 are counted, so value 1 does not put selector 1 on this bus.
    EXPECT_EQ(BusAt(0).GetAttachedSelectors().Size(), 2u);
}

TEST_F(BusTest, ASelectorIsKeptOnceAndLeavesItsListWhenItGoes)
{
    buses.CreateChild(-1, 2, ServerObject::directChangeMode);
    auto& attached = BusAt(0).GetAttachedSelectors();
    {
        OutputBusSelector passing("Passing", &sources, 1, nullptr);
        passing.SetValue(Value(2), ServerObject::directChangeMode);
        // With these sources, value 2 lands on bus 0, and the extra UpdateAttachment after
        // SetValue still leaves one entry.
        passing.UpdateAttachment();
        EXPECT_EQ(attached.Size(), 1u);
        SelectBus(0, 0);
        passing.SetValue(Value(3), ServerObject::directChangeMode);
        EXPECT_EQ(attached.Size(), 1u);
        EXPECT_EQ(BusAt(1).GetAttachedSelectors().Size(), 1u);
    }
    // The passing selector's destructor took it off bus 1's list, and bus 0 keeps only selector 0.
    ASSERT_EQ(attached.Size(), 1u);
    EXPECT_EQ(*attached.begin(), &Selector(0));
    EXPECT_TRUE(BusAt(1).GetAttachedSelectors().IsEmpty());
}

TEST_F(BusTest, TheNameSurvivesTheStoredFormAndAnAbsentNameReadsEmpty)
{
    buses.CreateChild(-1, 2, ServerObject::directChangeMode);
    BusAt(0).GetNameParameter().SetValue(Value(std::string("Drums")), ServerObject::directChangeMode);

    std::string buffer;
    ASSERT_TRUE(BusAt(0).WriteToBuffer(buffer));
    ZelmProtocolMessage::Performance_Bus message;
    ASSERT_TRUE(message.ParseFromString(buffer));
    EXPECT_EQ(message.name().value(), "Drums");

    // Reading the stored form into another bus takes the name but not the slot; an empty buffer
    // reads as no name and clears the name.
    ASSERT_TRUE(BusAt(1).ReadFromBuffer(buffer));
    EXPECT_EQ(std::string(BusAt(1).GetNameParameter().GetValue().GetText()), "Drums");
    EXPECT_EQ(BusAt(1).GetBusSlot(), 1) << "reading keeps the engine bus";

    ASSERT_TRUE(BusAt(1).ReadFromBuffer(std::string()));
    EXPECT_EQ(std::string(BusAt(1).GetNameParameter().GetValue().GetText()), "");
}

TEST_F(BusTest, TheListsNameTheirChildMessages)
{
    buses.CreateChild(-1, 1, ServerObject::directChangeMode);
    EXPECT_STREQ(BusAt(0).GetStorageTypeName(), "Bus");
    EXPECT_STREQ(buses.GetChildStorageTypeName(), "Bus");
    EXPECT_TRUE(buses.CanCreateType("Bus"));
    EXPECT_FALSE(buses.CanCreateType("Track"));
    EXPECT_STREQ(tracks.GetChildStorageTypeName(), "Track");
    EXPECT_TRUE(tracks.CanCreateType("Track"));
}

} // namespace
