/*
 * Tests how voices handed out by a voice pool attach to performance vector envelopes, and how
 * those envelopes' outputs weight each voice's level. The fixture builds a performance under the
 * root, a program track that performance plays, a pool that records every voice it allocates, and
 * a one-patch sounding program installed on the test track. Key messages reach the engine's
 * vector-envelope pool for the performance first, then the track data. A pressed key's voices only
 * queue and count as pending on their envelope until started, so tests call StartAll before
 * checking attachment. The level tests write envelope outputs straight into a voice's envelope and
 * read back weights and output-stage gains.
 */
#include "Bank/Voices/VoicePool.h"

#include "../Program/VoiceModelTesting.h"
#include "../Track/TrackTesting.h"
#include "Bank/ModelServices.h"
#include "Bank/Performance/Performance.h"
#include "Bank/Performance/ZqjTransitionManager.h"
#include "Bank/Track/SoundingInstrumentTrackData.h"
#include "Bank/Voices/TimbreVoiceAllocator.h"
#include "Bank/Voices/TimbreVoiceAllocatorList.h"
#include "Engine/Cost/SystemCost.h"
#include "Engine/Engine.h"
#include "ManualClock.h"
#include "ModelTesting.h"
#include "ObjectValueTesting.h"
#include "SubRate/Components/PanOutput/PanLaws.h"
#include "SubRate/Modulation/VectorEG/ClassicVectorEG.h"
#include "SubRate/Modulation/VectorEG/VectorEGPool.h"

#include <gtest/gtest.h>

#include <array>
#include <atomic>
#include <cstdint>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

using namespace VoiceModelTesting;
using ObjectTesting::Set;
using TrackTesting::Midi;

namespace
{

class VectorEnvelopeProduct : public ModelTesting::TestProduct
{
public:
    // Reads the flag on every call, so a test can store false and see the change at once; it
    // starts true and the weight test sets it back to true when it ends.
    bool SupportsVectorEnvelope() const override { return supported.load(); }

    std::atomic<bool> supported{true};
};

/** The program's track, in a performance of the root; its arpeggiator runs and its voices follow a
    volume weight when the test says so.
*/
class PerformanceProgramTrack : public PatchTesting::TestProgramTrack
{
public:
    // Keeps a reference to the performance, so the performance must outlive the track; the fixture
    // declares it earlier, so it is built before the track and destroyed after.
    PerformanceProgramTrack(EngineContext* context, Performance& playedBy)
        : TestProgramTrack(context)
        , played(playedBy)
    {
    }

    ServerObject* GetPerformance() override { return &played; }
    bool IsArpeggiatorRunning() override { return arpeggiator; }
    // In the tests, -1 selects no weight and 0 to 3 select the weight of the envelope output with
    // that index.
    int32_t GetVectorEGVolumeOutput() override { return volumeOutput; }

    Performance& played;
    bool arpeggiator = false;
    int32_t volumeOutput = -1;
};

/** The root's voice pool as a pool of its own, noting the voices it hands out. */
class GivingPool : public VoicePool
{
public:
    explicit GivingPool(EngineContext* context)
        : VoicePool(context, 32)
    {
    }

    // Appends exactly the voices the base placed, in allocation order, and never drops freed ones,
    // so tests index `given` by the order of presses and voices.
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
    // Members build in declaration order, so the clock exists before installedClock and the
    // performance before the program track that refers to it.
    VoiceVectorEnvelopeTest()
        : limits(4, 8)
        , installedClock(clock)
        , played(engine.GetContextPointer())
        , programTrack(engine.GetContextPointer(), played)
        , pool(engine.GetContextPointer())
    {
        EngineContext& context = engine.GetContext();
        // The context's own transition manager takes over as the transitions source; the
        // destructor hands the engine back.
        ModelServicesOf(&context)->SetZqjTransitions(ZqjTransitionManagerOf(&context));
        root.AddChild(&played);
        SystemCost& cost = *context.GetEngine()->GetSystemCost();
        // With reactive stealing off, cost pressure cannot take voices away while tests count
        // them.
        cost.SetReactiveStealingEnabled(false);
        cost.Update(0.5f, 4.0f, 0);
        // Eight voices per start is enough for the largest key in the tests: four voices for one
        // key, plus one for the next.
        pool.SetMaxVoicesToStart(8);
        program = MakeSoundingProgram(engine.GetContextPointer(), &programTrack, models.model, 1, &pool);
        auto made = std::make_unique<TimbreVoiceAllocator>(engine.GetContextPointer());
        // The track data is owned through Install; `data` only points at it, and RemoveTrack in
        // the destructor ends its life before the program and pool go.
        data = &Install(std::make_unique<SoundingInstrumentTrackData>(*track, program, std::move(made), 1));
    }

    // The sound holds the program, which sits below the program track: the sound goes first.
    ~VoiceVectorEnvelopeTest() override
    {
        RemoveTrack();
        ModelServicesOf(&engine.GetContext())->SetZqjTransitions(&engine);
        root.RemoveChildren(root.IndexOfChild(&played), 1, false);
    }

    SoundingPatch& Patch()
    {
        // Assumes patch entry 0 exists and is a SoundingPatch, as the one-patch sounding program
        // gives.
        return static_cast<SoundingPatch&>(*program->GetPatches().GetEntry(0)->GetPatch());
    }
    VectorEGPool& Envelopes() { return *VectorEGPoolOf(&engine.GetContext()); }

    void Send(const MidiMessage& message)
    {
        // The envelope pool sees the key first, so a note envelope exists before the track
        // allocates voices that bind to it.
        Envelopes().HandleMidiMessage(played, message);
        data->HandleMidiMessage({}, message);
    }
    /** The key; its voices wait in the start queue. */
    void Press(int32_t note) { Send(Midi({0x90, static_cast<uint8_t>(note), 100})); }
    // A note-off marks the note's envelope released but frees nothing while voices still follow
    // it.
    void Lift(int32_t note) { Send(Midi({0x80, static_cast<uint8_t>(note), 40})); }

    /** Starts every queued voice, as blocks would. */
    void StartAll()
    {
        // Stops once the queue is empty or a pass starts nothing, so voices that cannot start
        // never make this spin forever.
        while (pool.GetStartQueueSize() > 0 && pool.StartQueuedVoices(UINT64_MAX) > 0)
        {
        }
    }

    /** The envelope of the voice is at (p, q): its four outputs are (p, -p, q, -q). */
    void Place(ProgramVoice& voice, float p, float q, int32_t volumeMode)
    {
        RhythmicStepGeneratorSubRateParams block;
        // Only value 0 of each output is set after the reset, and that is the value the envelope
        // pool copies to the voice.
        block.Reset(nullptr);
        const float outputs[4] = {p, -p, q, -q};
        for (size_t output = 0; output < 4; ++output)
            block.outputs[output].values[0] = outputs[output];
        // For example, Place(voice, 0, 0.5, 1) writes outputs (0, -0, 0.5, -0.5) in smooth mode,
        // which the move test reads back.
        Envelopes().WriteToVoices(*voice.vectorEnvelope, block, volumeMode);
    }

    /** The voice's level as its patch's output stage gives it, at 0 dB. */
    float Level(ProgramVoice& voice)
    {
        // Gains start at zero and only the voice's own lane is returned, so other lanes' values do
        // not matter.
        FloatLanes gains{};
        PanMatrixLanes matrix{};
        Patch().GetOutput().ProcessVoices(voice.vector, {}, gains, matrix, 0, true, false, allLanesOn);
        return gains[LaneIndex(voice.lane)];
    }

    /** The note envelope started last. */
    PerformanceNoteVectorEG& LastNoteEnvelope()
    {
        // Treats the last active index as the newest note and throws on an empty list instead of
        // reading past it.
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
    // Two voices per note times two unison copies gives the four voices asserted below.
    Set(program->GetVoiceAssignment().GetNumUnisonVoices(), 2);
    Press(60);
    ASSERT_EQ(Envelopes().GetActiveIndices().size(), 1u);
    PerformanceNoteVectorEG& envelope = LastNoteEnvelope();
    const int32_t index = envelope.GetIndex();
    ASSERT_EQ(pool.given.size(), 4u);
    for (ProgramVoice* voice : pool.given)
        EXPECT_EQ(voice->vectorEnvelope, &envelope);
    // Before starting, the envelope only holds one promise per queued voice and has no voices yet.
    EXPECT_EQ(envelope.GetPendingCount(), 4) << "each voice promised once, the note-on's records none";
    EXPECT_TRUE(envelope.GetVoices().empty());
    EXPECT_FALSE(Envelopes().IsNoteBlockActive(index)) << "the envelope waits for a voice";

    StartAll();
    EXPECT_EQ(envelope.GetPendingCount(), 0);
    EXPECT_EQ(envelope.GetVoices().size(), 4u);
    EXPECT_TRUE(Envelopes().IsNoteBlockActive(index));

    // A second key's voices follow their own note.
    Patch().voicesPerNote = 1;
    // Set back to one voice and one unison copy, so the second key adds exactly one voice, five in
    // all.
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
    // The baseline count of free note envelopes; each sounding key takes one away.
    const int32_t free = Envelopes().GetNumFreeNoteEnvelopes();
    Patch().voicesPerNote = 2;
    Press(60);
    StartAll();
    ASSERT_EQ(pool.given.size(), 2u);
    PerformanceNoteVectorEG& envelope = LastNoteEnvelope();
    Lift(60);
    EXPECT_TRUE(envelope.released);

    // Freeing a voice clears its envelope pointer and removes it from the envelope's voices, but
    // the envelope stays taken while another voice follows it.
    pool.FreeVoiceAndEmptyCluster(*pool.given[0], false);
    EXPECT_EQ(pool.given[0]->vectorEnvelope, nullptr);
    EXPECT_EQ(envelope.GetVoices().size(), 1u);
    EXPECT_EQ(Envelopes().GetNumFreeNoteEnvelopes(), free - 1) << "one voice still follows it";

    // The last voice's departure returns the envelope to the free list and stops its note block.
    pool.FreeVoiceAndEmptyCluster(*pool.given[1], false);
    EXPECT_TRUE(Envelopes().GetActiveIndices().empty());
    EXPECT_EQ(Envelopes().GetNumFreeNoteEnvelopes(), free);
    EXPECT_FALSE(Envelopes().IsNoteBlockActive(envelope.GetIndex()));
}

TEST_F(VoiceVectorEnvelopeTest, AKeyWhoseVoicesNeverComeTakesBackItsPromisesAndFreesItsEnvelope)
{
    // A second strike of a sounding key is skipped by the patch: its records go back unplayed.
    Patch().sameNotePolicy = SameNotePolicy::skip;
    Press(60);
    StartAll();
    PerformanceNoteVectorEG& first = LastNoteEnvelope();
    // With the skip policy, the second strike of note 60 allocates no voice and its envelope goes
    // back, leaving only the first strike's envelope with its one voice.
    Press(60);
    StartAll();
    EXPECT_EQ(pool.given.size(), 1u);
    ASSERT_EQ(Envelopes().GetActiveIndices().size(), 1u) << "the second strike's envelope went back";
    EXPECT_EQ(&LastNoteEnvelope(), &first);
    EXPECT_EQ(first.GetPendingCount(), 0);
    EXPECT_EQ(first.GetVoices().size(), 1u);
}

TEST_F(VoiceVectorEnvelopeTest, AKeyThatWaitsWhenItsSoundStopsTakesBackItsPromisesAndFreesItsEnvelope)
{
    const int32_t free = Envelopes().GetNumFreeNoteEnvelopes();
    // Another sound's note waits, so this key's note waits behind it.
    auto& allocators = dynamic_cast<TimbreVoiceAllocatorList&>(*engine.GetContext().GetVoiceAllocatorList());
    // A pending note-on from another sound makes this press wait: no voice is allocated, yet its
    // envelope is active and promised.
    allocators.AddPendingNoteOns(1);
    Press(60);
    allocators.AddPendingNoteOns(-1);
    ASSERT_TRUE(pool.given.empty());
    ASSERT_EQ(Envelopes().GetActiveIndices().size(), 1u);
    ASSERT_GT(LastNoteEnvelope().GetPendingCount(), 0) << "the waiting note's records promise it";

    // Deactivating the track data drops the waiting note, returns its promises and envelope, and
    // brings the pending note-on count back to zero.
    data->Deactivate();
    EXPECT_TRUE(Envelopes().GetActiveIndices().empty());
    EXPECT_EQ(Envelopes().GetNumFreeNoteEnvelopes(), free);
    EXPECT_EQ(allocators.GetPendingNoteOns(), 0);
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
    // Poly voices follow their note's envelope; mono voices and voices under a running arpeggiator
    // follow the performance's shared envelope for its slot.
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
        // Each case presses a fresh note (61, 62, 63), so no case strikes a key an earlier case
        // left in use.
        Press(++note);
        StartAll();
        ASSERT_EQ(pool.given.size(), before + 1);
        ProgramVoice& voice = *pool.given.back();
        PerformanceVectorEG& shared = Envelopes().GetSharedList(played.GetSlotNumber());
        PerformanceVectorEG* expected = c.followsNote ? &LastNoteEnvelope() : &shared;
        EXPECT_EQ(voice.vectorEnvelope, expected);
        EXPECT_EQ(expected->GetPendingCount(), 0);
        EXPECT_EQ(expected->GetVoices().back(), &voice);
        // Whichever envelope the voice followed, freeing it empties that envelope's voice list.
        pool.FreeVoiceAndEmptyCluster(voice, false);
        EXPECT_EQ(expected->GetVoices().size(), 0u) << "the freed voice left it";
    }
}

//==============================================================================
TEST_F(VoiceVectorEnvelopeTest, EachVoicesLevelFollowsTheCornerWeightItsTrackSelects)
{
    constexpr float r = 0.70710678f; // sin(pi/4)
    constexpr float m = 0.89601894f; // sin(pi/2 x sqrt(0.5)), a weight of 0.5 at equal power
    struct Point
    {
        const char* name;
        float p;
        float q;
        std::array<float, 4> smooth;
        std::array<float, 4> loud;
    };
    // Smooth is volume mode 1 and loud is mode 0; points beyond ±1 give the weights of the corner
    // or edge they lie past, as the 1.5 and (-3, -3) rows show.
    const Point points[] = {
        {"centre", 0.0f, 0.0f, {0.25f, 0.25f, 0.25f, 0.25f}, {r, r, r, r}},
        {"X+ corner", 1.0f, 0.0f, {1, 0, 0, 0}, {1, 0, 0, 0}},
        {"X- corner", -1.0f, 0.0f, {0, 1, 0, 0}, {0, 1, 0, 0}},
        {"Y+ corner", 0.0f, 1.0f, {0, 0, 1, 0}, {0, 0, 1, 0}},
        {"Y- corner", 0.0f, -1.0f, {0, 0, 0, 1}, {0, 0, 0, 1}},
        {"beyond X+", 1.5f, 0.0f, {1, 0, 0, 0}, {1, 0, 0, 0}},
        {"beyond X- and Y-", -3.0f, -3.0f, {0, 0.5f, 0, 0.5f}, {0, m, 0, m}},
    };
    // Volume control is turned on so the weights act on the level.
    Set(played.GetVectorEG().GetVolumeControlParameter(), 1);
    Patch().voicesPerNote = 2;
    Press(60);
    StartAll();
    ASSERT_EQ(pool.given.size(), 2u);
    // The second voice is used so that a non-zero lane checks lane indexing, not just lane 0.
    ProgramVoice& voice = *pool.given[1];
    ASSERT_NE(voice.lane, 0) << "a lane of its own, beside the first voice's";

    for (const Point& point : points)
        for (const int32_t mode : {1, 0})
        {
            SCOPED_TRACE(std::string(point.name) + (mode == 1 ? ", smooth" : ", loud"));
            Place(voice, point.p, point.q, mode);
            const std::array<float, 4>& expected = mode == 1 ? point.smooth : point.loud;
            for (int32_t corner = 0; corner < 4; ++corner)
            {
                SCOPED_TRACE("weight " + std::to_string(corner));
                // The selection changes without another Place, so each corner's weight must
                // already be stored and picked per selection when gains are read.
                programTrack.volumeOutput = corner;
                const float weight = expected[static_cast<size_t>(corner)];
                // Both the gain stored on the vector and the output stage's level must match the
                // expected weight within 2e-4.
                EXPECT_NEAR(voice.vector->GetVoiceOutputGains()[LaneIndex(voice.lane)], weight, 2e-4f);
                EXPECT_NEAR(Level(voice), weight, 2e-4f);
            }
        }
}

TEST_F(VoiceVectorEnvelopeTest, TheWeightsLeaveTheLevelsAloneUnlessTheEnvelopeControlsTheVolume)
{
    Set(played.GetVectorEG().GetVolumeControlParameter(), 1);
    programTrack.volumeOutput = 0;
    Press(60);
    StartAll();
    ASSERT_EQ(pool.given.size(), 1u);
    ProgramVoice& voice = *pool.given[0];
    Place(voice, -1.0f, 0.0f, 1);
    // A baseline where the weight is in force: smooth at X- gives the X+ weight 0, so a level of 1
    // below can only come from the removed condition.
    ASSERT_EQ(Level(voice), 0.0f) << "the X+ weight at the X- corner";

    struct Case
    {
        const char* name;
        bool volumeControl;
        int32_t selected;
        bool engineRunsEnvelopes;
    };
    const Case cases[] = {
        {"\"Volume Control\" off", false, 0, true},
        {"the track selects no weight", true, -1, true},
        {"the engine runs no envelopes", true, 0, false},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        // Each case sets all three conditions, so exactly one is off per case and the cases do not
        // depend on each other.
        Set(played.GetVectorEG().GetVolumeControlParameter(), c.volumeControl ? 1 : 0);
        programTrack.volumeOutput = c.selected;
        product.supported.store(c.engineRunsEnvelopes);
        EXPECT_EQ(voice.vector->GetVoiceOutputGains(), AllLanes(1.0f));
        EXPECT_EQ(Level(voice), 1.0f);
    }
    // Support is restored so the fixture ends in its starting state.
    product.supported.store(true);
}

TEST_F(VoiceVectorEnvelopeTest, AVoiceThatMovesToAnotherVectorTakesItsOutputsAndWeightsAlong)
{
    Set(played.GetVectorEG().GetVolumeControlParameter(), 1);
    programTrack.volumeOutput = 2;
    // Four voices for key 60 and one for key 62; the fifth given voice belongs to key 62 and, as
    // asserted, sits on another vector.
    Patch().voicesPerNote = 4;
    Press(60);
    Patch().voicesPerNote = 1;
    Press(62);
    StartAll();
    ASSERT_EQ(pool.given.size(), 5u);
    ProgramVoice& moving = *pool.given[4];
    PatchVoiceVector& target = *pool.given[0]->vector;
    ASSERT_NE(moving.vector, &target);
    Place(moving, 0.0f, 0.5f, 1);
    // At (0, 0.5) smooth, the Y+ weight rises above the centre's 0.25, so a weight left at the
    // centre value would fail the checks after the move.
    const float weight = moving.vector->laneBlock.vectorVolumeWeights[2][LaneIndex(moving.lane)];
    ASSERT_GT(weight, 0.25f);

    // Freeing a voice of the first key before the move gives the moving voice a place in the
    // target vector.
    pool.FreeVoiceAndEmptyCluster(*pool.given[3], false);
    pool.MoveVoice(target, moving);
    ASSERT_EQ(moving.vector, &target);
    const size_t lane = LaneIndex(moving.lane);
    // Exact equality holds because the move carries the stored outputs and weight to the voice's
    // new lane rather than computing them again.
    EXPECT_EQ(target.laneBlock.vectorEgOutputs[2][lane], 0.5f);
    EXPECT_EQ(target.laneBlock.vectorEgOutputs[3][lane], -0.5f);
    EXPECT_EQ(target.laneBlock.vectorVolumeWeights[2][lane], weight);
    EXPECT_EQ(target.GetVoiceOutputGains()[lane], weight) << "the level it follows";
}
