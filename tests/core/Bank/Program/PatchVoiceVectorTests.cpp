/*
 * Checks PatchVoiceVector's per-lane layer values, its resting state when it has no voices, and
 * what ResetSharedState clears. The fixture points the vector at a 128-entry per-key table and
 * places one voice in lane 0. PlayKey then sets that lane's note and marks it active. The layer
 * tests expect InitLayerValue to jump a lane straight to its target, and UpdateLayerValues to
 * approach a changed target at a rate picked by the size of the move. The last test builds step
 * generator state in a modulator slot and expects the reset to empty the slot and return the
 * state's sequence row to its pool.
 */
#include "Bank/Program/PatchVoiceVector.h"

#include "Bank/Program/Voices/ProgramVoice.h"
#include "SubRate/Components/RhythmicStepGenerator/RhythmicStepGeneratorSubRateParams.h"
#include "SubRate/Components/RhythmicStepGenerator/SequenceRowPool.h"
#include "SubRate/Modulation/Modulators/VoiceModulatorEntry.h"

#include <gtest/gtest.h>

#include <array>
#include <cstdint>
#include <new>

using namespace Corvane;

namespace
{

/** A vector with a voice on key `note` in lane 0, following a per-key table that the test fills. */
class LayerValuesTest : public ::testing::Test
{
protected:
    LayerValuesTest()
    {
        // The table is zero-filled by its initialiser, so every key a test leaves unset maps to a
        // layer value of 0.
        vector.layerKeyValues = keyValues.data();
        vector.PlaceVoice(voice, 0);
    }

    void PlayKey(int32_t note)
    {
        vector.noteNumbers[0] = note;
        // A value of -1 sets every bit of the lane's mask entry. InactiveLanesKeepTheirTarget
        // shows that a lane left at 0 does not take up a new target.
        vector.activeMask[0] = -1;
    }

    std::array<uint8_t, 128> keyValues{};
    PatchVoiceVector vector;
    ProgramVoice voice;
};

TEST_F(LayerValuesTest, AFreshLaneJumpsToItsTarget)
{
    keyValues[60] = 60;
    vector.noteNumbers[0] = 60;
    // The note is set directly without activating the lane. InitLayerValue still sets rate 1, so
    // key 60 reads 60 at once.
    vector.InitLayerValue(0);
    EXPECT_FLOAT_EQ(vector.layerValueRate[0], 1.0f);
    EXPECT_FLOAT_EQ(vector.GetLayerValues()[0], 60.0f);
    EXPECT_FLOAT_EQ(vector.GetLayerValues()[1], 0.0f) << "a lane without a voice reads key 0";
}

TEST_F(LayerValuesTest, AMovedTargetIsFollowedAtARateBySizeOfTheMove)
{
    const struct
    {
        uint8_t to;
        float rate;
    } cases[] = {{61, 0.031744f}, {62, 0.031744f}, {58, 0.031744f}, {63, 0.1719f},
                 {66, 0.1719f},   {67, 0.75f},     {70, 0.75f},     {0, 0.75f}};
    for (const auto& row : cases)
    {
        SCOPED_TRACE(int(row.to));
        // The table and the lane persist across rows, so both keys are rewritten and the lane is
        // restarted at 60 before each row.
        keyValues[60] = 60;
        keyValues[61] = row.to;
        PlayKey(60);
        vector.InitLayerValue(0);

        PlayKey(61);
        const FloatLanes values = vector.UpdateLayerValues();
        EXPECT_FLOAT_EQ(vector.layerValueRate[0], row.rate);
        EXPECT_FLOAT_EQ(vector.layerValueTarget[0], row.to);
        // One step moves a fraction `rate` of the way: current + (target − current) × rate.
        EXPECT_FLOAT_EQ(values[0], static_cast<float>(60.0 + (row.to - 60.0) * row.rate));

        // An unchanged target keeps its rate and goes on approaching.
        const double before = vector.layerValueCurrent[0];
        vector.UpdateLayerValues();
        EXPECT_FLOAT_EQ(vector.layerValueRate[0], row.rate);
        // The second step starts from the double-precision current value, so it is compared
        // exactly as a double.
        EXPECT_DOUBLE_EQ(vector.layerValueCurrent[0],
                         before + (row.to - before) * static_cast<double>(row.rate));
    }
}

TEST_F(LayerValuesTest, InactiveLanesKeepTheirTarget)
{
    keyValues[60] = 60;
    keyValues[70] = 10;
    vector.noteNumbers[0] = 60;
    vector.InitLayerValue(0);
    vector.noteNumbers[0] = 70;
    // activeMask is still all zero from construction, so key 70's value of 10 is never adopted.
    vector.UpdateLayerValues();
    EXPECT_FLOAT_EQ(vector.layerValueTarget[0], 60.0f) << "the lane has not started";
}

/** Whether every voice modulator slot of the vector is empty, each with its own storage. */
void ExpectEmptyModulatorSlots(const PatchVoiceVector& vector)
{
    // Each slot must exist, be unbuilt (builtType -1, no block) and have a buffer distinct from
    // the slot before it. Indexes outside 0 to entriesPerVector − 1 must give nullptr.
    for (int32_t index = 0; index < VoiceModulatorEntry::entriesPerVector; ++index)
    {
        SCOPED_TRACE(index);
        const VoiceModulatorEntry* entry = vector.GetVoiceModulatorEntry(index);
        ASSERT_NE(entry, nullptr);
        EXPECT_EQ(entry->builtType, -1);
        EXPECT_EQ(entry->block, nullptr);
        if (index > 0)
        {
            EXPECT_NE(entry->buffer, vector.GetVoiceModulatorEntry(index - 1)->buffer);
        }
    }
    EXPECT_EQ(vector.GetVoiceModulatorEntry(-1), nullptr);
    EXPECT_EQ(vector.GetVoiceModulatorEntry(VoiceModulatorEntry::entriesPerVector), nullptr);
}

TEST(PatchVoiceVectorTest, AVectorWithoutVoicesRestsAtPitch69WithEmptyLanes)
{
    PatchVoiceVector vector;
    ExpectEmptyModulatorSlots(vector);
    EXPECT_EQ(vector.noteValues, AllLanes(69.0f));
    EXPECT_EQ(vector.activeMask, (IntLanes{}));
    EXPECT_EQ(vector.noteNumbers, (IntLanes{}));
    EXPECT_FALSE(vector.IsAnyLaneBusy());
    for (int32_t lane = 0; lane < PatchVoiceVector::numLanes; ++lane)
        EXPECT_EQ(vector.GetVoice(lane), nullptr);
    ASSERT_NE(vector.GetLaneBlock(), nullptr);
    EXPECT_EQ(vector.GetLaneBlock()->legatoMask, (IntLanes{}));

    // Fields are given non-default values so that the reset below can be seen to restore them.
    vector.noteValues = {1.0f, 2.0f, 3.0f, 4.0f};
    vector.velocities = {1, 2, 3, 4};
    vector.layerValueTarget = {5.0f, 5.0f, 5.0f, 5.0f};
    vector.SetInUse(true);
    // A step generator built its state in a slot and took a shuffled order from the row pool.
    SequenceRowPool rows{4};
    VoiceModulatorEntry& slot = *vector.GetVoiceModulatorEntry(5);
    // The state is constructed in place in the slot's own buffer rather than allocated separately.
    auto* state = new (slot.buffer) RhythmicStepGeneratorSubRateParams();
    state->Reset(&rows);
    // Taking one of the pool's 4 rows leaves a count that only returns to 4 if the reset tears the
    // state down.
    state->GetSequence(0).permutationRow = rows.Acquire(state->GetRandom(), 0, 3);
    // builtType and block together mark the slot as built; the later empty-slot check expects -1
    // and nullptr again.
    slot.builtType = 7;
    slot.block = state;
    // The reset is expected to restore pitch 69, zero velocities and layer targets, clear the
    // in-use flag and empty every slot.
    vector.ResetSharedState();
    ExpectEmptyModulatorSlots(vector);
    EXPECT_EQ(rows.GetNumFreeRows(), 4) << "the dropped state gave its row back";
    EXPECT_EQ(vector.noteValues, AllLanes(69.0f));
    EXPECT_EQ(vector.velocities, (IntLanes{}));
    EXPECT_EQ(vector.layerValueTarget, (FloatLanes{}));
    EXPECT_FALSE(vector.IsInUse());
}

} // namespace
