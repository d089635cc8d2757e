/*
 * Checks VectorEGPool: note envelopes sized to the voice limit that grow when used up, release
 * timing under damper, sostenuto and hold, which list a voice follows, the reserve, attach and
 * detach steps that keep a note's block running, corner weights, output writing and the tempo
 * clock a note follows. PoolPerformance owns an envelope and channel values and passes each
 * message to the channel, then the pool. PoolTestVoice records the list it is handed, and
 * TestPatch switches mono and arpeggiator. The fixture's PlayNote sends a note-on, reserves and
 * attaches one voice, and runs two blocks.
 */
#include "SubRate/Modulation/VectorEG/VectorEGPool.h"

#include "MIDI/Message/MidiMessage.h"
#include "ObjectValueTesting.h"
#include "Parameter/Descriptors/Voice/SynthLimits.h"
#include "SubRate/Components/RhythmicStepGenerator/Lanes/VectorEGLane.h"
#include "SubRate/Components/RhythmicStepGenerator/TimingLane.h"
#include "SubRate/Modulation/ChannelValues/PerformanceChannelValues.h"
#include "SubRate/Modulation/VectorEG/ClassicVectorEG.h"
#include "SubRate/Modulation/VectorEG/VectorEGPatch.h"
#include "SubRate/Modulation/VectorEG/VectorEGPerformance.h"
#include "SubRate/Modulation/VectorEG/VectorEGVoice.h"
#include "TestEngine.h"

#include "Engine/Engine.h"
#include "Engine/Sync/MidiSyncManager.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <initializer_list>
#include <vector>

using namespace Corvane;

namespace
{

using ObjectTesting::direct;

/** A performance with a vector envelope whose steps last 3 blocks each and sit at X = 25 × step. */
class PoolPerformance : public VectorEGPerformance
{
public:
    explicit PoolPerformance(int32_t slotNumber = 0)
        : slot(slotNumber)
    {
        TimingLane& timing = envelope.GetTimingLane();
        auto& lane = dynamic_cast<VectorEGLane&>(*envelope.FindLaneByType(ClassicVectorEG::vectorEGLane));
        for (int32_t i = 0; i < ClassicVectorEG::numSteps; ++i)
        {
            timing.GetStep(i)->GetDurationTimeParameter().SetValue(Value(3), direct);
            lane.GetStep(i)->GetXPosition().SetValue(Value(25 * i), direct);
            // Y is 0 for every step, so only X moves, and a positive X output shows the envelope
            // running.
            lane.GetStep(i)->GetYPosition().SetValue(Value(0), direct);
        }
        envelope.GetLoopRepeatCountParameter().SetValue(Value(101), direct); // loops until released
    }

    // Each override returns a field the tests set directly, so hold, slot number and transition
    // state can change between messages.
    ClassicVectorEG& GetVectorEG() override { return envelope; }
    PerformanceChannelValues& GetLiveChannelValues() override { return channel; }
    bool IsHoldOn() const override { return hold; }
    int32_t GetSlotNumber() const override { return slot; }
    int32_t GetTransitionState() const override { return transitionState; }

    /** The channel takes the message first, then the pool, as the performance passes it on. */
    void Send(VectorEGPool& pool, std::initializer_list<uint8_t> bytes)
    {
        const std::vector<uint8_t> data(bytes);
        const MidiMessage message(data.data(), static_cast<int32_t>(data.size()));
        channel.HandleMidiMessage(message);
        pool.HandleMidiMessage(*this, message);
    }

    // Built with false, so its trigger has no note-on switch, as the ClassicVectorEG tests show.
    ClassicVectorEG envelope{nullptr, 1, false};
    PerformanceChannelValues channel{nullptr, 0, nullptr};
    bool hold = false;
    int32_t slot;
    // At 1 a key starts the slot envelope; at 0, as one test sets it, the slot envelope does not
    // start.
    int32_t transitionState = 1;
};

class PoolTestVoice : public VectorEGVoice
{
public:
    explicit PoolTestVoice(VectorEGPerformance* playedBy, int32_t voiceLane = 0)
        : performance(playedBy)
        , lane(voiceLane)
    {
    }

    int32_t GetLane() const override { return lane; }
    ModulationSourceData::LaneBlock& GetLaneBlock() override { return laneBlock; }
    std::array<FloatLanes, 4>& GetVolumeWeights() override { return weights; }
    bool HasPlayed() const override { return played; }
    VectorEGPerformance* GetVectorEGPerformance() override { return performance; }
    // The pool hands the voice its list through this during ReserveVoice, and the tests read list
    // to see which one was chosen.
    void SetVectorEGList(PerformanceVectorEG* followed) override { list = followed; }

    /** Reserved in the list the pool selects, then attached, as a starting voice is. */
    void Start(VectorEGPool& pool, VectorEGPatch& patch)
    {
        // ReserveVoice is what fills list, so AttachVoice can only follow it. played is set last,
        // marking a voice that has sounded.
        pool.SelectVoiceList(patch)->ReserveVoice(*this);
        list->AttachVoice(*this);
        played = true;
    }

    VectorEGPerformance* performance;
    int32_t lane;
    ModulationSourceData::LaneBlock laneBlock;
    std::array<FloatLanes, 4> weights{};
    // A voice that detaches without having played takes back its reservation, which lowers the
    // pending count.
    bool played = false;
    PerformanceVectorEG* list = nullptr;
};

class TestPatch : public VectorEGPatch
{
public:
    explicit TestPatch(VectorEGPerformance* playedBy)
        : performance(playedBy)
    {
    }
    VectorEGPerformance* GetVectorEGPerformance() override { return performance; }
    bool IsMono() override { return mono; }
    bool IsArpeggiatorRunning() override { return arpeggiator; }

    VectorEGPerformance* performance;
    bool mono = false;
    bool arpeggiator = false;
};

class VectorEGPoolTest : public ::testing::Test
{
protected:
    /** The note envelope of the note (the latest one when there are more). */
    PerformanceNoteVectorEG* EnvelopeOf(int32_t note)
    {
        // Scans every active index and keeps the last match, so with repeated notes the latest one
        // wins. The result is null when the note has no envelope, a case StepOf does not handle.
        PerformanceNoteVectorEG* found = nullptr;
        for (const int32_t index : pool.GetActiveIndices())
            if (pool.GetNoteEnvelope(index).GetNote() == note)
                found = &pool.GetNoteEnvelope(index);
        return found;
    }

    int32_t StepOf(int32_t note)
    {
        // Reads the playing step from the note's block, found through the envelope's index.
        return pool.GetNoteBlock(EnvelopeOf(note)->GetIndex()).timing.playingStep;
    }

    /** A note with one voice, run for some blocks. */
    PoolTestVoice& PlayNote(int32_t note)
    {
        // Status 0x90 is a note-on on MIDI channel 1, here with velocity 100.
        performance.Send(pool, {0x90, static_cast<uint8_t>(note), 100});
        voices.push_back(std::make_unique<PoolTestVoice>(&performance));
        voices.back()->Start(pool, patch);
        Run(2);
        return *voices.back();
    }

    void Run(int32_t blocks)
    {
        for (int32_t block = 0; block < blocks; ++block)
            pool.ProcessBlock(performance);
    }

    VectorEGPool pool{nullptr};
    PoolPerformance performance;
    TestPatch patch{&performance};
    std::vector<std::unique_ptr<PoolTestVoice>> voices;
};

} // namespace

TEST_F(VectorEGPoolTest, TheNinetySeventhNoteGrowsThePoolBySixteen)
{
    const int32_t limit = SynthLimits::GetMaxNumVoices();
    // The pool starts with one note envelope per voice of the 96-voice limit, and 96 note-ons use
    // them all.
    ASSERT_EQ(limit, 96);
    EXPECT_EQ(pool.GetNumNoteEnvelopes(), limit);
    for (int32_t i = 0; i < limit; ++i)
        performance.Send(pool, {0x90, static_cast<uint8_t>(i), 100});
    EXPECT_EQ(pool.GetNumNoteEnvelopes(), limit);
    EXPECT_EQ(pool.GetNumFreeNoteEnvelopes(), 0);

    // A 97th note-on, here with status 0x91, finds no free envelope. It grows the pool by growStep
    // and uses one of the new envelopes.
    performance.Send(pool, {0x91, 100, 100});
    EXPECT_EQ(pool.GetNumNoteEnvelopes(), limit + VectorEGPool::growStep);
    EXPECT_EQ(pool.GetNumFreeNoteEnvelopes(), VectorEGPool::growStep - 1);
    EXPECT_EQ(pool.GetActiveIndices().size(), 97u);
    // New envelopes follow the old ones, so the first gets index 96, the old count.
    EXPECT_EQ(pool.GetActiveIndices().back(), limit) << "the first new envelope";
    // Taking an envelope does not make its block active; only an attached voice does.
    EXPECT_FALSE(pool.IsNoteBlockActive(limit)) << "inactive until a voice attaches";

    // Without voices a note-off frees its envelope at once; the pool never shrinks.
    for (int32_t i = 0; i < limit; ++i)
        performance.Send(pool, {0x80, static_cast<uint8_t>(i), 0});
    // A note-on with velocity 0 for note 100 ends it too, although this one is sent with status
    // 0x90. That leaves no active envelope, and the free count equals the grown total.
    performance.Send(pool, {0x90, 100, 0});
    EXPECT_TRUE(pool.GetActiveIndices().empty());
    EXPECT_EQ(pool.GetNumFreeNoteEnvelopes(), limit + VectorEGPool::growStep);
}

TEST_F(VectorEGPoolTest, ANoteOffWhileTheDamperIsDownKeepsLoopingUntilTheDamperLifts)
{
    PlayNote(60);
    // Controller 64 is the damper: 79 leaves it up and 80 puts it down.
    performance.Send(pool, {0xB0, 64, 79});
    EXPECT_FALSE(pool.IsDamperDown()) << "down from 80 on";
    performance.Send(pool, {0xB0, 64, 80});
    ASSERT_TRUE(pool.IsDamperDown());

    // The note-off is recorded with its release velocity of 30 and the released flag, but the
    // envelope keeps looping for the following 30 blocks.
    performance.Send(pool, {0x80, 60, 30});
    PerformanceNoteVectorEG& envelope = *EnvelopeOf(60);
    EXPECT_TRUE(envelope.released);
    EXPECT_EQ(envelope.GetReleaseVelocity(), 30);
    for (int32_t block = 0; block < 30; ++block)
    {
        Run(1);
        EXPECT_LT(StepOf(60), ClassicVectorEG::releaseStep) << "block " << block;
    }

    // Lifting the damper moves the released note to the release step at once, before any block
    // runs.
    performance.Send(pool, {0xB0, 64, 0});
    EXPECT_EQ(StepOf(60), ClassicVectorEG::releaseStep);
    Run(10);
    EXPECT_EQ(StepOf(60), ClassicVectorEG::releaseStep);
    // The voice's lane 0 carries the same X value as the note block's first output.
    EXPECT_EQ(voices.back()->laneBlock.vectorEgOutputs[0][0],
              pool.GetNoteBlock(EnvelopeOf(60)->GetIndex()).outputs[0].values[0]);
}

TEST_F(VectorEGPoolTest, SostenutoHoldsTheNotesDownWhenItIsPressed)
{
    PlayNote(60);
    PlayNote(64);
    // Controller 66 is sostenuto, down from 64 on. Notes 60 and 64 are held by it, while 67 is
    // played afterwards and is not.
    performance.Send(pool, {0xB0, 66, 63});
    EXPECT_FALSE(pool.IsSostenutoDown());
    performance.Send(pool, {0xB0, 66, 64});
    ASSERT_TRUE(pool.IsSostenutoDown());
    PlayNote(67);

    // Each row: the note-off, then whether each of 60, 64 and 67 has been released.
    struct Row
    {
        std::vector<uint8_t> message;
        std::array<bool, 3> atRelease;
    };
    // Each row traced: the note-off of 60 is held, and 67's note-off releases it at once. Lifting
    // sostenuto releases 60, whose key is already up, but not 64, whose key is still down. The
    // velocity-0 note-on of 64 then releases it.
    const std::vector<Row> rows{{{0x80, 60, 0}, {false, false, false}},
                                {{0x80, 67, 0}, {false, false, true}},
                                {{0xB0, 66, 0}, {true, false, true}},
                                {{0x90, 64, 0}, {true, true, true}}};
    for (const Row& row : rows)
    {
        const std::vector<uint8_t>& m = row.message;
        performance.Send(pool, {m[0], m[1], m[2]});
        // One block after each message, each note is checked for sitting on the release step.
        Run(1);
        const int32_t notes[] = {60, 64, 67};
        for (size_t i = 0; i < 3; ++i)
            EXPECT_EQ(StepOf(notes[i]) == ClassicVectorEG::releaseStep, row.atRelease[i])
                << "note " << notes[i] << " after " << static_cast<int>(m[0]) << " "
                << static_cast<int>(m[1]);
    }
}

TEST_F(VectorEGPoolTest, SostenutoPressedWhileTheDamperIsDownHoldsEveryNote)
{
    // The damper goes down, then sostenuto goes down while the damper is down, then the damper
    // comes up; note 72 is pressed only after all that.
    performance.Send(pool, {0xB0, 64, 127});
    performance.Send(pool, {0xB0, 66, 127});
    performance.Send(pool, {0xB0, 64, 0});
    PlayNote(72); // pressed after both pedals

    performance.Send(pool, {0x80, 72, 0});
    // Though it was pressed after sostenuto went down, 72 is still held after its note-off:
    // released is set, yet the step keeps looping.
    Run(3);
    EXPECT_LT(StepOf(72), ClassicVectorEG::releaseStep);
    EXPECT_TRUE(EnvelopeOf(72)->released);

    // Lifting sostenuto moves it to the release step straight away.
    performance.Send(pool, {0xB0, 66, 0});
    EXPECT_EQ(StepOf(72), ClassicVectorEG::releaseStep);
}

TEST_F(VectorEGPoolTest, PedalMessagesThatChangeNothingAndStrayNoteOffsDoNothing)
{
    PlayNote(60);
    performance.Send(pool, {0xB0, 64, 100});
    performance.Send(pool, {0x80, 60, 0});
    // None of these three messages changes a pedal or matches an envelope. Note 60 therefore stays
    // held by the damper, and no envelope is added.
    performance.Send(pool, {0xB0, 64, 90}); // still down
    performance.Send(pool, {0x80, 61, 0});  // no envelope of its own
    performance.Send(pool, {0xB0, 66, 10}); // sostenuto was up already
    Run(3);
    EXPECT_LT(StepOf(60), ClassicVectorEG::releaseStep);
    EXPECT_EQ(pool.GetActiveIndices().size(), 1u);

    // Messages cut short or with bytes that are no MIDI data are dropped.
    const uint8_t shortNoteOn[] = {0x90, 61};
    // A note-on of two bytes and one whose note byte has its top bit set are both ignored, leaving
    // one active envelope.
    pool.HandleMidiMessage(performance, MidiMessage(shortNoteOn, 2));
    const uint8_t badNote[] = {0x90, 0xC0, 100};
    pool.HandleMidiMessage(performance, MidiMessage(badNote, 3));
    EXPECT_EQ(pool.GetActiveIndices().size(), 1u);
}

TEST_F(VectorEGPoolTest, VoicesOfAChordFollowTheLastNoteAndMonoVoicesTheWholePerformance)
{
    // With no note active, the voice gets the shared list of the performance's slot, here 0.
    EXPECT_EQ(pool.SelectVoiceList(patch), &pool.GetSharedList(0)) << "no note envelope active";
    performance.Send(pool, {0x90, 60, 100});
    performance.Send(pool, {0x90, 64, 100});
    // With notes 60 and 64 both on, a voice follows the latest note's envelope.
    EXPECT_EQ(pool.SelectVoiceList(patch), EnvelopeOf(64));

    patch.mono = true;
    // A mono patch and a running arpeggiator both take the shared list although notes are active.
    EXPECT_EQ(pool.SelectVoiceList(patch), &pool.GetSharedList(0));
    patch.mono = false;
    patch.arpeggiator = true;
    EXPECT_EQ(pool.SelectVoiceList(patch), &pool.GetSharedList(0));

    PoolPerformance second(1);
    TestPatch secondPatch(&second);
    secondPatch.mono = true;
    // The shared list chosen is the one indexed by the performance's slot number, 1 here.
    EXPECT_EQ(pool.SelectVoiceList(secondPatch), &pool.GetSharedList(1));
}

TEST_F(VectorEGPoolTest, ANoteEnvelopeRunsFromItsFirstVoiceUntilItsLastHasGone)
{
    performance.Send(pool, {0x90, 60, 100});
    PerformanceNoteVectorEG& envelope = *EnvelopeOf(60);
    const int32_t index = envelope.GetIndex();

    PoolTestVoice first(&performance, 1);
    PoolTestVoice second(&performance, 2);
    // Two reservations count as pending on the note envelope but do not activate its block.
    pool.SelectVoiceList(patch)->ReserveVoice(first);
    pool.SelectVoiceList(patch)->ReserveVoice(second);
    EXPECT_EQ(first.list, &envelope);
    EXPECT_EQ(envelope.GetPendingCount(), 2);
    EXPECT_FALSE(pool.IsNoteBlockActive(index));

    // Attaching the first voice activates the block and sets started, leaving one reservation
    // pending.
    first.list->AttachVoice(first);
    first.played = true;
    EXPECT_TRUE(pool.IsNoteBlockActive(index));
    EXPECT_TRUE(envelope.started);
    EXPECT_EQ(envelope.GetPendingCount(), 1);
    Run(1);
    // started lasts only until the first processed block.
    EXPECT_FALSE(envelope.started);

    // A voice that never played takes back its promise.
    second.list->DetachVoice(second);
    // Dropping the unplayed voice clears the pending count, while the attached voice keeps the
    // block active.
    EXPECT_EQ(envelope.GetPendingCount(), 0);
    EXPECT_TRUE(pool.IsNoteBlockActive(index));

    Run(4);
    // After a few blocks the voice's own lane, 1, holds the block's X output, already above step
    // 0's X of 0, while lane 0 stays untouched.
    EXPECT_NEAR(first.laneBlock.vectorEgOutputs[0][1], pool.GetNoteBlock(index).outputs[0].values[0], 1e-6f);
    EXPECT_GT(first.laneBlock.vectorEgOutputs[0][1], 0.0f) << "moving towards step 1";
    EXPECT_EQ(first.laneBlock.vectorEgOutputs[0][0], 0.0f) << "other lanes untouched";

    // When the last attached voice detaches, the block goes inactive and the envelope leaves the
    // active list, even though note 60 was never switched off.
    first.list->DetachVoice(first);
    EXPECT_FALSE(pool.IsNoteBlockActive(index));
    EXPECT_TRUE(pool.GetActiveIndices().empty());
}

TEST_F(VectorEGPoolTest, FreeingAPerformancesNotesLeavesTheOthers)
{
    PoolPerformance other(1);
    performance.Send(pool, {0x90, 60, 100});
    other.Send(pool, {0x90, 62, 100});
    performance.Send(pool, {0x90, 64, 100});
    // Only the two notes of this performance are freed. The other performance's note 62 stays
    // active, leaving all envelopes but one free.
    pool.FreePerformanceNotes(performance);
    ASSERT_EQ(pool.GetActiveIndices().size(), 1u);
    EXPECT_EQ(pool.GetNoteEnvelope(pool.GetActiveIndices()[0]).GetPerformance(), &other);
    EXPECT_EQ(pool.GetNumFreeNoteEnvelopes(), pool.GetNumNoteEnvelopes() - 1);
}

TEST_F(VectorEGPoolTest, AVoiceFollowsOnlyTheNotesOfItsOwnPerformanceWhichOutliveItsVoices)
{
    // Both slots sound and take the same key, the held one after the current one; a note that waited
    // for its sound to start takes its voices only then.
    PoolPerformance held(1);
    performance.Send(pool, {0x90, 60, 100});
    held.Send(pool, {0x90, 60, 100});
    PoolTestVoice waited(&performance);
    PoolTestVoice played(&performance, 1);
    pool.SelectVoiceList(patch)->ReserveVoice(waited);
    // waited was only reserved before played started, yet both follow the same envelope, that of
    // their own performance's note 60.
    played.Start(pool, patch);
    ASSERT_NE(waited.list, &pool.GetSharedList(0));
    EXPECT_EQ(static_cast<PerformanceNoteVectorEG*>(waited.list)->GetPerformance(), &performance)
        << "the note of its own performance, not the later one of the held performance";
    EXPECT_EQ(played.list, waited.list);

    // The held performance stops sounding while these voices go on; the next note takes the
    // envelope it gave back, and its voice is promised there.
    pool.FreePerformanceNotes(held);
    performance.Send(pool, {0x90, 62, 100});
    PerformanceNoteVectorEG& next = *EnvelopeOf(62);
    PoolTestVoice nextVoice(&performance, 2);
    // nextVoice's reservation lands on the envelope of note 62.
    pool.SelectVoiceList(patch)->ReserveVoice(nextVoice);
    ASSERT_EQ(nextVoice.list, &next);

    // The earlier voices end: the next note keeps its envelope and its promised voice.
    waited.list->DetachVoice(waited);
    // With both earlier voices gone, note 62 still has its pending reservation and stays in the
    // active list.
    played.list->DetachVoice(played);
    EXPECT_EQ(next.GetPendingCount(), 1);
    EXPECT_NE(std::find(pool.GetActiveIndices().begin(), pool.GetActiveIndices().end(), next.GetIndex()),
              pool.GetActiveIndices().end());

    // Without a note of its own, a voice follows its performance's whole envelope.
    TestPatch heldPatch(&held);
    // The held performance has no notes left, so its patch gets the shared list of slot 1.
    EXPECT_EQ(pool.SelectVoiceList(heldPatch), &pool.GetSharedList(1));
}

TEST_F(VectorEGPoolTest, TheSlotEnvelopeStartsWithTheFirstKeyAndIsReleasedWithTheLast)
{
    PoolTestVoice follower(&performance, 3);
    // A mono patch sends the voice to slot 0's shared list.
    patch.mono = true;
    follower.Start(pool, patch);
    EXPECT_EQ(follower.list, &pool.GetSharedList(0));

    Run(5);
    // Without a key the slot envelope does not start, and its output stays 0.
    EXPECT_EQ(pool.GetSlotOutput(performance, 0)[0], 0.0f) << "not started without a key";

    performance.Send(pool, {0x90, 60, 100});
    Run(8);
    const RhythmicStepGeneratorSubRateParams& block = pool.GetSlotBlock(0);
    EXPECT_TRUE(block.started);
    // After a note-on and eight blocks, the slot block has started and X is above 0.
    EXPECT_GT(pool.GetSlotOutput(performance, 0)[0], 0.0f);
    // The voice on lane 3 takes the slot's lane-0 value. An output index of 4, past the four
    // outputs, gives all-zero lanes.
    EXPECT_EQ(follower.laneBlock.vectorEgOutputs[0][3], pool.GetSlotOutput(performance, 0)[0]);
    EXPECT_EQ(pool.GetSlotOutput(performance, 4), FloatLanes{});

    // While the performance holds its notes, the release waits.
    performance.hold = true;
    // While hold is on, the note-off does not release the slot envelope; once hold clears, the
    // next block moves it to the release step. block is a reference, so it shows each change.
    performance.Send(pool, {0x80, 60, 0});
    Run(3);
    EXPECT_LT(block.timing.playingStep, ClassicVectorEG::releaseStep);
    performance.hold = false;
    Run(1);
    EXPECT_EQ(block.timing.playingStep, ClassicVectorEG::releaseStep);
}

TEST_F(VectorEGPoolTest, ASlotEnvelopeOutsideItsTransitionStateDoesNotStart)
{
    performance.transitionState = 0;
    // Transition state 0 keeps the slot envelope from starting despite a note-on and five blocks.
    performance.Send(pool, {0x90, 60, 100});
    Run(5);
    EXPECT_FALSE(pool.GetSlotBlock(0).started);
}

TEST(PerformanceVectorEGWeights, CornersGiveOneSourceAndTheCentreBlendsAllInBothModes)
{
    // Mode 1 is linear; the case with mode 7 shows that other values give equal-power weights.
    constexpr int32_t linear = 1;
    constexpr int32_t equalPower = 0;
    struct Case
    {
        float p;
        float q;
        int32_t mode;
        std::array<float, 4> weights;
    };
    const float half = 0.70710678f; // sin(pi / 4)
    const float edge = 0.89601894f; // sin(pi / 2 x sqrt(0.5)), from a linear weight of 0.5
    // In the linear cases, p = 1, p = -1, q = 1 and q = -1 each give one full corner, corners 0,
    // 1, 2 and 3 in turn, and the centre gives 0.25 each. Equal-power values match sin(pi/2 ×
    // sqrt(w)) of the linear weight w: 0.25 gives half, 0.5 gives edge and 1 gives 1. Points
    // beyond the plane, such as (3, 3), give the weights of (0.5, 0.5), and (5, 0) gives those of
    // (1, 0).
    const Case cases[] = {
        {0.0f, 0.0f, linear, {0.25f, 0.25f, 0.25f, 0.25f}},
        {0.0f, 0.0f, equalPower, {half, half, half, half}},
        {0.0f, 0.0f, 7, {half, half, half, half}}, // every mode but 1 is equal power
        {0.0f, 1.0f, linear, {0, 0, 1, 0}},
        {1.0f, 0.0f, linear, {1, 0, 0, 0}},
        {-1.0f, 0.0f, linear, {0, 1, 0, 0}},
        {0.0f, -1.0f, linear, {0, 0, 0, 1}},
        {0.0f, 1.0f, equalPower, {0, 0, 1, 0}},
        {1.0f, 0.0f, equalPower, {1, 0, 0, 0}},
        {-1.0f, 0.0f, equalPower, {0, 1, 0, 0}},
        {0.0f, -1.0f, equalPower, {0, 0, 0, 1}},
        {0.5f, 0.5f, linear, {0.5f, 0.0f, 0.5f, 0.0f}},
        // Beyond the plane p and q are held at its edge.
        {3.0f, 3.0f, linear, {0.5f, 0.0f, 0.5f, 0.0f}},
        {3.0f, 3.0f, equalPower, {edge, 0.0f, edge, 0.0f}},
        {5.0f, 0.0f, linear, {1, 0, 0, 0}},
        {0.0f, -9.0f, equalPower, {0, 0, 0, 1}},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(testing::Message() << "p " << c.p << ", q " << c.q << ", mode " << c.mode);
        const std::array<float, 4> weights = PerformanceVectorEG::ComputeCornerWeights(c.p, c.q, c.mode);
        for (size_t i = 0; i < 4; ++i)
            EXPECT_NEAR(weights[i], c.weights[i], 2e-4f) << "weight " << i;
    }
}

TEST(PerformanceVectorEGWeights, WeightsStayWithinZeroAndOneAndLinearOnesSumToOne)
{
    // A 0.25 grid from -3 to 3, exact in float, covers points inside and well beyond the plane.
    // Every weight stays within 0 to 1, and linear weights add to 1. Equal-power sums are not
    // checked, since the centre alone sums to about 2.83.
    for (float p = -3.0f; p <= 3.0f; p += 0.25f)
        for (float q = -3.0f; q <= 3.0f; q += 0.25f)
            for (const int32_t mode : {0, 1})
            {
                SCOPED_TRACE(testing::Message() << "p " << p << ", q " << q << ", mode " << mode);
                const std::array<float, 4> weights = PerformanceVectorEG::ComputeCornerWeights(p, q, mode);
                float sum = 0.0f;
                for (const float weight : weights)
                {
                    EXPECT_GE(weight, 0.0f);
                    EXPECT_LE(weight, 1.0f + 1e-6f);
                    sum += weight;
                }
                if (mode == 1)
                {
                    EXPECT_NEAR(sum, 1.0f, 1e-6f);
                }
            }
}

TEST_F(VectorEGPoolTest, EachVoiceTakesTheWeightsOfTheEnvelopesPositionAtItsLane)
{
    PoolTestVoice second(&performance, 2);
    PoolTestVoice first(&performance, 1);
    // A list with voices on lanes 1 and 2, each reserved and then attached.
    PerformanceVectorEG list(4);
    for (PoolTestVoice* voice : {&first, &second})
    {
        list.ReserveVoice(*voice);
        list.AttachVoice(*voice);
    }
    RhythmicStepGeneratorSubRateParams block;
    // Lane 0 holds the point (0, 1), which by the weights above is wholly corner 2, while the
    // other lanes hold values that would give other weights.
    block.outputs[0].values = {0.0f, 0.3f, 0.3f, 0.3f}; // only lane 0 counts
    block.outputs[2].values = {1.0f, -1.0f, -1.0f, -1.0f};

    for (const int32_t mode : {0, 1})
    {
        SCOPED_TRACE(testing::Message() << "mode " << mode);
        // In both modes each voice gets corner 2 weighted 1 and the other corners 0 at its own
        // lane, with weight lane 0 untouched, and each output's lane-0 value is copied to the
        // voice's lane.
        pool.WriteToVoices(list, block, mode);
        for (PoolTestVoice* voice : {&first, &second})
            for (size_t corner = 0; corner < 4; ++corner)
            {
                SCOPED_TRACE(testing::Message() << "lane " << voice->lane << ", corner " << corner);
                EXPECT_NEAR(voice->weights[corner][static_cast<size_t>(voice->lane)],
                            corner == 2 ? 1.0f : 0.0f, 2e-4f);
                EXPECT_EQ(voice->weights[corner][0], 0.0f) << "other lanes are left alone";
                EXPECT_EQ(voice->laneBlock.vectorEgOutputs[corner][static_cast<size_t>(voice->lane)],
                          block.outputs[corner].values[0]);
            }
    }
}

namespace
{

/** A note of a performance in slot 1 starts an envelope, whose block then follows slot 1's clock,
    which advance() moves a block on.
*/
void ExpectANoteEnvelopeOnTheClockOfSlot1(EngineTesting::TestEngine& engine, const MidiSyncClocks& sync,
                                          const std::function<void()>& advance)
{
    VectorEGPool pool(engine.GetContextPointer());
    PoolPerformance performance(1);
    TestPatch patch(&performance);

    performance.Send(pool, {0x90, 60, 100});
    PoolTestVoice voice(&performance);
    voice.Start(pool, patch);
    // One block after the voice starts, the note's block takes its tempo clock from the
    // performance's slot, 1.
    pool.ProcessBlock(performance);

    const RhythmicStepGeneratorSubRateParams& block = pool.GetNoteBlock(pool.GetActiveIndices().back());
    const MidiSyncClocks::ClockState& state = sync.GetClockState(1);
    EXPECT_EQ(block.clockIndex, 1);
    // The sync position is nonzero, so matching it shows the clock was copied rather than left at
    // zero.
    EXPECT_NE(state.position, 0);
    EXPECT_EQ(block.GetTempoClock().position, state.position);
    // The per-block increment matches the one MidiSyncClocks gives for the tempo of 60 the callers
    // set, and the floating value equals the state's tick delta.
    EXPECT_EQ(block.GetTempoClock().clocksPerBlock, MidiSyncClocks::GetIncrementForTempo(60.0));
    EXPECT_DOUBLE_EQ(block.GetTempoClock().clocksPerBlockValue, state.deltaTicks);
    EXPECT_EQ(pool.GetTempoClocks()[0].position, 0) << "slot 0's record waits for its own performance";

    // After the caller's advance and another block, the note block's position again equals slot
    // 1's.
    advance();
    pool.ProcessBlock(performance);
    EXPECT_EQ(block.GetTempoClock().position, sync.GetClockState(1).position);
}

} // namespace

TEST(VectorEGPoolClock, ANoteEnvelopeRunsOnTheTempoClockOfItsPerformancesSlot)
{
    EngineTesting::TestEngine engine;
    engine.sync.SetTempo(1, 60.0f);
    // Two advances move slot 1's clock off zero before the check.
    engine.sync.Advance();
    engine.sync.Advance();
    ExpectANoteEnvelopeOnTheClockOfSlot1(engine, engine.sync, [&engine] { engine.sync.Advance(); });
}

TEST(VectorEGPoolClock, ANoteEnvelopeRunsOnTheClockOfTheRootsMidiSyncManager)
{
    // The root's own manager in place of the test clocks, slot 1 its master as when a performance
    // started sounding there; the engine's blocks advance it.
    EngineTesting::TestEngine engine;
    MidiSyncManager& sync = *engine.GetContext().GetEngine()->GetMidiSyncManager();
    // The context is switched to the engine's own MidiSyncManager and back to engine.sync at the
    // end, so the helper reads clocks from the manager that the engine's blocks advance.
    engine.GetContext().SetMidiSyncManager(&sync);
    sync.SetMasterTempo(1, 60.0f);
    // Two engine blocks move slot 1's master clock off zero.
    engine.RunBlocks(2);
    ExpectANoteEnvelopeOnTheClockOfSlot1(engine, sync, [&engine] { engine.RunBlocks(1); });
    engine.GetContext().SetMidiSyncManager(&engine.sync);
}
