/*
 * Tests per-voice modulator slots that compute values lane by lane into entries held by a sounding
 * voice vector. TestVector has four voice lanes and an array of entries indexed by slot, and each
 * LaneVoice points back to its vector. TestVoiceOwner hosts the modulator list, whose ids start at
 * 714, and the target selectors that read it. The fixture creates two slots and makes slot 1 a
 * number generator. Start marks a lane as sounding and starts its voice on slot 1, and
 * ProcessBlock runs every slot over the vector once. The tests cover lazy computation, rebuilding
 * after a type change, row pool use, naming and freedom from allocation.
 */
#include "SubRate/Modulation/Modulators/DynamicVoiceModulator.h"

#include "AllocationCounter.h"
#include "Engine/Voices/SoundingVoiceVector.h"
#include "ModelTesting.h"
#include "ModulationDataTesting.h"
#include "ModulatorSlotTesting.h"
#include "SubRate/ComponentPools.h"
#include "SubRate/Components/RhythmicStepGenerator/SequenceRowPool.h"
#include "SubRate/Modulation/Modulators/Voice.h"
#include "SubRate/Modulation/Modulators/VoiceModulatorList.h"
#include "TestEngine.h"

#include <gtest/gtest.h>

#include <array>
#include <memory>
#include <vector>

using namespace ModulatorSlotTesting;
using EngineTesting::TestEngine;

namespace
{

// Route adds four ids per slot, one per output, so output 0 of slot n is 714 + 4n; for slot 1 that
// is 718.
constexpr int32_t firstVoiceId = 714;

class TestVector;

/** A voice in one lane of a test vector. */
class LaneVoice : public Voice
{
public:
    LaneVoice(TestVector& vector, int32_t voiceLane);
    ModulationSourceData* GetVoiceVector() override;
    int32_t GetLane() const override { return lane; }
    // Tests set this flag to false to show that a type change restarts only the voices that are
    // still playing.
    bool IsPlaying() const override { return playing; }

    TestVector& owner;
    int32_t lane;
    bool playing = true;
};

/** Four voice lanes with the entries of the voice modulator slots. */
class TestVector : public SoundingVoiceVector
{
public:
    TestVector()
    {
        for (int32_t lane = 0; lane < numLanes; ++lane)
            voices[static_cast<size_t>(lane)] = std::make_unique<LaneVoice>(*this, lane);
    }

    Voice* GetVoice(int32_t lane) const override
    {
        // Only lanes that Start has marked as sounding return a voice; every other lane returns
        // null.
        return sounding[static_cast<size_t>(lane)] ? voices[static_cast<size_t>(lane)].get() : nullptr;
    }
    VoiceModulatorEntry* GetVoiceModulatorEntry(int32_t index) const override
    {
        // An index outside the entry array gives null rather than reading past its end.
        return index >= 0 && index < VoiceModulatorEntry::entriesPerVector
                   ? &entries[static_cast<size_t>(index)]
                   : nullptr;
    }
    const ChannelValues* GetChannelValues() const override { return &channel; }
    // These are the per-lane keys, 60, 72, 48 and 60, that a KeyTrack slot reads.
    FloatLanes GetKeyValues() const override { return {60, 72, 48, 60}; }
    IntLanes GetNoteNumbers() const override { return {60, 72, 48, 60}; }

    LaneVoice& VoiceIn(int32_t lane) { return *voices[static_cast<size_t>(lane)]; }

    std::array<bool, 4> sounding{};
    std::array<std::unique_ptr<LaneVoice>, 4> voices;
    // The array is mutable because the const accessor hands out a non-const pointer into it.
    mutable std::array<VoiceModulatorEntry, VoiceModulatorEntry::entriesPerVector> entries{};
    ModulationDataTesting::TestChannelValues channel;
};

LaneVoice::LaneVoice(TestVector& vector, int32_t voiceLane)
    : owner(vector)
    , lane(voiceLane)
{
}

ModulationSourceData* LaneVoice::GetVoiceVector()
{
    return &owner;
}

/** A voice model's modulators (ids 714 to 841) and selectors that read them. */
class TestVoiceOwner : public ServerObject, public DynamicModulatorOwner<VoiceModulatorList>
{
public:
    explicit TestVoiceOwner(EngineContext* context)
        : ServerObject("Voice Model")
        , DynamicModulatorOwner(context, nullptr, "Modulation Source Voice", "Modulation Target Voice",
                                "Voice", firstVoiceId)
        , targets(this)
    {
        AddChild(&GetModulatorList());
        AddChild(&targets);
    }

    // The modulation matrix is cleared here, while the list and the selectors still exist.
    ~TestVoiceOwner() override { ClearModulationMatrix(); }

    ModulationContext* GetModulationScope() override { return this; }
    ObjectTree* GetObjectTree() override { return ModulationContext::GetObjectTree(); }
    bool IsVoiceContext() override { return true; }

    DynamicVoiceModulator& Slot(int32_t index) { return *GetModulatorList().GetSlot(index); }

    TestTargets targets;
};

class VoiceModulatorSlotTest : public ::testing::Test
{
protected:
    VoiceModulatorSlotTest()
    {
        root.AddChild(&owner);
        EXPECT_EQ(owner.GetModulatorList().CreateChild(-1, 2, ServerObject::directChangeMode), 2);
        SetType(1, ModulatorType::NumberGenerator);
        // The first test reads this value back as 0.5.
        GeneratorOf(owner.Slot(1)).GetValueParameter().SetValue(Value(5000), ServerObject::directChangeMode);
    }

    void SetType(int32_t slot, ModulatorType type)
    {
        owner.Slot(slot).GetTypeParameter().SetValue(Value(static_cast<int32_t>(type)),
                                                     ServerObject::directChangeMode);
    }

    void Route(int32_t selector, int32_t slot)
    {
        // at() throws on a selector index that the targets do not have.
        owner.targets.selectors.at(static_cast<size_t>(selector))
            ->SetValue(Value(firstVoiceId + 4 * slot), ServerObject::directChangeMode);
    }

    void Start(int32_t lane)
    {
        vector.sounding[static_cast<size_t>(lane)] = true;
        // Only slot 1 receives the started voice; slot 0 is never started here.
        owner.Slot(1).StartVoice(&vector.VoiceIn(lane));
    }

    void ProcessBlock()
    {
        SoundingVoiceVector* vectors[] = {&vector};
        // Every slot is processed, including slot 0 while it is Off, so each slot index gets a
        // built entry.
        for (int32_t i = 0; i < owner.GetModulatorList().GetNumChildren(); ++i)
            owner.Slot(i).ProcessVoiceVectors(vectors);
    }

    VoiceModulatorEntry& Entry(int32_t slot) { return vector.entries[static_cast<size_t>(slot)]; }

    TestEngine engine;
    ModelTesting::TestRoot root{engine.GetContextPointer()};
    TestVoiceOwner owner{engine.GetContextPointer()};
    TestVector vector;
};

TEST_F(VoiceModulatorSlotTest, AVoiceSlotComputesItsLanesInTheVectorsEntryOnlyWhileReferred)
{
    Start(0);
    ProcessBlock();
    ASSERT_NE(Entry(1).block, nullptr);
    // While no selector reads slot 1, its entry is built but lane 0 stays inactive and the slot
    // reads zero.
    EXPECT_EQ(Entry(1).block->laneActive[0], 0);
    EXPECT_EQ(owner.Slot(1).GetValue(&vector, 0), AllLanes(0.0f));

    Route(0, 1);
    Start(2);
    ProcessBlock();
    const FloatLanes value = owner.Slot(1).GetValue(&vector, 0);
    // Lane 2 was started after the routing and reads 0.5, the stored value of 5000.
    EXPECT_EQ(value[2], 0.5f);
    // Lane 0 started while nobody read the slot: it starts with the next block instead.
    EXPECT_EQ(value[0], 0.5f);
    // Lanes 0 and 2 are active (-1), and lanes 1 and 3 were never started.
    EXPECT_EQ(Entry(1).block->laneActive, (IntLanes{-1, 0, -1, 0}));
    EXPECT_EQ(Entry(1).builtType, static_cast<int32_t>(ModulatorType::NumberGenerator));
    // The "Off" slot has its entry too, and reads 0.
    EXPECT_EQ(Entry(0).builtType, static_cast<int32_t>(ModulatorType::Off));
    EXPECT_EQ(owner.Slot(0).GetValue(&vector, 0), AllLanes(0.0f));
}

TEST_F(VoiceModulatorSlotTest, ATypeChangeRebuildsTheEntriesAndRestartsThePlayingVoices)
{
    Route(0, 1);
    Start(0);
    Start(1);
    // Lane 1 is sounding but no longer playing, so the rebuild must skip it.
    vector.VoiceIn(1).playing = false;
    ProcessBlock();

    SetType(1, ModulatorType::KeyTrack);
    // The block after the type change rebuilds entry 1 as a KeyTrack.
    ProcessBlock();

    EXPECT_EQ(Entry(1).builtType, static_cast<int32_t>(ModulatorType::KeyTrack));
    // Lane 0 is restarted in the new type, while the non-playing lane 1 stays inactive.
    EXPECT_EQ(Entry(1).block->laneActive[0], -1);
    EXPECT_EQ(Entry(1).block->laneActive[1], 0);
    // The routing to output 0 of slot 1 (714 + 4 = 718) survives the type change.
    EXPECT_EQ(owner.targets.selectors[0]->GetSourceId(), firstVoiceId + 4);
}

TEST_F(VoiceModulatorSlotTest, AStepSequencersRandomOrderComesFromTheRootsRowPoolAndGoesBackWithItsState)
{
    SequenceRowPool& rows = *SequenceRowPoolOf(&engine.GetContext());
    // The free-row count before the sequencer is built is the baseline for both checks below.
    const int32_t allRows = rows.GetNumFreeRows();
    SetType(1, ModulatorType::StepSequencer);
    PlayStepsInRandomOrder(owner.Slot(1));
    Route(0, 1);
    Start(0);
    ProcessBlock();

    ASSERT_NE(Entry(1).block, nullptr);
    auto& state = dynamic_cast<RhythmicStepGeneratorSubRateParams&>(*Entry(1).block);
    EXPECT_EQ(state.rowPool, &rows);
    EXPECT_GE(state.GetSequence(0).permutationRow, 0) << "the step lane plays in a shuffled order";
    // The shuffled step lane takes exactly one row from the root's pool.
    EXPECT_EQ(rows.GetNumFreeRows(), allRows - 1);

    // Another type built in the entry's buffer: the state's row goes back.
    SetType(1, ModulatorType::KeyTrack);
    ProcessBlock();
    // Building a KeyTrack in the same buffer destroys the sequencer state, and the count returns
    // to the baseline.
    EXPECT_EQ(rows.GetNumFreeRows(), allRows);
}

TEST_F(VoiceModulatorSlotTest, VoiceSlotsAreNamedWithTheVoicePrefix)
{
    // An Off slot is named just "Off", with no prefix or index.
    EXPECT_EQ(owner.Slot(0).GetNameParameter().GetValue().ToText(), "Off");
    EXPECT_EQ(owner.Slot(1).GetNameParameter().GetValue().ToText(),
              "Voice " + owner.Slot(1).GetTypedObject()->GetDefaultNameStem() + " 1");
}

TEST_F(VoiceModulatorSlotTest, StartingAndProcessingVoicesAllocatesNothing)
{
    SetType(0, ModulatorType::LFO);
    Route(0, 0);
    Route(1, 1);
    Start(0);
    Start(3);
    ProcessBlock();

    // The block before this one builds every entry, so the count covers only the steady state.
    const long before = AllocationCount();
    for (int32_t block = 0; block < 50; ++block)
    {
        owner.Slot(0).StartVoice(&vector.VoiceIn(1));
        owner.Slot(1).NoteOff(&vector.VoiceIn(0));
        owner.Slot(0).RetriggerVoice(&vector.VoiceIn(3), false);
        ProcessBlock();
    }
    // Fifty blocks of starts, note-offs and retriggers on already-built entries must not allocate
    // once.
    EXPECT_EQ(AllocationCount() - before, 0);
}

} // namespace
