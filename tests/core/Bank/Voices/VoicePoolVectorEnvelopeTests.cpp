#include "Bank/Voices/VoicePool.h"

#include "../Program/VoiceModelTesting.h"
#include "../Track/TrackTesting.h"
#include "Bank/Performance/Performance.h"
#include "Bank/Performance/ZqjTransitionManager.h"
#include "Bank/Track/SoundingInstrumentTrackData.h"
#include "Bank/Voices/TimbreVoiceAllocator.h"
#include "Engine/Cost/SystemCost.h"
#include "Engine/Engine.h"
#include "ManualClock.h"
#include "ModelTesting.h"
#include "ObjectValueTesting.h"
#include "SubRate/Modulation/VectorEG/VectorEGPool.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <memory>
#include <stdexcept>
#include <vector>

using namespace VoiceModelTesting;
using ObjectTesting::Set;
using TrackTesting::Midi;

namespace
{

class VectorEnvelopeProduct : public ModelTesting::TestProduct
{
public:
    bool SupportsVectorEnvelope() const override { return true; }
};

/** The program's track, in a performance of the root; its arpeggiator runs when the test says so. */
class PerformanceProgramTrack : public PatchTesting::TestProgramTrack
{
public:
    PerformanceProgramTrack(EngineContext* context, Performance& playedBy)
        : TestProgramTrack(context)
        , played(playedBy)
    {
    }

    ServerObject* GetPerformance() override { return &played; }
    bool IsArpeggiatorRunning() override { return arpeggiator; }

    Performance& played;
    bool arpeggiator = false;
};

/** The root's voice pool as a pool of its own, noting the voices it hands out. */
class GivingPool : public VoicePool
{
public:
    explicit GivingPool(EngineContext* context)
        : VoicePool(context, 32)
    {
    }

    int32_t AllocateVoices(PatchNoteEntry& entry, ProgramVoice** voicesOut) override
    {
        const int32_t placed = VoicePool::AllocateVoices(entry, voicesOut);
        given.insert(given.end(), voicesOut, voicesOut + placed);
        return placed;
    }

    std::vector<ProgramVoice*> given;
};

/** A program with one patch of the sounding model on a track of a performance whose product runs
    the performance vector envelope: the root's own transition manager hands the performance the
    root's vector-envelope pool, and the performance's keys reach the pool before the track's sound,
    as the performance routes them.
*/
class VoiceVectorEnvelopeTest : public ::testing::Test, public TrackTesting::TrackFixture
{
protected:
    VoiceVectorEnvelopeTest()
        : limits(4, 8)
        , installedClock(clock)
        , played(engine.GetContextPointer())
        , programTrack(engine.GetContextPointer(), played)
        , pool(engine.GetContextPointer())
    {
        EngineContext& context = engine.GetContext();
        context.SetZqjManager(context.GetZqjTransitionManager());
        root.AddChild(&played);
        SystemCost& cost = *context.GetEngine()->GetSystemCost();
        cost.SetReactiveStealingEnabled(false);
        cost.Update(0.5f, 4.0f, 0);
        pool.SetMaxVoicesToStart(8);
        program = MakeSoundingProgram(engine.GetContextPointer(), &programTrack, &pool, models.model);
        auto made = std::make_unique<TimbreVoiceAllocator>(engine.GetContextPointer());
        data = &Install(std::make_unique<SoundingInstrumentTrackData>(*track, program, std::move(made), 1));
    }

    // The sound holds the program, which sits below the program track: the sound goes first.
    ~VoiceVectorEnvelopeTest() override
    {
        RemoveTrack();
        engine.GetContext().SetZqjManager(&engine);
        root.RemoveChildren(root.IndexOfChild(&played), 1, false);
    }

    SoundingPatch& Patch()
    {
        return static_cast<SoundingPatch&>(*program->GetPatches().GetEntry(0)->GetPatch());
    }
    VectorEGPool& Envelopes() { return *engine.GetContext().GetVectorEGPool(); }

    void Send(const MidiMessage& message)
    {
        Envelopes().HandleMidiMessage(played, message);
        data->HandleMidiMessage({}, message);
    }
    /** The key; its voices wait in the start queue. */
    void Press(int32_t note) { Send(Midi({0x90, static_cast<uint8_t>(note), 100})); }
    void Lift(int32_t note) { Send(Midi({0x80, static_cast<uint8_t>(note), 40})); }

    /** Starts every queued voice, as blocks would. */
    void StartAll()
    {
        while (pool.GetStartQueueSize() > 0 && pool.StartQueuedVoices(UINT64_MAX) > 0)
        {
        }
    }

    /** The note envelope started last. */
    PerformanceNoteVectorEG& LastNoteEnvelope()
    {
        const std::vector<int32_t>& active = Envelopes().GetActiveIndices();
        if (active.empty())
            throw std::logic_error("no note envelope is active");
        return Envelopes().GetNoteEnvelope(active.back());
    }

    VectorEnvelopeProduct product;
    ScopedSoundingModel models;
    PatchTesting::ScopedPatchLimits limits;
    EngineTesting::ManualClock clock;
    EngineTesting::InstalledClock installedClock;
    EngineTesting::ManualCycleCounter cycles;
    Performance played;
    PerformanceProgramTrack programTrack;
    GivingPool pool;
    std::shared_ptr<Program> program;
    SoundingInstrumentTrackData* data = nullptr;
};

} // namespace

//==============================================================================
TEST_F(VoiceVectorEnvelopeTest, EveryVoiceOfAKeyFollowsTheEnvelopeOfItsNoteFromItsStart)
{
    // Two voices of the model, each copied for a second unison voice.
    Patch().voicesPerNote = 2;
    Set(program->GetVoiceAssignment().GetNumUnisonVoices(), 2);
    Press(60);
    ASSERT_EQ(Envelopes().GetActiveIndices().size(), 1u);
    PerformanceNoteVectorEG& envelope = LastNoteEnvelope();
    const int32_t index = envelope.GetIndex();
    ASSERT_EQ(pool.given.size(), 4u);
    for (ProgramVoice* voice : pool.given)
        EXPECT_EQ(voice->vectorEnvelope, &envelope);
    EXPECT_EQ(envelope.GetPendingCount(), 4) << "each voice promised once, the note-on's records none";
    EXPECT_TRUE(envelope.GetVoices().empty());
    EXPECT_FALSE(Envelopes().IsNoteBlockActive(index)) << "the envelope waits for a voice";

    StartAll();
    EXPECT_EQ(envelope.GetPendingCount(), 0);
    EXPECT_EQ(envelope.GetVoices().size(), 4u);
    EXPECT_TRUE(Envelopes().IsNoteBlockActive(index));

    // A second key's voices follow their own note.
    Patch().voicesPerNote = 1;
    Set(program->GetVoiceAssignment().GetNumUnisonVoices(), 1);
    Press(64);
    StartAll();
    ASSERT_EQ(pool.given.size(), 5u);
    EXPECT_NE(pool.given.back()->vectorEnvelope, &envelope);
    EXPECT_EQ(pool.given.back()->vectorEnvelope, &LastNoteEnvelope());
    EXPECT_EQ(LastNoteEnvelope().GetNote(), 64);
}

TEST_F(VoiceVectorEnvelopeTest, TheEnvelopeGoesBackToThePoolWithTheLastVoiceOfItsNote)
{
    const int32_t free = Envelopes().GetNumFreeNoteEnvelopes();
    Patch().voicesPerNote = 2;
    Press(60);
    StartAll();
    ASSERT_EQ(pool.given.size(), 2u);
    PerformanceNoteVectorEG& envelope = LastNoteEnvelope();
    Lift(60);
    EXPECT_TRUE(envelope.released);

    pool.FreeVoiceAndEmptyCluster(*pool.given[0], false);
    EXPECT_EQ(pool.given[0]->vectorEnvelope, nullptr);
    EXPECT_EQ(envelope.GetVoices().size(), 1u);
    EXPECT_EQ(Envelopes().GetNumFreeNoteEnvelopes(), free - 1) << "one voice still follows it";

    pool.FreeVoiceAndEmptyCluster(*pool.given[1], false);
    EXPECT_TRUE(Envelopes().GetActiveIndices().empty());
    EXPECT_EQ(Envelopes().GetNumFreeNoteEnvelopes(), free);
    EXPECT_FALSE(Envelopes().IsNoteBlockActive(envelope.GetIndex()));
}

TEST_F(VoiceVectorEnvelopeTest, AKeyWhoseVoicesNeverComeTakesBackItsPromisesAndFreesItsEnvelope)
{
    // A second strike of a sounding key is skipped by the patch: its records go back unplayed.
    Patch().sameNotePolicy = 0;
    Press(60);
    StartAll();
    PerformanceNoteVectorEG& first = LastNoteEnvelope();
    Press(60);
    StartAll();
    EXPECT_EQ(pool.given.size(), 1u);
    ASSERT_EQ(Envelopes().GetActiveIndices().size(), 1u) << "the second strike's envelope went back";
    EXPECT_EQ(&LastNoteEnvelope(), &first);
    EXPECT_EQ(first.GetPendingCount(), 0);
    EXPECT_EQ(first.GetVoices().size(), 1u);
}

TEST_F(VoiceVectorEnvelopeTest, MonoVoicesAndVoicesUnderTheArpeggiatorFollowThePerformancesEnvelope)
{
    struct Case
    {
        const char* name;
        bool mono;
        bool arpeggiator;
        bool followsNote;
    };
    const Case cases[] = {
        {"poly", false, false, true},
        {"mono", true, false, false},
        {"arpeggiator running", false, true, false},
    };
    int32_t note = 60;
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        Set(program->GetVoiceAssignment().GetVoiceAssignMode(), c.mono ? 1 : 0);
        programTrack.arpeggiator = c.arpeggiator;
        const size_t before = pool.given.size();
        Press(++note);
        StartAll();
        ASSERT_EQ(pool.given.size(), before + 1);
        ProgramVoice& voice = *pool.given.back();
        PerformanceVectorEG& shared = Envelopes().GetSharedList(played.GetSlotNumber());
        PerformanceVectorEG* expected = c.followsNote ? &LastNoteEnvelope() : &shared;
        EXPECT_EQ(voice.vectorEnvelope, expected);
        EXPECT_EQ(expected->GetPendingCount(), 0);
        EXPECT_EQ(expected->GetVoices().back(), &voice);
        pool.FreeVoiceAndEmptyCluster(voice, false);
        EXPECT_EQ(expected->GetVoices().size(), 0u) << "the freed voice left it";
    }
}
