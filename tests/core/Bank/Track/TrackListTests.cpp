/*
 * Tests the slots of the track list. Each slot's default display name is built from its type and
 * its place among slots of that type. A name set by hand survives type changes. Inserts, deletions
 * and rearrangements renumber the default names. The tests also check the five-slot limit, the
 * name of a slot outside any list, and how deleting a slot detaches the signal selectors attached
 * to it. Rename sets a slot's name parameter directly, and DisplayNames reads every slot's current
 * name in list order.
 */
#include "Bank/Track/TrackList.h"

#include "SignalListTesting.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

using namespace SignalListTesting;

namespace
{

class TrackListTest : public testing::Test, public SignalLists
{
protected:
    void Rename(int32_t index, const std::string& name)
    {
        // Setting the name parameter directly is what makes HasCustomName true for that slot.
        TrackAt(index).GetNameParameter().SetValue(Value(name), ServerObject::directChangeMode);
    }

    std::vector<std::string> DisplayNames()
    {
        std::vector<std::string> names;
        for (int32_t i = 0; i < tracks.GetNumChildren(); ++i)
            names.emplace_back(TrackAt(i).GetNameParameter().GetValue().GetText());
        return names;
    }
};

using Texts = std::vector<std::string>;

TEST_F(TrackListTest, SlotsAreNamedAfterTheirTypeAndTheirPlaceAmongThatType)
{
    // −1 appends at the end, unlike the later insert at index 0. CreateChild returns how many
    // slots it actually made.
    ASSERT_EQ(tracks.CreateChild(-1, 3, ServerObject::directChangeMode), 3);
    EXPECT_EQ(DisplayNames(), (Texts{"Off Track 1", "Off Track 2", "Off Track 3"}));
    EXPECT_FALSE(TrackAt(0).HasCustomName());

    SetType(0, instrument);
    SetType(1, audio);
    SetType(2, instrument);
    EXPECT_EQ(DisplayNames(), (Texts{"Instrument Track 1", "Audio Track 1", "Instrument Track 2"}));
    // Only the display names change with the type. The object names stay the positions.
    EXPECT_EQ(Names(tracks), (Texts{"0", "1", "2"})) << "the object names stay the positions";
}

TEST_F(TrackListTest, AHandMadeNameStaysThroughATypeChange)
{
    tracks.CreateChild(-1, 3, ServerObject::directChangeMode);
    SetType(0, instrument);
    SetType(1, audio);
    SetType(2, instrument);

    Rename(1, "Vocals");
    EXPECT_TRUE(TrackAt(1).HasCustomName());
    // The custom name survives a change to aux, and the other slots keep their numbers.
    SetType(1, aux);
    EXPECT_EQ(DisplayNames(), (Texts{"Instrument Track 1", "Vocals", "Instrument Track 2"}));

    // Other slots keep following the list.
    ASSERT_TRUE(tracks.DeleteChild(0, 1, ServerObject::directChangeMode));
    // Deleting the first slot renumbers the remaining instrument slot to 1.
    EXPECT_EQ(DisplayNames(), (Texts{"Vocals", "Instrument Track 1"}));
}

TEST_F(TrackListTest, InsertsRemovalsAndRearrangementsRenumberTheDefaultNames)
{
    tracks.CreateChild(-1, 2, ServerObject::directChangeMode);
    SetType(0, audio);
    SetType(1, audio);

    tracks.CreateChild(0, 1, ServerObject::directChangeMode);
    EXPECT_EQ(DisplayNames(), (Texts{"Off Track 1", "Audio Track 1", "Audio Track 2"}));

    tracks.CreateChild(1, 1, ServerObject::directChangeMode);
    EXPECT_EQ(DisplayNames(), (Texts{"Off Track 1", "Off Track 2", "Audio Track 1", "Audio Track 2"}));

    DynamicTrack* last = &TrackAt(3);
    // After the order is reversed, the numbers follow the new positions, so the audio slots now
    // come first.
    tracks.RearrangeChild({3, 2, 1, 0}, ServerObject::directChangeMode);
    EXPECT_EQ(&TrackAt(0), last);
    EXPECT_EQ(DisplayNames(), (Texts{"Audio Track 1", "Audio Track 2", "Off Track 1", "Off Track 2"}));

    // Deleting two slots from index 1 leaves the first audio slot and the last off slot, which is
    // renumbered to 1 and still has no custom name.
    tracks.DeleteChild(1, 2, ServerObject::directChangeMode);
    EXPECT_EQ(DisplayNames(), (Texts{"Audio Track 1", "Off Track 1"}));
    EXPECT_FALSE(TrackAt(1).HasCustomName());
}

TEST_F(TrackListTest, TheListRefusesASixthSlotWithTheDefaultCapacities)
{
    EXPECT_EQ(tracks.GetMaxNumChildren(), 5);
    // A request for 7 creates only the 5 slots that fit. Any later request creates none.
    EXPECT_EQ(tracks.CreateChild(-1, 7, ServerObject::directChangeMode), 5);
    EXPECT_FALSE(tracks.CanCreateChild());
    EXPECT_EQ(tracks.CreateChild(-1, 1, ServerObject::directChangeMode), 0);
    EXPECT_EQ(tracks.GetNumChildren(), 5);
}

TEST_F(TrackListTest, ASlotOutsideAListIsNamedWithoutANumber)
{
    DynamicTrack loose("Loose");
    EXPECT_EQ(std::string(loose.GetNameParameter().GetValue().GetText()), "Off Track");
    // Type value 3 gives the aux default name. Because the name is not custom, the name parameter
    // follows it.
    loose.GetTypeParameter().SetValue(Value(3), ServerObject::directChangeMode);
    EXPECT_EQ(loose.GetDefaultName(), "Aux Track");
    EXPECT_EQ(std::string(loose.GetNameParameter().GetValue().GetText()), "Aux Track");

    // Name, then Type, then the held track.
    ASSERT_EQ(loose.GetNumChildren(), 3);
    EXPECT_STREQ(loose.GetChild(0)->GetName(), "Name");
    EXPECT_STREQ(loose.GetChild(1)->GetName(), "Type");
    EXPECT_EQ(loose.GetChild(2), loose.GetTrack());
}

TEST_F(TrackListTest, SlotsRunTheirEditsThroughThePerformanceAndDetachTheirSelectors)
{
    tracks.CreateChild(-1, 2, ServerObject::directChangeMode);
    EXPECT_EQ(TrackAt(0).GetPerformance(), &performance);

    SetType(1, aux);
    // Each selector set to value 2 attaches to the second slot's list of attached selectors.
    for (size_t selector : {0, 1})
    {
        Selector(selector).SetValue(Value(2), ServerObject::directChangeMode);
        ASSERT_EQ(Selector(selector).GetAttachedTo(), &TrackAt(1).GetAttachedSelectors());
    }
    // Deleting that slot detaches both selectors and puts selector 0 back to value 0.
    ASSERT_TRUE(tracks.DeleteChild(1, 1, ServerObject::directChangeMode));
    EXPECT_EQ(Selector(0).GetAttachedTo(), nullptr);
    EXPECT_EQ(Selector(1).GetAttachedTo(), nullptr);
    EXPECT_EQ(ValueOf(0), 0);
}

} // namespace
