// XML from outside reaches the toolkit's parser only when a strict parser has found it well-formed
// UTF-8, without a document type and not nested too deep.

#include "Shell/OutsideXml.h"

#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <optional>
#include <thread>

namespace Corvane::Common
{
namespace
{
// Table-driven tests pass byte strings to OutsideXml::IsAcceptable and compare the answer with the
// expected acceptance. A second table runs OutsideXml::Parse on a detached thread with a
// one-minute wait, so a parse that never returns fails only its own case. The remaining tests
// check that Parse builds the toolkit's element tree for an accepted document, and gives nothing
// for documents that juce::parseXML itself would take. Nested(depth) opens and closes depth
// levels, so Nested(2) is "<a><a></a></a>".
juce::String Nested(int depth)
{
    return juce::String::repeatedString("<a>", depth) + juce::String::repeatedString("</a>", depth);
}

// One document, as raw bytes, together with the expected answer of IsAcceptable.
struct DocumentCase
{
    const char* name;
    std::string bytes;
    bool accepted;
};

// The List root plus maxDepth - 1 nested levels reaches the limit exactly, and one more level is
// refused. A Latin-1 declaration does not matter when the bytes are valid UTF-8, while a lone
// Latin-1 byte is refused. An undeclared namespace prefix is still accepted.
const DocumentCase documentCases[] = {
    {"Plain", "<?xml version=\"1.0\"?><List><Item a=\"1\"/></List>", true},
    {"WithoutDeclaration", "<List/>", true},
    {"UndeclaredPrefix", "<rss><item><enclosure sparkle:version=\"2.0\"/></item></rss>", true},
    {"Utf8Text", "<List name=\"\xe6\x97\xa5\xe6\x9c\xac\"/>", true},
    {"Latin1DeclaredButUtf8", "<?xml version=\"1.0\" encoding=\"ISO-8859-1\"?><List name=\"caf\xc3\xa9\"/>",
     true},
    {"DeepestAllowed", ("<List>" + Nested(OutsideXml::maxDepth - 1) + "</List>").toStdString(), true},
    {"CommentsAndCData", "<List><!-- note --><![CDATA[<x>]]></List>", true},

    {"Empty", "", false},
    {"NotXml", "product=Alpha", false},
    {"CutShort", "<List><Item a=\"1\"/>", false},
    {"UnclosedAttribute", "<List a=\"1/>", false},
    {"TwoRoots", "<List/><List/>", false},
    {"TooDeep", ("<List>" + Nested(OutsideXml::maxDepth) + "</List>").toStdString(), false},
    {"TenThousandDeep", Nested(10000).toStdString(), false},
    {"StrayByte", "<List name=\"caf\xe9\"/>", false},
    {"Latin1DeclaredAndLatin1", "<?xml version=\"1.0\" encoding=\"ISO-8859-1\"?><List name=\"caf\xe9\"/>",
     false},
    {"OverlongSlash", "<List name=\"\xc0\xaf\"/>", false},
    {"ZeroByteInside", std::string("<List>\0</List>", 14), false},
    {"DocumentType", "<!DOCTYPE List><List/>", false},
    {"InternalEntity", "<!DOCTYPE List [<!ENTITY e \"Alpha\">]><List a=\"&e;\"/>", false},
    {"ExternalEntity", "<!DOCTYPE List [<!ENTITY e SYSTEM \"file:///etc/passwd\">]><List>&e;</List>", false},
    {"UndefinedEntity", "<List a=\"&e;\"/>", false},
};

class OutsideXmlDocument : public testing::TestWithParam<DocumentCase>
{
};
} // namespace

TEST_P(OutsideXmlDocument, IsAcceptedOrRefused)
{
    const auto& document = GetParam();
    EXPECT_EQ(OutsideXml::IsAcceptable(document.bytes), document.accepted);
}

// Each instance is named after its case, so a failure names the document.
INSTANTIATE_TEST_SUITE_P(Documents, OutsideXmlDocument, testing::ValuesIn(documentCases),
                         [](const testing::TestParamInfo<DocumentCase>& testInfo)
                         { return testInfo.param.name; });

//==============================================================================
namespace
{
// How the parse of one hostile document ended: with an element tree or with nothing.
enum class Ending
{
    parsed,
    refused
};

struct HostileDocumentCase
{
    const char* name;
    std::string bytes;
    Ending ending;
};

// Processing instructions, comments, character data and references where the toolkit's parser reads
// them differently from a strict one.
const HostileDocumentCase hostileDocumentCases[] = {
    {"InstructionThenText", "<A><?x?>x</A>", Ending::refused},
    {"InstructionThenReference", "<A><?x?>&amp;</A>", Ending::refused},
    {"TextInstructionText", "<A>x<?x?>y</A>", Ending::refused},
    {"SpaceInstructionSpaceText", "<A> <?x?> x</A>", Ending::refused},
    {"CommentInstructionText", "<A><!--c--><?x?>x</A>", Ending::refused},
    {"TwoInstructionsThenText", "<A><?x?><?y z?>x</A>", Ending::refused},
    {"InstructionAfterText", "<A>x<?x?></A>", Ending::refused},
    {"InstructionBeforeElement", "<A><?x?><B/></A>", Ending::refused},
    {"InstructionInNestedElement", "<A><B><C><?x?>x</C></B></A>", Ending::refused},
    {"InstructionInAttribute", "<A b=\"<?x?>\">x</A>", Ending::refused},
    {"InstructionInStartTag", "<A <?x?>>x</A>", Ending::refused},
    {"DeclarationInsideElement", "<A><?xml version=\"1.0\"?>x</A>", Ending::refused},
    {"UnterminatedInstruction", "<A><?x x</A>", Ending::refused},
    {"UnterminatedInstructionBeforeRoot", "<?x <A>x</A>", Ending::refused},
    {"UnterminatedComment", "<A><!--x</A>", Ending::refused},
    {"UnterminatedCData", "<A><![CDATA[x</A>", Ending::refused},
    {"UnterminatedReference", "<A>&amp</A>", Ending::refused},
    {"InstructionBeforeRoot", "<?x?><A>x</A>", Ending::parsed},
    {"DeclarationAndInstructionBeforeRoot", "<?xml version=\"1.0\"?>\n<?x y?>\n<A>x</A>", Ending::parsed},
    {"InstructionAfterRoot", "<A>x</A><?x?>", Ending::parsed},
    {"EscapedInstructionInAttribute", "<A b=\"&lt;?x?>\">x</A>", Ending::parsed},
    {"EscapedInstructionInText", "<A>&lt;?x?&gt;x</A>", Ending::parsed},
    {"InstructionInComment", "<A><!--<?x?>-->x</A>", Ending::parsed},
    {"InstructionInCData", "<A><![CDATA[<?x?>]]>x</A>", Ending::parsed},
    {"CommentThenText", "<A> <!--c--> x<!--d--></A>", Ending::parsed},
    {"CDataThenText", "<A><![CDATA[x]]>y<![CDATA[]]></A>", Ending::parsed},
    {"QuestionMarksInText", "<A>?x?>y</A>", Ending::parsed},
    {"CharacterReferences", "<A>&#60;?x?&#x3E;&#x10FFFF;</A>", Ending::parsed},
};

// gtest prints the case name instead of the raw bytes.
void PrintTo(const HostileDocumentCase& document, std::ostream* out)
{
    *out << document.name;
}

/** The parse on a thread of its own, so that one that never returns fails its case instead of
    stopping the suite: nothing when it has not ended within the minute, which only guards against a
    hang. A parse left running keeps what it reads. */
std::optional<Ending> ParseOnItsOwnThread(const std::string& bytes)
{
    // Shared through a shared_ptr, so a detached thread that is still parsing can write here after
    // the test has returned.
    struct Outcome
    {
        std::mutex mutex;
        std::condition_variable ended;
        std::optional<Ending> ending;
    };
    const auto outcome = std::make_shared<Outcome>();
    std::thread(
        [outcome, text = juce::String::fromUTF8(bytes.data(), static_cast<int>(bytes.size()))]
        {
            const bool parsed = OutsideXml::Parse(text) != nullptr;
            const std::lock_guard<std::mutex> guard(outcome->mutex);
            // Written under the lock and then signalled, so the waiting side cannot miss the
            // change.
            outcome->ending = parsed ? Ending::parsed : Ending::refused;
            outcome->ended.notify_all();
        })
        .detach();

    std::unique_lock<std::mutex> lock(outcome->mutex);
    // The predicate covers a notification that came before the wait began, as well as spurious
    // wake-ups.
    outcome->ended.wait_for(lock, std::chrono::minutes(1), [&] { return outcome->ending.has_value(); });
    // Stays empty when the minute passes before the parse ends.
    return outcome->ending;
}

class OutsideXmlHostileDocument : public testing::TestWithParam<HostileDocumentCase>
{
};
} // namespace

TEST_P(OutsideXmlHostileDocument, IsParsedToItsEndOrRefused)
{
    const auto& document = GetParam();
    const auto ending = ParseOnItsOwnThread(document.bytes);
    ASSERT_TRUE(ending.has_value()) << "the parse has not returned";
    EXPECT_EQ(*ending, document.ending);
    // IsAcceptable must agree with whether Parse built a tree.
    EXPECT_EQ(OutsideXml::IsAcceptable(document.bytes), document.ending == Ending::parsed);
}

INSTANTIATE_TEST_SUITE_P(Documents, OutsideXmlHostileDocument, testing::ValuesIn(hostileDocumentCases),
                         [](const testing::TestParamInfo<HostileDocumentCase>& testInfo)
                         { return testInfo.param.name; });

TEST(OutsideXml, ParseBuildsTheToolkitsElementsOfAnAcceptedDocument)
{
    const auto root = OutsideXml::Parse("<List><Item a=\"1\"/><Item a=\"2\"/></List>");
    ASSERT_NE(root, nullptr);
    EXPECT_EQ(root->getTagName(), "List");
    EXPECT_EQ(root->getNumChildElements(), 2);
    // Child elements are indexed from zero, so index 1 is the second Item.
    EXPECT_EQ(root->getChildElement(1)->getStringAttribute("a"), "2");
}

TEST(OutsideXml, ParseAnswersNothingForARefusedDocument)
{
    // The toolkit's own parser takes each of these.
    for (const juce::String& text : juce::StringArray{"<!DOCTYPE List><List/>", "<List><Item></Other></List>",
                                                      "<List>" + Nested(OutsideXml::maxDepth) + "</List>"})
    {
        // The toolkit's parser accepts each text, so only OutsideXml's own checks can refuse it.
        ASSERT_NE(juce::parseXML(text), nullptr) << text;
        EXPECT_EQ(OutsideXml::Parse(text), nullptr) << text;
    }
}

TEST(OutsideXml, ParseReadsTheTextUpToItsFirstZeroByte)
{
    // The toolkit reads no further either: what follows the zero cannot slip past the check.
    const char bytes[] = "<List/>\0<List>";
    // sizeof - 1 drops the terminating zero but keeps the one inside, so the text does not end at
    // the first List.
    const auto text = juce::String::fromUTF8(bytes, sizeof bytes - 1);

    const auto root = OutsideXml::Parse(text);
    ASSERT_NE(root, nullptr);
    // Only "<List/>" before the zero is read, and it gives a List root.
    EXPECT_EQ(root->getTagName(), "List");
}

} // namespace Corvane::Common
