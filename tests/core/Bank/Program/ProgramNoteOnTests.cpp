/*
 * Checks how a program prepares a note-on into a NoteOnRecord and how its patches hand out voice
 * indices and keys. NoteOnTest builds a program with one patch of the sounding model; Sound()
 * installs sounding data on the fixture's track, which engages the patches, and must come after
 * settings that are read while engaging. PrepareNoteOn fills the shared `record` with one entry
 * per sounding patch, each a linked list of voices drawn from the voice pool. Later tests drive a
 * patch's StartVoice and FreeVoiceIndex directly, check group keys from the voice key table, and
 * look at vectors, random pitch and the root pool.
 */
#include "Bank/Program/Program.h"

#include "../Track/TrackTesting.h"
#include "Bank/ModelServices.h"
#include "Bank/Program/Voices/NoteOnRecord.h"
#include "Bank/Program/Voices/VoiceKeyTable.h"
#include "Bank/Track/SoundingInstrumentTrackData.h"
#include "Bank/Voices/VoicePool.h"
#include "MIDI/NoteAndVelocity.h"
#include "ObjectValueTesting.h"
#include "SubRate/Components/PitchMod/PitchTables.h"
#include "VoiceModelTesting.h"

#include <gtest/gtest.h>

#include <memory>
#include <set>
#include <string>
#include <vector>

using namespace VoiceModelTesting;
using ObjectTesting::Set;
using TrackTesting::Midi;

namespace
{

/** A program with one patch of the sounding model, played by a started sound of a track; its records
    and clusters come from the voice pool of the engine root it lives in.
*/
class NoteOnTest : public ::testing::Test, public TrackTesting::TrackFixture
{
protected:
    NoteOnTest()
        : limits(4, 8)
        , programTrack(engine.GetContextPointer())
    {
        // With no patch count given the program starts with one patch, which Patch() with its
        // default index reaches.
        program = MakeSoundingProgram(engine.GetContextPointer(), &programTrack, models.model);
    }

    // The sound holds the program, which sits below the program track: the sound goes first.
    ~NoteOnTest() override { RemoveTrack(); }

    void AddPatches(int32_t count) { AddSoundingPatches(*program, models.model, count); }

    /** The program starts sounding: its patches engage. */
    void Sound()
    {
        // The sounding data gets no allocator; the check below confirms the program now plays
        // through this data.
        data = &Install(std::make_unique<SoundingInstrumentTrackData>(*track, program, nullptr, 1));
        ASSERT_EQ(program->GetSoundingData(), data);
    }

    SoundingPatch& Patch(int32_t index = 0)
    {
        return static_cast<SoundingPatch&>(*program->GetPatches().GetEntry(index)->GetPatch());
    }

    void Controller(int32_t controller, int32_t value)
    {
        track->HandleMidiMessage({},
                                 Midi({0xB0, static_cast<uint8_t>(controller), static_cast<uint8_t>(value)}));
    }

    std::vector<ProgramVoice*> Voices(const NoteOnEntry& entry)
    {
        std::vector<ProgramVoice*> voices;
        // Entry voices form a list through `next`, starting at `head`.
        for (ProgramVoice* voice = entry.head; voice != nullptr; voice = voice->next)
            voices.push_back(voice);
        return voices;
    }

    void SetChord(const std::vector<std::pair<int32_t, int32_t>>& notes)
    {
        VoiceModelTesting::SetChord(*program, notes);
    }

    ScopedSoundingModel models;
    ScopedPatchLimits limits;
    TestProgramTrack programTrack;
    std::shared_ptr<Program> program;
    SoundingInstrumentTrackData* data = nullptr;
    NoteOnRecord record;
};

} // namespace

//==============================================================================
TEST_F(NoteOnTest, UnisonTimesChordExpandsEachVoiceOfTheModel)
{
    // Three unison voices times a chord of two notes gives six voices in one entry: for each chord
    // note in turn, three unison copies.
    Set(program->GetVoiceAssignment().GetNumUnisonVoices(), 3);
    SetChord({{60, 100}, {67, 90}});
    Sound();

    ASSERT_TRUE(program->PrepareNoteOn(Midi({0x90, 60, 100}), record));
    EXPECT_EQ(record.unisonCount, 3);
    EXPECT_EQ(record.chordCount, 2);
    EXPECT_TRUE(record.chordOn);
    ASSERT_EQ(record.entryCount, 1);
    EXPECT_EQ(record.totalVoices, 6);
    EXPECT_EQ(record.totalWeight, 2) << "the weight of the model's own voice";

    const std::vector<ProgramVoice*> voices = Voices(record.entries[0]);
    ASSERT_EQ(voices.size(), 6u);
    EXPECT_EQ(record.entries[0].count, 6);
    struct Expected
    {
        int32_t chordIndex;
        int32_t offset;
        int32_t velocity;
        int32_t unisonRank;
        int32_t unisonSide;
    };
    const std::vector<Expected> expected = {
        {0, 0, 100, 2, UnisonSpreadSide(0, 3)}, {0, 0, 100, 0, UnisonSpreadSide(1, 3)},
        {0, 0, 100, 0, UnisonSpreadSide(2, 3)}, {1, 7, 90, 2, UnisonSpreadSide(0, 3)},
        {1, 7, 90, 0, UnisonSpreadSide(1, 3)},  {1, 7, 90, 0, UnisonSpreadSide(2, 3)}};
    for (size_t i = 0; i < voices.size(); ++i)
    {
        SCOPED_TRACE("voice " + std::to_string(i));
        const ProgramVoice& voice = *voices[i];
        EXPECT_EQ(voice.chordIndex, expected[i].chordIndex);
        EXPECT_EQ(voice.chordNoteOffset, expected[i].offset);
        EXPECT_EQ(voice.chordVelocity, expected[i].velocity);
        EXPECT_EQ(voice.unisonRank, expected[i].unisonRank);
        EXPECT_EQ(voice.unisonSide, expected[i].unisonSide);
        EXPECT_EQ(voice.unisonPosition, static_cast<int8_t>(i % 3));
        EXPECT_EQ(voice.GetUnisonCurve(), GetUnisonCurve(static_cast<int32_t>(i % 3), 3));
        // The first copy of each pass leads the other two; for i = 4 the leader is voices[4 / 3 *
        // 3] = voices[3].
        EXPECT_EQ(voice.leader, i % 3 == 0 ? nullptr : voices[i / 3 * 3]);
        EXPECT_EQ(voice.patch, &Patch());
        EXPECT_EQ(voice.note, 60);
        EXPECT_EQ(voice.source, i == 0 ? nullptr : voices[0]) << "every copy is made from the model's voice";
        EXPECT_GE(voice.sharedRandom, -1.0f);
        EXPECT_LT(voice.sharedRandom, 1.0f);
    }
    // One fresh shared value per chord pass.
    EXPECT_EQ(voices[0]->sharedRandom, voices[2]->sharedRandom);
    EXPECT_EQ(voices[3]->sharedRandom, voices[5]->sharedRandom);
    EXPECT_NE(voices[0]->sharedRandom, voices[3]->sharedRandom);

    NoteOnRecord layout;
    // The layout gives the same unison and chord counts without taking any voices.
    program->GetNoteOnLayout(layout);
    EXPECT_EQ(layout.unisonCount, 3);
    EXPECT_EQ(layout.chordCount, 2);
    EXPECT_TRUE(layout.chordOn);
}

TEST_F(NoteOnTest, AChordOfOneNoteOrAChordSwitchedOffIsOnePassWithoutChordIndex)
{
    struct Case
    {
        std::vector<std::pair<int32_t, int32_t>> notes;
        bool enabled;
        bool patchTakesChords;
    };
    // One-note chord, chord switched off, and a patch that takes no chords: each gives one voice
    // with no chord index, offset 0 and velocity 127.
    const std::vector<Case> cases = {
        {{{64, 80}}, true, true}, {{{60, 100}, {67, 90}}, false, true}, {{{60, 100}, {67, 90}}, true, false}};
    Sound();
    for (const Case& test : cases)
    {
        SCOPED_TRACE(std::to_string(test.notes.size()) + " notes, enabled " + std::to_string(test.enabled));
        SetChord(test.notes);
        Set(program->GetVoiceAssignment().GetChordProcessor().GetEnableParameter(), test.enabled ? 1 : 0);
        Patch().chords = test.patchTakesChords;
        ASSERT_TRUE(program->PrepareNoteOn(Midi({0x90, 60, 100}), record));
        EXPECT_EQ(record.totalVoices, 1);
        const ProgramVoice& voice = *record.entries[0].head;
        EXPECT_EQ(voice.chordIndex, ProgramVoice::noChord);
        EXPECT_EQ(voice.chordNoteOffset, 0);
        EXPECT_EQ(voice.chordVelocity, 127);
        EXPECT_EQ(voice.leader, nullptr);
    }
}

TEST_F(NoteOnTest, APatchWithoutUnisonForcesOneUnisonVoiceForTheWholeProgram)
{
    AddPatches(1);
    Set(program->GetVoiceAssignment().GetNumUnisonVoices(), 4);
    Sound();
    // One patch without unison brings the whole program down to one unison voice, so two patches
    // give two voices rather than eight.
    Patch(1).unison = false;
    ASSERT_TRUE(program->PrepareNoteOn(Midi({0x90, 60, 100}), record));
    EXPECT_EQ(record.unisonCount, 1);
    EXPECT_EQ(record.entryCount, 2);
    EXPECT_EQ(record.totalVoices, 2);
}

TEST_F(NoteOnTest, WithDamperControlAPatchSoundsOnlyWithTheDamperAt80OrMore)
{
    Set(Patch().GetDamperControl(), 1);
    Sound();
    struct Case
    {
        int32_t damper;
        bool sounds;
    };
    // The threshold is 80: 79 does not sound and 80 does, and a silent patch adds no entry and
    // makes PrepareNoteOn return false.
    for (const Case& test : std::vector<Case>{{0, false}, {79, false}, {80, true}, {127, true}})
    {
        SCOPED_TRACE("damper " + std::to_string(test.damper));
        Controller(64, test.damper);
        EXPECT_EQ(program->PrepareNoteOn(Midi({0x90, 60, 100}), record), test.sounds);
        EXPECT_EQ(record.entryCount, test.sounds ? 1 : 0);
        EXPECT_EQ(record.totalVoices, test.sounds ? 1 : 0);
    }
}

TEST_F(NoteOnTest, TheSoftPedalLowersTheVelocityTheModelSees)
{
    Sound();
    struct Case
    {
        int32_t pedal;
        int32_t velocity;
        int32_t heard;
    };
    // Below 64 the pedal has no effect; at 64 velocity 100 becomes 92, at 127 it becomes 85. The
    // heard velocity never drops below 1, as 5 and 12 show.
    const std::vector<Case> cases = {{0, 100, 100}, {63, 100, 100}, {64, 100, 92}, {127, 100, 85},
                                     {64, 5, 1},    {127, 12, 1},   {64, 127, 119}};
    for (const Case& test : cases)
    {
        SCOPED_TRACE("pedal " + std::to_string(test.pedal) + " velocity " + std::to_string(test.velocity));
        Controller(67, test.pedal);
        Patch().heard.clear();
        program->PrepareNoteOn(Midi({0x90, 60, static_cast<uint8_t>(test.velocity)}), record);
        ASSERT_EQ(Patch().heard.size(), 1u);
        EXPECT_EQ(Patch().heard[0], (TrackTesting::Bytes{0x90, 60, static_cast<uint8_t>(test.heard)}));
        EXPECT_EQ(Patch().ApplySoftPedal(program->GetNoteControllers(), test.velocity), test.heard);
    }

    // A model that handles the soft pedal itself gets the velocity unchanged.
    Patch().softPedal = true;
    Controller(67, 127);
    EXPECT_EQ(Patch().ApplySoftPedal(program->GetNoteControllers(), 100), 100) << "the model handles it";
}

TEST_F(NoteOnTest, ANoteOnOfVelocity0CountsAsVelocity64)
{
    // A velocity zone that takes 64 only.
    Set(Patch().GetVelocityZone().GetMinimum(), 64);
    Set(Patch().GetVelocityZone().GetMaximum(), 64);
    Sound();
    // The zone takes only 64, so a gain of 1 at velocity 0 shows it is read as 64, and 65 gets 0.
    EXPECT_FLOAT_EQ(Patch().GetZoneGain(Midi({0x90, 60, 0}), 1), 1.0f);
    EXPECT_FLOAT_EQ(Patch().GetZoneGain(Midi({0x90, 60, 65}), 1), 0.0f);

    ASSERT_TRUE(program->PrepareNoteOn(Midi({0x90, 60, 0}), record));
    ASSERT_EQ(Patch().heard.size(), 1u);
    // The model hears the velocity-0 note-on as a note-off carrying velocity 64.
    EXPECT_EQ(Patch().heard[0], (TrackTesting::Bytes{0x80, 60, 64})) << "the model sees the note's end at 64";

    Patch().heard.clear();
    EXPECT_FALSE(program->PrepareNoteOn(Midi({0x90, 60, 100}), record)) << "outside the zone nothing sounds";
    EXPECT_TRUE(Patch().heard.empty());
}

TEST_F(NoteOnTest, ZoneGainCarriesTheUnisonFactor)
{
    Sound();
    // Unison voices 1, 4 and 16 give factors 1, 0.5 and 0.25.
    for (const auto& [unison, factor] :
         std::vector<std::pair<int32_t, float>>{{1, 1.0f}, {4, 0.5f}, {16, 0.25f}})
    {
        SCOPED_TRACE(unison);
        EXPECT_FLOAT_EQ(Patch().GetZoneGain(Midi({0x90, 60, 100}), unison), factor);
    }
    programTrack.zoneGain = 0.5f;
    // The track's zone gain multiplies in: 0.5 times the four-voice factor 0.5 gives 0.25.
    EXPECT_FLOAT_EQ(Patch().GetZoneGain(Midi({0x90, 60, 100}), 4), 0.25f);
}

TEST_F(NoteOnTest, StartModesFollowTriggerOnKeyOffDelayAndAPendingPatch)
{
    AddPatches(2);
    Set(Patch(0).GetTriggerOnKeyOff(), 1);
    Set(Patch(1).GetDelay(), 30);
    {
        // Only two slots left: the third patch waits.
        std::lock_guard lock(FixedCostAllocationTrackerBase::GetGlobalCostMutex());
        // The program has three patches after AddPatches(2); with two slots left, the first two
        // take them and the third waits.
        while (engine.patchSlots.usedCount < engine.patchSlots.capacity - 2)
            engine.patchSlots.Allocate();
    }
    Sound();
    ASSERT_EQ(Patch(2).GetState(), DelayedActivationBase::activationPending);

    ASSERT_TRUE(program->PrepareNoteOn(Midi({0x90, 60, 100}), record));
    ASSERT_EQ(record.entryCount, 3);
    // Trigger on key off starts at note-off, a delay of 30 starts later, and a pending patch also
    // starts later.
    EXPECT_EQ(record.entries[0].head->startMode, ProgramVoice::startAtNoteOff);
    EXPECT_EQ(record.entries[1].head->startMode, ProgramVoice::startLater);
    EXPECT_EQ(record.entries[1].head->delay, 30);
    EXPECT_EQ(record.entries[2].head->startMode, ProgramVoice::startLater);

    Set(Patch(1).GetDelay(), 0);
    ASSERT_TRUE(program->PrepareNoteOn(Midi({0x90, 60, 100}), record));
    // With delay 0 the second patch starts now.
    EXPECT_EQ(record.entries[1].head->startMode, ProgramVoice::startNow);
}

TEST_F(NoteOnTest, AnIdlePatchAddsNothing)
{
    // Without Sound() no patch is engaged, so nothing is prepared and the model hears nothing.
    EXPECT_FALSE(program->PrepareNoteOn(Midi({0x90, 60, 100}), record)) << "not sounding: nothing engaged";
    EXPECT_EQ(record.entryCount, 0);
    EXPECT_TRUE(Patch().heard.empty());
}

//==============================================================================
TEST_F(NoteOnTest, VoiceIndicesAreTheLowestFreeAndThe129thIsRefused)
{
    // A patch built while the model has 128 voices, beside one built with the default 96.
    SynthLimits::Configuration configuration;
    configuration.maxNumPatchesPerProgram = 4;
    configuration.maxNumPatchesPerPerformance = 8;
    configuration.maxNumVoices = 128;
    // Limits installed after the fixture built patch 0, so only the patch added next sees 128
    // voices.
    SynthLimits::Install(configuration);
    AddPatches(1);
    Sound();

    for (const auto& [patchIndex, indices] : std::vector<std::pair<int32_t, int32_t>>{{1, 128}, {0, 96}})
    {
        SCOPED_TRACE(indices);
        SoundingPatch& patch = Patch(patchIndex);
        // One voice more than the patch has indices, to reach the refused start.
        std::vector<ProgramVoice> voices(static_cast<size_t>(indices + 1));
        const uint8_t groupKey = patch.GetVoiceGroupKey();
        for (int32_t i = 0; i < indices; ++i)
        {
            ASSERT_TRUE(patch.StartVoice(voices[static_cast<size_t>(i)]));
            ASSERT_EQ(voices[static_cast<size_t>(i)].voiceIndex, i);
            // A voice key chains two VoiceKeyStep calls: first over the patch's group key, then
            // over the voice index.
            EXPECT_EQ(voices[static_cast<size_t>(i)].voiceKey,
                      VoiceKeyStep(VoiceKeyStep(0, groupKey), static_cast<uint8_t>(i)));
        }
        EXPECT_EQ(patch.CountVoiceIndicesInUse(), indices);

        ProgramVoice& refused = voices.back();
        EXPECT_TRUE(patch.StartVoice(refused)) << "the voice starts all the same";
        // Past the last index the voice gets index -1 and its key uses 255 in place of an index.
        EXPECT_EQ(refused.voiceIndex, -1);
        EXPECT_EQ(refused.voiceKey, VoiceKeyStep(VoiceKeyStep(0, groupKey), 255));
        EXPECT_EQ(patch.CountVoiceIndicesInUse(), indices);
        // `startedVoices` counts every start, the refused one included.
        EXPECT_EQ(patch.startedVoices, indices + 1);

        patch.FreeVoiceIndex(voices[5]);
        EXPECT_EQ(voices[5].voiceIndex, -1);
        EXPECT_EQ(voices[5].voiceKey, 0);
        patch.FreeVoiceIndex(refused);
        // Freeing index 5 lowers the count by one; freeing the refused voice changes nothing.
        EXPECT_EQ(patch.CountVoiceIndicesInUse(), indices - 1) << "a voice without an index frees none";
        ProgramVoice next;
        patch.StartVoice(next);
        // The lowest free index is reused, so the next voice gets 5.
        EXPECT_EQ(next.voiceIndex, 5);
    }
}

TEST_F(NoteOnTest, VoiceGroupKeysHashCmtIdTrackPositionAndPatchIndex)
{
    AddPatches(1);
    engine.preferences.cmtId = 7;
    // The group key chains VoiceKeyStep over cmtId 7, then 0, then the patch index.
    const uint8_t expected0 = VoiceKeyStep(VoiceKeyStep(VoiceKeyStep(0, 7), 0), 0);
    const uint8_t expected1 = VoiceKeyStep(VoiceKeyStep(VoiceKeyStep(0, 7), 0), 1);
    EXPECT_EQ(Patch(0).GetVoiceGroupKey(), expected0);
    EXPECT_EQ(Patch(1).GetVoiceGroupKey(), expected1);
    EXPECT_EQ(voiceKeyTable[0], 43);
    EXPECT_EQ(voiceKeyTable[7], 232);
}

TEST_F(NoteOnTest, DeactivationFreesEveryVoiceIndex)
{
    Sound();
    ProgramVoice a, b;
    Patch().StartVoice(a);
    Patch().StartVoice(b);
    program->GetPatches().GetEntry(0)->Disengage();
    // Disengaging frees both indices, so after re-engaging the next voice gets index 0.
    EXPECT_EQ(Patch().CountVoiceIndicesInUse(), 0);
    program->GetPatches().GetEntry(0)->Engage();
    ProgramVoice c;
    Patch().StartVoice(c);
    EXPECT_EQ(c.voiceIndex, 0);
}

TEST_F(NoteOnTest, TheModelStartsAndStopsAVoiceInItsVector)
{
    Sound();
    PatchVoiceVector vector;
    ProgramVoice voice;
    voice.patch = &Patch();
    voice.note = 64;
    // The voice sits in lane 2; placing it does not yet put the vector in use.
    vector.PlaceVoice(voice, 2);
    ASSERT_FALSE(vector.IsInUse());

    EXPECT_FALSE(models.model.StartVoice(voice)) << "no output stage answers";
    EXPECT_TRUE(vector.IsInUse());
    EXPECT_EQ(Patch().startedVectors, 1);
    // Starting the voice marks its lane -1 and writes the note into the lane's note value;
    // stopping clears the lane to 0 and frees the index.
    EXPECT_EQ(vector.GetLaneState(2), -1);
    EXPECT_FLOAT_EQ(vector.noteValues[2], 64.0f);
    EXPECT_EQ(voice.voiceIndex, 0);

    models.model.StopVoice(voice);
    EXPECT_EQ(vector.GetLaneState(2), 0);
    EXPECT_EQ(voice.voiceIndex, -1);
    EXPECT_EQ(Patch().CountVoiceIndicesInUse(), 0);
}

TEST_F(NoteOnTest, RandomPitchRangeAddsPerformanceAndProgramInSemitones)
{
    Set(program->GetRandomPitchRangeParameter(), 250);
    const FloatLanes range = program->GetRandomPitchRange();
    // A parameter of 250 reads as 0.25 in lane 0; lane 1 stays 0.
    EXPECT_FLOAT_EQ(range[0], 0.25f);
    EXPECT_FLOAT_EQ(range[1], 0.0f);
}

TEST_F(NoteOnTest, AVoicesRandomPitchIsTheProgramsRangeTimesItsClustersRandomValue)
{
    Set(program->GetRandomPitchRangeParameter(), 250);
    ProgramVoice voice;
    voice.patch = &Patch();
    EXPECT_EQ(voice.GetRandomPitchOffset(), 0.0f) << "no cluster yet";

    VoiceCluster cluster;
    for (const float random : {-1.0f, -0.5f, 0.0f, 0.75f})
    {
        SCOPED_TRACE(random);
        cluster.randomValue = random;
        VoiceCluster::AttachVoice(cluster, voice, 0);
        // The offset is 0.25 times the cluster's random value, e.g. -0.5 gives -0.125; the voice
        // is removed each round so it can be attached again.
        EXPECT_FLOAT_EQ(voice.GetRandomPitchOffset(), 0.25f * random);
        ASSERT_TRUE(VoiceCluster::RemoveVoice(voice));
    }
}

TEST_F(NoteOnTest, AProgramGivenNoPoolPlaysItsNoteOnTheRootsVoicePool)
{
    Set(program->GetVoiceAssignment().GetNumUnisonVoices(), 2);
    Sound();
    VoicePool& rootPool = *VoicePoolOf(&engine.GetContext());
    // No pool was given, so the program draws its voices from the root's voice pool.
    EXPECT_EQ(program->GetVoicePool(), static_cast<ProgramVoicePool*>(&rootPool));

    ASSERT_TRUE(program->PrepareNoteOn(Midi({0x90, 60, 100}), record));
    EXPECT_EQ(record.totalVoices, 2);
    const std::vector<ProgramVoice*> played = Voices(record.entries[0]);
    for (ProgramVoice* voice : played)
        rootPool.ReturnVoiceRecord(*voice);

    // With the root pool's stock taken, the same note finds no voice to play on.
    std::vector<ProgramVoice*> taken;
    while (ProgramVoice* voice = rootPool.TakeVoiceRecord())
        taken.push_back(voice);
    // Taking records until none are left drains all of the pool's voices.
    EXPECT_EQ(taken.size(), static_cast<size_t>(rootPool.GetNumVoices()));
    // With no record left, the note cannot be prepared; the records are returned afterwards.
    EXPECT_FALSE(program->PrepareNoteOn(Midi({0x90, 60, 100}), record));
    for (ProgramVoice* voice : taken)
        rootPool.ReturnVoiceRecord(*voice);
}
