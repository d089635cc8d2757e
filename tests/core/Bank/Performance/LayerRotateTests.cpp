#include "Bank/Performance/LayerRotate.h"

#include "Bank/Performance/LayerRotatePerformance.h"
#include "ObjectValueTesting.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <limits>
#include <set>
#include <string>
#include <vector>

using namespace Corvane;
using StoredLayerRotate = ZelmProtocolMessage::LayerRotate;

namespace
{

using Layers = std::vector<int32_t>;

/** A performance with the instrument tracks the test gives it, each playable or not. */
class TestLayers : public LayerRotatePerformance
{
public:
    // The layer count is simply the length of playable, so replacing the vector changes how many
    // layers the rotation sees.
    int32_t GetNumLayers() override { return static_cast<int32_t>(playable.size()); }
    bool IsLayerPlayable(int32_t layer) override { return playable[static_cast<size_t>(layer)]; }
    const ModulationSourceData* GetLayerRotateVoices() override { return nullptr; }

    // Four layers, all playable, unless a test replaces the vector.
    std::vector<bool> playable = std::vector<bool>(4, true);
};

using ObjectTesting::Set;

/** Layer rotation of a performance that has entered its engine slot. */
class LayerRotateTest : public ::testing::Test
{
protected:
    // Binds the rotation to slotState, as a performance entering its engine slot would; tests then
    // read that state directly.
    LayerRotateTest() { rotate.BeginReset(slotState); }

    Layers Next()
    {
        LayerChoice choice;
        rotate.SelectLayers(choice);
        // Only the first count entries of choice.layers belong to this note.
        return Layers(choice.layers.begin(), choice.layers.begin() + choice.count);
    }

    std::vector<Layers> Notes(int32_t count)
    {
        std::vector<Layers> notes;
        for (int32_t i = 0; i < count; ++i)
            notes.push_back(Next());
        return notes;
    }

    void Configure(LayerRotate::Direction direction, int32_t perNote)
    {
        Set(rotate.GetDirectionParameter(), direction);
        Set(rotate.GetLayersPerNoteParameter(), perNote);
    }

    TestLayers layers;
    // The rotation has no parent object; layers is declared first, so it is constructed before
    // rotate takes a reference to it.
    LayerRotate rotate{nullptr, layers, "Layer Rotate"};
    LayerRotate::RotationState slotState;
};

} // namespace

TEST_F(LayerRotateTest, ANewRotationHasItsSettingsInOrder)
{
    ASSERT_EQ(rotate.GetNumChildren(), 4);
    EXPECT_STREQ(rotate.GetChild(0)->GetName(), "Enable");
    EXPECT_STREQ(rotate.GetChild(1)->GetName(), "Direction");
    EXPECT_STREQ(rotate.GetChild(2)->GetName(), "Layers Per Note");
    EXPECT_EQ(rotate.GetChild(3), &rotate.GetResetTrigger());
    EXPECT_STREQ(rotate.GetResetTrigger().GetName(), "Reset");
    EXPECT_FALSE(rotate.GetResetTrigger().HasNoteOnSwitch());
    EXPECT_EQ(rotate.GetEnableParameter().GetIntValue(), 0);
    EXPECT_EQ(rotate.GetDirectionParameter().GetIntValue(), LayerRotate::Forward);
    EXPECT_EQ(rotate.GetLayersPerNoteParameter().GetIntValue(), 1);
    EXPECT_STREQ(rotate.GetStorageTypeName(), "LayerRotate");
    EXPECT_EQ(rotate.GetNumInstrumentTracks(), 4);
}

TEST_F(LayerRotateTest, EachDirectionPlaysItsSequence)
{
    struct Case
    {
        const char* what;
        LayerRotate::Direction direction;
        int32_t perNote;
        std::vector<Layers> expected;
    };
    // ForwardBackward turns at each end without playing the end layer twice: 0,1,2,3,2,1,0,1. With
    // several layers per note, the window runs upward from the rotating position and wraps around,
    // so forward by two from layer 3 gives {3, 0}.
    const std::vector<Case> cases = {
        {"forward", LayerRotate::Forward, 1, {{0}, {1}, {2}, {3}, {0}, {1}, {2}, {3}}},
        {"backward", LayerRotate::Backward, 1, {{3}, {2}, {1}, {0}, {3}, {2}, {1}, {0}}},
        {"forward/backward", LayerRotate::ForwardBackward, 1, {{0}, {1}, {2}, {3}, {2}, {1}, {0}, {1}}},
        {"forward by two", LayerRotate::Forward, 2, {{0, 1}, {1, 2}, {2, 3}, {3, 0}, {0, 1}}},
        {"backward by two", LayerRotate::Backward, 2, {{3, 0}, {2, 3}, {1, 2}, {0, 1}, {3, 0}}},
        {"forward/backward by three",
         LayerRotate::ForwardBackward,
         3,
         {{0, 1, 2}, {1, 2, 3}, {2, 3, 0}, {3, 0, 1}, {2, 3, 0}, {1, 2, 3}, {0, 1, 2}, {1, 2, 3}}},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.what);
        Configure(c.direction, c.perNote);
        // A reset before each case makes every sequence start from its beginning with that case's
        // settings.
        rotate.BeginReset(slotState);
        EXPECT_EQ(Notes(static_cast<int32_t>(c.expected.size())), c.expected);
    }
}

TEST_F(LayerRotateTest, LayersThatCannotPlayAreSkippedAndKeepTheirNumbers)
{
    layers.playable = {true, false, true, true};
    // Layer 1 is skipped, yet layers 2 and 3 keep their own numbers rather than moving down.
    EXPECT_EQ(Notes(4), (std::vector<Layers>{{0}, {2}, {3}, {0}}));

    // The layer the rotation stands at drops out: forward goes on with the next greater one.
    layers.playable = {true, true, true, true, true};
    rotate.BeginReset(slotState);
    EXPECT_EQ(Notes(2), (std::vector<Layers>{{0}, {1}}));
    // The rotation stands at layer 1 after playing it.
    layers.playable[1] = false;
    EXPECT_EQ(Notes(2), (std::vector<Layers>{{2}, {3}}));

    // Back and forth at the end when the last layer dropped out: it turns.
    Configure(LayerRotate::ForwardBackward, 1);
    layers.playable = {true, true, true, true};
    rotate.BeginReset(slotState);
    EXPECT_EQ(Notes(4), (std::vector<Layers>{{0}, {1}, {2}, {3}}));
    layers.playable[3] = false;
    // After 0,1,2,3 with layer 3 gone, the turn still happens and the next notes give 2, 1, 0.
    EXPECT_EQ(Notes(3), (std::vector<Layers>{{2}, {1}, {0}}));
}

TEST_F(LayerRotateTest, FewerLayersThanPerNotePlayAllAndTheNextSmallerChoiceStartsAfresh)
{
    layers.playable = {false, true, false, true};
    Configure(LayerRotate::Forward, 3);
    // Only layers 1 and 3 can play, fewer than three per note, so each note plays both of them.
    EXPECT_EQ(Notes(2), (std::vector<Layers>{{1, 3}, {1, 3}}));
    layers.playable = {true, true, true, true};
    Set(rotate.GetLayersPerNoteParameter(), 1);
    // Lowering the per-note count restarts the rotation at layer 0 instead of continuing from
    // layer 3.
    EXPECT_EQ(Notes(1), (std::vector<Layers>{{0}}));

    layers.playable.assign(4, false);
    EXPECT_TRUE(Next().empty()) << "no layer, no note";
}

TEST_F(LayerRotateTest, RandomNeverPicksALayerTwiceForOneNote)
{
    layers.playable.assign(6, true);
    Configure(LayerRotate::Random, 3);
    std::set<int32_t> seen;
    for (int32_t note = 0; note < 200; ++note)
    {
        const Layers chosen = Next();
        ASSERT_EQ(chosen.size(), 3u);
        EXPECT_EQ(std::set<int32_t>(chosen.begin(), chosen.end()).size(), 3u) << note;
        for (int32_t layer : chosen)
            EXPECT_TRUE(layer >= 0 && layer < 6);
        seen.insert(chosen.begin(), chosen.end());
        // lastLayer records the first layer chosen for each note.
        EXPECT_EQ(slotState.lastLayer, chosen[0]);
    }
    // Over 200 notes of three picks from six layers, every layer comes up at least once.
    EXPECT_EQ(seen.size(), 6u) << "every layer gets its turn";
}

TEST_F(LayerRotateTest, SwitchingOnInTheEngineRestartsTheRotation)
{
    struct Case
    {
        const char* what;
        LayerRotate::Direction direction;
        Layers first;
    };
    for (const Case& c :
         {Case{"forward", LayerRotate::Forward, {0}}, Case{"backward", LayerRotate::Backward, {3}}})
    {
        SCOPED_TRACE(c.what);
        Configure(c.direction, 1);
        // While the rotation is bound to slotState, switching it off and on again sends the next
        // note back to the start of its direction.
        Set(rotate.GetEnableParameter(), 1);
        Notes(2);
        Set(rotate.GetEnableParameter(), 0);
        Set(rotate.GetEnableParameter(), 1);
        EXPECT_EQ(Next(), c.first);
        Set(rotate.GetEnableParameter(), 0);
    }

    // Outside the engine, switching on does not touch the slot's state.
    Configure(LayerRotate::Forward, 1);
    Notes(2);
    // EndReset unbinds the slot state; IsActive then reports false.
    rotate.EndReset();
    EXPECT_FALSE(rotate.IsActive());
    Set(rotate.GetEnableParameter(), 1);
    // Enabling the rotation outside the engine leaves the slot state's reset field at 0.
    EXPECT_EQ(slotState.reset, 0);
    EXPECT_FALSE(rotate.ProcessResetTrigger()) << "a trigger without a source never fires";
}

//==============================================================================
TEST_F(LayerRotateTest, AWrittenRotationReadsBackWhole)
{
    Set(rotate.GetEnableParameter(), 1);
    Configure(LayerRotate::Random, 3);
    Set(rotate.GetResetTrigger().GetThresholdParameter(), 25);
    std::string buffer;
    ASSERT_TRUE(rotate.WriteToBuffer(buffer));
    StoredLayerRotate stored;
    ASSERT_TRUE(stored.ParseFromString(buffer));
    EXPECT_EQ(stored.direction().value(), StoredLayerRotate::RANDOM);
    EXPECT_EQ(stored.num_layers_per_note().value(), 3);
    // The reset trigger has no note-on switch, so the stored trigger carries no trigger-at-note-on
    // field.
    EXPECT_FALSE(stored.reset_trigger().has_trigger_at_note_on());

    TestLayers otherLayers;
    // The copy has its own layers, so only the stored settings can make it match the original.
    LayerRotate copy(nullptr, otherLayers, "Layer Rotate");
    ASSERT_TRUE(copy.ReadFromBuffer(buffer));
    EXPECT_EQ(copy.GetEnableParameter().GetIntValue(), 1);
    EXPECT_EQ(copy.GetDirectionParameter().GetIntValue(), LayerRotate::Random);
    EXPECT_EQ(copy.GetLayersPerNoteParameter().GetIntValue(), 3);
    EXPECT_EQ(copy.GetResetTrigger().GetThresholdParameter().GetIntValue(), 25);
}

TEST_F(LayerRotateTest, HostileStoredValuesAreClampedOrReadAsDefaults)
{
    struct Case
    {
        int32_t direction;
        int32_t perNote;
        int32_t expectedDirection;
        int32_t expectedPerNote;
    };
    // Directions of 99, -1 and the int32 minimum read as 0, while 3 is kept; per-note values are
    // clamped into 1 to 3, so 50 and the maximum give 3, and -7 and 0 give 1.
    for (const Case& c :
         {Case{99, 50, 0, 3}, Case{-1, -7, 0, 1}, Case{3, 0, 3, 1},
          Case{std::numeric_limits<int32_t>::min(), std::numeric_limits<int32_t>::max(), 0, 3}})
    {
        SCOPED_TRACE(std::to_string(c.direction) + ", " + std::to_string(c.perNote));
        StoredLayerRotate stored;
        stored.mutable_direction()->set_value(c.direction);
        stored.mutable_num_layers_per_note()->set_value(c.perNote);
        ASSERT_TRUE(rotate.ReadFromBuffer(stored.SerializeAsString()));
        EXPECT_EQ(rotate.GetDirectionParameter().GetIntValue(), c.expectedDirection);
        EXPECT_EQ(rotate.GetLayersPerNoteParameter().GetIntValue(), c.expectedPerNote);
        // Whatever was read, a note never receives more than three layers.
        EXPECT_LE(Next().size(), 3u);
    }

    Set(rotate.GetLayersPerNoteParameter(), 2);
    StoredLayerRotate valid;
    valid.mutable_num_layers_per_note()->set_value(3);
    const std::string bytes = valid.SerializeAsString();
    // Removing the last byte leaves a truncated message that does not parse, so the read fails.
    EXPECT_FALSE(rotate.ReadFromBuffer(bytes.substr(0, bytes.size() - 1)));
    EXPECT_EQ(rotate.GetLayersPerNoteParameter().GetIntValue(), 2)
        << "a read that does not parse changes nothing";

    // An empty buffer parses as a message with no fields set, so the read succeeds.
    ASSERT_TRUE(rotate.ReadFromBuffer(std::string()));
    EXPECT_EQ(rotate.GetLayersPerNoteParameter().GetIntValue(), 1) << "absent: the lowest";
}
