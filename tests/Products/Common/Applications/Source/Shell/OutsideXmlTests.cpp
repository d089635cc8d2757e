// XML from outside reaches the toolkit's parser only when a strict parser has found it well-formed
// UTF-8, without a document type and not nested too deep.

#include "Shell/OutsideXml.h"

#include <gtest/gtest.h>

namespace Corvane::Common
{
namespace
{
juce::String Nested(int depth)
{
    return juce::String::repeatedString("<a>", depth) + juce::String::repeatedString("</a>", depth);
}

struct DocumentCase
{
    const char* name;
    std::string bytes;
    bool accepted;
};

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

INSTANTIATE_TEST_SUITE_P(Documents, OutsideXmlDocument, testing::ValuesIn(documentCases),
                         [](const testing::TestParamInfo<DocumentCase>& testInfo)
                         { return testInfo.param.name; });

TEST(OutsideXml, ParseBuildsTheToolkitsElementsOfAnAcceptedDocument)
{
    const auto root = OutsideXml::Parse("<List><Item a=\"1\"/><Item a=\"2\"/></List>");
    ASSERT_NE(root, nullptr);
    EXPECT_EQ(root->getTagName(), "List");
    EXPECT_EQ(root->getNumChildElements(), 2);
    EXPECT_EQ(root->getChildElement(1)->getStringAttribute("a"), "2");
}

TEST(OutsideXml, ParseAnswersNothingForARefusedDocument)
{
    // The toolkit's own parser takes each of these.
    for (const juce::String& text : juce::StringArray{"<!DOCTYPE List><List/>", "<List><Item></Other></List>",
                                                      "<List>" + Nested(OutsideXml::maxDepth) + "</List>"})
    {
        ASSERT_NE(juce::parseXML(text), nullptr) << text;
        EXPECT_EQ(OutsideXml::Parse(text), nullptr) << text;
    }
}

TEST(OutsideXml, ParseReadsTheTextUpToItsFirstZeroByte)
{
    // The toolkit reads no further either: what follows the zero cannot slip past the check.
    const char bytes[] = "<List/>\0<List>";
    const auto text = juce::String::fromUTF8(bytes, sizeof bytes - 1);

    const auto root = OutsideXml::Parse(text);
    ASSERT_NE(root, nullptr);
    EXPECT_EQ(root->getTagName(), "List");
}

} // namespace Corvane::Common
