/*
 * Tests the timbre voice allocator by feeding raw MIDI bytes to a sounding instrument track, then
 * checking its holding lists, note lists, deferred events, voice states and pool records.
 * AllocatorTest builds a one-patch program on ReservingPool, a pool that can tell notes to wait
 * and that records the voices it hands out and the clusters offered to stealing. Sound must run
 * before Press, Lift or Pedal, because those go through the track data it installs. RunBlock
 * stands in for one engine block. Later tests move the program onto the root's voice pool, a
 * retiring performance or wave sequence blocks, to check stealing, record return and stepping.
 */
#include "Bank/Voices/TimbreVoiceAllocator.h"

#include "../../SubRate/Components/RhythmicStepGenerator/SequenceTesting.h"
#include "../Program/VoiceModelTesting.h"
#include "../Track/TrackTesting.h"
#include "Bank/ModelServices.h"
#include "Bank/PCM/WaveSequenceVelocityZone.h"
#include "Bank/Performance/ZqjTransitionManager.h"
#include "Bank/Program/PatchVoiceValues.h"
#include "Bank/Program/Voices/StealRequest.h"
#include "Bank/Track/SoundingInstrumentTrackData.h"
#include "Bank/Voices/TimbreVoiceAllocatorList.h"
#include "Bank/Voices/VoicePool.h"
#include "Engine/Cost/SubrateEventProcessor.h"
#include "Engine/Cost/SystemCost.h"
#include "Engine/Engine.h"
#include "Engine/Voices/VoiceAllocatorList.h"
#include "Engine/Voices/VoiceNoteRecord.h"
#include "Engine/Voices/VoiceNoteRecordPool.h"
#include "ManualClock.h"
#include "Object/Threads/CycleCounter.h"
#include "ObjectValueTesting.h"
#include "SubRate/ComponentPools.h"
#include "SubRate/Components/PitchMod/PitchTables.h"
#include "SubRate/Components/RhythmicStepGenerator/Lanes/WQ6Lane.h"
#include "SubRate/Components/RhythmicStepGenerator/Steps/WQ6Step.h"
#include "SubRate/Components/RhythmicStepGenerator/TimingLane.h"
#include "SubRate/Components/RhythmicStepGenerator/TimingStep.h"
#include "SubRate/Components/WaveSequencer/WQ6WaveSequencer.h"
#include "SubRate/Components/WaveSequencer/WaveSequencerSubRateParamsPool.h"
#include "SubRate/Components/WaveSequencer/WaveSequencerVoices.h"
#include "VoiceComponents/PcmOsc/PcmOsc.h"
#include "VoiceComponents/PcmOsc/PcmOscVoiceSource.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cstddef>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

using namespace VoiceModelTesting;
using ObjectTesting::Set;
using TrackTesting::Midi;

namespace
{

using Holding = TimbreVoiceAllocator::ClusterHoldingState;

/** A voice pool of its own, which can ask a note to wait for a later block, notes the clusters
    offered to stealing, and the voices it hands out.
*/
class ReservingPool : public VoicePool
{
public:
    explicit ReservingPool(EngineContext* context)
        : VoicePool(context, 32)
    {
    }

    // Hands out the queued answer and queues the next one: wait while waits, counted down on each
    // call, is still above zero, and start after that. For example, nextAnswer wait with waits 2
    // gives wait, wait, wait, start over four calls. waits keeps falling below zero afterwards,
    // which still means start. Only a start answer reaches the base pool, so a waiting or
    // restarted note reserves nothing here.
    ReservationAnswer ReserveForNote(PatchNoteEntry* entries, int32_t entryCount,
                                     const MidiMessage& noteMessage, VoiceClusterOwner* allocator,
                                     bool allowReuse) override
    {
        const ReservationAnswer answer = nextAnswer;
        nextAnswer = waits-- > 0 ? ReservationAnswer::wait : ReservationAnswer::start;
        return answer != ReservationAnswer::start
                   ? answer
                   : VoicePool::ReserveForNote(entries, entryCount, noteMessage, allocator, allowReuse);
    }

    // Lets the base pool place the voices, then appends the ones placed to given in hand-out
    // order. Newest and the before-and-after counts of given rely on that order.
    int32_t AllocateVoices(PatchNoteEntry& entry, ProgramVoice** voicesOut) override
    {
        const int32_t placed = VoicePool::AllocateVoices(entry, voicesOut);
        given.insert(given.end(), voicesOut, voicesOut + placed);
        return placed;
    }

    // Only records the cluster and frees nothing, so clusters offered here keep their voices. The
    // order of offered is the order in which StealAll walked the clusters.
    void StealCluster(StealRequest&, VoiceCluster& cluster) override { offered.push_back(&cluster); }

    /** Starts every queued voice, as blocks would. */
    void StartAll()
    {
        // Repeats until the queue is empty or a pass starts nothing, so voices that cannot start
        // end the loop instead of spinning it.
        while (GetStartQueueSize() > 0 && StartQueuedVoices(UINT64_MAX) > 0)
        {
        }
    }

    // Set back to start by each call once waits has run out, so a test sets it just before the
    // press it means to delay.
    ReservationAnswer nextAnswer = ReservationAnswer::start;
    /** How many more times, after nextAnswer, a note is told to wait. */
    int32_t waits = 0;
    std::vector<VoiceCluster*> offered;
    // Keeps every voice ever handed out, freed or not, so tests compare its size before and after
    // a press.
    std::vector<ProgramVoice*> given;
};

/** Key presses as the tables write them: 60 presses key 60, -60 releases it. */
using Steps = std::vector<int32_t>;

/** A program with one patch of the sounding model, played by a started sound of a track through its
    timbre voice allocator, on a test pool, a millisecond clock and a cycle counter that only the test
    moves.
*/
class AllocatorTest : public ::testing::Test, public TrackTesting::TrackFixture
{
protected:
    // The pool may start eight voices per pass and is handed to MakeSoundingProgram. Every voice
    // therefore comes from ReservingPool until a test moves the program with SetVoicePool.
    AllocatorTest()
        : limits(4, 8)
        , installedClock(clock)
        , programTrack(engine.GetContextPointer())
        , pool(engine.GetContextPointer())
    {
        QuietCost(engine.GetContext());
        pool.SetMaxVoicesToStart(8);
        program = MakeSoundingProgram(engine.GetContextPointer(), &programTrack, models.model, 1, &pool);
    }

    // The sound holds the program, which sits below the program track: the sound goes first.
    ~AllocatorTest() override { RemoveTrack(); }

    // The track data takes ownership of both the allocator and the program. allocator and data are
    // raw pointers into it, valid only until RemoveSound runs or the track goes.
    void Sound()
    {
        auto made = std::make_unique<TimbreVoiceAllocator>(engine.GetContextPointer());
        allocator = made.get();
        data = &Install(std::make_unique<SoundingInstrumentTrackData>(*track, program, std::move(made), 1));
        ASSERT_EQ(program->GetSoundingData(), data);
        ASSERT_TRUE(allocator->IsActive());
    }

    /** The sound goes as it is, stopped or not. */
    void RemoveSound()
    {
        // With no sound installed this does nothing, so a sound already removed can be removed
        // again, as the records test does after the sound goes.
        if (data == nullptr)
            return;
        std::unique_ptr<SoundingTrackData> none;
        // An empty pointer clears the track's sounding data. The raw pointers are reset at once
        // because the objects they named went with it.
        track->SetSoundingData(none, 0);
        allocator = nullptr;
        data = nullptr;
    }

    SoundingPatch& Patch()
    {
        // Relies on entry 0 of the patch list holding a SoundingPatch; the static_cast checks
        // nothing.
        return static_cast<SoundingPatch&>(*program->GetPatches().GetEntry(0)->GetPatch());
    }
    VoiceAssignmentSettings& Assign() { return program->GetVoiceAssignment(); }

    /** The message, then the starts it queued. */
    void Send(const std::vector<uint8_t>& bytes)
    {
        // Starts whatever the message queued before returning, so after Press a voice is Playing
        // unless its start is delayed or its note waits.
        data->HandleMidiMessage({}, Midi(bytes));
        pool.StartAll();
    }
    void Press(int32_t note, int32_t velocity = 100)
    {
        // 0x90 is a MIDI note-on on channel 1. Lift sends 0x80, note-off, and Pedal sends 0xB0,
        // control change.
        Send({0x90, static_cast<uint8_t>(note), static_cast<uint8_t>(velocity)});
    }
    void Lift(int32_t note, int32_t velocity = 40)
    {
        Send({0x80, static_cast<uint8_t>(note), static_cast<uint8_t>(velocity)});
    }
    void Pedal(int32_t controller, int32_t value)
    {
        // The tests use controller 64, the MIDI damper, and controller 66, sostenuto.
        Send({0xB0, static_cast<uint8_t>(controller), static_cast<uint8_t>(value)});
    }
    void Play(const Steps& steps)
    {
        // Step 0 is not above zero, so it lifts key 0 rather than pressing it; key 0 can only be
        // pressed through Press.
        for (int32_t step : steps)
            step > 0 ? Press(step) : Lift(-step);
    }

    /** The notes of the clusters in one holding list, oldest first. */
    std::vector<int32_t> Notes(Holding state)
    {
        std::vector<int32_t> notes;
        // The state's enum value indexes the holding lists, and Next follows each cluster's link
        // until it reaches null.
        const auto& list = allocator->GetHoldingLists()[static_cast<size_t>(state)];
        for (VoiceCluster* cluster = list.GetHead(); cluster != nullptr;
             cluster = TimbreVoiceAllocator::HoldingLists::List::Next(*cluster))
            notes.push_back(cluster->noteMessage.GetData1());
        return notes;
    }

    int32_t CountHeld()
    {
        int32_t count = 0;
        // Sums the lists from keyDown through released. The note-limit test expects four after
        // five notes with one of them cut, so the cut list lies outside this range.
        for (int32_t state = Holding::keyDown; state <= Holding::released; ++state)
            count += allocator->GetHoldingLists()[static_cast<size_t>(state)].GetCount();
        return count;
    }

    /** The voice the pool handed out last. */
    ProgramVoice& Newest() { return *pool.given.back(); }

    /** The allocator's work in a block, as the engine's block runs it; then the next block. */
    void RunBlock()
    {
        // Deferred events run before delayed starts, then the voices these queued are started, and
        // the block counter moves last. The wait tests expect a deferred note to start only on the
        // second call after it arrived.
        allocator->ProcessDeferredEvents();
        allocator->ProcessDelayedStarts();
        pool.StartAll();
        engine.GetContext().AdvanceBlockCounter();
    }

    // Declaration order is construction order. clock comes before installedClock, which takes it,
    // and programTrack and pool come before program, which is built on them; program is also
    // destroyed before pool.
    ScopedSoundingModel models;
    ScopedPatchLimits limits;
    EngineTesting::ManualClock clock;
    EngineTesting::InstalledClock installedClock;
    EngineTesting::ManualCycleCounter cycles;
    TestProgramTrack programTrack;
    ReservingPool pool;
    std::shared_ptr<Program> program;
    SoundingInstrumentTrackData* data = nullptr;
    TimbreVoiceAllocator* allocator = nullptr;
};

} // namespace

//==============================================================================
TEST_F(AllocatorTest, AFourthStrikeOfAKeyCutsTheQuietestOfTheThreeBefore)
{
    // Key 60 is struck three times, and each strike's voice gets a level through the patch's level
    // map; the fourth strike must cut one of the three. In the third case 0.3 and 0.3 tie, and the
    // older strike is the one cut.
    Sound();
    struct Case
    {
        const char* name;
        std::vector<float> levels;
        size_t cut;
    };
    const std::vector<Case> cases = {{"the middle one is quietest", {0.5f, 0.2f, 0.8f}, 1},
                                     {"the newest is quietest", {0.9f, 0.6f, 0.1f}, 2},
                                     {"equal levels cut the oldest", {0.3f, 0.3f, 0.9f}, 0}};
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        std::vector<VoiceCluster*> strikes;
        for (float level : c.levels)
        {
            Press(60);
            // The level is set right after the press, so it is in place when a later strike makes
            // its choice.
            Patch().levels[&Newest()] = level;
            strikes.push_back(Newest().cluster);
        }
        ASSERT_EQ(allocator->GetNoteLists()[60].GetCount(), 3);

        Press(60);
        for (size_t i = 0; i < strikes.size(); ++i)
        {
            SCOPED_TRACE("strike " + std::to_string(i));
            const bool cut = i == c.cut;
            EXPECT_EQ(allocator->GetHoldingLists().IndexOf(*strikes[i]),
                      cut ? Holding::cut : Holding::keyDown);
            EXPECT_EQ(strikes[i]->voiceList.GetHead()->GetState(),
                      cut ? ProgramVoice::State::FastReleasing : ProgramVoice::State::Playing);
        }
        EXPECT_EQ(allocator->GetNoteLists()[60].GetCount(), 3) << "two earlier strikes and the new one";
        EXPECT_EQ(allocator->GetVoiceCount(), 4) << "a cut voice counts until the pool frees it";

        // FreeAll empties the allocator between cases; the count of zero shows that the cut voice
        // went too.
        allocator->FreeAll();
        EXPECT_EQ(allocator->GetVoiceCount(), 0);
    }
}

// Each case sets single trigger and the patch's same-note policy, strikes 64 twice, and checks
// whether the first voice fast-releases and whether the second strike gets a voice. Under skip the
// second strike gets no voice and the first keeps playing.
TEST_F(AllocatorTest, ASecondStrikeKeepsOrCutsTheFirstAsThePatchAndSingleTriggerSay)
{
    Sound();
    struct Case
    {
        const char* name;
        bool singleTrigger;
        SameNotePolicy sameNotePolicy;
        bool firstCut;
        bool secondAssigned;
    };
    const std::vector<Case> cases = {
        {"kept", false, SameNotePolicy::quickReleaseUnderSingleTrigger, false, true},
        {"single trigger cuts what the patch would keep", true,
         SameNotePolicy::quickReleaseUnderSingleTrigger, true, true},
        {"the patch cuts", false, SameNotePolicy::quickRelease, true, true},
        {"the patch skips the note", true, SameNotePolicy::skip, false, false}};
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        Set(Assign().GetSingleTrigger(), c.singleTrigger ? 1 : 0);
        Patch().sameNotePolicy = c.sameNotePolicy;
        Press(64);
        ProgramVoice& first = Newest();
        // Cleared after the first strike, so only the patch calls made by the second strike are
        // counted.
        Patch().calls.clear();

        const size_t given = pool.given.size();
        Press(64);
        EXPECT_EQ(first.GetState(),
                  c.firstCut ? ProgramVoice::State::FastReleasing : ProgramVoice::State::Playing);
        EXPECT_EQ(pool.given.size() - given, c.secondAssigned ? 1u : 0u);
        EXPECT_EQ(std::count(Patch().calls.begin(), Patch().calls.end(), "fast release"), c.firstCut ? 1 : 0);
        allocator->FreeAll();
    }
}

//==============================================================================
struct MonoCase
{
    // priority is the value set as the mono priority; the case names read 0 as low, 1 as high, 2
    // as last and 3 as duo. pairNote is the second note the cluster carries and equals note
    // outside duo. returning marks a note that moved back to a key still held.
    const char* name;
    int32_t priority;
    Steps steps;
    int32_t note;
    int32_t pairNote;
    bool returning;
};

class MonoPriorityTest : public AllocatorTest, public ::testing::WithParamInterface<MonoCase>
{
};

TEST_P(MonoPriorityTest, OneClusterPlaysThePriorityKey)
{
    const MonoCase& c = GetParam();
    // Immediate starts leave the voice Playing as soon as Press returns.
    Patch().voiceStartMode = ProgramPatchBase::voiceStartImmediate;
    Assign().SetMonoPriorityChoices(true);
    Set(Assign().GetVoiceAssignMode(), VoiceAssignmentSettings::mono);
    Set(Assign().GetMonoPriority(), c.priority);
    Sound();

    // Trace of "low returns to the key left": 60 sounds, 64 is ignored as higher, and lifting 60
    // moves the single cluster to 64 with returning set.
    Play(c.steps);
    // However many keys were played, exactly one cluster may be held, and it must be in keyDown.
    ASSERT_EQ(CountHeld(), 1);
    ASSERT_EQ(allocator->GetHoldingLists()[Holding::keyDown].GetCount(), 1);
    const VoiceCluster& cluster = *allocator->GetHoldingLists()[Holding::keyDown].GetHead();
    EXPECT_EQ(cluster.noteMessage.GetData1(), c.note);
    EXPECT_EQ(cluster.pairNoteMessage.GetData1(), c.pairNote);
    const ProgramVoice& voice = *cluster.voiceList.GetHead();
    EXPECT_EQ(voice.GetState(), ProgramVoice::State::Playing);
    EXPECT_EQ(voice.GetNoteRecord()->returning, c.returning);
    EXPECT_EQ(voice.GetNoteRecord()->noteMessage.GetData2(), 100)
        << "the key's or the last note-on's velocity";
    EXPECT_EQ(allocator->GetVoiceCount(), 1);
}

INSTANTIATE_TEST_SUITE_P(
    Priorities, MonoPriorityTest,
    ::testing::Values(MonoCase{"low ignores a higher key", 0, {60, 64}, 60, 60, false},
                      MonoCase{"low ignores 67 while 60 is held", 0, {60, 64, 67}, 60, 60, false},
                      MonoCase{"low returns to the key left", 0, {60, 64, -60}, 64, 64, true},
                      MonoCase{"low takes a lower key", 0, {64, 60}, 60, 60, false},
                      MonoCase{"high takes a higher key", 1, {60, 64}, 64, 64, false},
                      MonoCase{"high ignores a lower key", 1, {64, 60}, 64, 64, false},
                      MonoCase{"high returns to the key left", 1, {60, 64, -64}, 60, 60, true},
                      MonoCase{"last takes every new key", 2, {60, 64, 62}, 62, 62, false},
                      MonoCase{"last returns to the last key held", 2, {60, 64, 62, -62}, 64, 64, true},
                      MonoCase{"duo plays the lowest and the highest", 3, {60, 64, 67}, 60, 67, false},
                      MonoCase{"duo pairs what is left", 3, {60, 64, 67, -67}, 60, 64, true}),
    [](const ::testing::TestParamInfo<MonoCase>& param)
    {
        // Test parameter names may hold only letters, digits and underscores, so every other
        // character becomes '_': "low takes a lower key" gives low_takes_a_lower_key. The unsigned
        // char cast keeps isalnum's argument in range for chars above 127.
        std::string name = param.param.name;
        for (char& ch : name)
            if (!std::isalnum(static_cast<unsigned char>(ch)))
                ch = '_';
        return name;
    });

//==============================================================================
TEST_F(AllocatorTest, TheDamperHoldsFromEighty)
{
    Sound();
    struct Case
    {
        int32_t value;
        Holding afterRelease;
    };
    // The damper is set before the key goes down. At 79 the lifted key releases, while 80 and 127
    // hold it. Lifting the pedal then releases a held cluster with its voice Releasing; for 79 the
    // check only confirms that the released state stays.
    for (const Case& c :
         {Case{79, Holding::released}, Case{80, Holding::heldByDamper}, Case{127, Holding::heldByDamper}})
    {
        SCOPED_TRACE("damper " + std::to_string(c.value));
        Pedal(64, c.value);
        Press(60);
        VoiceCluster* cluster = Newest().cluster;
        Lift(60);
        EXPECT_EQ(allocator->GetHoldingLists().IndexOf(*cluster), c.afterRelease);

        Pedal(64, 0);
        EXPECT_EQ(allocator->GetHoldingLists().IndexOf(*cluster), Holding::released);
        EXPECT_EQ(cluster->voiceList.GetHead()->GetState(), ProgramVoice::State::Releasing);
        allocator->FreeAll();
    }
}

TEST_F(AllocatorTest, SostenutoTakesEveryKeyWhileTheDamperIsDownAndOnlyHeldKeysOtherwise)
{
    Sound();
    Pedal(64, 127);
    Pedal(66, 127);
    // With the damper down, every key from 0 to 127 counts as a sostenuto key, so 70, struck after
    // 66 went down, is still caught.
    for (int32_t note : {0, 70, 127})
        EXPECT_TRUE(allocator->IsSostenutoKey(note)) << note;
    Press(70);
    VoiceCluster* held = Newest().cluster;
    Lift(70);
    EXPECT_EQ(allocator->GetHoldingLists().IndexOf(*held), Holding::heldBySostenuto);

    // The damper goes up first; the cluster stays with sostenuto until 66 also goes up.
    Pedal(64, 0);
    EXPECT_EQ(allocator->GetHoldingLists().IndexOf(*held), Holding::heldBySostenuto)
        << "the damper's release leaves sostenuto's notes";
    Pedal(66, 0);
    EXPECT_EQ(allocator->GetHoldingLists().IndexOf(*held), Holding::released);

    // With the damper up only the keys down are taken.
    Press(60);
    VoiceCluster* captured = Newest().cluster;
    // Sostenuto goes down while only 60 is held, so 62, struck afterwards, releases normally when
    // it is lifted.
    Pedal(66, 127);
    Press(62);
    VoiceCluster* later = Newest().cluster;
    Lift(62);
    Lift(60);
    EXPECT_FALSE(allocator->IsSostenutoKey(62));
    EXPECT_EQ(allocator->GetHoldingLists().IndexOf(*later), Holding::released);
    EXPECT_EQ(allocator->GetHoldingLists().IndexOf(*captured), Holding::heldBySostenuto);
}

TEST_F(AllocatorTest, ANoteOffForANoteOnThatWaitsFollowsItOneBlockLater)
{
    Sound();
    // The one-shot wait answer defers the note-on to a later block.
    pool.nextAnswer = ReservationAnswer::wait;
    Press(60);
    EXPECT_EQ(allocator->GetNumDeferredEvents(), 1);
    EXPECT_EQ(CountHeld(), 0);
    Lift(60);
    EXPECT_EQ(allocator->GetNumDeferredEvents(), 1) << "the release waits with its note";

    RunBlock();
    EXPECT_EQ(CountHeld(), 0) << "nothing runs in the block the note arrived in";
    // The note starts one block after its arrival block and no deferred event is counted, yet its
    // release has not reached the holding lists: 60 is still in keyDown.
    RunBlock();
    EXPECT_EQ(Notes(Holding::keyDown), std::vector<int32_t>{60});
    EXPECT_EQ(allocator->GetNumDeferredEvents(), 0);
    Press(60);
    EXPECT_EQ(Notes(Holding::keyDown), (std::vector<int32_t>{60, 60}));
    // This Lift ends the second note, which started at once. The first note's release lands with
    // the next block, after which both clusters are released and none is down.
    Lift(60);
    EXPECT_EQ(Notes(Holding::keyDown), std::vector<int32_t>{60})
        << "a later release of the key ends the later note: the first one's is on its way";
    EXPECT_EQ(Notes(Holding::released), std::vector<int32_t>{60});
    RunBlock();
    EXPECT_EQ(Notes(Holding::released), (std::vector<int32_t>{60, 60}));
    EXPECT_EQ(Notes(Holding::keyDown), std::vector<int32_t>{});
}

TEST_F(AllocatorTest, EveryReleaseEndsItsNoteHoweverLongTheNoteWaited)
{
    Sound();
    struct Case
    {
        const char* name;
        int32_t waits;    // times the pool tells the first note to wait for stolen voices
        int32_t retiring; // notes that wait while the performance retires (0: none)
    };
    const Case cases[] = {
        {"a note told once to wait", 1, 0},
        {"a note told three times to wait", 3, 0},
        {"as many waiting notes as there is room for", 0, TimbreVoiceAllocator::maxDeferredEvents},
    };
    for (const Case& test : cases)
    {
        SCOPED_TRACE(test.name);
        // The pool answers wait for the first call plus waits - 1 more, so the note waits exactly
        // test.waits times; its note-off arrives while it waits.
        if (test.waits > 0)
        {
            pool.nextAnswer = ReservationAnswer::wait;
            pool.waits = test.waits - 1;
            Press(60);
            Lift(60);
        }
        if (test.retiring > 0)
        {
            // waitingForRelease makes every press defer. Keys 0 up to maxDeferredEvents - 1 fill
            // the allocator's room for deferred events, and all of them are lifted before the
            // performance is set active again.
            performance.transitionState = ZqjStateMachine::waitingForRelease;
            for (int32_t i = 0; i < test.retiring; ++i)
                Press(i);
            ASSERT_EQ(allocator->GetNumDeferredEvents(), test.retiring);
            for (int32_t i = 0; i < test.retiring; ++i)
                Lift(i);
            performance.transitionState = ZqjStateMachine::active;
        }
        // Two blocks for each wait or deferred note, plus four to spare; three waits run ten
        // blocks.
        for (int32_t block = 0; block < 2 * (test.waits + test.retiring) + 4; ++block)
            RunBlock();
        EXPECT_EQ(allocator->GetNumDeferredEvents(), 0);
        EXPECT_EQ(Notes(Holding::keyDown), std::vector<int32_t>{}) << "every key is up";
        // Each case starts from an empty allocator, and pool.nextAnswer is back at start once its
        // waits have run out.
        allocator->FreeAll();
    }
}

TEST_F(AllocatorTest, ABlockOutOfAllocationTimeStartsNoWaitingNoteButEndsTheOnesWhoseKeyIsUp)
{
    Sound();
    SubrateEventProcessor& processor = *engine.GetContext().GetEngine()->GetSubrateEventProcessor();
    auto& list = dynamic_cast<TimbreVoiceAllocatorList&>(*engine.GetContext().GetVoiceAllocatorList());
    struct Case
    {
        const char* name;
        Steps played;
        bool waitForVoices; // the first note waits for stolen voices, else for the retiring performance
        std::vector<int32_t> held;
    };
    const Case cases[] = {
        {"a key struck and released while its note waits", {60, -60}, false, {}},
        {"released keys among held ones", {60, 62, 64, -62, -60}, false, {64}},
        {"a key struck again after its release", {60, -60, 60}, false, {60}},
        {"a note that waits for stolen voices", {60, -60}, true, {}},
    };
    for (const Case& test : cases)
    {
        SCOPED_TRACE(test.name);
        // Blocks whose allocation time is spent before the allocator comes to its waiting notes.
        processor.ProcessEvents(false);
        // ProcessEvents opens a block and sets an allocation deadline. Moving the manual cycle
        // counter up to that deadline spends the block's allocation time before any waiting note
        // is looked at.
        const uint64_t deadline = processor.GetAllocationDeadline();
        ASSERT_NE(deadline, 0u);
        if (CycleCounter::Now() < deadline)
            cycles.Advance(deadline - CycleCounter::Now());

        // The one-shot wait answer delays only the first press. The retiring performance delays
        // every press until it is set active again, right after the keys are played.
        if (test.waitForVoices)
            pool.nextAnswer = ReservationAnswer::wait;
        else
            performance.transitionState = ZqjStateMachine::waitingForRelease;
        Play(test.played);
        performance.transitionState = ZqjStateMachine::active;
        // Each press is one deferred event before any block runs: {60, 62, 64, -62, -60} gives
        // three.
        const auto presses =
            std::count_if(test.played.begin(), test.played.end(), [](int32_t step) { return step > 0; });
        ASSERT_EQ(allocator->GetNumDeferredEvents(), static_cast<int32_t>(presses));
        // Three spent blocks start nothing but drop the waiting notes whose keys are up. In the
        // example above only 64's note stays, and the list's pending note-on count drops to match.
        for (int32_t block = 0; block < 3; ++block)
            RunBlock();
        EXPECT_EQ(CountHeld(), 0) << "no note starts";
        EXPECT_EQ(allocator->GetNumDeferredEvents(), static_cast<int32_t>(test.held.size()));
        EXPECT_EQ(list.GetPendingNoteOns(), static_cast<int32_t>(test.held.size()));

        // A block with time starts the notes of the keys still down.
        processor.ProcessEvents(false);
        // The second ProcessEvents is expected to start the notes whose keys are still down; the
        // pool's start queue is run before the check.
        pool.StartAll();
        EXPECT_EQ(Notes(Holding::keyDown), test.held);
        EXPECT_EQ(allocator->GetNumDeferredEvents(), 0);
        EXPECT_EQ(list.GetPendingNoteOns(), 0);
        allocator->FreeAll();
        // Moving to the next block keeps one case's starts out of the block the next case begins
        // in.
        engine.GetContext().AdvanceBlockCounter();
    }
}

TEST_F(AllocatorTest, ANoteThatWaitsWhileThePatchListChangesStartsWithThePatchesThereAreThen)
{
    AddSoundingPatches(*program, models.model);
    Sound();
    struct Case
    {
        const char* name;
        std::function<void()> change;
        size_t voices;
    };
    Program::PatchList& patches = program->GetPatches();
    // The cases run in order on one program. The first deletes the added second patch, so when the
    // second case turns patch 0 off no patch is left and the waiting note starts no voice.
    const Case cases[] = {
        {"the second patch goes", [&] { patches.DeleteChild(1, 1, ServerObject::directChangeMode); }, 1},
        {"the first patch turns off", [&] { Set(patches.GetEntry(0)->GetTypeParameter(), 0); }, // "Off"
         0},
    };
    for (const Case& test : cases)
    {
        SCOPED_TRACE(test.name);
        pool.nextAnswer = ReservationAnswer::wait;
        Press(60);
        ASSERT_EQ(allocator->GetNumDeferredEvents(), 1);
        const size_t given = pool.given.size();
        test.change();
        // Two blocks: the note's arrival block, then the block that starts it with the patch list
        // as it stands now.
        RunBlock();
        RunBlock();
        EXPECT_EQ(allocator->GetNumDeferredEvents(), 0);
        EXPECT_EQ(pool.given.size() - given, test.voices) << "a voice for each patch that is left";
        // Lifting the key ends the note even when it got no voice, leaving keyDown empty.
        Lift(60);
        EXPECT_EQ(Notes(Holding::keyDown), std::vector<int32_t>{});
        allocator->FreeAll();
    }
}

TEST_F(AllocatorTest, TheNoteLimitCutsTheOldestReleasedClusterFirst)
{
    // At most four notes, so the fifth press must cut a cluster.
    Set(Assign().GetMaxNumNotes(), 4);
    Sound();
    struct Case
    {
        const char* name;
        Steps steps;
        std::vector<int32_t> cut;
    };
    // In the third case 62 and then 60 are released before the fifth press; 62, released first, is
    // cut even though 60 is older.
    const std::vector<Case> cases = {
        {"a released cluster goes before keys down", {60, 62, -60, 64, 65, 67}, {60}},
        {"with every key down the oldest goes", {60, 62, 64, 65, 67}, {60}},
        {"the first released goes first", {60, 62, 64, -62, -60, 65, 67}, {62}}};
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        Play(c.steps);
        EXPECT_EQ(Notes(Holding::cut), c.cut);
        EXPECT_EQ(CountHeld(), 4);
        for (int32_t step : c.steps)
            if (step > 0)
                Lift(step);
        allocator->FreeAll();
    }
}

TEST_F(AllocatorTest, ARestartTransposesItsKeyAsAFreshNoteDoesAtBothEndsOfTheKeyRange)
{
    // Immediate starts, single trigger and last-note priority let the second press restart the
    // first press's voice: in poly for a repeated key, and in mono for a glide to another key.
    Patch().voiceStartMode = ProgramPatchBase::voiceStartImmediate;
    Set(Assign().GetSingleTrigger(), 1);
    Set(Assign().GetMonoPriority(), VoiceAssignmentSettings::monoPriorityLast);
    Sound();
    struct Case
    {
        const char* name;
        bool mono;
        int32_t octave;
        Steps steps;
    };
    // Each case shifts a key past 0 or 127: 127 plus 12 is 139 and 0 minus 12 is -12.
    // MidiMessage::FoldNote gives the expected key for both the fresh note and the restart.
    const std::vector<Case> cases = {{"a repeated top key an octave up", false, 1, {120, 120}},
                                     {"the highest key an octave up", false, 1, {127, 127}},
                                     {"a repeated bottom key an octave down", false, -1, {3, 3}},
                                     {"the lowest key an octave down", false, -1, {0, 0}},
                                     {"a mono glide to the highest key", true, 1, {60, 127}},
                                     {"a mono glide to the lowest key", true, -1, {60, 0}}};
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        // The octave is set per case, so both presses shift by 12 times it and must fold the same
        // way.
        Set(Assign().GetVoiceAssignMode(),
            c.mono ? VoiceAssignmentSettings::mono : VoiceAssignmentSettings::poly);
        Set(program->GetOctave(), c.octave);
        Press(c.steps[0]);
        ProgramVoice& voice = Newest();
        ASSERT_EQ(voice.GetNoteRecord()->noteMessage.GetData1(),
                  MidiMessage::FoldNote(c.steps[0] + 12 * c.octave))
            << "a fresh note folds into the key range";

        Press(c.steps[1]);
        ASSERT_EQ(&Newest(), &voice) << "the cluster restarts";
        EXPECT_EQ(voice.GetState(), ProgramVoice::State::Playing);
        EXPECT_EQ(voice.GetNoteRecord()->noteMessage.GetData1(),
                  MidiMessage::FoldNote(c.steps[1] + 12 * c.octave));
        EXPECT_EQ(voice.GetNoteRecord()->pairNoteMessage.GetData1(),
                  MidiMessage::FoldNote(c.steps[1] + 12 * c.octave));
        Lift(c.steps[0]);
        Lift(c.steps[1]);
        allocator->FreeAll();
    }
}

TEST_F(AllocatorTest, AVoiceGroupPlaysOneKeyAtATime)
{
    // Keys 60 and 62 share group 1, and 64 is alone in group 2. A new key of group 1 fast-releases
    // the group's sounding key, while striking 60 again leaves it playing.
    Patch().groups = {{60, 1}, {62, 1}, {64, 2}};
    Sound();
    Press(60);
    ProgramVoice& first = Newest();
    Press(64);
    ProgramVoice& otherGroup = Newest();
    Press(60);
    EXPECT_EQ(first.GetState(), ProgramVoice::State::Playing) << "the same key of the group stays";
    Press(62);
    EXPECT_EQ(first.GetState(), ProgramVoice::State::FastReleasing);
    EXPECT_EQ(otherGroup.GetState(), ProgramVoice::State::Playing);
    EXPECT_EQ(Newest().GetState(), ProgramVoice::State::Playing);
}

TEST_F(AllocatorTest, ADelayedVoiceStartsOnceItsBlocksHavePassed)
{
    // With a delay of 3 the voice is assigned with startLater. It must still be Assigned after
    // three blocks and Playing after the fourth.
    Set(Patch().GetDelay(), 3);
    Sound();
    Press(60);
    ProgramVoice& voice = Newest();
    ASSERT_EQ(voice.startMode, ProgramVoice::startLater);
    for (int32_t block = 0; block < 3; ++block)
    {
        SCOPED_TRACE("block " + std::to_string(block));
        RunBlock();
        EXPECT_EQ(voice.GetState(), ProgramVoice::State::Assigned);
    }
    RunBlock();
    EXPECT_EQ(voice.GetState(), ProgramVoice::State::Playing);

    // A key released before the delay ran out takes its voice along.
    Press(62);
    ProgramVoice& early = Newest();
    // Released before its delay ran out, the voice is freed at once and never plays, so only the
    // first voice is still counted.
    Lift(62);
    EXPECT_EQ(early.GetState(), ProgramVoice::State::Free) << "freed through the pool";
    EXPECT_EQ(allocator->GetVoiceCount(), 1);
}

TEST_F(AllocatorTest, APatchAddedOrRemovedWhileSoundingSilencesThePatchesAndKeepsAListPerPatch)
{
    Sound();
    EXPECT_EQ(allocator->GetNumPatchVoiceLists(), 1);
    Press(60);
    ProgramVoice& before = Newest();
    ASSERT_EQ(allocator->GetVoiceCount(), 1);

    Program::PatchList& patches = program->GetPatches();
    // Adding a patch while a key sounds frees every voice through the pool and empties the holding
    // lists, and the allocator then keeps one voice list per patch.
    patches.CreateChild(-1, 1, ServerObject::directChangeMode);
    EXPECT_EQ(allocator->GetNumPatchVoiceLists(), 2);
    EXPECT_EQ(allocator->GetVoiceCount(), 0);
    EXPECT_EQ(before.GetState(), ProgramVoice::State::Free) << "freed through the pool";
    EXPECT_EQ(CountHeld(), 0);

    Press(62);
    EXPECT_EQ(allocator->GetVoiceCount(), 1);
    // Notes work again after the change and are counted in patch 0's list.
    ASSERT_NE(allocator->GetPatchVoices(0), nullptr);
    EXPECT_EQ(allocator->GetPatchVoices(0)->GetCount(), 1);
    // Deleting the added patch again silences everything and drops that patch's list.
    patches.DeleteChild(1, 1, ServerObject::directChangeMode);
    EXPECT_EQ(allocator->GetNumPatchVoiceLists(), 1);
    EXPECT_EQ(allocator->GetVoiceCount(), 0);
}

TEST_F(AllocatorTest, InPolyPlayAKeyIsLegatoOnlyOnceThirtyMillisecondsOfTheChordHavePassed)
{
    // Under single trigger a second strike of 60 is restarted, and the patch's calls record which
    // kind of restart it was.
    Patch().voiceStartMode = ProgramPatchBase::voiceStartImmediate;
    Set(Assign().GetSingleTrigger(), 1);
    Sound();
    struct Case
    {
        int64_t atMilliseconds;
        const char* restart;
    };
    // Each case moves the manual clock to its time after the first press. 10 and 30 ms give a
    // plain restart and 31 ms a legato restart, so 30 ms still counts as part of the chord.
    const int64_t start = clock.Now();
    Press(60);
    for (const Case& c : {Case{10, "restart"}, Case{30, "restart"}, Case{31, "legato restart"}})
    {
        SCOPED_TRACE(std::to_string(c.atMilliseconds) + " ms after the first key");
        clock.MoveTo(start + c.atMilliseconds);
        Patch().calls.clear();
        Press(60);
        ASSERT_EQ(Patch().calls.size(), 1u);
        EXPECT_EQ(Patch().calls[0], c.restart);
    }
}

TEST_F(AllocatorTest, AReleasedKeyKeepsTheVoicesThatHoldOrThePatchKeep)
{
    Sound();
    struct Case
    {
        const char* name;
        bool hold;
        bool patchHolds;
        Holding afterRelease;
        ProgramVoice::State voiceState;
    };
    // Either the assignment's hold setting or key 60 listed in the patch's heldNotes keeps a
    // lifted key playing in keptByHold; with neither, it moves to released and its voice releases.
    const std::vector<Case> cases = {
        {"released", false, false, Holding::released, ProgramVoice::State::Releasing},
        {"kept by the voice-assign hold", true, false, Holding::keptByHold, ProgramVoice::State::Playing},
        {"kept by the patch", false, true, Holding::keptByHold, ProgramVoice::State::Playing}};
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        Set(Assign().GetHold(), c.hold ? 1 : 0);
        Patch().heldNotes.clear();
        if (c.patchHolds)
            Patch().heldNotes.insert(60);
        Press(60);
        ProgramVoice& voice = Newest();
        Lift(60);
        EXPECT_EQ(allocator->GetHoldingLists().IndexOf(*voice.cluster), c.afterRelease);
        EXPECT_EQ(voice.GetState(), c.voiceState);
        allocator->FreeAll();
    }
}

TEST_F(AllocatorTest, TheNewestSoundingVoiceOfAPatchIsFoundPlayingOrReleasing)
{
    Sound();
    // Nothing is found before any note. The second argument decides whether a releasing voice may
    // be returned: with true the lifted 62 is passed over for the older 60, and with false 62 is
    // still found.
    EXPECT_EQ(allocator->FindSoundingVoice(Patch(), false), nullptr);
    Press(60);
    ProgramVoice& older = Newest();
    Press(62);
    ProgramVoice& newer = Newest();
    EXPECT_EQ(allocator->FindSoundingVoice(Patch(), true), &newer);

    Lift(62);
    EXPECT_EQ(allocator->FindSoundingVoice(Patch(), true), &older) << "the newer one releases";
    EXPECT_EQ(allocator->FindSoundingVoice(Patch(), false), &newer);

    // After every voice is quick-released nothing is found, even when releasing voices are
    // allowed.
    allocator->QuickReleaseAllVoices();
    EXPECT_EQ(allocator->FindSoundingVoice(Patch(), false), nullptr) << "cut voices leave the patch's list";
}

TEST_F(AllocatorTest, StealingIsOfferedEveryClusterAndAStolenOneWaitsToBeFreed)
{
    Sound();
    Press(60);
    VoiceCluster* down = Newest().cluster;
    Press(62);
    VoiceCluster* released = Newest().cluster;
    Lift(62);
    // A fourth strike of 64 cuts the first, as loud as the others and the oldest.
    std::vector<VoiceCluster*> strikes;
    for (int32_t strike = 0; strike < 4; ++strike)
    {
        Press(64);
        strikes.push_back(Newest().cluster);
    }
    ASSERT_EQ(Notes(Holding::cut), std::vector<int32_t>{64});

    // StealAll offers every cluster in holding-list order: the keys down, oldest first (60 and the
    // three later strikes of 64), then the released 62, then the cut strike.
    StealRequest request;
    allocator->StealAll(request);
    EXPECT_EQ(pool.offered,
              (std::vector<VoiceCluster*>{down, strikes[1], strikes[2], strikes[3], released, strikes[0]}));

    // ClusterStolen takes the cluster off the holding and note lists, but its note still counts as
    // the lowest held note until FreeAll; with nothing held that value reads 127.
    allocator->ClusterStolen(*down);
    EXPECT_EQ(allocator->GetHoldingLists().IndexOf(*down), -1);
    EXPECT_TRUE(allocator->GetNoteLists()[60].IsEmpty());
    EXPECT_EQ(allocator->GetLowestHeldNote(), 60) << "a stolen note counts until it is freed";
    allocator->FreeAll();
    EXPECT_EQ(allocator->GetLowestHeldNote(), 127);
    EXPECT_EQ(allocator->GetVoiceCount(), 0);
}

//==============================================================================
TEST_F(AllocatorTest, OnTheRootsPoolANoteTakesAPoolVoiceGivesItsClusterBackAndStealsWhenThePoolIsFull)
{
    VoicePool& rootPool = *VoicePoolOf(&engine.GetContext());
    rootPool.SetMaxVoicesToStart(8);
    // The budget has room: only the voices running out makes the pool steal.
    engine.GetContext().GetEngine()->GetSystemCost()->SetVoiceBudget(1 << 30);
    program->SetVoicePool(&rootPool);
    Sound();
    VoiceNoteRecordPool& noteRecords = *engine.GetContext().GetVoiceNoteRecordPool();
    const int32_t freeNoteRecords = noteRecords.GetNumFree();
    // A block's voice work in the engine's order, through the root's ports: finished clusters go at its
    // start, then the allocators run, then the queued voices start.
    const auto block = [&]
    {
        EngineVoicePool& voicePool = *engine.GetContext().GetEngineVoicePool();
        voicePool.FreeFinishedClusters();
        VoiceAllocatorList& allocators = *engine.GetContext().GetVoiceAllocatorList();
        for (int32_t i = 0; i < allocators.GetNumAllocators(); ++i)
            allocators.ProcessAllocator(i);
        // Starts through the engine voice pool until the root pool's queue is empty or a pass
        // starts nothing.
        while (rootPool.GetStartQueueSize() > 0 && voicePool.StartQueuedVoices(UINT64_MAX) > 0)
        {
        }
        engine.GetContext().AdvanceBlockCounter();
    };

    // The press only queues the voice. The block then places it in one in-use cluster owned by
    // this allocator, with a vector of its own.
    Press(60);
    EXPECT_EQ(rootPool.GetStartQueueSize(), 1) << "the voice waits in the pool's start queue";
    block();
    ASSERT_EQ(rootPool.CountClusters(VoicePool::Usage::inUse), 1);
    VoiceCluster& cluster = *rootPool.GetFirstCluster(VoicePool::Usage::inUse);
    EXPECT_EQ(cluster.allocator, allocator);
    ASSERT_EQ(cluster.voiceList.GetCount(), 1);
    ProgramVoice& voice = *cluster.voiceList.GetHead();
    EXPECT_EQ(&voice, rootPool.GetFirstVoice(VoicePool::Usage::inUse)) << "a voice of the pool's own";
    EXPECT_NE(voice.vector, nullptr);
    EXPECT_EQ(voice.GetState(), ProgramVoice::State::Playing);
    EXPECT_EQ(allocator->GetVoiceCount(), 1);

    // The released voice ends in its model, which hands it back to the pool.
    Lift(60);
    EXPECT_EQ(allocator->GetHoldingLists().IndexOf(cluster), Holding::released);
    // Freeing the voice, as the model would, reaches the allocator, which drops the cluster,
    // clears its owner and returns its note record.
    rootPool.FreeVoice(voice);
    EXPECT_EQ(allocator->GetHoldingLists().IndexOf(cluster), -1) << "told through ClusterFreed";
    EXPECT_EQ(cluster.allocator, nullptr);
    EXPECT_EQ(allocator->GetVoiceCount(), 0);
    EXPECT_EQ(rootPool.CountClusters(VoicePool::Usage::free), rootPool.GetNumClusters());
    EXPECT_EQ(noteRecords.GetNumFree(), freeNoteRecords) << "the note record went back";

    // Every voice held, each by a key of its own: more notes than the pool keeps voice records for,
    // so the records must come back too.
    const int32_t voices = rootPool.GetNumVoices();
    // One key per block, from 10 upwards, until every voice of the root pool is in use; 10 is the
    // lowest key and so the head of keyDown.
    for (int32_t note = 10; note < 10 + voices; ++note)
    {
        Press(note);
        block();
    }
    ASSERT_EQ(rootPool.CountVoices(VoicePool::Usage::free), 0);
    ASSERT_EQ(allocator->GetVoiceCount(), voices);
    VoiceCluster* bass = allocator->GetHoldingLists()[Holding::keyDown].GetHead();
    ASSERT_EQ(bass->noteMessage.GetData1(), 10);

    // One more key: held clusters are stolen, and the note waits until they are freed.
    Press(120);
    // Key 120 finds no free voice, so it waits as a deferred event while the pool steals clusters
    // into the finishing state.
    EXPECT_EQ(allocator->GetNumDeferredEvents(), 1);
    const int32_t stolen = rootPool.CountClusters(VoicePool::Usage::finishing);
    EXPECT_GT(stolen, 0);
    EXPECT_LT(stolen, voices) << "only what the note needs";
    EXPECT_EQ(allocator->GetHoldingLists()[Holding::keyDown].GetCount(), voices - stolen)
        << "stolen clusters leave the holding lists";
    // Up to eight blocks: finishing clusters are freed at the start of a block, and the waiting
    // note then starts.
    for (int32_t i = 0; i < 8 && allocator->GetNumDeferredEvents() > 0; ++i)
        block();
    EXPECT_EQ(allocator->GetNumDeferredEvents(), 0);
    EXPECT_EQ(rootPool.CountClusters(VoicePool::Usage::finishing), 0) << "freed at a later block's start";
    ASSERT_EQ(allocator->GetNoteLists()[120].GetCount(), 1);
    const VoiceCluster& fresh = *allocator->GetNoteLists()[120].GetHead();
    EXPECT_EQ(fresh.voiceList.GetHead()->GetState(), ProgramVoice::State::Playing);
    EXPECT_EQ(allocator->GetHoldingLists().IndexOf(*bass), Holding::keyDown) << "the bass note stays";
    EXPECT_EQ(allocator->GetLowestHeldNote(), 10);
    EXPECT_EQ(allocator->GetVoiceCount(), rootPool.CountVoices(VoicePool::Usage::inUse));

    // FreeAll must give every voice back to the root pool.
    allocator->FreeAll();
    EXPECT_EQ(rootPool.CountVoices(VoicePool::Usage::free), voices);
    EXPECT_EQ(allocator->GetVoiceCount(), 0);
}

TEST_F(AllocatorTest, OnTheRootsPoolAStealFirstEndsTheHeldSoundsThatHoldOnOrFadeOutWithAllTheirVoices)
{
    VoicePool& rootPool = *VoicePoolOf(&engine.GetContext());
    rootPool.SetMaxVoicesToStart(8);
    engine.GetContext().GetEngine()->GetSystemCost()->SetVoiceBudget(1 << 30);
    program->SetVoicePool(&rootPool);
    // The transition manager is installed in the model services for this test only; the engine is
    // put back at the end, so later tests find the services unchanged.
    ZqjTransitionManager& transitions = *ZqjTransitionManagerOf(&engine.GetContext());
    ModelServicesOf(&engine.GetContext())->SetZqjTransitions(&transitions);
    Sound();
    // These blocks only start queued voices; they neither run the allocators nor free finished
    // clusters.
    const auto block = [&]
    {
        EngineVoicePool& voicePool = *engine.GetContext().GetEngineVoicePool();
        while (rootPool.GetStartQueueSize() > 0 && voicePool.StartQueuedVoices(UINT64_MAX) > 0)
        {
        }
        engine.GetContext().AdvanceBlockCounter();
    };
    constexpr int32_t notes = 20;
    for (int32_t note = 40; note < 40 + notes; ++note)
    {
        Press(note);
        block();
    }
    ASSERT_EQ(rootPool.CountVoices(VoicePool::Usage::inUse), notes);

    // Its keys still down, the sound waits for their release: a steal takes what it needs as ever.
    data->EndActive();
    ASSERT_EQ(data->GetTransitionState(), ZqjStateMachine::waitingForRelease);
    // With its keys still down after EndActive, a steal of one voice takes fewer than the twenty
    // voices and leaves the sound unaborted, while the manager lists it as held.
    const int32_t firstSteal = rootPool.StealVoices(1);
    EXPECT_LT(firstSteal, notes);
    EXPECT_FALSE(data->IsAborted());
    EXPECT_EQ(transitions.GetHeld(), std::vector<ZqjStateMachine*>{data});

    // Released, it only holds on or fades out: the next steal ends it and takes every voice it has.
    for (int32_t note = 40; note < 40 + notes; ++note)
        Lift(note);
    // Once every key is up the state is holding or later, and a steal of one voice ends the sound:
    // the count it returns equals every cluster still in use.
    ASSERT_GE(data->GetTransitionState(), ZqjStateMachine::holding);
    const int32_t sounding = rootPool.CountClusters(VoicePool::Usage::inUse);
    ASSERT_GT(sounding, 0);
    EXPECT_EQ(rootPool.StealVoices(1), sounding);
    EXPECT_EQ(rootPool.CountClusters(VoicePool::Usage::inUse), 0);
    EXPECT_TRUE(data->IsAborted());
    EXPECT_TRUE(transitions.GetHeld().empty());

    allocator->FreeAll();
    ModelServicesOf(&engine.GetContext())->SetZqjTransitions(&engine);
}

TEST_F(AllocatorTest, ANoteThatWaitsWhenItsSoundStopsOrGoesGivesBackItsRecordsAndDelaysNoOtherNote)
{
    VoicePool& rootPool = *VoicePoolOf(&engine.GetContext());
    rootPool.SetMaxVoicesToStart(8);
    engine.GetContext().GetEngine()->GetSystemCost()->SetVoiceBudget(1 << 30);
    program->SetVoicePool(&rootPool);
    auto& allocators = dynamic_cast<TimbreVoiceAllocatorList&>(*engine.GetContext().GetVoiceAllocatorList());
    VoiceNoteRecordPool& noteRecords = *engine.GetContext().GetVoiceNoteRecordPool();
    const int32_t freeNoteRecords = noteRecords.GetNumFree();
    const int32_t freeVoiceRecords = rootPool.GetNumFreeVoiceRecords();
    SystemCost& cost = *engine.GetContext().GetEngine()->GetSystemCost();

    // Stop keeps the allocator installed, while RemoveSound takes the sound and its allocator
    // away.
    const std::vector<std::pair<const char*, bool>> cases = {{"the sound stops", false},
                                                             {"the sound goes", true}};
    for (const auto& [name, goes] : cases)
    {
        SCOPED_TRACE(name);
        Sound();
        // Another sound's note waits, so this one's note waits behind it with its records made.
        allocators.AddPendingNoteOns(1);
        // Two unison voices make the waiting note reserve note records and voice records.
        Set(Assign().GetNumUnisonVoices(), 2);
        Press(60);
        // Taking back the other sound's count leaves one pending note-on, the one this note holds.
        allocators.AddPendingNoteOns(-1);
        ASSERT_EQ(allocator->GetNumDeferredEvents(), 1);
        ASSERT_EQ(allocators.GetPendingNoteOns(), 1);
        ASSERT_LT(noteRecords.GetNumFree(), freeNoteRecords);
        ASSERT_LT(rootPool.GetNumFreeVoiceRecords(), freeVoiceRecords);

        if (goes)
            RemoveSound();
        else
            allocator->Stop();
        // Stopping or removing the sound must give back every record, reservation, cost request
        // and queued start the waiting note held, and clear its pending count.
        EXPECT_EQ(allocators.GetPendingNoteOns(), 0);
        EXPECT_EQ(noteRecords.GetNumFree(), freeNoteRecords);
        EXPECT_EQ(rootPool.GetNumFreeVoiceRecords(), freeVoiceRecords);
        EXPECT_EQ(rootPool.GetVectorsReserved(), 0);
        EXPECT_EQ(cost.GetVoiceCost().requested.load(), 0);
        EXPECT_EQ(rootPool.GetStartQueueSize(), 0);

        // The next sound's note starts at once.
        RemoveSound();
        // In the "goes" case the sound was already removed, so the RemoveSound before this call
        // does nothing; a fresh sound is installed either way.
        Sound();
        Press(62);
        EXPECT_EQ(allocator->GetNumDeferredEvents(), 0);
        EXPECT_EQ(Notes(Holding::keyDown), std::vector<int32_t>{62});
        allocator->FreeAll();
        // Unison goes back to one so the next case starts from the same settings.
        Set(Assign().GetNumUnisonVoices(), 1);
    }
}

//==============================================================================
namespace
{

/** A wave sequence of `count` sample steps, each transposed by its index, and as many timing steps of
    `blocks` blocks, looping without end.
*/
void BuildWaveSequence(WQ6WaveSequencer& sequencer, int32_t count, int32_t blocks)
{
    constexpr int32_t endless = 101;
    TimingLane& timing = sequencer.GetTimingLane();
    // Time mode without crossfade. Each timing step lasts `blocks`, and sample step i transposes
    // by i, so the step a voice plays can be read back from its pitch.
    Set(timing.GetModeParameter(), TimingLane::timeMode);
    Set(timing.GetXFadeTypeParameter(), TimingLane::xfadeOff);
    timing.GetSteps().CreateChild(-1, count, ServerObject::directChangeMode);
    WQ6Lane& samples = *sequencer.GetSampleLane();
    samples.GetSteps().CreateChild(-1, count, ServerObject::directChangeMode);
    for (int32_t i = 0; i < count; ++i)
    {
        Set(timing.GetStep(i)->GetDurationTimeParameter(), blocks);
        Set(samples.GetStep(i)->GetTranspose(), i);
    }
    SequenceTesting::Apply(timing.GetSequenceControl(), {0, count - 1, 0, count - 1, endless});
    SequenceTesting::Apply(samples.GetSequenceControl(), {0, count - 1, 0, count - 1, endless});
}

} // namespace

TEST_F(AllocatorTest, AWaveSequenceNoteRunsOnABlockOfTheRootThatItsTwoVoicesShareAndGiveBack)
{
    using Block = WaveSequencerSubRateParams;
    WaveSequencerSubRateParamsPool& blocks = *WaveSequencerSubRateParamsPoolOf(&engine.GetContext());
    const int32_t freeBlocks = blocks.GetNumFreeBlocks();
    // A sequencer of the test's own, attached to each voice as it starts through onStart.
    WQ6WaveSequencer sequencer("Wave Sequence", 0);
    BuildWaveSequence(sequencer, 4, 10);
    Sound();
    Patch().voicesPerNote = 2;
    Patch().wavesequence = true;
    std::vector<std::array<uint32_t, 4>> seedsAtStart;
    // Records the block's random state as each voice starts, then attaches the voice to the
    // sequencer.
    Patch().onStart = [&](ProgramVoice& voice)
    {
        if (const VoiceNoteRecord* record = voice.GetNoteRecord(); record->randomStateBlock != nullptr)
            seedsAtStart.push_back(record->randomStateBlock->GetRandom());
        EXPECT_TRUE(sequencer.AttachVoice(voice));
    };

    Press(60);
    // The note's two voices share one block of the root's pool. Each voice's note record points to
    // it; user and voice A belong to the first voice and B to the second, and once both are
    // attached the block is running.
    ASSERT_EQ(blocks.GetActiveBlocks(0).size(), 1u) << "one block for the note";
    Block& block = *blocks.GetActiveBlocks(0).front();
    ASSERT_EQ(pool.given.size(), 2u);
    ProgramVoice& first = *pool.given[0];
    ProgramVoice& second = *pool.given[1];
    ASSERT_NE(first.GetNoteRecord(), nullptr);
    ASSERT_NE(second.GetNoteRecord(), nullptr);
    EXPECT_EQ(first.GetNoteRecord()->randomStateBlock, &block);
    EXPECT_EQ(second.GetNoteRecord()->randomStateBlock, &block);
    EXPECT_EQ(block.userA, first.GetNoteRecord());
    EXPECT_EQ(block.userB, second.GetNoteRecord());
    EXPECT_EQ(block.voiceA, &first);
    EXPECT_EQ(block.voiceB, &second);
    EXPECT_EQ(block.state, Block::running) << "both voices attached";
    EXPECT_EQ(block.sequencer, &sequencer);

    // Both voices were assigned before either started: the lane seeds follow from the last assigned
    // record's seed.
    ASSERT_EQ(seedsAtStart.size(), 2u);
    // seeds[0] is the second record's seed, and each later seed is the bitwise inverse of five
    // times the seed before it, as the lane seeds stood at the first start.
    const std::array<uint32_t, 4>& seeds = seedsAtStart[0];
    EXPECT_EQ(seeds[0], second.GetNoteRecord()->randomSeed);
    for (size_t i = 1; i < seeds.size(); ++i)
        EXPECT_EQ(seeds[i], ~(5u * seeds[i - 1])) << "seed " << i;

    // The root's pool runs the note: a step every ten blocks, each on the other voice.
    const int32_t steps = block.stepCounter;
    std::vector<int32_t> activeVoices;
    // Steps last ten blocks, so forty ProcessRunning calls cross four steps. Whenever stepCounter
    // passes the steps already recorded, the block's active voice is recorded; it must alternate
    // 1, 0, 1, 0.
    for (int32_t i = 0; i < 40; ++i)
    {
        blocks.ProcessRunning(0);
        if (block.stepCounter != steps + static_cast<int32_t>(activeVoices.size()))
            activeVoices.push_back(block.activeVoice);
    }
    EXPECT_EQ(activeVoices, (std::vector<int32_t>{1, 0, 1, 0}));

    // Released, the voices end in the model and the pool frees them: the block goes back with the
    // last of them.
    Lift(60);
    // Freeing the first voice leaves the block with one user; it goes back to the pool only when
    // the second voice is freed.
    pool.FreeVoice(first);
    EXPECT_EQ(block.state, Block::oneUserLeft);
    EXPECT_EQ(block.voiceA, nullptr);
    EXPECT_EQ(blocks.GetNumFreeBlocks(), freeBlocks - 1) << "the second voice still names it";
    pool.FreeVoice(second);
    EXPECT_EQ(blocks.GetNumFreeBlocks(), freeBlocks);
    EXPECT_TRUE(blocks.GetActiveBlocks(0).empty());

    // A note the pool turns away gives its block back with its records.
    pool.nextAnswer = ReservationAnswer::restarted;
    // A restarted answer hands out no voices, and the block made for the note must already be back
    // in the pool.
    Press(62);
    EXPECT_EQ(blocks.GetNumFreeBlocks(), freeBlocks);
    EXPECT_TRUE(blocks.GetActiveBlocks(0).empty());

    // Patches without wave sequences take no block.
    Patch().wavesequence = false;
    // Without a wave sequence, the note's record names no block and the block pool is unchanged.
    Press(64);
    EXPECT_EQ(blocks.GetNumFreeBlocks(), freeBlocks);
    EXPECT_EQ(pool.given.back()->GetNoteRecord()->randomStateBlock, nullptr);
    allocator->FreeAll();
    // onStart captures the local sequencer and vector by reference, so it is cleared before they
    // go.
    Patch().onStart = nullptr;
}

namespace
{

/** What a sample model keeps for a patch whose layer plays a wave sequence: the oscillator, whose one
    layer is the sequence (with no samples to play, so that a start leaves its pitch in the lane
    state and sounds nothing), and for each voice vector the oscillator's lanes, the patch's values
    and a sound source per lane. The patch's voices start on the oscillator.
*/
class WaveSequenceModel
{
public:
    // Serializes a freshly made WQ6WaveSequencer as the single velocity zone of a PcmOsc message
    // and reads that message into osc. It then gives the patch two voices per note with a wave
    // sequence, and points the patch's start, values and source hooks at this model's per-vector
    // lanes.
    explicit WaveSequenceModel(SoundingPatch& soundingPatch)
        : patch(soundingPatch)
    {
        ZelmProtocolMessage::PcmOsc message;
        WQ6WaveSequencer("Wave Sequence", 0)
            .WriteToMessage(
                *message.mutable_multi_sample_set()->add_velocity_zone()->mutable_wave_sequencer());
        EXPECT_TRUE(osc.ReadFromBuffer(message.SerializeAsString()));
        patch.wavesequence = true;
        patch.voicesPerNote = 2;
        patch.onStart = [this](ProgramVoice& voice)
        {
            Lanes& lanes = LanesOf(voice);
            osc.StartVoice(voice, lanes.state, lanes.buffer, 60.0f, 1.0f);
        };
        patch.voiceValues = [this](ProgramVoice& voice) { return &LanesOf(voice).values; };
        patch.soundSource = [this](ProgramVoice& voice) -> WQ6SoundSource*
        { return &LanesOf(voice).sources[LaneIndex(voice.GetLane())]; };
    }

    // The hooks capture this, so they are cleared before the model goes.
    ~WaveSequenceModel()
    {
        patch.onStart = nullptr;
        patch.voiceValues = nullptr;
        patch.soundSource = nullptr;
    }

    // Asks osc for the zone of layer 0 through a fresh lane state and returns that zone's
    // sequencer; the reference dynamic_cast throws if the zone is not a WaveSequenceVelocityZone.
    WQ6WaveSequencer& Sequencer()
    {
        PcmOscLaneState firstLayer;
        return dynamic_cast<WaveSequenceVelocityZone&>(*osc.GetLaneZone(firstLayer, 0)).GetWaveSequencer();
    }

    // One per voice vector: the oscillator state and render buffer its lanes share, the patch
    // values the model reads, and a source for each of the four lanes.
    struct Lanes
    {
        PcmOscLaneState state;
        PcmOscRenderBuffer buffer;
        PatchVoiceValues values;
        std::array<PcmOscVoiceSource, 4> sources;
    };

    // Made on first use for each vector and kept for the model's lifetime. Each source is bound to
    // members of this Lanes, which stays at one heap address, so the bindings stay valid.
    Lanes& LanesOf(ProgramVoice& voice)
    {
        std::unique_ptr<Lanes>& lanes = vectors[voice.vector];
        if (lanes == nullptr)
        {
            lanes = std::make_unique<Lanes>();
            for (int32_t lane = 0; lane < 4; ++lane)
                lanes->sources[static_cast<size_t>(lane)].Bind(osc, *voice.vector, lane, lanes->state,
                                                               lanes->buffer, lanes->values);
        }
        return *lanes;
    }

    /** The step the voice's sample last started with: its transpose. */
    int32_t Step(ProgramVoice& voice)
    {
        // Divides the lane's override pitch offset with truncation; the tests compare the result
        // with the step index that BuildWaveSequence used as the transpose.
        return LanesOf(voice).state.overridePitchOffset[LaneIndex(voice.GetLane())] / 65536;
    }
    float Crossfade(ProgramVoice& voice)
    {
        return LanesOf(voice).values.crossfadeGain[LaneIndex(voice.GetLane())];
    }

    SoundingPatch& patch;
    PcmOsc osc{"Oscillator"};
    // Keyed by vector pointer, so voices that share a vector share one Lanes.
    std::map<PatchVoiceVector*, std::unique_ptr<Lanes>> vectors;
};

} // namespace

TEST_F(AllocatorTest, AWaveSequenceRestartsTheSampleOfTheNotesOtherVoiceAtEachStepAndASyncedNoteJoinsIt)
{
    using Block = WaveSequencerSubRateParams;
    WaveSequencerSubRateParamsPool& blocks = *WaveSequencerSubRateParamsPoolOf(&engine.GetContext());
    const int32_t freeBlocks = blocks.GetNumFreeBlocks();
    ASSERT_NE(WaveSequencerVoices::GetInstance(), nullptr) << "the root installs the voices' side";
    Sound();
    WaveSequenceModel model(Patch());
    WQ6WaveSequencer& sequencer = model.Sequencer();
    BuildWaveSequence(sequencer, 4, 10);
    // With sync all notes on, the second note's block is expected to take the first note's block
    // as its master.
    Set(sequencer.GetSyncAllNotes(), 1);
    const auto run = [&](int32_t count)
    {
        for (int32_t i = 0; i < count; ++i)
            blocks.ProcessRunning(0);
    };

    Press(60);
    ASSERT_EQ(pool.given.size(), 2u);
    ProgramVoice& a = *pool.given[0];
    ProgramVoice& b = *pool.given[1];
    Block& first = *a.GetNoteRecord()->randomStateBlock;
    ASSERT_EQ(first.state, Block::running);
    // At the start the first voice has the full crossfade gain and the second none.
    EXPECT_EQ(model.Crossfade(a), 1.0f);
    EXPECT_EQ(model.Crossfade(b), 0.0f);
    EXPECT_EQ(model.LanesOf(a).values.startMarker[LaneIndex(a.GetLane())], -1);

    // Each step restarts the sample of the other voice, which takes over.
    run(10);
    // After ten blocks b has restarted with step 1 and takes the full gain while a keeps step 0;
    // after twenty blocks a plays step 2.
    EXPECT_EQ(model.Step(b), 1);
    EXPECT_EQ(model.Step(a), 0);
    EXPECT_EQ(model.Crossfade(a), 0.0f);
    EXPECT_EQ(model.Crossfade(b), 1.0f);
    run(10);
    EXPECT_EQ(model.Step(a), 2);
    // Five more blocks put the first note halfway through step 2.
    run(5);

    // A second note joins the running one: it starts its own value for the lane from 0, and its
    // first step change plays the step after the one the first note stands at.
    for (auto& [vector, lanes] : model.vectors)
        lanes->values.laneValue = AllLanes(7.0f);
    // Every existing vector's lane value was set to 7 just before this press. The new note's d
    // must read 0, and the first note's a must still read 7.
    Press(64);
    ASSERT_EQ(pool.given.size(), 4u);
    ProgramVoice& c = *pool.given[2];
    ProgramVoice& d = *pool.given[3];
    Block& second = *c.GetNoteRecord()->randomStateBlock;
    EXPECT_NE(&second, &first);
    EXPECT_EQ(second.master, &first);
    EXPECT_EQ(model.LanesOf(d).values.laneValue[LaneIndex(d.GetLane())], 0.0f);
    EXPECT_EQ(model.LanesOf(a).values.laneValue[LaneIndex(a.GetLane())], 7.0f);
    // Five more blocks finish the first note's step 2: b plays step 3, and d, whose note joined
    // mid-step, plays step 3 as well.
    run(5);
    EXPECT_EQ(model.Step(b), 3);
    EXPECT_EQ(model.Step(d), 3) << "both notes at one position";

    // Released and freed, the notes give their blocks back.
    Lift(60);
    Lift(64);
    // Freed as the model would free them, so both blocks go back to the pool.
    for (ProgramVoice* voice : {&a, &b, &c, &d})
        pool.FreeVoice(*voice);
    EXPECT_EQ(blocks.GetNumFreeBlocks(), freeBlocks);
    EXPECT_TRUE(blocks.GetActiveBlocks(0).empty());
}

//==============================================================================
namespace
{

/** The performance's transition states, and whether the performance is retiring in each. */
struct TransitionCase
{
    // retiring is true for waitingForRelease, holding and fading, the states in which the tests
    // expect note-ons and delayed starts to be held back.
    const char* name;
    int32_t state;
    bool retiring;
};

const std::vector<TransitionCase> transitionCases = {
    {"active", ZqjStateMachine::active, false},
    {"waiting for release", ZqjStateMachine::waitingForRelease, true},
    {"holding", ZqjStateMachine::holding, true},
    {"fading", ZqjStateMachine::fading, true},
    {"finished", ZqjStateMachine::finished, false},
};

} // namespace

TEST_F(AllocatorTest, ARetiringPerformanceHoldsBackItsNoteOnsUntilItIsActiveAgainButStillReleasesItsKeys)
{
    Sound();
    for (const TransitionCase& row : transitionCases)
    {
        SCOPED_TRACE(row.name);
        performance.transitionState = ZqjStateMachine::active;
        Press(64);
        // 64 is struck while the performance is active and only then does the state change, so
        // only 62 can be held back.
        performance.transitionState = row.state;

        Press(62);
        EXPECT_EQ(allocator->GetNumDeferredEvents(), row.retiring ? 1 : 0);
        const std::vector<int32_t> held =
            row.retiring ? std::vector<int32_t>{64} : std::vector<int32_t>{64, 62};
        EXPECT_EQ(Notes(Holding::keyDown), held);

        Lift(64);
        EXPECT_EQ(Notes(Holding::released), std::vector<int32_t>{64}) << "a key lifted still releases";

        // In the non-retiring cases 62 started at once, so one note stays in keyDown through these
        // blocks.
        for (int32_t block = 0; block < 3; ++block)
            RunBlock();
        EXPECT_EQ(allocator->GetNumDeferredEvents(), row.retiring ? 1 : 0) << "nothing taken while retiring";
        EXPECT_EQ(Notes(Holding::keyDown).size(), row.retiring ? 0u : 1u);

        // Back in the active state, one block starts the deferred 62; in the other cases it was
        // already down.
        performance.transitionState = ZqjStateMachine::active;
        RunBlock();
        EXPECT_EQ(allocator->GetNumDeferredEvents(), 0);
        EXPECT_EQ(Notes(Holding::keyDown), std::vector<int32_t>{62});

        Lift(62);
        allocator->FreeAll();
        ASSERT_EQ(CountHeld(), 0);
    }
}

TEST_F(AllocatorTest, ADelayedVoiceOfARetiringPerformanceWaitsUntilItIsActiveAgain)
{
    Set(Patch().GetDelay(), 3);
    Sound();
    for (const TransitionCase& row : transitionCases)
    {
        SCOPED_TRACE(row.name);
        performance.transitionState = ZqjStateMachine::active;
        Press(60);
        ProgramVoice& voice = Newest();
        ASSERT_EQ(voice.startMode, ProgramVoice::startLater);
        performance.transitionState = row.state;

        // Six blocks, twice the delay of 3: a voice of a retiring performance stays Assigned while
        // the others play, and one active block then starts it.
        for (int32_t block = 0; block < 6; ++block)
            RunBlock();
        EXPECT_EQ(voice.GetState(),
                  row.retiring ? ProgramVoice::State::Assigned : ProgramVoice::State::Playing);

        performance.transitionState = ZqjStateMachine::active;
        RunBlock();
        EXPECT_EQ(voice.GetState(), ProgramVoice::State::Playing);

        Lift(60);
        allocator->FreeAll();
        ASSERT_EQ(CountHeld(), 0);
    }
}

//==============================================================================
TEST_F(AllocatorTest, ANoteThatStartsNoVoiceForAPatchGivesBackWhatThePoolReservedForIt)
{
    Sound();
    // Four unison voices fill a vector, so every note reserves one.
    Set(Assign().GetNumUnisonVoices(), 4);
    SystemCost& cost = *engine.GetContext().GetEngine()->GetSystemCost();
    struct Case
    {
        const char* name;
        SameNotePolicy sameNotePolicy;
        int32_t secondNote;
        int32_t given;
    };
    // Both strikes get four unison voices each, eight in all, unless the patch skips the repeated
    // key, which gives four. A different key gets its own four even under skip.
    const std::vector<Case> cases = {
        {"a second note of the key", SameNotePolicy::quickReleaseUnderSingleTrigger, 64, 8},
        {"the patch skips the second strike", SameNotePolicy::skip, 64, 4},
        {"another key", SameNotePolicy::skip, 67, 8}};
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        Patch().sameNotePolicy = c.sameNotePolicy;
        const size_t given = pool.given.size();
        Press(64);
        Press(c.secondNote);
        EXPECT_EQ(static_cast<int32_t>(pool.given.size() - given), c.given);
        // Whatever was handed out, nothing may stay reserved on the patch, on the pool or in the
        // voice cost.
        EXPECT_EQ(Patch().GetPoolVoiceCounts().reserved, 0);
        EXPECT_EQ(pool.GetVectorsReserved(), 0);
        EXPECT_EQ(cost.GetVoiceCost().requested.load(), 0);
        allocator->FreeAll();
        // FreeAll must give every voice of the pool back.
        EXPECT_EQ(pool.CountVoices(VoicePool::Usage::free), pool.GetNumVoices());
    }
}

TEST_F(AllocatorTest, EveryUnisonVoiceReadsItsSpreadCurveFromItsNoteRecord)
{
    Sound();
    // For one voice and for three, each voice j of n must carry GetUnisonCurve(j, n), and its note
    // record's layout must match that curve.
    for (const int32_t unison : {1, 3})
    {
        SCOPED_TRACE(unison);
        Set(Assign().GetNumUnisonVoices(), unison);
        const size_t given = pool.given.size();
        Press(64);
        ASSERT_EQ(static_cast<int32_t>(pool.given.size() - given), unison);
        for (int32_t j = 0; j < unison; ++j)
        {
            const ProgramVoice& voice = *pool.given[given + static_cast<size_t>(j)];
            ASSERT_NE(voice.GetNoteRecord(), nullptr);
            // A single voice has no curve, so it keeps its pitch.
            EXPECT_EQ(voice.GetUnisonCurve(), GetUnisonCurve(j, unison));
            EXPECT_EQ(voice.GetNoteRecord()->unisonLayout, voice.GetUnisonCurve());
        }
        allocator->FreeAll();
    }
}

TEST_F(AllocatorTest, TheProgramsBlockHandsItsUnisonValuesToTheVectorsOfItsPatches)
{
    Sound();
    // Thickness 50 is expected back as position 0.5, stereo spread 40 as factor 0.4, and detune 30
    // as 30 cents.
    Set(Assign().GetUnisonThickness(), 50);
    Set(Assign().GetUnisonDetune(), 30);
    Set(Assign().GetUnisonStereoSpread(), 40);
    Press(64);
    const PatchVoiceVector& vector = *Newest().vector;
    int32_t cents = -1;
    float position = -1.0f;

    // The values reach the vector only through the program's block.
    program->ProcessBlock();
    ASSERT_TRUE(vector.GetUnisonSpread(cents, position));
    EXPECT_EQ(cents, 30);
    EXPECT_FLOAT_EQ(position, 0.5f);
    EXPECT_FLOAT_EQ(vector.GetSpreadFactor(), 0.4f);

    // Changes reach the voices with the next block.
    Set(Assign().GetUnisonDetune(), 120);
    program->ProcessBlock();
    ASSERT_TRUE(vector.GetUnisonSpread(cents, position));
    EXPECT_EQ(cents, 120);

    // A vector that plays for no patch has no sound to ask.
    const PatchVoiceVector* free = pool.GetFreeVectors().GetHead();
    ASSERT_NE(free, nullptr);
    // A vector that plays for no patch answers false with a zero factor.
    EXPECT_FALSE(free->GetUnisonSpread(cents, position));
    EXPECT_EQ(free->GetSpreadFactor(), 0.0f);
    allocator->FreeAll();
}

TEST_F(AllocatorTest, AVoiceVectorAnswersItsModulationSourcesFromTheSoundThatPlaysIt)
{
    Sound();
    Press(64);
    Press(67);
    const PatchVoiceVector& vector = *Newest().vector;
    // The vector answers from the sound whose note it plays: its channel values and performance
    // data are the sound's, and both counts are 2 for two notes.
    EXPECT_EQ(vector.GetChannelValues(), data->GetChannelValues());
    EXPECT_EQ(vector.GetPerformanceData(), data->GetChannelValues()->GetPerformanceData());
    EXPECT_EQ(vector.GetTrackSoundingNoteCount(), 2);
    EXPECT_EQ(vector.GetPatchVoiceCount(), 2);
    // Key tracking follows the keys the voices started on; an empty lane rests at 69.
    const FloatLanes keys = vector.GetKeyValues();
    EXPECT_EQ(keys[LaneIndex(Newest().lane)], 67.0f);
    for (int32_t lane = 0; lane < PatchVoiceVector::numLanes; ++lane)
        if (vector.GetProgramVoice(lane) == nullptr)
        {
            EXPECT_EQ(keys[LaneIndex(lane)], PatchVoiceVector::restingPitch);
        }

    // The patch's count leaves out the voices its model reports released.
    allocator->AddReleasedVoices(Patch().GetPatchIndex(), 1);
    // Reporting one released voice lowers the patch count to 1; the report is taken back right
    // after, so the count stays balanced.
    EXPECT_EQ(vector.GetPatchVoiceCount(), 1);
    allocator->AddReleasedVoices(Patch().GetPatchIndex(), -1);

    // A vector that plays for no patch answers as data without a sound.
    const PatchVoiceVector* free = pool.GetFreeVectors().GetHead();
    ASSERT_NE(free, nullptr);
    // A free vector answers with null pointers and zero counts.
    EXPECT_EQ(free->GetChannelValues(), nullptr);
    EXPECT_EQ(free->GetTrackSoundingNoteCount(), 0);
    EXPECT_EQ(free->GetPatchVoiceCount(), 0);
    EXPECT_EQ(free->GetPerformanceData(), nullptr);
    allocator->FreeAll();
}
