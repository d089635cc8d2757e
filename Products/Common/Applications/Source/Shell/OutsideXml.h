#pragma once

#include <juce_core/juce_core.h>

#include <cstddef>
#include <memory>
#include <string_view>

namespace Corvane::Common
{

//==============================================================================
/**
    XML that comes from outside the program (a package's version information, the product list, the
    update feed), checked by a strict parser before the toolkit's own builds its elements.

    The toolkit's parser trusts its input: bytes that are not UTF-8 can make it read past the end of the
    text or never return, a processing instruction followed by text inside an element makes it loop, and
    deep nesting exhausts the stack. A document reaches it only when it is well-formed UTF-8, declares no
    document type (none of ours has one, and the toolkit would expand its entities), has no processing
    instruction inside its root element and nests no deeper than maxDepth. A refused document parses as
    nothing, like a broken one.
*/
class OutsideXml
{
public:
    /** Far more than any of our documents (an update feed nests four deep). */
    static constexpr int maxDepth = 64;

    /** The longest document read, far more than any of ours (a package's version information and an
        update feed take a few hundred bytes, a product list a few hundred per version). */
    static constexpr std::size_t maxBytes = 1 << 20;

    /** The document's root element; null when the text is refused or does not parse. */
    static std::unique_ptr<juce::XmlElement> Parse(const juce::String& text);

    /** The root element of the document the rest of the stream holds; null when the stream announces or
        holds more than maxBytes, or when its text is refused or does not parse.
    */
    static std::unique_ptr<juce::XmlElement> Read(juce::InputStream& stream);

    /** True when the bytes pass the checks described above. */
    static bool IsAcceptable(std::string_view bytes);
};

} // namespace Corvane::Common
