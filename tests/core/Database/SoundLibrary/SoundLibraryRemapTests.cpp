/*
 * Tests how multisample references are remapped from one collection to others.
 * GetMultiSampleRemapTable maps each source UUID to a row with exactly the same name in the target
 * collections and appends one log line per source. RemapMultiSampleReferences builds that table,
 * walks stored performances, programs, multisample sets and piano types in a fixed order, logs
 * each reference, and rewrites only the files whose references changed. The fixture stores rows
 * with files written in the object file format, and the string helpers rebuild the log lines the
 * library is expected to write. Failures injected at each step of a rewrite check that the
 * original file survives and that the rewrite goes through once storage works.
 */
#include "Database/SoundLibrary/SoundLibrary.h"

#include "MultiSampleRemapTesting.h"
#include "ObjectFileTesting.h"
#include "SoundLibraryTesting.h"

#include <gtest/gtest.h>

#include <fstream>

using namespace SoundLibraryTesting;
using namespace MultiSampleRemapTesting;
using ObjectFileTesting::FailingFileOperations;
using ObjectTesting::ReadFileBytes;
using Strings = std::vector<std::string>;

namespace
{

namespace Types = ZelmProtocolMessage::SoundDatabase;

// Multisamples: o1 and o2 in the old bank, t1 its replacement for o1 in the new one.
const Poco::UUID o1 = SampleUuid(1);
const Poco::UUID o2 = SampleUuid(2);
const Poco::UUID t1 = SampleUuid(101);

// The line for a source found by name; the "WITH DUPLICATE" form is used when the name was found
// in more than one target.
std::string Matched(const Poco::UUID& from, const std::string& name, const Poco::UUID& to, bool unique)
{
    return "Matched '" + from.toString() + "' ('" + name + "') at " + to.toString() +
           (unique ? " uniquely\n" : " WITH DUPLICATE\n");
}

std::string NoMatch(const std::string& name)
{
    return "No match found for '" + name + "'\n";
}

std::string RemappedLine(const Poco::UUID& from, const Poco::UUID& to)
{
    return "Remapped '" + from.toString() + "' to '" + to.toString() + "'\n";
}

std::string UnknownLine(const Poco::UUID& from)
{
    return "ERROR: Unable to remap unknown sample reference '" + from.toString() + "'\n";
}

std::string Rewrote(const std::string& type, const std::string& name, int count, const std::string& path)
{
    return "Success: Rewrote " + type + " '" + name + "' with " + std::to_string(count) + " remappings at " +
           path + "\n";
}

// Takes an error code so a path that cannot be checked counts as absent instead of throwing.
bool Exists(const std::string& path)
{
    std::error_code error;
    return std::filesystem::exists(path, error);
}

/** A library whose old bank holds o1 "Piano A" and o2 "Pad X", and whose new bank holds t1 "Piano A". */
class SoundLibraryRemapTest : public ::testing::Test
{
protected:
    // Seeded in the constructor, so a derived fixture's SetUp adds its rows on top of these three.
    SoundLibraryRemapTest()
    {
        AddMultiSample(o1, "Piano A", "Old Bank");
        AddMultiSample(o2, "Pad X", "Old Bank");
        AddMultiSample(t1, "Piano A", "New Bank");
    }

    void AddMultiSample(const Poco::UUID& uuid, const std::string& name, const std::string& collection)
    {
        Record record = MakeRecord(uuid, name, Types::DATA_TYPE_MULTISAMPLE);
        record.mutable_info()->set_collection_name(collection);
        library.GetDatabase()->InsertOrReplaceRecord(record);
    }

    /** A row of the type and its stored file; the file's path. */
    template <typename Message>
    std::string Store(int n, int dataType, const std::string& name, const Message& message, const char* type,
                      int32_t version = Message::CURRENT_VERSION)
    {
        // The row is made first; its UUID decides the file path the message is then written to.
        const std::string path = AddRow(n, dataType, name);
        // Info supplies the name and the author "kept", which the rewrite test checks are kept
        // after a rewrite.
        EXPECT_TRUE(WriteMessageToFile(path, message, type, version, &Info(n, name), true));
        return path;
    }

    /** A row of the type whose file is left to the test; the file's path. */
    std::string AddRow(int n, int dataType, const std::string& name)
    {
        library.GetDatabase()->InsertOrReplaceRecord(MakeRecord(UserUuid(n), name, dataType));
        return library.GetObjectFilePath(UserUuid(n)).string();
    }

    ZelmProtocolMessage::ObjectInfo& Info(int n, const std::string& name)
    {
        // Reuses the single member, so each call overwrites what the previous call returned.
        info.Clear();
        info.set_name(name);
        info.set_author("kept");
        Uuid::ToBytes(UserUuid(n), *info.mutable_uuid());
        return info;
    }

    /** A stored file's bytes, made in memory. */
    std::string TempImage(const google::protobuf::Message& message, const char* type, int32_t version,
                          bool withInfo)
    {
        std::string image;
        EXPECT_TRUE(
            WriteMessageToMemory(image, message, type, version, withInfo ? &Info(0, "Image") : nullptr));
        return image;
    }

    template <typename Message>
    Message Read(const std::string& path, const char* type,
                 ZelmProtocolMessage::ObjectInfo* readInfo = nullptr)
    {
        Message message;
        // Reads only the current version, so a rewritten file must come back in that version.
        EXPECT_TRUE(ReadMessageFromFile(path, message, type, Message::CURRENT_VERSION, readInfo)) << path;
        return message;
    }

    LibraryRoot root;
    SoundLibrary& library = root.Initialized();
    ScopedVoiceModels models;
    ZelmProtocolMessage::ObjectInfo info;
    std::string log;
};

//==============================================================================
class RemapTableTest : public SoundLibraryRemapTest
{
protected:
    void SetUp() override
    {
        // "Strings" sits in two target collections for the duplicate case, "Bob's Organ" has a
        // quote in its name, and the program row shows that matching ignores the data type.
        AddMultiSample(SampleUuid(102), "Strings", "New Bank");
        AddMultiSample(SampleUuid(103), "Strings", "Other Bank");
        AddMultiSample(SampleUuid(104), "Bob's Organ", "New Bank");
        // Not a multisample, but a row of a target collection all the same.
        Record program = MakeRecord(SampleUuid(105), "Choir", Types::DATA_TYPE_PROGRAM);
        program.mutable_info()->set_collection_name("New Bank");
        library.GetDatabase()->InsertOrReplaceRecord(program);
    }
};

TEST_F(RemapTableTest, SourcesMatchByExactNameInTheTargetCollections)
{
    struct Case
    {
        const char* name;
        std::string source;
        std::set<std::string> targets;
        Poco::UUID found; // null: no match
    };
    // Matching is by exact, case-sensitive name within the given collections only; the source's
    // own collection counts when it is a target, and no targets means no match.
    const Case cases[] = {
        {"one candidate", "Piano A", {"New Bank"}, t1},
        {"none in the targets", "Pad X", {"New Bank", "Other Bank"}, Poco::UUID::null()},
        {"own collection found too", "Pad X", {"Old Bank"}, o2},
        {"no targets", "Piano A", {}, Poco::UUID::null()},
        {"letter case differs", "piano a", {"New Bank"}, Poco::UUID::null()},
        {"quote in the name", "Bob's Organ", {"New Bank"}, SampleUuid(104)},
        {"row of any data type", "Choir", {"New Bank"}, SampleUuid(105)},
        {"unknown target", "Piano A", {"No Bank"}, Poco::UUID::null()},
    };
    for (const Case& test : cases)
    {
        SCOPED_TRACE(test.name);
        const Poco::UUID source = SampleUuid(7);
        std::map<Poco::UUID, Poco::UUID> table;
        // Starts with text to show that lines are appended to the log, never replace it.
        std::string lines = "before\n";
        EXPECT_TRUE(library.GetMultiSampleRemapTable({{source, test.source}}, test.targets, table, lines));
        if (test.found.isNull())
        {
            EXPECT_EQ(lines, "before\n" + NoMatch(test.source));
            EXPECT_TRUE(table.empty());
        }
        else
        {
            EXPECT_EQ(lines, "before\n" + Matched(source, test.source, test.found, true));
            EXPECT_EQ(table, (std::map<Poco::UUID, Poco::UUID>{{source, test.found}}));
        }
    }
}

TEST_F(RemapTableTest, NameInSeveralTargetsIsMarkedAsDuplicate)
{
    std::map<Poco::UUID, Poco::UUID> table;
    library.GetMultiSampleRemapTable({{o1, "Strings"}}, {"New Bank", "Other Bank"}, table, log);
    ASSERT_EQ(table.size(), 1u);
    const Poco::UUID chosen = table.at(o1);
    // Either row may be chosen; the line only has to name the one taken and mark it as a
    // duplicate.
    EXPECT_TRUE(chosen == SampleUuid(102) || chosen == SampleUuid(103)) << chosen.toString();
    EXPECT_EQ(log, Matched(o1, "Strings", chosen, false));
}

TEST_F(RemapTableTest, LinesFollowTheOrderOfTheSourceUuidsAndEntriesAreOverwritten)
{
    // o1 is overwritten with its match; the unrelated entry is kept; Pad X finds no match and adds
    // no entry.
    std::map<Poco::UUID, Poco::UUID> table{{o1, o1}, {SampleUuid(50), SampleUuid(51)}};
    library.GetMultiSampleRemapTable({{o2, "Pad X"}, {o1, "Piano A"}}, {"New Bank"}, table, log);
    // o1 is logged before o2 although o2 was given first, since the lines follow the order of the
    // source UUIDs.
    EXPECT_EQ(log, Matched(o1, "Piano A", t1, true) + NoMatch("Pad X"));
    EXPECT_EQ(table, (std::map<Poco::UUID, Poco::UUID>{{o1, t1}, {SampleUuid(50), SampleUuid(51)}}));
}

TEST_F(RemapTableTest, NoSourcesLeaveTableAndLogAlone)
{
    std::map<Poco::UUID, Poco::UUID> table;
    EXPECT_TRUE(library.GetMultiSampleRemapTable({}, {"New Bank"}, table, log));
    EXPECT_TRUE(table.empty());
    EXPECT_EQ(log, "");
}

//==============================================================================
class RemapReferencesTest : public SoundLibraryRemapTest
{
protected:
    ZelmProtocolMessage::Performance PerformanceOf(const std::vector<Poco::UUID>& samples)
    {
        ZelmProtocolMessage::Performance performance;
        performance.add_track()->mutable_audio_track();
        *performance.add_track()->mutable_instrument_track()->mutable_program() =
            ProgramOf({PcmPatch(samples)});
        return performance;
    }

    ZelmProtocolMessage::XvdPianoType PianoOf(const std::vector<Poco::UUID>& samples)
    {
        ZelmProtocolMessage::XvdPianoType piano;
        *piano.mutable_damper_noise_osc()->mutable_multi_sample_set_off() = SetOf(samples);
        return piano;
    }

    // With the fixed sources and "New Bank" as target, o1 maps to t1 and o2 has no match, so every
    // log starts with tableLines.
    int32_t Remap() { return library.RemapMultiSampleReferences(sources, {"New Bank"}, log); }

    const std::map<Poco::UUID, std::string> sources{{o1, "Piano A"}, {o2, "Pad X"}};
    // The table lines for o1 and o2, in the order of their UUIDs.
    const std::string tableLines = Matched(o1, "Piano A", t1, true) + NoMatch("Pad X");
};

TEST_F(RemapReferencesTest, EveryKindIsRewrittenAndObjectsThatKeepTheirReferencesAreLeftAlone)
{
    // Stored in the reverse of the walk's order, to show that the kinds go in a fixed order.
    const std::string piano = Store(1, Types::DATA_TYPE_PIANO_TYPE, "Grand", PianoOf({o1}), "XvdPianoType");
    const std::string set =
        Store(2, Types::DATA_TYPE_MULTISAMPLE_SET, "Layers", SetOf({o1, t1, o1}), "MultiSampleSet");
    const std::string program =
        Store(3, Types::DATA_TYPE_PROGRAM, "Keys", ProgramOf({PcmPatch({o2, o1})}), "Program");
    const std::string untouched =
        Store(4, Types::DATA_TYPE_PROGRAM, "Already New", ProgramOf({PcmPatch({t1})}), "Program");
    const std::string performance =
        Store(5, Types::DATA_TYPE_PERFORMANCE, "Show", PerformanceOf({o1}), "Performance");
    const std::string untouchedBytes = ReadFileBytes(untouched);
    RecordingListener listener;
    library.AddListener(&listener);

    // Counts remapped references across files: 1 in Show, 1 in Keys, 2 in Layers and 1 in Grand
    // make 5; Already New adds none.
    EXPECT_EQ(Remap(), 5);

    library.RemoveListener(&listener);
    // The walk goes Performance, Program, MultiSampleSet, then XvdPianoType; each o1 is logged as
    // remapped, while o2 and t1 are logged as unknown because the table has no entry for them.
    EXPECT_EQ(log, tableLines +                                                                          //
                       RemappedLine(o1, t1) + Rewrote("Performance", "Show", 1, performance) +           //
                       UnknownLine(o2) + RemappedLine(o1, t1) + Rewrote("Program", "Keys", 1, program) + //
                       UnknownLine(t1) + // nothing else in "Already New"
                       RemappedLine(o1, t1) + UnknownLine(t1) + RemappedLine(o1, t1) +
                       Rewrote("MultiSampleSet", "Layers", 2, set) + //
                       RemappedLine(o1, t1) + Rewrote("XvdPianoType", "Grand", 1, piano));

    const Strings onlyNew{t1.toString()};
    EXPECT_EQ(SamplesOf(Read<ZelmProtocolMessage::Performance>(performance, "Performance")
                            .track(1)
                            .instrument_track()
                            .program()
                            .patch(0)),
              onlyNew);
    EXPECT_EQ(SamplesOf(Read<ZelmProtocolMessage::Program>(program, "Program").patch(0)),
              (Strings{o2.toString(), t1.toString()}));
    EXPECT_EQ(SamplesOf(Read<ZelmProtocolMessage::MultiSampleSet>(set, "MultiSampleSet")),
              (Strings{t1.toString(), t1.toString(), t1.toString()}));
    ZelmProtocolMessage::ObjectInfo readInfo;
    EXPECT_EQ(SamplesOf(Read<ZelmProtocolMessage::XvdPianoType>(piano, "XvdPianoType", &readInfo)
                            .damper_noise_osc()
                            .multi_sample_set_off()),
              onlyNew);
    EXPECT_EQ(readInfo.name(), "Grand");
    EXPECT_EQ(readInfo.author(), "kept");

    // Rewritten files keep their last version beside them; the untouched one was not written.
    for (const std::string& path : {performance, program, set, piano})
        EXPECT_TRUE(Exists(path + ".bak")) << path;
    EXPECT_EQ(ReadFileBytes(untouched), untouchedBytes);
    EXPECT_FALSE(Exists(untouched + ".bak"));
    // The rows stay as they were and nobody is told.
    EXPECT_EQ(listener.Events(), Strings{});
}

TEST_F(RemapReferencesTest, WithoutSourcesEveryReferenceIsUnknownAndNothingIsWritten)
{
    const std::string set =
        Store(1, Types::DATA_TYPE_MULTISAMPLE_SET, "Layers", SetOf({o1, t1}), "MultiSampleSet");
    const std::string bytes = ReadFileBytes(set);
    // With no sources the table is empty, so each reference is logged as unknown and nothing is
    // rewritten.
    EXPECT_EQ(library.RemapMultiSampleReferences({}, {"New Bank"}, log), 0);
    EXPECT_EQ(log, UnknownLine(o1) + UnknownLine(t1));
    EXPECT_EQ(ReadFileBytes(set), bytes);
}

TEST_F(RemapReferencesTest, UnreadableStoredFilesAreLoggedAndSkipped)
{
    ZelmProtocolMessage::Program program = ProgramOf({PcmPatch({o1})});
    // A valid Program image in version 2; the cases below cut it short or change its version, type
    // or object info.
    const std::string good = TempImage(program, "Program", 2, true);
    struct Case
    {
        const char* name;
        std::string bytes; // empty: no file at all
    };
    const Case cases[] = {
        {"missing", ""},
        {"truncated", good.substr(0, good.size() / 2)},
        {"header only", good.substr(0, 12)},
        {"written with version 1", TempImage(program, "Program", 1, true)},
        {"another type", TempImage(SetOf({o1}), "MultiSampleSet", 1, true)},
        {"without object info", TempImage(program, "Program", 2, false)},
        {"not an object file", std::string("\xff\xff\xff\x7f garbage", 12)},
        {"single byte", "x"},
    };
    std::string expected = tableLines;
    std::vector<std::pair<std::string, std::string>> files;
    for (size_t i = 0; i < std::size(cases); ++i)
    {
        // Rows numbered 1 to 8 in case order, so their log lines come in that order.
        const std::string path = AddRow(static_cast<int>(i + 1), Types::DATA_TYPE_PROGRAM, cases[i].name);
        if (!cases[i].bytes.empty())
        {
            std::filesystem::create_directories(std::filesystem::path(path).parent_path());
            std::ofstream(path, std::ios::binary) << cases[i].bytes;
        }
        // A case with no bytes has no file and logs "find"; every other case has a file that
        // cannot be read as a Program and logs "read".
        expected += std::string(cases[i].bytes.empty() ? "ERROR: Unable to find file for Program at "
                                                       : "ERROR: Unable to read file for Program at ") +
                    path + "\n";
        files.emplace_back(path, cases[i].bytes);
    }
    // The walk goes on to a good one after them.
    const std::string last = Store(50, Types::DATA_TYPE_PROGRAM, "Good", program, "Program");
    expected += RemappedLine(o1, t1) + Rewrote("Program", "Good", 1, last);

    EXPECT_EQ(Remap(), 1);
    EXPECT_EQ(log, expected);
    for (const auto& [path, bytes] : files)
    {
        // Files the walk could not read are left as they were, and missing ones are not created.
        if (bytes.empty())
            EXPECT_FALSE(Exists(path)) << path;
        else
            EXPECT_EQ(ReadFileBytes(path), bytes) << path;
    }
}

//==============================================================================
class RemapWriteFailureTest : public RemapReferencesTest,
                              public ::testing::WithParamInterface<FailingFileOperations::Step>
{
};

TEST_P(RemapWriteFailureTest, FailedRewriteIsReportedNotCountedAndLeavesTheFile)
{
    const std::string set =
        Store(1, Types::DATA_TYPE_MULTISAMPLE_SET, "Layers", SetOf({o1, o1}), "MultiSampleSet");
    const std::string piano = Store(2, Types::DATA_TYPE_PIANO_TYPE, "Grand", PianoOf({o1}), "XvdPianoType");
    const std::string setBytes = ReadFileBytes(set);
    const std::string pianoBytes = ReadFileBytes(piano);
    int32_t changed = 0;
    {
        using Step = FailingFileOperations::Step;
        // Set to false only for the copy-to-backup and rename-into-place steps.
        const bool canExchange = GetParam() != Step::copyToBackup && GetParam() != Step::renameIntoPlace;
        // The failure is injected only within these braces; the second Remap below runs with
        // working storage.
        FailingFileOperations failing(GetParam(), canExchange);
        changed = Remap();
    }
    // A failed rewrite adds nothing to the count, although its references are still logged as
    // remapped.
    EXPECT_EQ(changed, 0);
    EXPECT_EQ(log, tableLines + RemappedLine(o1, t1) + RemappedLine(o1, t1) +
                       "ERROR: Error rewriting modified file for MultiSampleSet'Layers' at " + set + "\n" +
                       RemappedLine(o1, t1) +
                       "ERROR: Error rewriting modified file for XvdPianoType'Grand' at " + piano + "\n");
    // Both originals are intact, and no temporary or backup file is left beside the set.
    EXPECT_EQ(ReadFileBytes(set), setBytes);
    EXPECT_EQ(ReadFileBytes(piano), pianoBytes);
    EXPECT_FALSE(Exists(set + ".tmp"));
    EXPECT_FALSE(Exists(set + ".bak"));

    // Once the storage works again, the same remapping goes through.
    log.clear();
    // The same files now remap: 2 references in Layers and 1 in Grand make 3.
    EXPECT_EQ(Remap(), 3);
}

INSTANTIATE_TEST_SUITE_P(Steps, RemapWriteFailureTest,
                         ::testing::Values(FailingFileOperations::Step::sync,
                                           FailingFileOperations::Step::exchange,
                                           FailingFileOperations::Step::renameToBackup,
                                           FailingFileOperations::Step::copyToBackup,
                                           FailingFileOperations::Step::renameIntoPlace));

} // namespace
