// The restore archive's own zip records come from a downloaded file: an archive whose end lies about its
// length or its directory is refused by the validation and by the transfer without reserving what it
// claims, and a real archive is still written, stored or compressed.

#include "../AddressSpace.h"
#include "RestoreFixture.h"

#include "HostileInputs.h"

using namespace RestoreTesting;
using Corvane::Common::Testing::AddressSpaceWatchingStream;
using Corvane::Common::Testing::CentralHeaderOf;
using Corvane::Common::Testing::EndRecordOf;
using Corvane::Common::Testing::endRecordSignature;
using Corvane::Common::Testing::GetAddressSpace;
using Corvane::Common::Testing::MakeRestoreArchive;
using Corvane::Common::Testing::PutLittleEndian;

namespace
{
// The status that both validation and the transfer must return for every hostile archive, whatever
// its flaw.
const juce::String refused = "This is not a valid USB Boot file";
// A growth of 1 GiB in address space counts as reserving what an archive claims; for example, the
// first hostile case claims 0xF0000000 bytes, far above this.
constexpr std::int64_t hugeReservation = std::int64_t(1) << 30;
// Offset of the 4-byte central directory offset inside a zip end record.
constexpr std::size_t directoryOffsetField = 16;
// Offset of the 2-byte comment length inside a zip end record; the comment itself starts at 22.
constexpr std::size_t commentLengthField = 20;

// Wraps the archive as the restore archive of a package; level 0 stores it in the package and 6
// deflates it, which is what ParamName tells apart.
juce::MemoryBlock Package(const juce::MemoryBlock& archive, int compressionLevel)
{
    RestorePackageBuilder builder;
    builder.restoreArchive = archive;
    builder.compressionLevel = compressionLevel;
    return builder.Build();
}

std::uint32_t DirectoryOffset(const juce::MemoryBlock& archive)
{
    // Reads the 32-bit little-endian directory offset from the archive's end record, as found by
    // EndRecordOf.
    return juce::ByteOrder::littleEndianInt(static_cast<const char*>(archive.getData()) +
                                            EndRecordOf(archive) + directoryOffsetField);
}

juce::MemoryBlock WithDirectoryOffset(juce::MemoryBlock archive, std::uint32_t offset)
{
    // The archive is taken by value, so the caller's block is left unchanged and the changed copy
    // is returned.
    PutLittleEndian(archive, EndRecordOf(archive) + directoryOffsetField, offset);
    return archive;
}

/** The archive (without a comment so far) with the comment after its end record. */
juce::MemoryBlock WithComment(juce::MemoryBlock archive, const juce::MemoryBlock& comment)
{
    // The comment length is a 16-bit field, so the size is written in 2 bytes; an archive that
    // already has a comment would keep it, with the new length covering the wrong bytes.
    PutLittleEndian(archive, EndRecordOf(archive) + commentLengthField, (std::uint32_t)comment.getSize(), 2);
    archive.append(comment.getData(), comment.getSize());
    return archive;
}

/** The archive's end record spells a second record in its directory size and its comment, which points
    to the real directory; the reader takes the first, whose directory is at 0. */
juce::MemoryBlock WithRecordInsideTheRecord(juce::MemoryBlock archive)
{
    // Laid over the first record, a second one starts at end + 12; its entry count lands on
    // comment byte 0 and its directory offset on comment byte 6.
    const auto end = EndRecordOf(archive);
    juce::MemoryBlock comment(22, true);
    // Copies the real total entry count from end + 10 into the second record's count field.
    PutLittleEndian(comment, 0,
                    juce::ByteOrder::littleEndianShort(static_cast<char*>(archive.getData()) + end + 10), 2);
    // The real offset must be read here, before it is overwritten with 0 further down.
    PutLittleEndian(comment, 6, DirectoryOffset(archive));
    archive = WithComment(archive, comment);
    // The second signature goes into the first record's directory size field.
    PutLittleEndian(archive, end + 12, endRecordSignature);
    PutLittleEndian(archive, end + directoryOffsetField, 0);
    return archive;
}

/** The archive's comment is a second end record, whose directory is at 0; the reader takes it. */
juce::MemoryBlock WithRecordInTheComment(const juce::MemoryBlock& archive)
{
    // 22 zero bytes with only a signature form a complete end record whose counts, size and
    // directory offset are all 0.
    juce::MemoryBlock comment(22, true);
    PutLittleEndian(comment, 0, endRecordSignature);
    return WithComment(archive, comment);
}

// A named hostile or real archive, built anew for each package compression level.
struct ArchiveCase
{
    const char* name;
    std::function<juce::MemoryBlock(int packageCompression)> package;
};

// Lets googletest print a case by its name instead of dumping the struct's bytes.
void PrintTo(const ArchiveCase& archive, std::ostream* out)
{
    *out << archive.name;
}

const ArchiveCase hostileArchives[] = {
    {"PackageClaimsAlmostFourGiBForIt",
     [](int level)
     {
         auto package = Package(MakeRestoreArchive(), level);
         // The package's second central header describes the restore archive; +20 and +24 are its
         // compressed and uncompressed sizes, both set to 0xF0000000.
         const auto archiveHeader = CentralHeaderOf(package, 1); // after the version information
         PutLittleEndian(package, archiveHeader + 20, 0xF0000000u);
         PutLittleEndian(package, archiveHeader + 24, 0xF0000000u);
         return package;
     }},
    {"WithoutEndRecord",
     [](int level)
     {
         auto archive = MakeRestoreArchive();
         // Spoiling the first signature byte leaves the archive with no end record to find.
         archive[EndRecordOf(archive)] = 'X';
         return Package(archive, level);
     }},
    {"DirectoryAtZero",
     [](int level) { return Package(WithDirectoryOffset(MakeRestoreArchive(), 0), level); }},
    {"DirectoryPastTheEnd",
     [](int level)
     {
         const auto archive = MakeRestoreArchive();
         // A directory offset 100 bytes beyond the archive's last byte.
         return Package(WithDirectoryOffset(archive, (std::uint32_t)archive.getSize() + 100), level);
     }},
    {"CutInsideItsEndRecord",
     [](int level)
     {
         auto archive = MakeRestoreArchive();
         // The end record is 22 bytes long, so cutting 10 leaves only 12 of them.
         archive.setSize(archive.getSize() - 10);
         return Package(archive, level);
     }},
    {"EndRecordFurtherFromTheEndThanTheLargestComment",
     [](int level)
     {
         auto archive = MakeRestoreArchive();
         // The largest comment is 65535 bytes, so 70000 bytes after the end record put it further
         // back than any comment allows; a search from the end must give up there.
         archive.append(juce::MemoryBlock(70000, true).getData(), 70000);
         return Package(archive, level);
     }},
    {"DirectoryOf17MiB",
     [](int level)
     {
         // Stored: the directory would start at the first entry's bytes.
         const auto archive = MakeZip({{"big.bin", PatternBytes(17 << 20, 7)}, {"a.txt", TextBytes("a")}});
         // A local header is 30 bytes plus the name, and "big.bin" has 7 characters, so the offset
         // points at the first of big.bin's 17 MiB of data.
         return Package(WithDirectoryOffset(archive, 30 + 7), level);
     }},
    {"SecondRecordInsideTheFirst",
     [](int level) { return Package(WithRecordInsideTheRecord(MakeRestoreArchive()), level); }},
    {"SecondRecordInTheComment",
     [](int level) { return Package(WithRecordInTheComment(MakeRestoreArchive()), level); }},
};

// Each real archive holds the same boot folder tree, since IsValidatedAndWritten expects one tree
// for all of them.
const ArchiveCase realArchives[] = {
    {"StoredEntries", [](int level) { return Package(MakeRestoreArchive(), level); }},
    {"DeflatedEntries",
     [](int level)
     {
         // Compressed at level 9, so the entries are deflated inside the archive, whatever the
         // package level.
         return Package(
             MakeZip({{"boot/", {}},
                      {"boot/config.txt", TextBytes("arm_64bit=1\n")},
                      {"boot/cmdline.txt", TextBytes("console=serial0,115200 root=/dev/mmcblk0p2\n")}},
                     9),
             level);
     }},
    {"TheLargestComment", [](int level)
     { return Package(WithComment(MakeRestoreArchive(), juce::MemoryBlock(65535, true)), level); }},
};

using ArchiveParam = std::tuple<ArchiveCase, int>;

// For example, "StoredEntries" at level 6 gives "StoredEntriesInADeflatedPackage"; every level
// other than 0 counts as deflated.
std::string ParamName(const testing::TestParamInfo<ArchiveParam>& info)
{
    return std::string(std::get<0>(info.param).name) +
           (std::get<1>(info.param) == 0 ? "InAStoredPackage" : "InADeflatedPackage");
}

class HostileArchiveTest : public RestoreTest, public testing::WithParamInterface<ArchiveParam>
{
};

class RealArchiveTest : public RestoreTest, public testing::WithParamInterface<ArchiveParam>
{
};
} // namespace

TEST_P(HostileArchiveTest, IsRefusedBeforeTheBootAndAfterItWithoutReservingWhatItClaims)
{
    // The package is built once and then read twice, through fresh streams for validation and for
    // the transfer.
    const auto bytes = std::get<0>(GetParam()).package(std::get<1>(GetParam()));
    {
        SCOPED_TRACE("validation");
        // The stream's largest recorded address space minus this value is the growth seen while
        // the archive was read.
        const auto before = GetAddressSpace();
        AddressSpaceWatchingStream stream(bytes, false);
        juce::ZipFile zip(stream);
        // Validation runs on the package opened as a zip, with no device booted.
        EXPECT_EQ(screen->GetThread()->ValidateFiles(zip), refused);
        EXPECT_LT(stream.largest - before, hugeReservation) << "the claimed size was reserved";
    }
    {
        SCOPED_TRACE("transfer");
        const auto before = GetAddressSpace();
        AddressSpaceWatchingStream stream(bytes, false);
        EXPECT_EQ(TransferDirectly(stream), refused);
        EXPECT_LT(stream.largest - before, hugeReservation) << "the claimed size was reserved";
        // The refusal must come before any write, so the volume stays empty, the service runs
        // again and the journal shows no flush.
        EXPECT_TRUE(ListTree(volumeFolder).isEmpty());
        EXPECT_TRUE(ServiceRuns());
        EXPECT_TRUE(volumes.GetJournal().isEmpty()) << "nothing written, nothing to flush";
    }
}

// Nine hostile archives times two package levels give 18 tests.
INSTANTIATE_TEST_SUITE_P(Archives, HostileArchiveTest,
                         testing::Combine(testing::ValuesIn(hostileArchives), testing::Values(0, 6)),
                         ParamName);

TEST_P(RealArchiveTest, IsValidatedAndWritten)
{
    // Runs the whole restore, boot included, not just the transfer.
    Restore(std::get<0>(GetParam()).package(std::get<1>(GetParam())));

    EXPECT_EQ(GetStatusLine(), "Files written successfully.");
    EXPECT_EQ(ListTree(volumeFolder), juce::StringArray({"boot/", "boot/cmdline.txt", "boot/config.txt"}));
    EXPECT_EQ(volumeFolder.getChildFile("boot/config.txt").loadFileAsString(), "arm_64bit=1\n");
}

TEST_P(RealArchiveTest, IsWrittenReadingThePackageAFewTimesOver)
{
    // Looking for the end record from the end, step by step back, would decompress a compressed
    // archive from its start again at each step.
    const auto bytes = std::get<0>(GetParam()).package(std::get<1>(GetParam()));
    // Counts every byte read from the package, rereads included.
    CountingStream stream(bytes);

    EXPECT_EQ(TransferDirectly(stream), "");
    EXPECT_EQ(GetStatusLine(), "Files written successfully.");
    // The limit of ten full passes over the package allows the entries' own reads but not a rescan
    // for each step back.
    EXPECT_LE(stream.bytesRead, 10 * (std::int64_t)bytes.getSize());
}

// Three real archives times two package levels give six instantiations of each test above.
INSTANTIATE_TEST_SUITE_P(Archives, RealArchiveTest,
                         testing::Combine(testing::ValuesIn(realArchives), testing::Values(0, 6)), ParamName);

TEST_F(RestoreTest, APackageOfTheHostileCorpusIsRefusedBeforeWriting)
{
    const auto bytes =
        HostileInputs::Read(std::filesystem::path(ZELM_HOSTILE_INPUTS_DIR) / "pkg-archive-claims-4GB.zip");
    const juce::MemoryBlock claiming(bytes.data(), bytes.size());
    AddressSpaceWatchingStream stream(claiming, false);
    const auto before = GetAddressSpace();

    EXPECT_EQ(TransferDirectly(stream), refused);
    EXPECT_LT(stream.largest - before, hugeReservation) << "the claimed size was reserved";
    EXPECT_TRUE(ListTree(volumeFolder).isEmpty());
}
