// Every input of the hostile corpus, fed to every parser of outside input: none may crash, hang or break
// the limits its entry point checks, and the sanitizers of the debug build watch every byte read.

#include "HostileInputs.h"
#include "OutsideInputParsers.h"

#include "Shell/OutsideXml.h"
#include "Shell/UpdaterInstallComponentBase.h"
#include "UsbBootUtility/OutsidePicture.h"
#include "UsbBootUtility/RestoreEntryPath.h"

#include <gtest/gtest.h>

namespace HostileInputs
{
namespace
{
// Each instantiation feeds one OutsideInputParser.
class HostileInputReplay : public testing::TestWithParam<OutsideInputParser>
{
};

// Only the file name is compared, not its folder.
bool StartsWith(const std::filesystem::path& file, std::string_view prefix)
{
    return file.filename().string().starts_with(prefix);
}
} // namespace

TEST_P(HostileInputReplay, TakesEveryInputOfTheCorpus)
{
    const auto corpus = GetCorpus();
    // An empty corpus means the folder is wrong, so the message shows it.
    ASSERT_FALSE(corpus.empty()) << ZELM_HOSTILE_INPUTS_DIR;
    for (const auto& file : corpus)
    {
        SCOPED_TRACE(file.filename().string());
        const auto input = Read(file);
        // Parsers may write logs to the standard output. These are captured and then thrown away
        // on the next line.
        testing::internal::CaptureStdout();
        // A feed that breaks a Require aborts the whole test process rather than failing this test
        // alone.
        GetParam().feed(input);
        testing::internal::GetCapturedStdout();
    }
}

// The test names are the parsers' names.
INSTANTIATE_TEST_SUITE_P(Parsers, HostileInputReplay, testing::ValuesIn(GetOutsideInputParsers()),
                         [](const testing::TestParamInfo<OutsideInputParser>& testInfo)
                         { return testInfo.param.name; });

// Files are matched by their name's prefix to the check that must refuse them. Files with other
// prefixes are skipped.
TEST(HostileInputs, EachIsRefusedByTheParserItReached)
{
    const auto root = juce::File::getSpecialLocation(juce::File::tempDirectory);
    int checked = 0;
    for (const auto& file : GetCorpus())
    {
        SCOPED_TRACE(file.filename().string());
        const auto input = Read(file);
        if (StartsWith(file, "entry-name-"))
        {
            // The bytes as they are, taken as UTF-8, as the zip reader makes an entry name.
            const juce::String name(juce::CharPointer_UTF8(input.data()),
                                    juce::CharPointer_UTF8(input.data() + input.size()));
            // A name is refused when it resolves to no path below the temporary folder.
            EXPECT_FALSE(ResolveRestoreEntryPath(root, name).has_value());
            ++checked;
        }
        else if (StartsWith(file, "xml-"))
        {
            EXPECT_FALSE(Corvane::Common::OutsideXml::IsAcceptable(input));
            ++checked;
        }
        else if (StartsWith(file, "pkg-picture-"))
        {
            juce::MemoryInputStream packageStream(input.data(), input.size(), false);
            juce::ZipFile package(packageStream);
            // ASSERT ends this test at the first package without the picture entry.
            const int picture = Corvane::FindZipEntryBySuffix(package, "InstructionsImage.png");
            ASSERT_GE(picture, 0);
            const std::unique_ptr<juce::InputStream> stream(package.createStreamForEntry(picture));
            ASSERT_NE(stream, nullptr);
            EXPECT_FALSE(Corvane::Common::OutsidePicture::Read(*stream).isValid());
            ++checked;
        }
    }
    // At least one prefixed file must exist, so the test cannot pass while checking nothing.
    EXPECT_GT(checked, 0);
}

} // namespace HostileInputs
