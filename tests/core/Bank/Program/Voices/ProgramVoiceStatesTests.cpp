/*
 * Tests how a ProgramVoice moves through its states and what it writes into the lanes of the
 * PatchVoiceVector it sits in, using the sounding test model so every voice-model call shows up in
 * the patch's call log. The fixture registers the model, builds a program with one sounding patch,
 * installs it as the track's sounding data, and keeps a local vector with four voices, one per
 * lane. Voices are either placed in that vector by hand or taken from the root's voice pool, and
 * their note records always come from the engine context's record pool. Each test frees the voices
 * it assigned and removes them from the vector, so that the next placement of a lane starts clean.
 */
#include "Bank/Program/Voices/ProgramVoice.h"

#include "../../../SubRate/Components/Modulator/EG/EnvelopeTesting.h"
#include "../../Track/TrackTesting.h"
#include "../VoiceModelTesting.h"
#include "Bank/ModelServices.h"
#include "Bank/Program/PatchVoiceVector.h"
#include "Bank/Program/Program.h"
#include "Bank/Program/Voices/VoiceKeyTable.h"
#include "Bank/System/SystemPreferences.h"
#include "Bank/Track/SoundingInstrumentTrackData.h"
#include "Bank/Voices/VoicePool.h"
#include "Engine/Voices/VariationHash.h"
#include "Engine/Voices/VoiceNoteRecord.h"
#include "Engine/Voices/VoiceNoteRecordPool.h"
#include "MIDI/NoteAndVelocity.h"
#include "ObjectValueTesting.h"
#include "Parameter/Signal/RandomSeed.h"
#include "SeedTesting.h"
#include "SubRate/Components/Modulator/EG/GeneralAmpEGBase.h"
#include "SubRate/Components/PitchMod/VoicePitchMod.h"

#include <gtest/gtest.h>

#include <sstream>
#include <string>
#include <vector>

using namespace VoiceModelTesting;
using ObjectTesting::Set;
using TrackTesting::Midi;
using State = ProgramVoice::State;

namespace
{

/** A sounding program with one patch of the sounding model, and a vector whose lanes the voices
    take; the records come from the root's pool.
*/
class VoiceStatesTest : public ::testing::Test, public TrackTesting::TrackFixture
{
protected:
    // Members are built in declaration order, so `models` has registered the sounding model before
    // `program` is made here and AddSoundingPatches can set the patch type to its index. The same
    // order, reversed, destroys the program before the model manager is deleted.
    VoiceStatesTest()
        : limits(4, 8)
        , programTrack(engine.GetContextPointer())
    {
        // The program takes no pool of its own, so voices taken through FromRootPool come from the
        // root's pool.
        program = MakeSoundingProgram(engine.GetContextPointer(), &programTrack, models.model);
        // Installing the program as the track's sounding data is what makes GetSoundingData
        // non-null; the macro test deactivates this to check that a silent program hands out
        // nothing.
        Install(std::make_unique<SoundingInstrumentTrackData>(*track, program, nullptr, 1));
    }

    // The track is removed in the body, before any member is destroyed.
    ~VoiceStatesTest() override { RemoveTrack(); }

    SoundingPatch& Patch()
    {
        // The static_cast holds because every patch this fixture adds, including the second one in
        // VectorVariationTest, is made by the sounding model.
        return static_cast<SoundingPatch&>(*program->GetPatches().GetEntry(0)->GetPatch());
    }

    // The same pool that TakeVoices draws from, so free counts here also reflect voices taken from
    // the root pool.
    VoiceNoteRecordPool& Records() { return *engine.GetContext().GetVoiceNoteRecordPool(); }

    /** A record of the patch for the message. */
    VoiceNoteRecord& Record(std::initializer_list<uint8_t> message)
    {
        // The acquired record is overwritten with a default one, so no field left over from an
        // earlier use of that record reaches the voice.
        VoiceNoteRecord& record = Records().Acquire();
        record = VoiceNoteRecord();
        record.patch = &Patch();
        record.noteMessage = Midi(message);
        // With the pair message equal to the note message, pair note lanes carry the played note
        // unless a test sets its own pair message.
        record.pairNoteMessage = record.noteMessage;
        return record;
    }

    /** The voice in the lane, assigned a fresh record of the message. */
    ProgramVoice& Assigned(int32_t lane, std::initializer_list<uint8_t> message = {0x90, 60, 100})
    {
        // The lane doubles as the index into `voices`, so only lanes 0 to 3 are valid.
        ProgramVoice& voice = voices[static_cast<size_t>(lane)];
        // The voice must be placed before Assign, since Assign writes the record's note, velocity
        // and randoms into the lane it occupies.
        vector.PlaceVoice(voice, lane);
        voice.Assign(Record(message), false);
        return voice;
    }

    /** Voices of the root's pool in its vectors, each assigned a fresh record of the message. */
    std::vector<ProgramVoice*> FromRootPool(int32_t count,
                                            std::initializer_list<uint8_t> message = {0x90, 60, 100})
    {
        // TakeVoices may return fewer voices than asked for when the pool runs short, so callers
        // assert the size before indexing.
        return TakeVoices(RootPool(), Patch(), count, Midi(message));
    }

    VoicePool& RootPool() { return *VoicePoolOf(&engine.GetContext()); }

    /** The track's damper pedal, as the next block's voices read it. */
    void SetDamper(int32_t value)
    {
        // Sends controller 64 with the value; BeginBlock then makes the value visible to the
        // voices for the coming block.
        track->HandleMidiMessage({}, Midi({0xB0, 64, static_cast<uint8_t>(value)}));
        track->BeginBlock();
    }

    void SetChord(const std::vector<std::pair<int32_t, int32_t>>& notes, bool fixedVelocity)
    {
        // The member hides the namespace function of the same name, so the call has to be
        // qualified.
        VoiceModelTesting::SetChord(*program, notes, fixedVelocity);
    }

    // Declared first so that it is built before everything that depends on the model being
    // registered, and destroyed last.
    ScopedSoundingModel models;
    ScopedPatchLimits limits;
    TestProgramTrack programTrack;
    std::shared_ptr<Program> program;
    // A vector of the test's own, not taken from any pool; only the tests that set `patch` give it
    // one.
    PatchVoiceVector vector;
    // One voice per lane of `vector`; Assigned uses index and lane interchangeably.
    std::array<ProgramVoice, 4> voices;
};

/** The piano's amp envelope and the general one in the performance, as a patch's would be, for the
    voices the root's pool gives.
*/
class RootVoiceAmpTest : public VoiceStatesTest
{
protected:
    RootVoiceAmpTest()
    {
        // Both envelopes become children of the performance, which is how the voice's amp
        // envelopes are found for these tests.
        performance.AddChild(&piano);
        performance.AddChild(&general);
    }
    // Removes the two envelopes added above, starting at the piano's index, so the performance is
    // left as the base fixture built it.
    ~RootVoiceAmpTest() override { performance.RemoveChildren(performance.IndexOfChild(&piano), 2, false); }

    XvdAmpEG piano{"Amp EG", 1};
    GeneralAmpEGBase general{"Amp EG", 1};
};

/** Runs one step of a table row on the voice: "start", "note off V", "release V", "set release V",
    "fast release", "finish", "free", "restart", "legato restart", "key released V H".
*/
void RunStep(ProgramVoice& voice, const std::string& step)
{
    // Step texts are split on spaces; multi-word verbs read their second word back into `verb` and
    // discard it, then read the numbers.
    std::istringstream words(step);
    std::string verb;
    words >> verb;
    int32_t first = 0;
    int32_t second = 0;
    // If a step's numbers fail to parse, its branch is skipped and the step falls through to FAIL,
    // which marks the test failed and returns from RunStep.
    if (verb == "start")
        voice.Start();
    else if (verb == "note" && (words >> verb >> first))
        voice.NoteOffBeforeStart(first);
    else if (verb == "release" && (words >> first))
        voice.Release(first);
    else if (verb == "set" && (words >> verb >> first))
        voice.SetReleaseVelocity(first);
    else if (verb == "fast")
        voice.FastRelease();
    else if (verb == "finish")
        voice.Finish();
    else if (verb == "free")
        voice.Free();
    else if (verb == "restart" || verb == "legato")
        voice.Restart(Midi({0x90, 64, 90}), Midi({0x90, 64, 90}), 1, verb == "legato", false);
    else if (verb == "key" && (words >> verb >> first >> second))
        voice.NoteReleased(first, second);
    else
        FAIL() << "unknown step " << step;
}

// Each row runs its steps on a fresh voice in lane 1 and checks the final state, the voice-model
// calls in order, the lane's release velocity and active mask, and the start count. As the table
// shows, a release at velocity 100 leaves 64 in the lane while 30 and 20 stay as given, a legato
// restart clears it to 0, and the active mask is -1 only while the voice has started and is
// neither finished nor freed.
TEST_F(VoiceStatesTest, StateMachine)
{
    const struct
    {
        std::vector<std::string> steps;
        State state;
        std::vector<std::string> calls;
        int32_t releaseLane;
        int32_t activeLane;
    } cases[] = {
        {{}, State::Assigned, {}, 0, 0},
        {{"start"}, State::Playing, {}, 0, -1},
        {{"start", "release 100"}, State::Releasing, {"release"}, 64, -1},
        {{"start", "release 30"}, State::Releasing, {"release"}, 30, -1},
        {{"start", "set release 90"}, State::Playing, {}, 64, -1},
        {{"note off 100"}, State::NoteOffBeforeStart, {}, 0, 0},
        {{"note off 100", "start"}, State::Releasing, {"release"}, 64, -1},
        {{"note off 30", "start"}, State::Releasing, {"release"}, 30, -1},
        {{"start", "fast release"}, State::FastReleasing, {"fast release"}, 0, -1},
        {{"start", "release 20", "fast release"}, State::FastReleasing, {"release", "fast release"}, 20, -1},
        {{"start", "finish"}, State::Finished, {"finish"}, 0, 0},
        {{"start", "restart"}, State::Playing, {"restart"}, 0, -1},
        {{"start", "release 20", "legato restart"}, State::Playing, {"release", "legato restart"}, 0, -1},
        {{"start", "key released 40 2"}, State::Playing, {"key released 40 2"}, 0, -1},
        {{"key released 40 0"}, State::Assigned, {}, 0, 0},
        {{"start", "finish", "free"}, State::Free, {"finish", "free"}, 0, 0},
        {{"note off 100", "free"}, State::Free, {}, 0, 0},
    };
    for (const auto& row : cases)
    {
        std::string name;
        for (const std::string& step : row.steps)
            name += step + "; ";
        // The joined steps, such as "start; release 30; ", name the failing row in the trace.
        SCOPED_TRACE(name);
        // Lane 1 is placed again on every row, which is possible only because the previous row
        // removed both voices at its end.
        ProgramVoice& voice = Assigned(1);
        // A second voice keeps the vector from resetting when the first is freed.
        ProgramVoice& other = Assigned(3);
        // Clearing the call log and snapshotting the start count keep each row's checks
        // independent of earlier rows.
        Patch().calls.clear();
        const int32_t started = Patch().startedVoices;
        for (const std::string& step : row.steps)
            RunStep(voice, step);

        EXPECT_EQ(voice.GetState(), row.state);
        EXPECT_EQ(Patch().calls, row.calls);
        EXPECT_EQ(vector.releaseVelocities[1], row.releaseLane);
        EXPECT_EQ(vector.activeMask[1], row.activeLane);
        // The mask is checked through the accessor as well as the raw field, since the modulators
        // read it through the accessor.
        EXPECT_EQ(vector.GetActiveLaneMask()[1], row.activeLane) << "as the voice modulators read it";
        // A row counts one model start exactly when it contains "start", so starting after "note
        // off" also calls StartVoiceModel once.
        const bool startedOnce = std::find(row.steps.begin(), row.steps.end(), "start") != row.steps.end();
        EXPECT_EQ(Patch().startedVoices - started, startedOnce ? 1 : 0);
        // Only a free voice has dropped its record; a finished voice still holds one.
        EXPECT_EQ(voice.GetNoteRecord() == nullptr, row.state == State::Free);

        // Both voices are freed and removed from the vector, so the next row starts with empty
        // lanes.
        voice.Free();
        other.Free();
        vector.RemoveVoice(voice);
        vector.RemoveVoice(other);
    }
}

TEST_F(VoiceStatesTest, StateChangesStampTheVectorWithTheBlock)
{
    ProgramVoice& voice = Assigned(0);
    voice.Start();
    for (const char* step : {"release 10", "key released 5 1", "fast release", "finish"})
    {
        SCOPED_TRACE(step);
        // Advancing two blocks before each step ensures the stamp matches the block in which that
        // step ran, not the one of the previous step.
        engine.RunBlocks(2);
        RunStep(voice, step);
        EXPECT_EQ(vector.GetStateStamp(), engine.GetCurrentBlock());
    }
}

TEST_F(VoiceStatesTest, FreeingGivesTheRecordBackAndTellsTheListener)
{
    struct Listener : VoiceStartListener
    {
        void VoiceStarted(Voice&) override { heard.push_back("started"); }
        void VoiceFreed(Voice&) override { heard.push_back("freed"); }
        std::vector<std::string> heard;
    } listener;

    // Counting free records before Assign shows that assigning takes exactly one record and
    // freeing returns it.
    const int32_t freeBefore = Records().GetNumFree();
    ProgramVoice& voice = Assigned(2);
    VoiceNoteRecord* record = voice.GetNoteRecord();
    record->startListener = &listener;
    EXPECT_EQ(record->voice, &voice);
    EXPECT_EQ(Records().GetNumFree(), freeBefore - 1);

    voice.Start();
    voice.Free();
    // The listener set on the record hears the start and then the free, in that order.
    EXPECT_EQ(listener.heard, (std::vector<std::string>{"started", "freed"}));
    // Freeing clears the listener pointer on the record, so later users of the record do not
    // notify it.
    EXPECT_EQ(record->startListener, nullptr);
    EXPECT_EQ(Records().GetNumFree(), freeBefore);
    // The freed record is the next one Acquire hands out.
    EXPECT_EQ(&Records().Acquire(), record) << "the record is the next one out";
}

// Worked rows: note 120 with offset +12 would be 132 and lands on 120, and note 3 with offset -7
// would be -4 and lands on 8, each moved by an octave into range. A chord note scales the played
// velocity by its own velocity over 127, so 127 gives 64 and 100 gives 50, while the
// fixed-velocity setting takes the chord's 50 outright. A note-on of velocity 0 reads as 64, a
// note-off keeps its 33, and a controller message gives 0.
TEST_F(VoiceStatesTest, LaneNoteValuesFoldTheChordNoteAndScaleItsVelocity)
{
    const struct
    {
        std::vector<uint8_t> message;
        int8_t chordIndex;
        int8_t chordOffset;
        int8_t chordVelocity;
        bool fixedVelocity;
        int32_t note;
        int32_t velocity;
    } cases[] = {
        {{0x90, 120, 100}, 0, 12, 127, false, 120, 100}, {{0x90, 3, 100}, 0, -7, 127, false, 8, 100},
        {{0x90, 60, 127}, 1, 0, 64, false, 60, 64},      {{0x90, 60, 100}, 1, 0, 64, false, 60, 50},
        {{0x90, 60, 100}, 1, 0, 50, true, 60, 50},       {{0x90, 60, 100}, -1, 5, 10, true, 65, 100},
        {{0x90, 60, 0}, -1, 0, 127, false, 60, 64},      {{0x80, 61, 33}, -1, 0, 127, false, 61, 33},
        {{0xB0, 62, 90}, -1, 0, 127, false, 62, 0},
    };
    for (const auto& row : cases)
    {
        SCOPED_TRACE(::testing::Message() << int(row.message[1]) << " " << int(row.chordOffset) << " "
                                          << int(row.chordVelocity) << " " << row.fixedVelocity);
        // The chord is set again on every row, because the fixed-velocity switch changes from row
        // to row.
        SetChord({{60, 100}, {64, 90}}, row.fixedVelocity);
        ProgramVoice& voice = voices[2];
        vector.PlaceVoice(voice, 2);
        VoiceNoteRecord& record = Records().Acquire();
        record = VoiceNoteRecord();
        record.patch = &Patch();
        record.noteMessage = MidiMessage(row.message.data(), static_cast<int32_t>(row.message.size()));
        // The pair note is 50 on every row, so the pair lane shows the bare chord offset, such as
        // 62 for +12 and 43 for -7.
        const uint8_t pair[3] = {0x90, 50, 1};
        record.pairNoteMessage = MidiMessage(pair, 3);
        record.chordIndex = row.chordIndex;
        record.chordOffset = row.chordOffset;
        record.chordVelocity = row.chordVelocity;
        record.bipolarRandom = -0.25f;
        // A leftover release velocity in the lane shows that Assign clears it to 0.
        vector.releaseVelocities[2] = 9;

        // With the second argument true the lane's legato mask becomes -1; the randoms test
        // assigns with false and expects 0.
        voice.Assign(record, true);
        EXPECT_EQ(vector.noteNumbers[2], row.note);
        EXPECT_EQ(voice.GetNoteNumber(), row.note);
        EXPECT_EQ(vector.pairNoteNumbers[2], 50 + row.chordOffset);
        EXPECT_EQ(vector.velocities[2], row.velocity);
        EXPECT_EQ(vector.releaseVelocities[2], 0);
        EXPECT_EQ(vector.noteRandom[2], -0.25f);
        EXPECT_EQ(vector.laneBlock.legatoMask[2], -1);
        voice.Free();
        vector.RemoveVoice(voice);
    }
}

TEST_F(VoiceStatesTest, LaneRandomsAreTheVectorsNextFourDraws)
{
    // The scoped seed source makes a new vector start from random state 1000, so its lane seeds
    // and draws can be computed here.
    SeedTesting::ScopedSeedSource seeds(1000);
    PatchVoiceVector seeded;
    EXPECT_EQ(seeded.randomState, 1000u);
    // The first lane seed is the state plus one, and each following seed is the bitwise complement
    // of five times the one before.
    const uint32_t s0 = 1001;
    EXPECT_EQ(seeded.laneSeeds,
              (std::array<uint32_t, 4>{s0, ~(5 * s0), ~(5 * ~(5 * s0)), ~(5 * ~(5 * ~(5 * s0)))}));

    ProgramVoice voice;
    seeded.PlaceVoice(voice, 3);
    VoiceNoteRecord& record = Record({0x90, 60, 100});
    voice.Assign(record, false);
    // The expected draws replay the vector's generator from state 1000: the first two are mapped
    // to the unit range by dividing by 2^32, the last two to bipolar values.
    uint32_t x = 1000;
    std::array<float, 4> expected{};
    for (size_t draw = 0; draw < 4; ++draw)
    {
        x = RandomSeed::Advance(x);
        expected[draw] = draw < 2 ? static_cast<float>(x) / 4294967296.0f : RandomSeed::ToBipolar(x);
    }
    for (size_t draw = 0; draw < 4; ++draw)
        EXPECT_EQ(seeded.laneBlock.random[draw][3], expected[draw]) << draw;
    // Assigning to lane 3 writes only lane 3 of the random block; lane 0 keeps its zero.
    EXPECT_EQ(seeded.laneBlock.random[0][0], 0.0f) << "other lanes keep theirs";
    EXPECT_GE(expected[0], 0.0f);
    EXPECT_LT(expected[1], 1.0f);
    EXPECT_EQ(seeded.laneBlock.legatoMask[3], 0);
    voice.Free();
}

TEST_F(VoiceStatesTest, RestartTakesTheNoteAndNewRandomsUnlessLegato)
{
    // Chord note 1 is 67, seven above the first note 60, with velocity 80.
    SetChord({{60, 100}, {67, 80}}, false);
    ProgramVoice& voice = Assigned(0);
    VoiceNoteRecord& record = *voice.GetNoteRecord();
    record.chordIndex = 1;
    record.randomSeed = 5;
    record.seedLock = 1;
    voice.Start();
    const auto randoms = vector.laneBlock.random;

    // A legato restart to note 62 with chord index 1 yields 62 + 7 = 69, and pair note 50 gives
    // 57. Velocity 127 scaled by 80 over 127 gives 80, and the final true marks the record as
    // returning.
    const FloatLanes pitch = voice.Restart(Midi({0x90, 62, 127}), Midi({0x90, 50, 127}), 1, true, true);
    EXPECT_EQ(record.chordOffset, 7);
    EXPECT_EQ(record.chordVelocity, 80);
    EXPECT_EQ(vector.noteNumbers[0], 69);
    EXPECT_EQ(vector.pairNoteNumbers[0], 57);
    EXPECT_EQ(vector.velocities[0], 80);
    EXPECT_TRUE(record.returning);
    EXPECT_EQ(vector.laneBlock.random, randoms) << "legato keeps the randoms";
    // The pitch lanes returned by Restart hold the new note as a float, matching the vector's note
    // values.
    EXPECT_FLOAT_EQ(pitch[0], 69.0f);
    EXPECT_FLOAT_EQ(vector.noteValues[0], 69.0f);

    voice.Restart(Midi({0x90, 62, 127}), Midi({0x90, 62, 127}), 1, false, false);
    // A non-legato restart draws new randoms for the lane, even while the seed lock keeps the
    // record's seed at 5.
    EXPECT_NE(vector.laneBlock.random, randoms);
    EXPECT_EQ(record.randomSeed, 5u) << "a locked seed stays";
    record.seedLock = 0;
    // With the lock cleared the same restart also replaces the record's seed.
    voice.Restart(Midi({0x90, 62, 127}), Midi({0x90, 62, 127}), 1, false, false);
    EXPECT_NE(record.randomSeed, 5u);
    EXPECT_EQ(voice.GetState(), State::Playing);
    voice.Free();
}

TEST_F(VoiceStatesTest, FreeingTheLastVoiceResetsTheVectorAndAnotherKeepsIt)
{
    ProgramVoice& first = Assigned(0, {0x90, 40, 100});
    ProgramVoice& second = Assigned(1, {0x90, 50, 100});
    first.Start();
    second.Start();
    // The note values are overwritten by hand so that the reset to resting pitch is visible in
    // every lane, not only the played ones.
    vector.noteValues = {40.0f, 50.0f, 1.0f, 2.0f};

    first.Free();
    // The vector stays in use while any of its voices remains, and the remaining lane keeps its
    // note and pitch.
    EXPECT_TRUE(vector.IsInUse()) << "the second voice still plays";
    EXPECT_EQ(vector.noteNumbers[1], 50);
    EXPECT_FLOAT_EQ(vector.noteValues[1], 50.0f);

    second.Free();
    // Freeing the last voice zeroes note, velocity and active lanes and puts every pitch lane back
    // to resting pitch.
    EXPECT_FALSE(vector.IsInUse());
    EXPECT_EQ(vector.noteNumbers, (IntLanes{}));
    EXPECT_EQ(vector.velocities, (IntLanes{}));
    EXPECT_EQ(vector.noteValues, AllLanes(PatchVoiceVector::restingPitch));
    EXPECT_EQ(vector.activeMask, (IntLanes{}));
}

TEST_F(VoiceStatesTest, AnAssignedVoiceKeepsTheVectorWhenTheLastPlayingOneIsFreed)
{
    ProgramVoice& playing = Assigned(0, {0x90, 40, 100});
    // The voice is never started, but holding a record is enough to keep the vector in use after
    // the playing voice is freed.
    Assigned(1, {0x90, 50, 100});
    playing.Start();
    playing.Free();
    EXPECT_TRUE(vector.IsInUse());
    EXPECT_EQ(vector.noteNumbers[1], 50);
}

// The hold range includes both ends, 40 and 60, and excludes 39. The patch's own held notes keep a
// voice even outside the range (61) or with hold switched off, while hold off with no patch hold
// keeps nothing.
TEST_F(VoiceStatesTest, TheHoldRangeOrThePatchKeepsAKeyOffVoice)
{
    const struct
    {
        bool hold;
        int32_t bottom;
        int32_t top;
        uint8_t note;
        bool patchHolds;
        bool expected;
    } cases[] = {
        {true, 40, 60, 50, false, true},  {true, 40, 60, 40, false, true}, {true, 40, 60, 60, false, true},
        {true, 40, 60, 39, false, false}, {true, 40, 60, 61, true, true},  {false, 40, 60, 50, false, false},
        {false, 0, 127, 50, true, true},
    };
    VoiceAssignmentSettings& assignment = program->GetVoiceAssignment();
    for (const auto& row : cases)
    {
        SCOPED_TRACE(::testing::Message() << row.hold << " " << row.bottom << ".." << row.top << " "
                                          << int(row.note) << " " << row.patchHolds);
        Set(assignment.GetHold(), row.hold ? 1 : 0);
        Set(assignment.GetHoldRange().GetMinimum(), row.bottom);
        Set(assignment.GetHoldRange().GetMaximum(), row.top);
        // The patch's held notes are cleared each row, so only that row's note can be held by the
        // patch.
        Patch().heldNotes.clear();
        if (row.patchHolds)
            Patch().heldNotes.insert(row.note);
        ProgramVoice& voice = Assigned(0, {0x90, row.note, 100});
        EXPECT_EQ(voice.IsNoteInKeyZone(), row.expected);
        voice.Free();
        vector.RemoveVoice(voice);
    }
}

// Mono follows only the program's assign mode. The release is stretched only when the patch both
// takes half damper and has its switch on, whatever the assign mode.
TEST_F(VoiceStatesTest, TheProgramsMonoAssignmentAndThePatchsHalfDamperReachTheVoice)
{
    const struct
    {
        int32_t assignMode;
        bool patchTakesHalfDamper;
        int32_t halfDamper;
        bool mono;
        bool stretched;
    } cases[] = {
        {VoiceAssignmentSettings::mono, true, 1, true, true},
        {0, true, 1, false, true},
        {VoiceAssignmentSettings::mono, true, 0, true, false},
        {0, false, 1, false, false}, // a patch without half damper ignores its switch
    };
    for (const auto& row : cases)
    {
        SCOPED_TRACE(::testing::Message()
                     << row.assignMode << " " << row.patchTakesHalfDamper << " " << row.halfDamper);
        Set(program->GetVoiceAssignment().GetVoiceAssignMode(), row.assignMode);
        Patch().halfDamper = row.patchTakesHalfDamper;
        Set(Patch().GetHalfDamper(), row.halfDamper);
        ProgramVoice& voice = Assigned(0);
        EXPECT_EQ(voice.IsMonoAssigned(), row.mono);
        EXPECT_EQ(voice.IsReleaseStretchedByDamper(), row.stretched);
        voice.Free();
        vector.RemoveVoice(voice);
    }

    // A voice without a patch has neither.
    ProgramVoice loose;
    EXPECT_FALSE(loose.IsMonoAssigned());
    EXPECT_FALSE(loose.IsReleaseStretchedByDamper());
}

TEST_F(RootVoiceAmpTest, TheDamperStretchesTheAmpEnvelopesReleaseOfARootVoiceWithHalfDamper)
{
    // Two voices are taken so that the one tested is the second voice of the pool's vector, not
    // its first.
    const std::vector<ProgramVoice*> taken = FromRootPool(2);
    ASSERT_EQ(taken.size(), 2u);
    ProgramVoice& voice = *taken[1];
    ASSERT_NE(voice.vector, nullptr);
    const struct
    {
        bool patchTakesHalfDamper;
        int32_t halfDamper;
        int32_t damper;
        int32_t piano;
        int32_t general;
    } cases[] = {
        {true, 1, 0, 100, 100},     // pedal up
        {true, 1, 1, 103, 103},     // the first step
        {true, 1, 64, 320, 320},    // half
        {true, 1, 80, 590, 320},    // the general curve stops at 64
        {true, 1, 127, 97928, 320}, // truncated
        {true, 0, 127, 100, 100},   // the patch's switch off
        {false, 1, 127, 100, 100},  // a patch without half damper
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(::testing::Message()
                     << c.patchTakesHalfDamper << " " << c.halfDamper << " " << c.damper);
        Patch().halfDamper = c.patchTakesHalfDamper;
        Set(Patch().GetHalfDamper(), c.halfDamper);
        // The damper is sent and a block begun for each row, so the scaling reads the row's pedal.
        SetDamper(c.damper);
        EXPECT_EQ(piano.ScaleReleaseTime(voice, 100, voice.GetLane()), c.piano);
        EXPECT_EQ(general.ScaleReleaseTime(voice, 100, voice.GetLane()), c.general);
    }

    // The release segment of the voice's lane takes the stretched length.
    Patch().halfDamper = true;
    Set(Patch().GetHalfDamper(), 1);
    SetDamper(64);
    // A release time of 10 at half damper gives a segment length of 32, in line with the
    // 100-to-320 scaling in the table above.
    EnvelopeTesting::SetTimes(piano, 0, 0, 0, 10);
    EnvelopeTesting::StateBuffer<EGSubRateParams> state(piano);
    piano.ResetLane(voice.vector, state.get(), voice.GetLane());
    piano.StartRelease(voice.vector, state.get(), voice.GetLane());
    EXPECT_EQ(state->nominalLength[LaneIndex(voice.GetLane())], 32);

    // Voices from the root pool go back to that pool rather than being freed on their own.
    for (ProgramVoice* each : taken)
        RootPool().FreeVoice(*each, false);
}

TEST_F(RootVoiceAmpTest, TheAmpEnvelopeOfARootVoiceFollowsItsProgramsMonoAssignmentAndItsSecondaryNote)
{
    EnvelopeTesting::StateBuffer<EGSubRateParams> state(piano);
    // Attack time 5 and start level 50, which the first voice shows as a start level of 0.5.
    EnvelopeTesting::SetTimes(piano, 5, 0, 0, 38);
    Set(piano.GetStartLevelParameter(), 50);
    // Two voices of one vector; the second plays a secondary note, silent through its fixed attack.
    const std::vector<ProgramVoice*> taken = FromRootPool(2);
    ASSERT_EQ(taken.size(), 2u);
    ASSERT_EQ(taken[0]->vector, taken[1]->vector);
    // Marking the second voice's record as secondary makes its lane start at level 0 with the
    // envelope's fixed secondary attack time instead of the set attack.
    taken[1]->GetNoteRecord()->secondary = true;
    const struct
    {
        ProgramVoice* voice;
        float start;
        int32_t attack;
    } cases[] = {
        {taken[0], 0.5f, 5},
        {taken[1], 0.0f, XvdAmpEG::secondaryAttackTime},
    };
    for (const auto& c : cases)
    {
        const int32_t lane = c.voice->GetLane();
        SCOPED_TRACE(lane);
        piano.ResetLane(c.voice->vector, state.get(), lane);
        EXPECT_EQ(state->stage[LaneIndex(lane)], EGBase::attack);
        EXPECT_FLOAT_EQ(state->Level()[LaneIndex(lane)], c.start);
        EXPECT_EQ(state->nominalLength[LaneIndex(lane)], c.attack);
    }
    for (ProgramVoice* each : taken)
        RootPool().FreeVoice(*each, false);

    // A silent sustain ends the voice at once, unless its program assigns mono.
    EnvelopeTesting::SetTimes(piano, 0, 0, 0, 38);
    const struct
    {
        int32_t assignMode;
        int32_t sustainLevel;
        int32_t stage;
    } sustains[] = {
        {0, 0, EGBase::finished},
        {VoiceAssignmentSettings::mono, 0, EGBase::sustain},
        {0, 10, EGBase::sustain},
    };
    for (const auto& c : sustains)
    {
        SCOPED_TRACE(::testing::Message() << c.assignMode << " " << c.sustainLevel);
        Set(program->GetVoiceAssignment().GetVoiceAssignMode(), c.assignMode);
        Set(piano.GetStageRecord(EGBase::slopeRecord).level, c.sustainLevel);
        // Each row takes a fresh voice after changing the assign mode and sustain level, so
        // ResetLane sees that row's settings.
        const std::vector<ProgramVoice*> played = FromRootPool(1);
        ASSERT_EQ(played.size(), 1u);
        ProgramVoice& voice = *played[0];
        piano.ResetLane(voice.vector, state.get(), voice.GetLane());
        EXPECT_EQ(state->stage[LaneIndex(voice.GetLane())], c.stage);
        RootPool().FreeVoice(voice, false);
    }
}

TEST_F(VoiceStatesTest, EventsVariationAndStartDelay)
{
    ProgramVoice& voice = voices[0];
    vector.PlaceVoice(voice, 0);
    VoiceNoteRecord& record = Record({0x90, 60, 100});
    // The start delay comes from the record at assignment, not from the voice's previous value.
    record.startDelay = 5;
    voice.Assign(record, false);
    EXPECT_EQ(voice.startDelay, 5) << "from the record";
    Patch().acceptedEvent = 7;
    // SendPatchEvent returns what the patch's event handler returns, which here is true only for
    // the accepted value 7.
    EXPECT_TRUE(voice.SendPatchEvent(7));
    EXPECT_FALSE(voice.SendPatchEvent(8));

    // The voice keeps the full index 300, but its key is hashed from the low byte only, 300 & 0xFF
    // = 44, stepped after the patch's voice group key.
    voice.SetVariationIndex(300);
    EXPECT_EQ(voice.voiceIndex, 300);
    EXPECT_EQ(voice.voiceKey, VoiceKeyStep(VoiceKeyStep(0, Patch().GetVoiceGroupKey()), 300 & 0xFF));
    EXPECT_EQ(voice.voiceKey, VariationHash::Of({Patch().GetVoiceGroupKey(), uint8_t{300 & 0xFF}}))
        << "the voice modulators hash with the voice key's table";

    // Counting down 3 from 5 leaves 2 and reports that the delay has not run out; counting down 7
    // from 2 stops at 0 and reports that it has.
    EXPECT_FALSE(voice.CountDownStartDelay(3));
    EXPECT_EQ(voice.startDelay, 2);
    EXPECT_TRUE(voice.CountDownStartDelay(7));
    EXPECT_EQ(voice.startDelay, 0) << "never below zero";
    voice.Free();
}

/** A second patch of the program that carries "Voice Variation", playing the vector. */
class VectorVariationTest : public VoiceStatesTest
{
protected:
    VectorVariationTest()
    {
        // The flag is set before the second patch is created so that patch carries variation
        // settings; the first patch, created earlier, yields zero amounts in the last loop of the
        // test below.
        models.model.variation = true;
        AddSoundingPatches(*program, models.model);
        // The vector plays the second patch, so its variation amounts come from that patch's
        // settings.
        vector.patch = program->GetPatches().GetEntry(1)->GetPatch();
    }

    VoiceVariationSettings& Variation() { return *vector.patch->GetVoiceVariation(); }
};

// LFO and envelope amounts are master percent times area percent, such as 150% × 40% = 0.6 and
// 150% × 60% = 0.9, while the pitch product multiplies the raw numbers, as 150 × 30 = 4500. A
// master of 0 gives zero everywhere.
TEST_F(VectorVariationTest, TheVectorsVariationIsMasterInPercentTimesTheAreasFraction)
{
    const struct
    {
        int32_t master, lfo, envelope, pitch;
        float lfoAmount, envelopeAmount, pitchProduct;
    } cases[] = {
        {100, 10, 100, 100, 0.1f, 1.0f, 10000.0f}, // a new patch's
        {200, 100, 100, 100, 2.0f, 2.0f, 20000.0f},
        {150, 40, 60, 30, 0.6f, 0.9f, 4500.0f},
        {0, 100, 100, 100, 0.0f, 0.0f, 0.0f},
    };
    for (const auto& row : cases)
    {
        SCOPED_TRACE(::testing::Message()
                     << row.master << " " << row.lfo << " " << row.envelope << " " << row.pitch);
        Set(Variation().GetMaster(), row.master);
        Set(Variation().GetLfo(), row.lfo);
        Set(Variation().GetEnvelope(), row.envelope);
        Set(Variation().GetPitch(), row.pitch);
        EXPECT_FLOAT_EQ(vector.GetLfoVariationAmount(), row.lfoAmount);
        EXPECT_FLOAT_EQ(vector.GetEnvelopeVariationAmount(), row.envelopeAmount);
        EXPECT_FLOAT_EQ(vector.GetPitchVariationProduct(), row.pitchProduct);
    }

    // A patch without variation settings, and no patch, vary nothing.
    for (ProgramPatchBase* patch :
         {static_cast<ProgramPatchBase*>(&Patch()), static_cast<ProgramPatchBase*>(nullptr)})
    {
        vector.patch = patch;
        EXPECT_EQ(vector.GetLfoVariationAmount(), 0.0f);
        EXPECT_EQ(vector.GetEnvelopeVariationAmount(), 0.0f);
        EXPECT_EQ(vector.GetPitchVariationProduct(), 0.0f);
    }
}

TEST_F(VoiceStatesTest, AVoicesPitchFollowsTheMasterTuneAndItsTracksTune)
{
    SystemPreferences preferences(engine.GetContextPointer());
    // The pitch modulator is built on the sounding patch, and the vector plays that patch so the
    // masked computation finds its settings.
    VoicePitchMod pitch(&Patch(), 138.0f, false, "Pitch");
    vector.patch = &Patch();
    ProgramVoice& voice = Assigned(0);
    const IntLanes firstLane{-1, 0, 0, 0};
    VoicePitchState untuned;
    // The pitch a voice starts with before any tuning is applied is the baseline each row's offset
    // is measured against.
    pitch.StartVoice(voice, untuned);

    const struct
    {
        int32_t masterCents;
        float trackTune;
        float offset;
    } cases[] = {{0, 0.0f, 0.0f},  {25, 0.0f, 0.25f}, {-50, 0.0f, -0.5f},
                 {50, 0.0f, 0.5f}, {0, -0.3f, -0.3f}, {-10, 0.2f, 0.1f}};
    for (const auto& row : cases)
    {
        SCOPED_TRACE(::testing::Message() << row.masterCents << " cents, track " << row.trackTune);
        {
            // The master tune preference is set under the context's edit lock.
            EngineContext::EditLock lock(*engine.GetContextPointer());
            Set(*dynamic_cast<ServerObject*>(preferences.FindChild("Master Tune")), row.masterCents);
        }
        track->fineTune = row.trackTune;

        // A voice that starts, and one that plays on into the next block.
        VoicePitchState started;
        pitch.StartVoice(voice, started);
        EXPECT_NEAR(started.currentPitch[0] - untuned.currentPitch[0], row.offset, 1e-4f);
        VoicePitchState playing = untuned;
        // Only lane 0 is active in the mask, matching the single voice placed in lane 0.
        pitch.ComputePitchMasked(&vector, playing, firstLane);
        EXPECT_NEAR(playing.currentPitch[0] - untuned.currentPitch[0], row.offset, 1e-4f);
    }
}

TEST_F(VoiceStatesTest, TheVectorHandsItsModulatorsTheMacrosOfTheSoundingProgram)
{
    using BuiltIn = ProgramMacroModifiers::BuiltIn;
    ProgramMacroModifiers& macros = program->GetMacroModifiers();
    // Pitch LFO frequency 500, intensity -250 and attack 1000 read back as 0.5, -0.25 and 1.0.
    Set(macros.GetBuiltIn(BuiltIn::pitchLfoFrequency), 500);
    Set(macros.GetBuiltIn(BuiltIn::pitchLfoIntensity), -250);
    Set(macros.GetBuiltIn(BuiltIn::attack), 1000);
    for (BuiltIn macro : {BuiltIn::pitchLfoFrequency, BuiltIn::pitchLfoIntensity, BuiltIn::attack})
        macros.GetBuiltIn(macro).UpdateValue(nullptr);

    EXPECT_EQ(vector.GetMacroModifiers(), nullptr) << "no patch";
    float first = 9.0f;
    float second = 9.0f;
    // Without a patch there are no macros, the LFO values call reports false, and the frequency
    // shift is 0.
    EXPECT_FALSE(vector.GetLfoMacroValues(first, second));
    EXPECT_EQ(vector.GetLfoFrequencyMacroShift(), 0.0f);

    vector.patch = &Patch();
    ASSERT_EQ(vector.GetMacroModifiers(), static_cast<const EnvelopeMacroModifiers*>(&macros));
    EXPECT_FLOAT_EQ(
        vector.GetMacroModifiers()->GetEnvelopeMacroValue(EnvelopeMacroModifiers::Macro::attack, false),
        1.0f);
    EXPECT_FALSE(vector.UsesPreviousMacroValues());
    EXPECT_FLOAT_EQ(vector.GetLfoFrequencyMacroShift(), 0.5f);
    ASSERT_TRUE(vector.GetLfoMacroValues(first, second));
    // The intensity macro supplies both returned LFO values, each -0.25.
    EXPECT_FLOAT_EQ(first, -0.25f);
    EXPECT_FLOAT_EQ(second, -0.25f);

    // A program that no longer sounds hands out nothing.
    track->GetCurrentData()->Deactivate();
    ASSERT_EQ(program->GetSoundingData(), nullptr);
    EXPECT_EQ(vector.GetMacroModifiers(), nullptr);
    EXPECT_EQ(vector.GetLfoFrequencyMacroShift(), 0.0f);
    EXPECT_FALSE(vector.GetLfoMacroValues(first, second));
}

} // namespace
