/*
 * Tests a Program: the order of its children, its storage identity, attaching to and detaching
 * from a track, reading stored transpositions and levels within their ranges, and round trips and
 * failed reads of its stored buffer. The fixture builds a program without a track on a test engine
 * with scoped voice models and patch limits. RoomyProgramTest widens those limits to three patches
 * per program and four patches and four insert effects per performance. Other tests check patch
 * and effect budgets, the order in which a sounding program's patches are released and freed, and
 * voice-assignment edits that quick-release voices. The rest cover mono priority offering duo, the
 * random seed, and rack warnings following the attached track.
 */
#include "Bank/Program/Program.h"

#include "PatchTesting.h"
#include "SeedTesting.h"
#include "TestEngine.h"

#include "../Effect/EffectTesting.h"
#include "ObjectValueTesting.h"
#include "Parameter/Signal/RandomSeed.h"
#include "Parameter/Static/ProgramDescriptors.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <atomic>
#include <cstdint>
#include <limits>
#include <memory>
#include <string>
#include <thread>
#include <vector>

using namespace PatchTesting;
using StoredProgram = ZelmProtocolMessage::Program;

namespace
{

using ObjectTesting::Set;
using ObjectTesting::ValueOf;

// A stored program with count patches named "Stored 0" upward, each typed with the id
// MakeFactorySynthEngineUuid(0) gives.
StoredProgram WithPatches(int32_t count)
{
    StoredProgram message;
    for (int32_t i = 0; i < count; ++i)
    {
        ZelmProtocolMessage::VoiceModelPatch* patch = message.add_patch();
        patch->set_name("Stored " + std::to_string(i));
        patch->set_type_uuid(Uuid::MakeFactorySynthEngineUuid(0));
    }
    return message;
}

class ProgramTest : public ::testing::Test
{
protected:
    explicit ProgramTest(int32_t perProgram = 1, int32_t perPerformance = 4,
                         int32_t effectsPerPerformance = 14)
        : models(true)
        , limits(perProgram, perPerformance, effectsPerPerformance)
    {
        models.full.log = &log;
        // The fixture's program has no track; tests that need one make their own with
        // MakeProgram(&track).
        program = MakeProgram(nullptr);
    }

    ~ProgramTest() override
    {
        if (program != nullptr)
            program->SetSoundingVoices(nullptr);
    }

    std::unique_ptr<Program> MakeProgram(ProgramTrack* onTrack)
    {
        return std::make_unique<Program>("Program", engine.GetContextPointer(), onTrack);
    }

    static int32_t AddPatches(Program& target, int32_t count, int32_t type = 0)
    {
        Program::PatchList& patches = target.GetPatches();
        // Only entries from the old count onward get the type, since CreateChild may make fewer
        // than asked; the return is the number actually made, 0 when the budget is full.
        const int32_t first = patches.GetNumChildren();
        const int32_t created = patches.CreateChild(-1, count, ServerObject::directChangeMode);
        for (int32_t i = first; i < patches.GetNumChildren(); ++i)
            Set(patches.GetEntry(i)->GetTypeParameter(), type);
        return created;
    }

    ScopedVoiceModels models;
    ScopedPatchLimits limits;
    EngineTesting::TestEngine engine;
    EventLog log;
    TestProgramTrack track{engine.GetContextPointer()};
    std::unique_ptr<Program> program;
};

class RoomyProgramTest : public ProgramTest
{
protected:
    RoomyProgramTest()
        : ProgramTest(3, 4, 4)
    {
    }

    static int32_t AddEffects(Program& target, int32_t count)
    {
        return target.GetEffectRack().GetInsertEffects().CreateChild(-1, count,
                                                                     ServerObject::directChangeMode);
    }

    static int32_t EffectsOf(Program& target)
    {
        return target.GetEffectRack().GetInsertEffects().GetNumChildren();
    }
};

} // namespace

TEST_F(ProgramTest, ANewProgramHasItsChildrenInOrder)
{
    // The list is compared whole, so any added or reordered child must appear here in place.
    const std::vector<std::string> expected = {
        "Name",        "Voice Assign",      "Macro Modifiers", "Patches", "Modulators", "Modulation Matrix",
        "Effect Rack", "Scale List",        "Scale",           "Octave",  "Transpose",  "Random Pitch Range",
        "Volume",      "Mixer MIDI Control"};
    std::vector<std::string> names;
    for (int32_t i = 0; i < program->GetNumChildren(); ++i)
        names.emplace_back(program->GetChild(i)->GetName());
    EXPECT_EQ(names, expected);
    EXPECT_EQ(std::string(program->GetNameParameter().GetValue().GetText()), "Test Name");
    EXPECT_STREQ(program->GetStorageTypeName(), "Program");
    EXPECT_EQ(program->GetStorageVersion(), 2);
    const int32_t* types = program->GetDatabaseTypes();
    // The first three database types the program reports.
    EXPECT_EQ(std::vector<int32_t>(types, types + 3), (std::vector<int32_t>{4, 5, 0}));
    EXPECT_EQ(program->GetFirstModulatorSourceId(), 458);
}

TEST_F(ProgramTest, OnATrackTheProgramAnswersWithItsContainersId)
{
    ServerObject container("Program");
    track.container = &container;
    // A program on a track takes its container's id and the track as parent context and
    // performance; detaching drops all three.
    std::unique_ptr<Program> onTrack = MakeProgram(&track);

    EXPECT_EQ(onTrack->GetID(), container.GetID());
    EXPECT_NE(program->GetID(), container.GetID());
    EXPECT_EQ(onTrack->GetParentContext(), static_cast<ModulationContext*>(&track));
    EXPECT_EQ(onTrack->GetPerformance(), &track);

    onTrack->DetachFromTrack();
    EXPECT_NE(onTrack->GetID(), container.GetID());
    EXPECT_EQ(onTrack->GetParentContext(), nullptr);
    EXPECT_EQ(onTrack->GetPerformance(), nullptr);
}

TEST_F(ProgramTest, OlderTranspositionsSplitIntoOctaveAndSemitones)
{
    struct Case
    {
        int32_t stored;
        int32_t octave;
        int32_t transpose;
    };
    const int32_t most = std::numeric_limits<int32_t>::max();
    const int32_t least = std::numeric_limits<int32_t>::min();
    // The cases fit a split into whole octaves truncated toward zero, with the octave held to
    // -4..4 and the rest to -12..12: 19 gives 1 and 7, -13 gives -1 and -1, and 61 gives octave 5,
    // held to 4, leaving 61 - 48 = 13, held to 12.
    const Case cases[] = {{0, 0, 0},      {7, 0, 7},    {11, 0, 11},     {12, 1, 0},    {19, 1, 7},
                          {-13, -1, -1},  {-12, -1, 0}, {-5, 0, -5},     {48, 4, 0},    {60, 4, 12},
                          {-60, -4, -12}, {61, 4, 12},  {-100, -4, -12}, {most, 4, 12}, {least, -4, -12}};
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.stored);
        // Starting values unlike any expected result, so a read that kept them would fail.
        Set(program->GetOctave(), 3);
        Set(program->GetTranspose(), -3);
        StoredProgram message;
        message.mutable_transpose_semitones()->set_value(c.stored);
        program->ReadFromMessage(message);
        EXPECT_EQ(ValueOf(program->GetOctave()), c.octave);
        EXPECT_EQ(ValueOf(program->GetTranspose()), c.transpose);
        // Reading adds no modulation children to either parameter.
        EXPECT_EQ(program->GetOctave().GetNumChildren(), 0);
        EXPECT_EQ(program->GetTranspose().GetNumChildren(), 0);
    }

    // Without any transposition at all, both read as 0.
    Set(program->GetOctave(), 2);
    // An empty message resets both, so a missing field does not keep the old value.
    program->ReadFromMessage(StoredProgram());
    EXPECT_EQ(ValueOf(program->GetOctave()), 0);
    EXPECT_EQ(ValueOf(program->GetTranspose()), 0);
}

TEST_F(ProgramTest, AStoredOctaveIsReadAsItStandsWithinItsRange)
{
    struct Case
    {
        int32_t octave;
        int32_t transpose;
        int32_t expectedOctave;
        int32_t expectedTranspose;
    };
    // With an octave stored it is used as given and not split out of the semitones: 1 and 19 give
    // 1 and 12, the semitones only held to -12..12, and 99 is held to 4.
    const Case cases[] = {{1, 19, 1, 12},
                          {-3, -5, -3, -5},
                          {0, 0, 0, 0},
                          {99, -1000, 4, -12},
                          {std::numeric_limits<int32_t>::min(), std::numeric_limits<int32_t>::max(), -4, 12}};
    for (const Case& c : cases)
    {
        SCOPED_TRACE(std::to_string(c.octave) + " / " + std::to_string(c.transpose));
        StoredProgram message;
        message.mutable_octave()->set_value(c.octave);
        message.mutable_transpose_semitones()->set_value(c.transpose);
        program->ReadFromMessage(message);
        EXPECT_EQ(ValueOf(program->GetOctave()), c.expectedOctave);
        EXPECT_EQ(ValueOf(program->GetTranspose()), c.expectedTranspose);
    }
}

TEST_F(ProgramTest, TheStoredFormRoundTrips)
{
    AddPatches(*program, 1);
    ASSERT_EQ(program->GetEffectRack().GetInsertEffects().CreateChild(-1, 2, ServerObject::directChangeMode),
              2);
    program->GetPatches().GetEntry(0)->GetNameParameter().SetValue(Value(std::string("Pad")),
                                                                   ServerObject::directChangeMode);
    program->GetNameParameter().SetValue(Value(std::string("Strings")), ServerObject::directChangeMode);
    Set(program->GetOctave(), -2);
    Set(program->GetTranspose(), 5);
    Set(program->GetRandomPitchRangeParameter(), 123);
    Set(program->GetVolume(), -850);

    std::string bytes;
    // Writes the program to bytes and checks them with the generated parser before a new program
    // reads them back.
    ASSERT_TRUE(program->WriteToBuffer(bytes));
    StoredProgram written;
    ASSERT_TRUE(written.ParseFromString(bytes));
    EXPECT_EQ(written.name(), "Strings");
    EXPECT_EQ(written.patch_size(), 1);
    EXPECT_EQ(written.effect_rack().effect_size(), 2);
    EXPECT_TRUE(written.has_octave());
    // Random pitch range 123 is stored as 12.3, the parameter holding tenths.
    EXPECT_NEAR(written.random_pitch_range().value(), 12.3f, 1e-4f);

    std::unique_ptr<Program> copy = MakeProgram(nullptr);
    ASSERT_TRUE(copy->ReadFromBuffer(bytes));
    EXPECT_EQ(std::string(copy->GetNameParameter().GetValue().GetText()), "Strings");
    ASSERT_EQ(copy->GetPatches().GetNumChildren(), 1);
    EXPECT_EQ(copy->GetEffectRack().GetInsertEffects().GetNumChildren(), 2);
    EXPECT_EQ(std::string(copy->GetPatches().GetEntry(0)->GetNameParameter().GetValue().GetText()), "Pad");
    EXPECT_EQ(ValueOf(copy->GetOctave()), -2);
    EXPECT_EQ(ValueOf(copy->GetTranspose()), 5);
    EXPECT_EQ(ValueOf(copy->GetRandomPitchRangeParameter()), 123);
    EXPECT_EQ(ValueOf(copy->GetVolume()), -850);
}

TEST_F(ProgramTest, ATruncatedMessageChangesNothing)
{
    Set(program->GetOctave(), 2);
    StoredProgram message = WithPatches(1);
    message.set_name("Never");
    message.mutable_octave()->set_value(-1);
    const std::string bytes = message.SerializeAsString();
    // Cuts of one byte, half, and all but the last byte; each read fails and leaves the octave at
    // 2 and no patches, so nothing from a failed read is applied.
    for (size_t length : {size_t{1}, bytes.size() / 2, bytes.size() - 1})
    {
        SCOPED_TRACE(length);
        EXPECT_FALSE(program->ReadFromBuffer(bytes.substr(0, length)));
        EXPECT_EQ(ValueOf(program->GetOctave()), 2);
        EXPECT_EQ(program->GetPatches().GetNumChildren(), 0);
    }
}

TEST_F(ProgramTest, WithOnePatchPerProgramASecondIsRefused)
{
    EXPECT_EQ(AddPatches(*program, 1), 1);
    // With one patch per program, the second request makes none.
    EXPECT_EQ(AddPatches(*program, 1), 0);
    EXPECT_FALSE(program->GetPatches().CanCreateChild());

    // A stored program with more patches than the budget keeps the first.
    program->ReadFromMessage(WithPatches(5));
    ASSERT_EQ(program->GetPatches().GetNumChildren(), 1);
    EXPECT_EQ(std::string(program->GetPatches().GetEntry(0)->GetNameParameter().GetValue().GetText()),
              "Stored 0");
}

TEST_F(RoomyProgramTest, NewPatchesAreCutToTheRoomLeftInThePerformance)
{
    struct Case
    {
        int32_t otherPatches;
        int32_t requested;
        int32_t created;
    };
    // 3 per program, 4 per performance; the program has 1 patch before each request.
    const Case cases[] = {{0, 5, 2}, {1, 5, 2}, {2, 5, 1}, {3, 1, 0}, {9, 1, 0}};
    for (const Case& c : cases)
    {
        SCOPED_TRACE(std::to_string(c.otherPatches) + " patches elsewhere");
        std::unique_ptr<Program> onTrack = MakeProgram(&track);
        track.current = onTrack.get();
        // Others count 0 while the first patch is added, so it always fits.
        track.otherPatches = 0;
        ASSERT_EQ(AddPatches(*onTrack, 1), 1);
        track.otherPatches = c.otherPatches;
        // Program room is 3 - 1 = 2 and performance room 4 - 1 - otherPatches; the smaller wins
        // and never goes below 0: 2 others gives 1, 9 others gives 0.
        EXPECT_EQ(AddPatches(*onTrack, c.requested), c.created);
        track.current = nullptr;
    }
}

TEST_F(RoomyProgramTest, AttachingTrimsTheIncomingProgramToThePerformancesBudget)
{
    struct Case
    {
        int32_t otherPatches;
        int32_t oldPatches;
        int32_t kept;
    };
    // The incoming program has 3 patches; the budget is 4.
    const Case cases[] = {{3, 1, 1}, {2, 1, 2}, {0, 1, 3}, {1, 0, 3}, {2, 0, 2}, {4, 0, 0}, {7, 2, 0}};
    for (const Case& c : cases)
    {
        SCOPED_TRACE(std::to_string(c.otherPatches) + " elsewhere, " + std::to_string(c.oldPatches) +
                     " replaced");
        std::unique_ptr<Program> old = MakeProgram(nullptr);
        AddPatches(*old, c.oldPatches);
        track.current = old.get();
        track.otherPatches = c.otherPatches;

        std::unique_ptr<Program> incoming = MakeProgram(nullptr);
        ASSERT_EQ(AddPatches(*incoming, 3, 1), 3);
        DynamicProgramPatch* first = incoming->GetPatches().GetEntry(0);
        // The cases fit a room of 4 minus the patches elsewhere, capped at 3 and not below 0, with
        // the replaced program's own patches not counted: 2 elsewhere with 1 replaced keeps 2.
        incoming->AttachToTrack(&track);

        EXPECT_EQ(incoming->GetPatches().GetNumChildren(), c.kept);
        if (c.kept > 0)
        {
            // Trimming keeps the first entry, so patches go from the end, and kept patches see the
            // track.
            EXPECT_EQ(incoming->GetPatches().GetEntry(0), first);
            EXPECT_EQ(first->GetPatch()->GetInstrumentTrack(), &track);
        }
        EXPECT_EQ(incoming->GetTrack(), &track);
        EXPECT_EQ(incoming->GetParentContext(), static_cast<ModulationContext*>(&track));
        track.current = nullptr;
    }
}

TEST_F(RoomyProgramTest, RemovingThePatchesOfASoundingProgramSilencesItFirst)
{
    RecordingVoices voices(log);
    AddPatches(*program, 3, 1);
    // Patches are engaged with voices attached, and the log cleared so only removal shows.
    program->SetSoundingVoices(&voices);
    for (int32_t i = 0; i < 3; ++i)
        program->GetPatches().GetEntry(i)->Engage();
    log.clear();

    program->GetPatches().DeleteChild(0, 3, ServerObject::directChangeMode);

    // A sounding program releases all voices and forgets prepared notes before any patch frees its
    // resources.
    EXPECT_EQ(log, (EventLog{"release all voices", "forget prepared notes", "free resources of patch 0",
                             "free resources of patch 1", "free resources of patch 2"}));
}

TEST_F(RoomyProgramTest, RemovingPatchesOfASilentProgramOnlyFreesThem)
{
    AddPatches(*program, 3, 1);
    log.clear();
    // Asks for five from index 1 though only two exist there; both are freed with no voice
    // release, the program having no sounding voices.
    program->GetPatches().DeleteChild(1, 5, ServerObject::directChangeMode);

    EXPECT_EQ(log, (EventLog{"free resources of patch 1", "free resources of patch 2"}));
    EXPECT_EQ(program->GetPatches().GetNumChildren(), 1);
}

TEST_F(ProgramTest, VoiceAssignmentEditsQuickReleaseASoundingProgram)
{
    RecordingVoices voices(log);
    VoiceAssignmentSettings& assign = program->GetVoiceAssignment();
    struct Case
    {
        const char* label;
        ServerObject* changed;
        int32_t holdBefore;
        int32_t before;
        int32_t value;
        bool releases;
    };
    // Switching hold on releases nothing and off releases; a hold range change releases only while
    // holding; mode and single trigger changes release; mono legato does not.
    const Case cases[] = {
        {"hold switched on", &assign.GetHold(), 0, 0, 1, false},
        {"hold switched off", &assign.GetHold(), 1, 1, 0, true},
        {"hold range while holding", &assign.GetHoldRange().GetMaximum(), 1, 127, 100, true},
        {"hold range while not holding", &assign.GetHoldRange().GetMinimum(), 0, 0, 10, false},
        {"voice assign mode", &assign.GetVoiceAssignMode(), 0, 0, 1, true},
        {"single trigger", &assign.GetSingleTrigger(), 0, 0, 1, true},
        {"mono legato", &assign.GetMonoLegato(), 0, 0, 1, false},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.label);
        // Setup runs with no voices attached, so only the change under test can log.
        program->SetSoundingVoices(nullptr);
        Set(assign.GetHold(), c.holdBefore);
        Set(*c.changed, c.before);
        program->SetSoundingVoices(&voices);
        log.clear();

        Set(*c.changed, c.value);

        EXPECT_EQ(log, c.releases ? EventLog{"quick-release all voices"} : EventLog{});
    }

    // A silent program has no voices to release.
    program->SetSoundingVoices(nullptr);
    log.clear();
    // The cases left single trigger at 1, so this is a real change, made without voices.
    Set(assign.GetSingleTrigger(), 0);
    EXPECT_TRUE(log.empty());
}

TEST_F(RoomyProgramTest, MonoPriorityOffersDuoWhileAPatchCanPlayIt)
{
    // With duo on for the full model, mono priority uses the duo descriptor exactly while a type-1
    // patch is present: adding one, changing types, or deleting entry 0 each move it.
    models.full.duo = true;
    IntParameter& priority = program->GetVoiceAssignment().GetMonoPriority();
    ProgramDescriptors& descriptors = ProgramDescriptors::Get();

    AddPatches(*program, 1);
    EXPECT_EQ(priority.GetParameterDescriptor(), &descriptors.monoPriority);
    AddPatches(*program, 1, 1);
    EXPECT_EQ(priority.GetParameterDescriptor(), &descriptors.monoPriorityWithDuo);
    Set(program->GetPatches().GetEntry(1)->GetTypeParameter(), 0);
    EXPECT_EQ(priority.GetParameterDescriptor(), &descriptors.monoPriority);
    Set(program->GetPatches().GetEntry(0)->GetTypeParameter(), 1);
    EXPECT_EQ(priority.GetParameterDescriptor(), &descriptors.monoPriorityWithDuo);
    program->GetPatches().DeleteChild(0, 1, ServerObject::directChangeMode);
    EXPECT_EQ(priority.GetParameterDescriptor(), &descriptors.monoPriority);
}

TEST_F(ProgramTest, TheRandomSeedComesFromTheSeedSource)
{
    // The program's seed falls inside the seed source's range from 5000, and NextRandom steps
    // through RandomSeed::Advance from it.
    SeedTesting::ScopedSeedSource seeds(5000);
    std::unique_ptr<Program> seeded = MakeProgram(nullptr);
    const uint32_t seed = seeded->GetRandomSeed();
    EXPECT_GE(seed, 5000u);
    EXPECT_LT(seed, 5000u + seeds.Addresses().size());
    EXPECT_EQ(seeded->NextRandom(), RandomSeed::Advance(seed));
    EXPECT_EQ(seeded->NextRandom(), RandomSeed::Advance(RandomSeed::Advance(seed)));
}

TEST_F(RoomyProgramTest, AttachingTrimsTheIncomingEffectsToThePerformancesBudget)
{
    struct Case
    {
        int32_t otherEffects;
        int32_t oldEffects;
        int32_t kept;
    };
    // The incoming rack has 3 effects; the performance allows 4.
    const Case cases[] = {{3, 1, 1}, {0, 0, 3}, {1, 0, 3}, {2, 0, 2}, {2, 2, 2}, {9, 0, 0}};
    for (const Case& c : cases)
    {
        SCOPED_TRACE(std::to_string(c.otherEffects) + " elsewhere, " + std::to_string(c.oldEffects) +
                     " replaced");
        std::unique_ptr<Program> old = MakeProgram(nullptr);
        ASSERT_EQ(AddEffects(*old, c.oldEffects), c.oldEffects);
        std::unique_ptr<Program> incoming = MakeProgram(nullptr);
        ASSERT_EQ(AddEffects(*incoming, 3), 3);
        track.current = old.get();
        track.otherEffects = c.otherEffects;

        // As with patches, the room is 4 minus the effects elsewhere, capped at the incoming 3 and
        // not below 0, with the old program's effects not counted: 2 elsewhere with 2 replaced
        // keeps 2.
        incoming->AttachToTrack(&track);

        EXPECT_EQ(EffectsOf(*incoming), c.kept);
        EXPECT_EQ(incoming->GetEffectRack().GetInsertEffects().GetPerformance(),
                  static_cast<InsertEffectPerformance*>(&track));
        // Detaching clears the insert effects' performance.
        incoming->DetachFromTrack();
        EXPECT_EQ(incoming->GetEffectRack().GetInsertEffects().GetPerformance(), nullptr);
        track.current = nullptr;
    }
}

TEST_F(ProgramTest, TheRackOfAProgramBuiltWithoutATrackWarnsTheTrackItIsAttachedTo)
{
    EffectTesting::ScopedTestAlgorithms algorithms;
    EffectTesting::RackSoundingData sounding;
    TrackEffectRack& rack = program->GetEffectRack();
    ASSERT_EQ(rack.GetInsertEffects().CreateChild(-1, 1, ServerObject::directChangeMode), 1);
    Set(rack.GetInsertEffects().GetSlot(0)->GetTypeParameter(), 1);
    Set(rack.GetEQ().GetEnableParameter(), 1);
    engine.cost.mixer.budget = 50; // neither the effect nor the EQ gets its cost
    // Each engine block processes the rack, so the cost shortfall shows up while blocks run.
    engine.eachBlock = [&] { rack.ProcessBlock(nullptr); };

    TestProgramTrack second{engine.GetContextPointer()};
    for (TestProgramTrack* attached : {&track, &second})
    {
        SCOPED_TRACE(attached == &track ? "the first track" : "the track after it");
        // The same program moves from track to track; each track gets both warnings while
        // attached.
        program->AttachToTrack(attached);
        rack.Activate(&sounding);
        engine.RunBlocks(1);
        rack.Deactivate();
        program->DetachFromTrack();
        EXPECT_THAT(attached->warnings,
                    testing::UnorderedElementsAre("Insufficient Fixed Cost For Insert Effect",
                                                  "Insufficient Fixed Cost For Track EQ"));
    }
    EXPECT_EQ(track.warnings.size(), 2u) << "the track left hears nothing more";
    engine.eachBlock = nullptr;
    rack.GetInsertEffects().DeleteChild(0, 1, ServerObject::directChangeMode); // before its algorithm goes
}

TEST_F(RoomyProgramTest, AStoredRackIsReadWithinTheBudgets)
{
    ZelmProtocolMessage::Program message;
    // Nine stored effects are read into a rack that keeps three.
    for (int32_t i = 0; i < 9; ++i)
        message.mutable_effect_rack()->add_effect()->set_name("Stored");
    program->ReadFromMessage(message);
    // Three effects per rack by default.
    EXPECT_EQ(EffectsOf(*program), 3);
}

TEST_F(RoomyProgramTest, WithTheEngineRunningPatchesLeaveOnTheEngineThread)
{
    /** Notes the thread that releases the voices. */
    class ThreadVoices : public RecordingVoices
    {
    public:
        using RecordingVoices::RecordingVoices;
        void ReleaseAllVoices() override
        {
            // Records the calling thread before passing on to the recording base.
            releasedOn = std::this_thread::get_id();
            RecordingVoices::ReleaseAllVoices();
        }
        std::thread::id releasedOn;
    };

    ThreadVoices voices(log);
    AddPatches(*program, 2, 1);
    program->SetSoundingVoices(&voices);
    program->GetPatches().GetEntry(0)->Engage();
    program->GetPatches().GetEntry(1)->Engage();
    log.clear();
    std::atomic<std::thread::id> engineThread;
    // Every engine block stores its thread id, which the release must match.
    engine.eachBlock = [&engineThread] { engineThread.store(std::this_thread::get_id()); };
    engine.StartEngineThread();

    // Deleted from the test thread while the engine runs; the release happens on the engine thread
    // in the same order as single-threaded removal.
    program->GetPatches().DeleteChild(0, 2, ServerObject::directChangeMode);
    // Stopping first lets the engine thread finish before results are read.
    engine.StopEngineThread();

    EXPECT_EQ(voices.releasedOn, engineThread.load());
    EXPECT_NE(voices.releasedOn, std::this_thread::get_id());
    EXPECT_EQ(log, (EventLog{"release all voices", "forget prepared notes", "free resources of patch 0",
                             "free resources of patch 1"}));
}

TEST_F(ProgramTest, StoredLevelsOutsideTheirRangesAreClipped)
{
    struct Case
    {
        const char* label;
        float pitch;
        float volume;
        int32_t expectedPitch;
        int32_t expectedVolume;
    };
    const float huge = std::numeric_limits<float>::max();
    const float nan = std::numeric_limits<float>::quiet_NaN();
    // Random pitch range holds 0..500 tenths and volume -850..0 tenths of a decibel: -1000 dB is
    // held to -850, 51 to 500, and infinities and the largest floats go to the nearer end.
    const Case cases[] = {{"in range", 12.3f, -6.0f, 123, -60},
                          {"silence", 0.0f, -1000.0f, 0, -850},
                          {"negative", -5.0f, -2000.0f, 0, -850},
                          {"above", 51.0f, 12.0f, 500, 0},
                          {"huge", huge, huge, 500, 0},
                          {"huge negative", -huge, -huge, 0, -850},
                          {"infinite", std::numeric_limits<float>::infinity(),
                           -std::numeric_limits<float>::infinity(), 500, -850}};
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.label);
        StoredProgram message;
        message.mutable_random_pitch_range()->set_value(c.pitch);
        message.mutable_volume_db()->set_value(c.volume);
        program->ReadFromMessage(message);
        EXPECT_EQ(ValueOf(program->GetRandomPitchRangeParameter()), c.expectedPitch);
        EXPECT_EQ(ValueOf(program->GetVolume()), c.expectedVolume);
    }

    // Not a number leaves a value within the range.
    StoredProgram message;
    message.mutable_random_pitch_range()->set_value(nan);
    message.mutable_volume_db()->set_value(nan);
    // NaN gives no set value, only one inside each range.
    program->ReadFromMessage(message);
    EXPECT_GE(ValueOf(program->GetRandomPitchRangeParameter()), 0);
    EXPECT_LE(ValueOf(program->GetRandomPitchRangeParameter()), 500);
    EXPECT_GE(ValueOf(program->GetVolume()), -850);
    EXPECT_LE(ValueOf(program->GetVolume()), 0);
}
