// The validation of restore packages: every rejection, a valid package and the language of its texts.

#include "../AddressSpace.h"
#include "../ZipRecords.h"
#include "UsbBootScreenFixture.h"

#include "BinaryData.h"
#include "HostileInputs.h"
#include "Shell/JapaneseUserLanguage.h"

using namespace Corvane::Common;
using namespace Corvane::Common::Testing;

namespace
{
// Reads the bytes as UTF-8, so that the Japanese literals below, which hold UTF-8 bytes, become
// the characters they encode rather than being taken byte by byte.
juce::String Utf8(const char* text)
{
    return juce::String(juce::CharPointer_UTF8(text));
}

// The completion text the screen is expected to show when a package carries no
// completionInstructions-en attribute, as the valid-package test checks after removing it.
const juce::String defaultCompletion =
    "IMPORTANT: Physically disconnect the Zelm Alpha power cable.\n"
    "You may see a system message about a disk not being ejected properly. You can safely ignore this "
    "message.\nRe-connect the Zelm Alpha power cable, and then turn on the Zelm Alpha.";

/** The version information with more inside its root element, which has none of its own. */
juce::String WithinTheRoot(const juce::String& versionInfo, const juce::String& inside)
{
    // A root element without children is written self-closing, so its last "/>" is where the root
    // ends. For example, `<UsbBootVersionInfo product="x"/>` becomes `<UsbBootVersionInfo
    // product="x">` plus the inside plus the closing tag. The closing name is fixed, so this only
    // fits the builder's default root name.
    const auto end = versionInfo.lastIndexOf("/>");
    return versionInfo.substring(0, end) + ">" + inside + "</UsbBootVersionInfo>";
}

juce::String Nested(int depth)
{
    // Nested(2) is "<a><a></a></a>". The rejection table wraps 64 such levels inside the root.
    return juce::String::repeatedString("<a>", depth) + juce::String::repeatedString("</a>", depth);
}

struct RejectionCase
{
    // Used both as the test's printed name and in failure output.
    const char* name;
    // Applied to a default, valid builder; it spoils exactly one thing about the package.
    std::function<void(RestorePackageBuilder&)> change;
    // The exact text Validate must return.
    const char* error;
    // Only MissingPicture sets this, because the picture is checked after the checksum and after
    // the header is filled in. Every other case fails earlier and must leave the screen untouched.
    bool pastChecksum; // the header and product are filled in before the failure
};

// Each row turns one part of an otherwise valid package wrong. Compare cases sharing an error to
// see which checks report alike: a missing entry, XML that is not a version file, an empty or
// missing attribute, an archive or checksum fault, and a missing picture.
const RejectionCase rejectionCases[] = {
    {"VersionInfoWithoutLeadingDot", [](auto& p) { p.versionInfoName = "versioninfo.xml"; },
     "Missing versioninfo.xml file", false},
    {"VersionInfoNamedOtherwise", [](auto& p) { p.versionInfoName = "ZelmAlpha.versioninfo.txt"; },
     "Missing versioninfo.xml file", false},
    {"VersionInfoNotXml", [](auto& p) { p.versionInfoOverride = "product=Zelm Alpha"; },
     "This is not a valid USB Boot file", false},
    {"WrongRootElement", [](auto& p) { p.rootElementName = "ProductVersionInfo"; },
     "This is not a valid USB Boot file", false},
    {"RootElementInOtherCase", [](auto& p) { p.rootElementName = "usbBootVersionInfo"; },
     "This is not a valid USB Boot file", false},
    // Refused before the toolkit's parser sees them.
    {"VersionInfoWithADocumentType",
     [](auto& p) { p.versionInfoOverride = "<!DOCTYPE UsbBootVersionInfo>\n" + p.VersionInfoText(); },
     "This is not a valid USB Boot file", false},
    {"VersionInfoNestedTooDeep",
     [](auto& p) { p.versionInfoOverride = WithinTheRoot(p.VersionInfoText(), Nested(64)); },
     "This is not a valid USB Boot file", false},
    {"VersionInfoCutShort",
     [](auto& p) { p.versionInfoOverride = p.VersionInfoText().trimEnd().dropLastCharacters(2); },
     "This is not a valid USB Boot file", false},
    {"EmptyProduct", [](auto& p) { p.Set("product", ""); }, "Invalid VersionInfo", false},
    {"ProductAttributeInOtherCase", [](auto& p) { p.Remove("product").Set("Product", "Zelm Alpha"); },
     "Invalid VersionInfo", false},
    {"EmptyVersion", [](auto& p) { p.Set("version", ""); }, "Invalid VersionInfo", false},
    {"EmptyArchitecture", [](auto& p) { p.Set("architecture", ""); }, "Invalid VersionInfo", false},
    {"MissingArchitecture", [](auto& p) { p.Remove("architecture"); }, "Invalid VersionInfo", false},
    {"EmptyChecksum", [](auto& p) { p.Set("checksum", ""); }, "Invalid VersionInfo", false},
    {"NoStartInstructionsNorButtons", [](auto& p) { p.Set("startInstructions-en", ""); },
     "Invalid VersionInfo", false},
    {"NoRestoreArchive", [](auto& p) { p.restoreArchiveName = {}; }, "Missing bootRestore.zip file", false},
    {"EmptyRestoreArchive", [](auto& p) { p.restoreArchive.reset(); }, "Calculated total file size is 0",
     false},
    {"UppercaseChecksum", [](auto& p) { p.Set("checksum", Md5Hex(p.restoreArchive).toUpperCase()); },
     "Failed checksum verification for: bootRestore.zip", false},
    {"ChecksumOfOtherBytes", [](auto& p) { p.Set("checksum", Md5Hex(TextBytes("other"))); },
     "Failed checksum verification for: bootRestore.zip", false},
    {"MissingPicture", [](auto& p) { p.image.reset(); }, "Failed to open InstructionsImage.png file", true},
};

class ValidationRejectionTest : public UsbBootScreenTest, public testing::WithParamInterface<RejectionCase>
{
};

TEST_P(ValidationRejectionTest, RejectsThePackageWithItsText)
{
    // Starts from a package that would pass, so the only failure is the one the case introduces.
    RestorePackageBuilder package;
    // Checked in a package that also names other files, so that only the entry's own name counts.
    package.extraEntries.push_back({"ReadMe.txt", TextBytes("restore notes")});
    // Applied after the extra entry is added, so a case can still change any field, including the
    // entry list.
    GetParam().change(package);

    // The returned string is compared exactly, so a change to an error's wording breaks these
    // cases.
    EXPECT_EQ(Validate(package.Build()), GetParam().error);

    // Lets queued updates reach the screen and header before their state is read.
    RunPendingMessages();
    const bool pastChecksum = GetParam().pastChecksum;
    // A rejection before the checksum must leave the product empty, the labels hidden and no sleep
    // recorded. A rejection after it shows the product, both labels and a single 1000 ms sleep.
    EXPECT_EQ(screen.GetPackageProduct(), pastChecksum ? "Zelm Alpha" : "");
    EXPECT_EQ(header.GetDeviceLabel().isVisible(), pastChecksum);
    EXPECT_EQ(header.GetVersionLabel().isVisible(), pastChecksum);
    EXPECT_EQ(clock.GetSleeps(), pastChecksum ? std::vector<int>{1000} : std::vector<int>{});
}

// The name generator uses each case's name, so a failing case is reported as, for example,
// Packages/ValidationRejectionTest.EmptyChecksum.
INSTANTIATE_TEST_SUITE_P(Packages, ValidationRejectionTest, testing::ValuesIn(rejectionCases),
                         [](const auto& testInfo) { return std::string(testInfo.param.name); });

//==============================================================================
TEST_F(UsbBootScreenTest, PackagesOfTheHostileCorpusAreNotValid)
{
    // Their version information once crashed, hung or overflowed the toolkit's parser, or claimed a size
    // it was then given; the last claims a size for its restore archive that it does not hold.
    for (const char* name :
         {"pkg-xml-overflow.zip", "pkg-hang.zip", "pkg-deep.zip", "pkg-hang-instruction.zip",
          "pkg-versioninfo-claims-3GB.zip", "pkg-archive-claims-4GB.zip"})
    {
        // ZELM_HOSTILE_INPUTS_DIR points to the folder holding the stored corpus. The bytes are
        // copied into a MemoryBlock because that is what Validate takes.
        const auto bytes = HostileInputs::Read(std::filesystem::path(ZELM_HOSTILE_INPUTS_DIR) / name);
        EXPECT_EQ(Validate(juce::MemoryBlock(bytes.data(), bytes.size())),
                  "This is not a valid USB Boot file")
            << name;
    }
}

TEST_F(UsbBootScreenTest, ValidPackageFillsInWhatTheReadyStateShows)
{
    // Exercises the optional attributes at once: an empty English start text with buttons given,
    // no completion text, and a list of incompatible products.
    RestorePackageBuilder package;
    package.Set("product", "Zelm Alpha (original)")
        .Set("startInstructions-en", "")
        .Set("buttonsToHoldAtStartup", "SHIFT\\nPLAY\\tSTOP")
        .Remove("completionInstructions-en")
        .Set("incompatibleProducts", "Zelm Beta,Zelm Gamma");
    // A compressed archive: the digest is of the uncompressed bytes.
    package.compressionLevel = 9;

    // "Zelm Beta" is already known to the screen and the package names it again. The expected list
    // at the end holds it only once.
    screen.AddIncompatibleProducts("Zelm Beta");
    EXPECT_EQ(Validate(package.Build()), "");
    RunPendingMessages();

    // The package product keeps its " (original)" suffix. The display product drops it, and
    // instruction texts use the display product.
    EXPECT_EQ(screen.GetPackageProduct(), "Zelm Alpha (original)");
    EXPECT_EQ(screen.GetDisplayProduct(), "Zelm Alpha");
    EXPECT_EQ(header.GetDeviceLabel().getText(), "Device: Zelm Alpha (original)");
    EXPECT_EQ(header.GetVersionLabel().getText(), "Version to install: 2.4.1");
    // With the start text empty and buttons given, the built-in text is used. The package's
    // literal "\n" and "\t" in the buttons come out as a real newline and tab.
    EXPECT_EQ(screen.GetStartInstructions(),
              "Turn off the Zelm Alpha.\nConnect the Zelm Alpha via a USB cable.\n"
              "Press and hold these buttons (see the graphic below):\n\nSHIFT\nPLAY\tSTOP\n\n"
              "Turn on the Zelm Alpha, and then release the buttons.\n"
              "When the Zelm Alpha display shows \"USB Boot Mode,\"\n"
              "press the Start button below to continue.\n\n"
              "Note: You may see a system message about accessing files on a remote volume.\n"
              "If so, press OK to allow access.");
    EXPECT_EQ(screen.GetCompletionInstructions(), defaultCompletion);
    EXPECT_EQ(screen.GetIncompatibleProducts(), juce::StringArray({"Zelm Beta", "Zelm Gamma"}));
    EXPECT_EQ(screen.GetInstructionsImage().getWidth(), 40);
    EXPECT_EQ(screen.GetInstructionsImage().getHeight(), 30);
    // One 1000 ms sleep per successful validation, the same as the pastChecksum rejection.
    EXPECT_EQ(clock.GetSleeps(), std::vector<int>{1000});
    // The check fills the bar: the whole archive was digested.
    EXPECT_EQ(Worker().current, Worker().total);
    // The total is the archive's own size, not its compressed size inside the package, since
    // compressionLevel is 9 here.
    EXPECT_EQ(Worker().total, (std::uint64_t)package.restoreArchive.getSize());
}

TEST_F(UsbBootScreenTest, InstructionTextsExpandEscapesAndTheDisplayProduct)
{
    // Both instruction texts are given, so the buttons attribute must not change the start text.
    RestorePackageBuilder package;
    package.Set("product", "Zelm Alpha (original)")
        .Set("startInstructions-en", "Hold\\tA on the $product\\nthen B")
        .Set("buttonsToHoldAtStartup", "ignored when instructions are given")
        .Set("completionInstructions-en", "Restart the $product (original).");

    EXPECT_EQ(Validate(package.Build()), "");

    // Escapes become control characters, and $product becomes the display product, not "Zelm Alpha
    // (original)".
    EXPECT_EQ(screen.GetStartInstructions(), "Hold\tA on the Zelm Alpha\nthen B");
    // Only the product name loses its mark; the text's own stays.
    EXPECT_EQ(screen.GetCompletionInstructions(), "Restart the Zelm Alpha (original).");
}

TEST_F(UsbBootScreenTest, UndecodablePicturePassesAndReplacesThePreviousOne)
{
    // A first valid package leaves a decoded picture, so the second can show that it is replaced
    // rather than kept.
    RestorePackageBuilder first;
    EXPECT_EQ(Validate(first.Build()), "");
    ASSERT_TRUE(screen.GetInstructionsImage().isValid());

    RestorePackageBuilder second;
    // Bytes no decoder accepts. Validation still passes and the screen ends up with an invalid
    // image.
    second.image = TextBytes("broken");
    EXPECT_EQ(Validate(second.Build()), "");
    EXPECT_FALSE(screen.GetInstructionsImage().isValid());
}

TEST_F(UsbBootScreenTest, EntryWithABrokenLocalHeaderIsNotAValidPackage)
{
    RestorePackageBuilder package;
    // Built with the version information as its first entry, so byte 0 begins that entry's local
    // header.
    auto bytes = package.Build();
    // The version information is the first entry: spoil its local header's signature.
    static_cast<char*>(bytes.getData())[0] = 'X';

    EXPECT_EQ(Validate(bytes), "This is not a valid USB Boot file");
}

TEST_F(UsbBootScreenTest, VersionInfoLargerThanAnyIsNotAValidPackageAndIsNotReservedWhole)
{
    RestorePackageBuilder claiming;
    RestorePackageBuilder holding;
    // 4 << 20 is 4,194,304 characters of real content. Its rejection shows the size limit on
    // version information lies below 4 MiB, not only near the claimed 2.8 GiB.
    holding.Set("releaseNotes", juce::String::repeatedString("x", 4 << 20));
    // The first claims 3,054,859,776 bytes in the zip's directory and holds a few hundred.
    const std::pair<const char*, juce::MemoryBlock> packages[] = {
        {"claims 2.8 GiB", WithDeclaredSize(claiming.Build(), 0, 3054859776u)},
        {"holds 4 MiB", holding.Build()},
    };

    for (const auto& [what, bytes] : packages)
    {
        SCOPED_TRACE(what);
        // The address space in use before reading, so that the growth can be measured.
        const auto before = GetAddressSpace();
        AddressSpaceWatchingStream stream(bytes, false);
        juce::ZipFile zip(stream);
        // Calls ValidateFiles directly on a ZipFile over the watching stream, so the stream sees
        // every read the check makes.
        EXPECT_EQ(Worker().ValidateFiles(zip), "This is not a valid USB Boot file");
        // Growth of 1 GiB (1 << 30) or more means room for the claimed size was taken, even if the
        // check then failed.
        EXPECT_LT(stream.largest - before, std::int64_t(1) << 30) << "the claimed size was reserved";
    }
}

//==============================================================================
struct LanguageCase
{
    const char* displayLanguage;
    const char* start;
    const char* completion;
};

class ValidationLanguageTest : public UsbBootScreenTest, public testing::WithParamInterface<LanguageCase>
{
};

TEST_P(ValidationLanguageTest, InstructionsFollowTheDisplayLanguage)
{
    // The Japanese cases need the bundled Japanese font; without it the test stops here rather
    // than failing later for an unrelated reason.
    ASSERT_NE(BinaryData::getNamedResourceOriginalFilename("NotoSansJPRegular_ttf"), nullptr);
    // Holds the display language for this test's scope only.
    ScopedDisplayLanguage language(GetParam().displayLanguage);
    RestorePackageBuilder package;
    package.Set("startInstructions-ja", Utf8("$product の電源を入れてください"))
        .Set("completionInstructions-ja", Utf8("$product の復元が終わりました"));

    // The package carries both English and Japanese texts, so which one is chosen depends only on
    // the display language.
    EXPECT_EQ(Validate(package.Build()), "");
    EXPECT_EQ(screen.GetStartInstructions(), Utf8(GetParam().start));
    EXPECT_EQ(screen.GetCompletionInstructions(), Utf8(GetParam().completion));
}

// "ja" and "ja-JP" choose the -ja texts. "en-US" and "jav" choose English, so a language tag that
// merely begins with "ja" does not count as Japanese.
INSTANTIATE_TEST_SUITE_P(
    Languages, ValidationLanguageTest,
    testing::Values(
        LanguageCase{"ja", "Zelm Alpha の電源を入れてください", "Zelm Alpha の復元が終わりました"},
        LanguageCase{"ja-JP", "Zelm Alpha の電源を入れてください", "Zelm Alpha の復元が終わりました"},
        LanguageCase{"en-US", "Hold SHIFT and power on the Zelm Alpha.", "The Zelm Alpha is restored."},
        LanguageCase{"jav", "Hold SHIFT and power on the Zelm Alpha.", "The Zelm Alpha is restored."}));

TEST_F(UsbBootScreenTest, JapaneseInterfaceNeedsJapaneseInstructions)
{
    // In a Japanese interface the English-only start text is not enough.
    ScopedDisplayLanguage language("ja-JP");
    RestorePackageBuilder package; // English instructions only, no buttons

    // No buttons are given either, so nothing can stand in for the missing instructions.
    EXPECT_EQ(Validate(package.Build()), "Invalid VersionInfo");
}

//==============================================================================
struct InstructionLanguageCase
{
    const char* displayLanguage;
    // Each flag adds that attribute to the package, in that interface language.
    bool english, japanese, buttons; // the start instructions and buttons the package has
    // Compared as a prefix of the start instructions unless it equals refused.
    const char* expected;            // the start instructions, or the refusal
};

// Lets googletest name a failing case by its language and flags instead of printing raw bytes.
void PrintTo(const InstructionLanguageCase& test, std::ostream* out)
{
    *out << test.displayLanguage << (test.english ? " en" : "") << (test.japanese ? " ja" : "")
         << (test.buttons ? " buttons" : "");
}

constexpr const char* refused = "Invalid VersionInfo";
constexpr const char* english = "Hold SHIFT and power on the Zelm Alpha.";
constexpr const char* japaneseText = "SHIFT を押したまま Zelm Alpha の電源を入れてください。";
// Only the opening line of the built-in text is checked, since the buttons follow it.
constexpr const char* byButtons = "Turn off the Zelm Alpha.\n"; // the built-in text, with the buttons

class InstructionLanguageTest : public UsbBootScreenTest,
                                public testing::WithParamInterface<InstructionLanguageCase>
{
};

TEST_P(InstructionLanguageTest, TheInterfaceLanguagesInstructionsAreNeededUnlessButtonsAreGiven)
{
    // Japanese cases need the bundled font, as in the language test above.
    ASSERT_NE(BinaryData::getNamedResourceOriginalFilename("NotoSansJPRegular_ttf"), nullptr);
    const auto& test = GetParam();
    ScopedDisplayLanguage language(test.displayLanguage);
    RestorePackageBuilder package;
    package.Remove("startInstructions-en");
    if (test.english)
        package.Set("startInstructions-en", "Hold SHIFT and power on the $product.");
    if (test.japanese)
        package.Set("startInstructions-ja", Utf8("SHIFT を押したまま $product の電源を入れてください。"));
    if (test.buttons)
        package.Set("buttonsToHoldAtStartup", "SHIFT + PLAY");

    const auto result = Validate(package.Build());

    // The refusal is signalled through expected, so these cases end here.
    if (juce::String(test.expected) == refused)
    {
        EXPECT_EQ(result, refused);
        return;
    }
    EXPECT_EQ(result, "");
    // The table shows instructions in the interface language win over buttons. Buttons are used
    // when those are missing, for example en-US with only Japanese text. An en-US package with
    // only Japanese and no buttons is refused.
    EXPECT_TRUE(screen.GetStartInstructions().startsWith(Utf8(test.expected)))
        << screen.GetStartInstructions();
}

INSTANTIATE_TEST_SUITE_P(Packages, InstructionLanguageTest,
                         testing::Values(InstructionLanguageCase{"en-US", true, false, false, english},
                                         InstructionLanguageCase{"ja-JP", true, false, false, refused},
                                         InstructionLanguageCase{"en-US", false, true, false, refused},
                                         InstructionLanguageCase{"ja-JP", false, true, false, japaneseText},
                                         InstructionLanguageCase{"en-US", true, true, false, english},
                                         InstructionLanguageCase{"ja-JP", true, true, false, japaneseText},
                                         InstructionLanguageCase{"ja-JP", true, false, true, byButtons},
                                         InstructionLanguageCase{"en-US", false, true, true, byButtons},
                                         InstructionLanguageCase{"ja-JP", false, true, true, japaneseText},
                                         InstructionLanguageCase{"en-US", false, false, false, refused},
                                         InstructionLanguageCase{"ja-JP", false, false, false, refused}));

TEST_F(UsbBootScreenTest, TextsAreTranslatedBeforeTheirPlaceholdersAreFilled)
{
    int size = 0;
    // The language file is bundled as a resource; size receives its length.
    const char* languageFile = BinaryData::getNamedResource("jaJP_txt", size);
    ASSERT_NE(languageFile, nullptr);
    // Installs the Japanese translations for this test's scope.
    ScopedMappings mappings(juce::String::fromUTF8(languageFile, size));

    RestorePackageBuilder missing;
    missing.versionInfoName = "versioninfo.xml";
    // The error text itself is translated, with the missing file's name kept in it.
    EXPECT_EQ(Validate(missing.Build()), Utf8("versioninfo.xml ファイルが見つかりません"));

    RestorePackageBuilder valid;
    // Without a completion text the built-in one is used. It must be translated first and then
    // have the product name filled in, which the expected start shows.
    valid.Remove("completionInstructions-en");
    EXPECT_EQ(Validate(valid.Build()), "");
    EXPECT_TRUE(screen.GetCompletionInstructions().startsWith(
        Utf8("重要: Zelm Alpha の電源ケーブルを実際に抜いてください。\n")))
        << screen.GetCompletionInstructions();
}

//==============================================================================
TEST(ChecksumPause, SpreadsSmallArchivesOverAboutThreeSeconds)
{
    using Worker = UsbBootComponent::InstallContentThread;
    // 131072 bytes, that is 128 KiB.
    const std::uint64_t block = 131072;

    // The expected values follow 3000 divided by the number of whole blocks: one block gives 3000,
    // 2 * block + 5 is two blocks and gives 1500, 300 blocks give 10. 301 blocks and more give 0,
    // as does anything under one block.
    EXPECT_EQ(Worker::GetChecksumPauseMs(0), 0);
    EXPECT_EQ(Worker::GetChecksumPauseMs(block - 1), 0); // under one block: no pause, no division by zero
    EXPECT_EQ(Worker::GetChecksumPauseMs(block), 3000);
    EXPECT_EQ(Worker::GetChecksumPauseMs(2 * block + 5), 1500);
    EXPECT_EQ(Worker::GetChecksumPauseMs(300 * block), 10);
    EXPECT_EQ(Worker::GetChecksumPauseMs(301 * block), 0);
    EXPECT_EQ(Worker::GetChecksumPauseMs(std::uint64_t(1) << 40), 0);
}

//==============================================================================
TEST_F(UsbBootScreenTest, FailedValidationShowsItsTextAndTheFailedState)
{
    RestorePackageBuilder package;
    package.Set("architecture", "");
    const auto bytes = package.Build();

    // Load runs the whole screen flow, unlike Validate, so the state, status and buttons can be
    // checked.
    Load(bytes);

    EXPECT_EQ(screen.GetCurrentState(), UsbBootComponent::failed);
    // The screen's status adds "Failed validation: " before the text Validate returns.
    EXPECT_EQ(Status(), "Failed validation: Invalid VersionInfo");
    EXPECT_TRUE(screen.GetCancelButton().isVisible());
    EXPECT_FALSE(screen.GetStartButton().isVisible());
    EXPECT_FALSE(screen.GetInstructionsText().isVisible());
    // The context must not be left busy after a failure.
    EXPECT_FALSE(context.IsBusy());
}

TEST_F(UsbBootScreenTest, AFailedValidationLeavesNothingOfThePackageInTheHeaderOrTheBar)
{
    // Refused after the checksum, which filled the bar, and after the header was filled in.
    RestorePackageBuilder package;
    package.image.reset();
    // Without a picture, the failure comes after the checksum and after the header was filled in.
    const auto bytes = package.Build();

    Load(bytes);

    ASSERT_EQ(Status(), "Failed validation: Failed to open InstructionsImage.png file");
    // The worker's own counters stay full, so the bar's reset to 0 below is done by the screen,
    // not left over from the worker.
    EXPECT_EQ(Worker().current, Worker().total) << "the checksum ran to its end";
    EXPECT_FALSE(header.GetDeviceLabel().isVisible());
    EXPECT_FALSE(header.GetVersionLabel().isVisible());
    EXPECT_EQ(screen.GetProgressBar().GetProgress(), 0.0);
}

} // namespace
