/*
 * Tests the slot that holds a track of a chosen type and can switch that type. The fixture builds
 * a list of slots with the shared signal-list helpers and gives each slot its type. The tests
 * check which track object each type holds, and how a stored track message is read, refused or
 * clamped. They also check how a type change saves and restores the outputs that targeted an aux
 * track, and which slots count toward the list's totals or ask the engine to activate them. Every
 * test calls MakeTracks first, because the later calls reach slots by position.
 */
#include "Bank/Track/DynamicTrack.h"

#include "Bank/Track/AudioTrack.h"
#include "Bank/Track/AuxTrack.h"
#include "Bank/Track/InstrumentTrack.h"
#include "Bank/Track/OffTrack.h"
#include "SignalListTesting.h"

#include <gtest/gtest.h>

#include <limits>
#include <string>
#include <vector>

using namespace SignalListTesting;

namespace
{

// Adds SignalLists to the gtest fixture, so each test gets its own track list, routing and
// context, built afresh for every test.
class DynamicTrackTest : public testing::Test, public SignalLists
{
protected:
    // Creates one slot per entry and asserts that the count returned equals the count asked for.
    // ASSERT_EQ in a void helper only returns from the helper, so after a failed creation the
    // calling test goes on with the types unset.
    void MakeTracks(const std::vector<TrackType>& types)
    {
        ASSERT_EQ(tracks.CreateChild(-1, static_cast<int32_t>(types.size()), ServerObject::directChangeMode),
                  static_cast<int32_t>(types.size()));
        // Types are given by position: {off, aux} gives slot 0 an off track and slot 1 an aux
        // track.
        for (size_t i = 0; i < types.size(); ++i)
            SetType(static_cast<int32_t>(i), types[i]);
    }

    // Only builds the undoable change of the slot's type parameter and does not perform it. The
    // tests call Perform and Undo themselves so they can check the state between the two.
    std::unique_ptr<UndoableAction> TypeChange(int32_t track, TrackType type)
    {
        return TrackAt(track).GetTypeParameter().CreateValueChangeAction(Value(static_cast<int32_t>(type)));
    }
};

} // namespace

TEST_F(DynamicTrackTest, EachTypeHoldsItsKindWithOrWithoutSolo)
{
    MakeTracks({off, instrument, audio, aux});
    EXPECT_NE(dynamic_cast<OffTrack*>(TrackAt(0).GetTrack()), nullptr);
    EXPECT_FALSE(TrackAt(0).GetTrack()->CanPlay());
    EXPECT_TRUE(TrackAt(0).GetTrack()->IsReleased());
    EXPECT_NE(dynamic_cast<InstrumentTrack*>(TrackAt(1).GetTrack()), nullptr);
    EXPECT_NE(dynamic_cast<AudioTrack*>(TrackAt(2).GetTrack()), nullptr);
    EXPECT_NE(dynamic_cast<AuxTrack*>(TrackAt(3).GetTrack()), nullptr);
    // Slot 0 is left out of the loop: it holds the off track, whose Object child and solo are
    // checked differently above.
    for (int32_t i = 1; i < 4; ++i)
    {
        SCOPED_TRACE(i);
        EXPECT_EQ(TrackAt(i).FindChild("Object"), TrackAt(i).GetTrack());
        // Compares the index with the aux type value itself, so no solo is expected only at the
        // index equal to that value.
        EXPECT_EQ(TrackAt(i).GetTrack()->HasSolo(), i != aux) << "an aux track has no solo";
    }
    // The instrument slot must list exactly these three children, in this order.
    EXPECT_EQ(Names(TrackAt(1)), (std::vector<std::string>{"Name", "Type", "Object"}));
}

TEST_F(DynamicTrackTest, StoredKindsReadAsTheirTypeAndEverythingElseAsOff)
{
    MakeTracks({aux});
    struct Case
    {
        const char* name;
        std::function<void(ZelmProtocolMessage::Track&)> fill;
        int32_t type;
    };
    // Each case sets at most one kind in the message. A kind this slot does not hold, and a
    // message with no kind, both read as off.
    const std::vector<Case> cases = {
        {"instrument", [](auto& m) { m.mutable_instrument_track(); }, instrument},
        {"audio", [](auto& m) { m.mutable_audio_track(); }, audio},
        {"aux", [](auto& m) { m.mutable_aux_track(); }, aux},
        {"external instrument", [](auto& m) { m.mutable_external_instrument_track(); }, off},
        {"no kind", [](auto&) {}, off},
    };
    for (const Case& entry : cases)
    {
        SCOPED_TRACE(entry.name);
        ZelmProtocolMessage::Track message;
        message.set_name("Stored");
        entry.fill(message);
        // The same slot is reused, so each read replaces the type left by the case before,
        // starting from aux.
        ASSERT_TRUE(TrackAt(0).ReadFromBuffer(message.SerializeAsString()));
        EXPECT_EQ(TrackAt(0).GetType(), entry.type);
        EXPECT_EQ(TrackAt(0).GetNameParameter().GetValue().ToText(), "Stored");
        EXPECT_TRUE(TrackAt(0).HasCustomName()) << "a stored name is the user's";
    }
}

TEST_F(DynamicTrackTest, HostileStoredTracksAreRefusedOrClamped)
{
    MakeTracks({audio});
    ZelmProtocolMessage::Track message;
    // A 5000-character name is far past the 256 bound checked at the end, so the read that
    // succeeds must shorten it.
    message.set_name(std::string(5000, 'x'));
    // Touching the common part makes the audio kind present in the serialized bytes, even though
    // nothing in it is set.
    auto& common = *message.mutable_audio_track()->mutable_common();
    (void)common;
    std::string bytes = message.SerializeAsString();

    // Half the bytes cut the message short, so it cannot parse and the read reports failure.
    EXPECT_FALSE(TrackAt(0).ReadFromBuffer(bytes.substr(0, bytes.size() / 2))) << "truncated";
    EXPECT_EQ(TrackAt(0).GetType(), audio) << "a message that does not parse changes nothing";
    EXPECT_FALSE(TrackAt(0).ReadFromBuffer(std::string("\x0a\xff\xff\xff\xff\x0f", 6))) << "huge length";

    // The whole message parses, so the read succeeds, and the over-long name must come out
    // bounded.
    ASSERT_TRUE(TrackAt(0).ReadFromBuffer(bytes));
    EXPECT_LE(TrackAt(0).GetNameParameter().GetValue().ToText().size(), 256u) << "the name is bounded";
}

TEST_F(DynamicTrackTest, AnAuxTrackKeepsItsStoredFormAndTheSlotItsName)
{
    MakeTracks({aux});
    ZelmProtocolMessage::Track message;
    message.set_name("Reverb Bus");
    auto& stored = *message.mutable_aux_track();
    stored.mutable_effect_rack()->add_effect()->set_name("Kept");
    stored.mutable_common()->mutable_mute()->set_value(1);
    ASSERT_TRUE(TrackAt(0).ReadFromBuffer(message.SerializeAsString()));
    // The stored mute reaches the live aux track, not only a kept copy of the message.
    EXPECT_EQ(TrackAt(0).GetTrack()->GetMuteParameter().GetValue().GetInt(), 1);

    ZelmProtocolMessage::Track written;
    // The effect entry is never set on the live track here, so finding it in the written message
    // shows that the stored form read earlier is written back.
    TrackAt(0).WriteToMessage(written);
    EXPECT_EQ(written.name(), "Reverb Bus");
    ASSERT_TRUE(written.has_aux_track());
    ASSERT_EQ(written.aux_track().effect_rack().effect_size(), 1);
    EXPECT_EQ(written.aux_track().effect_rack().effect(0).name(), "Kept");
    EXPECT_EQ(written.aux_track().common().mute().value(), 1);
}

TEST_F(DynamicTrackTest, UndoingAuxToInstrumentBringsBackTheOutputsThatTargetedIt)
{
    MakeTracks({aux, aux});
    // The buses are created before the selectors are given their targets below.
    buses.CreateChild(-1, 2, ServerObject::directChangeMode);
    selectors[0]->SetValue(Value(4), ServerObject::directChangeMode); // track 0
    selectors[1]->SetValue(Value(5), ServerObject::directChangeMode); // track 1
    TrackAt(0).GetNameParameter().SetValue(Value(std::string("Hall")), ServerObject::directChangeMode);

    std::unique_ptr<UndoableAction> action = TypeChange(0, instrument);
    ASSERT_TRUE(action->Perform());
    EXPECT_EQ(TrackAt(0).GetType(), instrument);
    // Slot 0 stops being an aux track, so the output that pointed at it is reset, while its custom
    // name survives the change.
    EXPECT_EQ(ValueOf(0), 0) << "the output that targeted the aux track loses it";
    EXPECT_EQ(TrackAt(0).GetNameParameter().GetValue().ToText(), "Hall");
    auto* typed = dynamic_cast<DynamicTrackTypeChangeAction*>(action.get());
    ASSERT_NE(typed, nullptr);
    // Only one routing is saved: selector 1 targets slot 1, which stays an aux track.
    EXPECT_EQ(typed->GetSavedRoutings().GetRoutings().size(), 1u);

    ASSERT_TRUE(action->Undo());
    EXPECT_EQ(TrackAt(0).GetType(), aux);
    EXPECT_EQ(ValueOf(0), 4);
    EXPECT_EQ(ValueOf(1), 5);
    // Undo also reattaches the selector to the slot's attached-selector list, not only its value.
    EXPECT_EQ(selectors[0]->GetAttachedTo(), &TrackAt(0).GetAttachedSelectors());
    // Undo empties the saved routings, so the redo below must save them again for its own undo to
    // work.
    EXPECT_TRUE(typed->GetSavedRoutings().IsEmpty());

    // A redo keeps the routings anew.
    ASSERT_TRUE(action->Perform());
    EXPECT_EQ(ValueOf(0), 0);
    ASSERT_TRUE(action->Undo());
    EXPECT_EQ(ValueOf(0), 4);
}

TEST_F(DynamicTrackTest, AnUndoWhoseSelectorIsGoneRestoresTheTypeAndReportsIt)
{
    MakeTracks({aux});
    selectors[0]->SetValue(Value(2), ServerObject::directChangeMode); // the aux track, after the output
    ASSERT_EQ(ValueOf(0), 2);
    ASSERT_EQ(selectors[0]->GetAttachedTo(), &TrackAt(0).GetAttachedSelectors());
    std::unique_ptr<UndoableAction> action = TypeChange(0, audio);
    ASSERT_TRUE(action->Perform());
    // The selector is removed after the change, so the saved routing has nothing to be restored
    // onto.
    routing.RemoveChildren(routing.IndexOfChild(selectors[0].get()), 1, false);

    // Undo reports the lost routing as a failure, yet it still puts the type back.
    EXPECT_FALSE(action->Undo());
    EXPECT_EQ(TrackAt(0).GetType(), aux);
}

TEST_F(DynamicTrackTest, ChangesOfOneSlotMergeAndKeepTheFirstRoutings)
{
    MakeTracks({aux});
    selectors[0]->SetValue(Value(2), ServerObject::directChangeMode); // the aux track, after the output
    ASSERT_EQ(ValueOf(0), 2);
    std::unique_ptr<UndoableAction> first = TypeChange(0, instrument);
    ASSERT_TRUE(first->Perform());
    std::unique_ptr<UndoableAction> second = TypeChange(0, audio);
    ASSERT_TRUE(second->Perform());
    // Merges the second change into the first. By the second change no output targeted slot 0 any
    // more, so the merged undo must use the routing saved by the first change to restore the value
    // 2.
    std::unique_ptr<UndoableAction> merged = first->CreateCoalescedAction(second.get());
    ASSERT_NE(merged, nullptr);

    ASSERT_TRUE(merged->Undo());
    EXPECT_EQ(TrackAt(0).GetType(), aux);
    EXPECT_EQ(ValueOf(0), 2);
}

TEST_F(DynamicTrackTest, TheListCountsOnlyWhatCanPlayAndSounds)
{
    MakeTracks({off, instrument, aux});
    // Of off, instrument and aux, only the off track is left out of the enabled count, giving 2.
    EXPECT_EQ(tracks.CountEnabledTracks(), 2) << "the off track cannot play";
    EXPECT_EQ(tracks.CountPatches(), 0) << "the program has no patch yet";
    EXPECT_EQ(tracks.CountInsertEffects(), 0);
    EXPECT_EQ(tracks.CountTracksWithMixerSlot(), 0);
    // No slot has a patch or a mixer slot, so the usage total and its mixer cost are both zero.
    const CostRecord usage = tracks.GetResourceUsage();
    EXPECT_EQ(usage.count, 0);
    EXPECT_EQ(usage.mixerCost, 0);
}

TEST_F(DynamicTrackTest, ASlotThatCannotSoundNeverAsksTheEngine)
{
    MakeTracks({off, aux, aux});
    // Disables the aux track in slot 1, so it can play by type but may not sound.
    TrackAt(1).GetTrack()->GetEnableParameter().SetValue(Value(0), ServerObject::directChangeMode);
    // Runs three rounds of blocks, slot by slot, so that any request a slot would make has been
    // made before the flush.
    for (int32_t block = 0; block < 3; ++block)
        for (int32_t slot = 0; slot < 3; ++slot)
            TrackAt(slot).ProcessBlock();
    // A request runs on the edit thread: whatever the blocks asked for has been answered after this.
    ModelTesting::FlushEdits(*context);

    for (int32_t slot : {0, 1})
    {
        SCOPED_TRACE(slot == 0 ? "an off slot" : "a disabled aux slot");
        // Neither the off slot nor the disabled aux slot may leave a request, turn active, hold an
        // engine place or get a mixer channel.
        EXPECT_EQ(TrackAt(slot).GetPendingEngineRequest(), DynamicTrack::noRequest);
        EXPECT_EQ(TrackAt(slot).GetActivationState(), DynamicTrack::inactive);
        EXPECT_FALSE(TrackAt(slot).IsActiveInEngine());
        EXPECT_EQ(TrackAt(slot).GetActiveMixerChannel(), -1);
    }
    // The enabled aux slot in position 2 goes through the same blocks and flush and does activate,
    // so the check above is not passing merely because nothing ever activates.
    EXPECT_EQ(TrackAt(2).GetActivationState(), DynamicTrack::active) << "an aux slot that can sound asks";
    EXPECT_TRUE(TrackAt(2).IsActiveInEngine());
}
