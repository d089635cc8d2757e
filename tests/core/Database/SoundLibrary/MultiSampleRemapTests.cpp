/*
 * Exercises MultiSampleRemap, which rewrites the multisample UUIDs inside sample references,
 * multisample sets, PCM patches, programs and performances through a RemapTable. Each level visits
 * the one below it in order, returns how many references it actually changed and appends one log
 * line per change or per reference it cannot map. A reference whose table entry is itself counts
 * as unchanged and logs nothing. The second fixture stores performances in a real sound library,
 * reads them back, and checks ListPerformanceReferences, which only names each reference by track,
 * patch and zone from a NameTable and changes nothing.
 */
#include "Database/SoundLibrary/MultiSampleRemap.h"

#include "MultiSampleRemapTesting.h"
#include "Object/Files/StoredObjectFile.h"
#include "Object/Storable/StoredTypeUuids.h"
#include "SoundLibraryTesting.h"

#include <google/protobuf/unknown_field_set.h>
#include <gtest/gtest.h>

using namespace MultiSampleRemapTesting;
using Strings = std::vector<std::string>;

namespace
{

// Three distinct sample UUIDs used across both fixtures; only the first and third get a row in the
// library fixture.
const Poco::UUID sampleA = SampleUuid(1);
const Poco::UUID sampleB = SampleUuid(2);
const Poco::UUID sampleC = SampleUuid(3);

// The exact line the remap appends for each reference it moves to another UUID.
std::string Remapped(const Poco::UUID& from, const Poco::UUID& to)
{
    return "Remapped '" + from.toString() + "' to '" + to.toString() + "'\n";
}

// The exact line appended for a reference the table has no entry for; the reference itself is left
// as it was.
std::string Unknown(const Poco::UUID& from)
{
    return "ERROR: Unable to remap unknown sample reference '" + from.toString() + "'\n";
}

class MultiSampleRemapTest : public ::testing::Test
{
protected:
    ScopedVoiceModels models;
    // A moves to B, C maps to itself, and B has no entry at all, so the three outcomes each have
    // one sample.
    RemapTable table{{sampleA, sampleB}, {sampleC, sampleC}};
    // Starting with a line already in the log shows that the remap appends to it instead of
    // replacing it.
    std::string log = "earlier\n";
};

} // namespace

// The return value tells whether the UUID changed, so mapping to itself gives false with no log
// line even though the table knows the sample.
TEST_F(MultiSampleRemapTest, ReferenceFollowsTheTableOrStaysWithAnErrorLine)
{
    struct Case
    {
        const char* name;
        Poco::UUID from;
        bool changed;
        Poco::UUID after;
        std::string line;
    };
    const Case cases[] = {
        {"mapped to another", sampleA, true, sampleB, Remapped(sampleA, sampleB)},
        {"mapped to itself", sampleC, false, sampleC, ""},
        {"not in the table", sampleB, false, sampleB, Unknown(sampleB)},
    };
    for (const Case& test : cases)
    {
        SCOPED_TRACE(test.name);
        ZelmProtocolMessage::SampleReference reference;
        reference.set_uuid(Bytes(test.from));
        // The channel selection is set to a non-default value to show that remapping rewrites only
        // the UUID bytes.
        reference.set_channel_select(ZelmProtocolMessage::SampleReference::CHANNEL_SELECT_RIGHT);
        std::string lines;
        EXPECT_EQ(MultiSampleRemap::RemapSampleReference(reference, table, lines), test.changed);
        EXPECT_EQ(reference.uuid(), Bytes(test.after));
        EXPECT_EQ(reference.channel_select(), ZelmProtocolMessage::SampleReference::CHANNEL_SELECT_RIGHT);
        EXPECT_EQ(lines, test.line);
    }
}

// Bytes that are not a UUID's length are reported as the null UUID in the error line, and the
// stored bytes stay untouched.
TEST_F(MultiSampleRemapTest, ReferenceOfTheWrongLengthIsUnknown)
{
    ZelmProtocolMessage::SampleReference reference;
    reference.set_uuid("short");
    EXPECT_FALSE(MultiSampleRemap::RemapSampleReference(reference, table, log));
    EXPECT_EQ(reference.uuid(), "short");
    EXPECT_EQ(log, "earlier\n" + Unknown(Poco::UUID::null()));
}

// Zones 0 and 1 are A and C, then a wave sequencer, a zone with no case, B and A. Only the two As
// change, so the count is 2. The log then reads A remapped, B unknown, A remapped, in zone order.
TEST_F(MultiSampleRemapTest, SetRemapsItsMultisampleZonesOnly)
{
    ZelmProtocolMessage::MultiSampleSet set = SetOf({sampleA, sampleC});
    set.add_velocity_zone()->mutable_wave_sequencer();
    set.add_velocity_zone()->set_level_percent(50); // no case at all
    *set.add_velocity_zone() = SetOf({sampleB}).velocity_zone(0);
    *set.add_velocity_zone() = SetOf({sampleA}).velocity_zone(0);

    EXPECT_EQ(MultiSampleRemap::RemapMultiSampleSet(set, table, log), 2);
    // Zones without a multisample reference show as "-" and keep their own content.
    EXPECT_EQ(SamplesOf(set), (Strings{sampleB.toString(), sampleC.toString(), "-", "-", sampleB.toString(),
                                       sampleB.toString()}));
    EXPECT_TRUE(set.velocity_zone(2).has_wave_sequencer());
    EXPECT_EQ(log, "earlier\n" + Remapped(sampleA, sampleB) + Unknown(sampleB) + Remapped(sampleA, sampleB));
}

TEST_F(MultiSampleRemapTest, SetOfWaveSequencesOnlyChangesNothing)
{
    ZelmProtocolMessage::MultiSampleSet set;
    set.add_velocity_zone()->mutable_wave_sequencer();
    // An empty table is never consulted, because a wave-sequencer zone holds no reference.
    EXPECT_EQ(MultiSampleRemap::RemapMultiSampleSet(set, {}, log), 0);
    EXPECT_EQ(log, "earlier\n");
}

// Samples 10 to 19 map to 110 to 119. Nine sets are visited and the tenth is left out, so the
// count is 9 and the log lists 10 to 18 in the order of the assignments below.
TEST_F(MultiSampleRemapTest, PianoTypeRemapsItsNineSetsInOrder)
{
    // Each set gets its own multisample, so that the log shows the order of the visits.
    std::vector<Poco::UUID> samples;
    RemapTable byNumber;
    for (int n = 10; n < 20; ++n)
    {
        samples.push_back(SampleUuid(n));
        byNumber[SampleUuid(n)] = SampleUuid(n + 100);
    }
    ZelmProtocolMessage::XvdPianoType piano;
    *piano.mutable_osc()->mutable_multi_sample_set() = SetOf({samples[0]});
    *piano.mutable_osc()->mutable_alternate_multi_sample_set() = SetOf({samples[1]});
    *piano.mutable_resonance_osc()->mutable_multi_sample_set() = SetOf({samples[2]});
    *piano.mutable_resonance_osc()->mutable_alternate_multi_sample_set() = SetOf({samples[3]});
    *piano.mutable_note_release_osc()->mutable_multi_sample_set() = SetOf({samples[4]});
    *piano.mutable_note_release_osc()->mutable_alternate_multi_sample_set() = SetOf({samples[5]});
    *piano.mutable_mechanical_noise_osc()->mutable_multi_sample_set() = SetOf({samples[6]});
    *piano.mutable_damper_noise_osc()->mutable_multi_sample_set_on() = SetOf({samples[7]});
    *piano.mutable_damper_noise_osc()->mutable_multi_sample_set_off() = SetOf({samples[8]});
    // The mechanical noise's alternate set is not one of them.
    *piano.mutable_mechanical_noise_osc()->mutable_alternate_multi_sample_set() = SetOf({samples[9]});

    std::string lines;
    EXPECT_EQ(MultiSampleRemap::RemapPcmPatch(piano, byNumber, lines), 9);
    std::string expected;
    for (int n = 10; n < 19; ++n)
        expected += Remapped(SampleUuid(n), SampleUuid(n + 100));
    EXPECT_EQ(lines, expected);
    // The last visited set (sample 17, since damper off was given sample 18's index) now holds
    // 118.
    EXPECT_EQ(SamplesOf(piano.damper_noise_osc().multi_sample_set_off()),
              Strings{SampleUuid(118).toString()});
    // The set outside the visited nine still holds sample 19, though the table would have mapped
    // it.
    EXPECT_EQ(SamplesOf(piano.mechanical_noise_osc().alternate_multi_sample_set()),
              Strings{SampleUuid(19).toString()});
}

// The remap reaches the oscillators through mutable access, so an empty piano type comes out with
// its oscillators present even though nothing was counted or logged.
TEST_F(MultiSampleRemapTest, EmptyPianoTypeGetsItsOscillatorsCreated)
{
    ZelmProtocolMessage::XvdPianoType piano;
    EXPECT_EQ(MultiSampleRemap::RemapPcmPatch(piano, table, log), 0);
    EXPECT_TRUE(piano.has_osc());
    EXPECT_TRUE(piano.has_damper_noise_osc());
    EXPECT_EQ(log, "earlier\n");
}

// Patch 0 (A, B) gives one change and one unknown line, and patch 4 (C, A) gives one change, for 2
// in all. The off model, the unregistered model and the patch with neither a type UUID nor the
// legacy field are left alone without any log line.
TEST_F(MultiSampleRemapTest, ProgramRemapsThePatchesOfModelsThatPlayMultisamples)
{
    ZelmProtocolMessage::VoiceModelPatch off;
    off.set_type_uuid(Bytes(ScopedVoiceModels::OffKey()));
    ZelmProtocolMessage::VoiceModelPatch unknownModel = PcmPatch({sampleA});
    unknownModel.set_type_uuid(Bytes(SampleUuid(99)));
    ZelmProtocolMessage::VoiceModelPatch earlierLayout = PcmPatch({sampleA});
    earlierLayout.clear_type_uuid();

    ZelmProtocolMessage::Program program = ProgramOf(
        {PcmPatch({sampleA, sampleB}), off, unknownModel, earlierLayout, PcmPatch({sampleC, sampleA})});
    EXPECT_EQ(MultiSampleRemap::RemapProgram(program, table, log), 2);
    EXPECT_EQ(SamplesOf(program.patch(0)), (Strings{sampleB.toString(), sampleB.toString()}));
    EXPECT_EQ(SamplesOf(program.patch(4)), (Strings{sampleC.toString(), sampleB.toString()}));
    // Comparing the serialized data shows the two skipped patches were not touched, though their A
    // is in the table.
    EXPECT_EQ(program.patch(2).data(), PcmPatch({sampleA}).data());
    EXPECT_EQ(program.patch(3).data(), PcmPatch({sampleA}).data());
    EXPECT_EQ(log, "earlier\n" + Remapped(sampleA, sampleB) + Unknown(sampleB) + Remapped(sampleA, sampleB));
}

// Model 3 is registered under its factory UUID with the PCM model, so the legacy field can be tied
// to a model. The round trip through serialization leaves field 12 as an unknown field, the way an
// older file would be read.
TEST_F(MultiSampleRemapTest, StoredOlderProgramIsRemappedThroughItsLegacyVoiceModel)
{
    // The earlier layout stored model 3's patch under field 12 and had no type_uuid.
    const Poco::UUID legacyModel = Uuid::UuidOf(Uuid::MakeFactorySynthEngineUuid(3));
    VoiceModelManager::GetInstance()->RegisterVoiceModel("Legacy PCM", legacyModel, &models.pcm);
    ZelmProtocolMessage::VoiceModelPatch older;
    older.set_name("Older");
    older.GetReflection()->MutableUnknownFields(&older)->AddLengthDelimited(
        12, PcmPatch({sampleA, sampleC}).data());
    ZelmProtocolMessage::Program program;
    ASSERT_TRUE(program.ParseFromString(ProgramOf({older, PcmPatch({sampleA})}).SerializeAsString()));

    // Both patches change their A to B, while C maps to itself, so the count is 2 and there are
    // two remapped lines.
    EXPECT_EQ(MultiSampleRemap::RemapProgram(program, table, log), 2);
    EXPECT_EQ(log, "earlier\n" + Remapped(sampleA, sampleB) + Remapped(sampleA, sampleB));

    // Written in the current layout, which is read before any undeclared field.
    const ZelmProtocolMessage::VoiceModelPatch& remapped = program.patch(0);
    // A remapped older patch is rewritten in the current layout: it gets the legacy model's type
    // UUID and the remapped data, loses the unknown field and keeps its name.
    EXPECT_EQ(remapped.type_uuid(), Bytes(legacyModel));
    EXPECT_EQ(SamplesOf(remapped), (Strings{sampleB.toString(), sampleC.toString()}));
    EXPECT_EQ(remapped.GetReflection()->GetUnknownFields(remapped).field_count(), 0);
    EXPECT_EQ(remapped.name(), "Older");
    EXPECT_EQ(GetVoiceModelTypeUuid(remapped), legacyModel);

    // One that nothing changes stays as it was stored.
    ZelmProtocolMessage::Program unchanged = ProgramOf({older});
    const std::string before = unchanged.SerializeAsString();
    RemapTable identity{{sampleA, sampleA}, {sampleC, sampleC}};
    EXPECT_EQ(MultiSampleRemap::RemapProgram(unchanged, identity, log), 0);
    EXPECT_EQ(unchanged.SerializeAsString(), before);
}

// Only tracks 1 and 4 are instrument tracks with a program; each has one A that becomes B, giving
// 2.
TEST_F(MultiSampleRemapTest, PerformanceRemapsTheProgramsOfInstrumentTracks)
{
    ZelmProtocolMessage::Performance performance;
    performance.add_track()->mutable_audio_track();
    *performance.add_track()->mutable_instrument_track()->mutable_program() =
        ProgramOf({PcmPatch({sampleA})});
    performance.add_track()->mutable_aux_track();
    performance.add_track()->mutable_instrument_track(); // without a program
    *performance.add_track()->mutable_instrument_track()->mutable_program() =
        ProgramOf({PcmPatch({sampleA, sampleC})});

    EXPECT_EQ(MultiSampleRemap::RemapPerformance(performance, table, log), 2);
    EXPECT_EQ(SamplesOf(performance.track(1).instrument_track().program().patch(0)),
              Strings{sampleB.toString()});
    EXPECT_EQ(SamplesOf(performance.track(4).instrument_track().program().patch(0)),
              (Strings{sampleB.toString(), sampleC.toString()}));
    EXPECT_EQ(log, "earlier\n" + Remapped(sampleA, sampleB) + Remapped(sampleA, sampleB));
}

// Audio and aux tracks hold no program, so nothing is counted or logged.
TEST_F(MultiSampleRemapTest, PerformanceWithoutInstrumentTracksChangesNothing)
{
    ZelmProtocolMessage::Performance performance;
    performance.add_track()->mutable_audio_track();
    performance.add_track()->mutable_aux_track();
    EXPECT_EQ(MultiSampleRemap::RemapPerformance(performance, table, log), 0);
    EXPECT_EQ(log, "earlier\n");
}

//==============================================================================
namespace
{

namespace Types = ZelmProtocolMessage::SoundDatabase;

// The line ListPerformanceReferences writes when a reference's UUID is not in the name table.
std::string Unnamed(const Poco::UUID& sample)
{
    return "Unable to find sample reference in name map '" + sample.toString() + "'\n";
}

/** Performances stored in a real sound library, whose multisample rows give the names. */
class PerformanceReferenceListingTest : public ::testing::Test
{
protected:
    // B is never added, so it stays unnamed in every listing, while A and C get names.
    PerformanceReferenceListingTest()
    {
        AddMultiSample(sampleA, "Piano A");
        AddMultiSample(sampleC, "Strings");
    }

    // The collection name "Bank" is what Names() asks the database for, so every multisample added
    // here ends up in the name table.
    void AddMultiSample(const Poco::UUID& uuid, const std::string& name)
    {
        SoundLibraryTesting::Record record =
            SoundLibraryTesting::MakeRecord(uuid, name, Types::DATA_TYPE_MULTISAMPLE);
        record.mutable_info()->set_collection_name("Bank");
        library.GetDatabase()->InsertOrReplaceRecord(record);
    }

    /** Stores the performance as a row of its own and reads it back from its file. */
    ZelmProtocolMessage::Performance StoredAndReadBack(int n,
                                                       const ZelmProtocolMessage::Performance& performance)
    {
        // The performance needs a row of its own for the library to give it a file path; each call
        // takes a distinct n so that rows and files do not collide.
        library.GetDatabase()->InsertOrReplaceRecord(SoundLibraryTesting::MakeRecord(
            SoundLibraryTesting::UserUuid(n), "Show", Types::DATA_TYPE_PERFORMANCE));
        const std::string path = library.GetObjectFilePath(SoundLibraryTesting::UserUuid(n)).string();
        // Writing and reading through the object file format makes the listing run on what a
        // stored file gives back, not on the message built in memory.
        EXPECT_TRUE(WriteMessageToFile(path, performance, "Performance",
                                       ZelmProtocolMessage::Performance::CURRENT_VERSION, nullptr, true));
        ZelmProtocolMessage::Performance stored;
        EXPECT_TRUE(ReadMessageFromFile(path, stored, "Performance",
                                        ZelmProtocolMessage::Performance::CURRENT_VERSION, nullptr));
        return stored;
    }

    /** The library's multisamples by UUID. */
    MultiSampleRemap::NameTable Names()
    {
        // The database fills pairs of UUID and name for the multisamples in the "Bank" collection,
        // and these become the name table.
        std::vector<std::pair<Poco::UUID, std::string>> samples;
        library.GetDatabase()->GetMultiSamplesInCollections({"Bank"}, samples);
        return {samples.begin(), samples.end()};
    }

    // Starts from a PCM patch with no samples, so the patch keeps its PCM type UUID, and then
    // swaps in the given oscillator's bytes as its data.
    static ZelmProtocolMessage::VoiceModelPatch PatchOf(const ZelmProtocolMessage::PcmOsc& osc)
    {
        ZelmProtocolMessage::VoiceModelPatch patch = PcmPatch({});
        patch.set_data(osc.SerializeAsString());
        return patch;
    }

    // The root is declared before the library reference because members are set up in declaration
    // order, and the library comes from root.Initialized().
    SoundLibraryTesting::LibraryRoot root;
    SoundLibrary& library = root.Initialized();
    ScopedVoiceModels models;
    std::string log = "earlier\n";
};

} // namespace

// The listing numbers tracks and patches from 0 over all of them, including audio tracks and the
// off patch, and it numbers zones from 0 within each set. That is why the layered oscillator lists
// zones 0 and 2 of the first set and zone 0 of the alternate set.
TEST_F(PerformanceReferenceListingTest, EveryReferenceOfTheInstrumentTracksIsListedByName)
{
    ZelmProtocolMessage::PcmOsc layered;
    *layered.mutable_multi_sample_set() = SetOf({sampleA});
    layered.mutable_multi_sample_set()->add_velocity_zone()->mutable_wave_sequencer();
    *layered.mutable_multi_sample_set()->add_velocity_zone() = SetOf({sampleB}).velocity_zone(0);
    // The second set numbers its zones from 0 again.
    *layered.mutable_alternate_multi_sample_set() = SetOf({sampleC});
    ZelmProtocolMessage::VoiceModelPatch off;
    off.set_type_uuid(Bytes(ScopedVoiceModels::OffKey()));
    // The damaged patch keeps its PCM type but gets bytes that are not an oscillator, and the
    // expected log has no line for it, although the patch still takes the number 0.
    ZelmProtocolMessage::VoiceModelPatch damaged = PcmPatch({sampleA});
    damaged.set_data("\xff\xff\xff");
    // A reference with the wrong length is listed as the null UUID and is still counted.
    ZelmProtocolMessage::PcmOsc shortReference;
    shortReference.mutable_multi_sample_set()->add_velocity_zone()->mutable_multisample_reference()->set_uuid(
        "short");

    ZelmProtocolMessage::Performance performance;
    performance.add_track()->mutable_audio_track();
    *performance.add_track()->mutable_instrument_track()->mutable_program() =
        ProgramOf({off, PatchOf(layered)});
    performance.add_track()->mutable_aux_track();
    performance.add_track()->mutable_instrument_track(); // without a program
    *performance.add_track()->mutable_instrument_track()->mutable_program() =
        ProgramOf({damaged, PcmPatch({sampleC, sampleA}), PatchOf(shortReference)});
    const ZelmProtocolMessage::Performance stored = StoredAndReadBack(1, performance);

    // Six references are listed: three on track 1, and on track 4 two from the second patch and
    // the short one from the third.
    EXPECT_EQ(MultiSampleRemap::ListPerformanceReferences(stored, Names(), log), 6);
    EXPECT_EQ(log, "earlier\n"
                   "Track 1, Patch 1, Zone 0: Piano A\n"
                   "Track 1, Patch 1, Zone 2: " +
                       Unnamed(sampleB) +
                       "Track 1, Patch 1, Zone 0: Strings\n"
                       "Track 4, Patch 1, Zone 0: Strings\n"
                       "Track 4, Patch 1, Zone 1: Piano A\n"
                       "Track 4, Patch 2, Zone 0: " +
                       Unnamed(Poco::UUID::null()));
    // The listing only reads the performance, so the stored copy still serializes like the
    // original.
    EXPECT_EQ(stored.SerializeAsString(), performance.SerializeAsString()) << "nothing is changed";
}

// Each performance is stored under its own row (10, 11, 12) and lists nothing, leaving the log as
// it was.
TEST_F(PerformanceReferenceListingTest, PerformancesWithoutMultisamplesListNothing)
{
    ZelmProtocolMessage::Performance audioOnly;
    audioOnly.add_track()->mutable_audio_track();
    audioOnly.add_track()->mutable_aux_track();
    ZelmProtocolMessage::PcmOsc waves;
    waves.mutable_multi_sample_set()->add_velocity_zone()->mutable_wave_sequencer();
    ZelmProtocolMessage::Performance wavesOnly;
    *wavesOnly.add_track()->mutable_instrument_track()->mutable_program() = ProgramOf({PatchOf(waves)});
    ZelmProtocolMessage::Performance empty;

    struct Case
    {
        const char* name;
        const ZelmProtocolMessage::Performance& performance;
    };
    const Case cases[] = {
        {"audio and aux tracks", audioOnly}, {"wave sequences", wavesOnly}, {"no tracks", empty}};
    int n = 10;
    for (const Case& row : cases)
    {
        SCOPED_TRACE(row.name);
        EXPECT_EQ(MultiSampleRemap::ListPerformanceReferences(StoredAndReadBack(n++, row.performance),
                                                              Names(), log),
                  0);
        EXPECT_EQ(log, "earlier\n");
    }
}

// With no names, a reference is still counted and gets the unnamed line, here with track, patch
// and zone all 0.
TEST_F(PerformanceReferenceListingTest, AnEmptyNameTableLeavesEveryReferenceUnnamed)
{
    ZelmProtocolMessage::Performance performance;
    *performance.add_track()->mutable_instrument_track()->mutable_program() =
        ProgramOf({PcmPatch({sampleA})});
    EXPECT_EQ(MultiSampleRemap::ListPerformanceReferences(StoredAndReadBack(20, performance), {}, log), 1);
    EXPECT_EQ(log, "earlier\nTrack 0, Patch 0, Zone 0: " + Unnamed(sampleA));
}
