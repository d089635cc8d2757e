#include "Shell/OutsideXml.h"

#include "Shell/BoundedRead.h"

#include <Poco/Exception.h>
#include <Poco/SAX/DefaultHandler.h>
#include <Poco/SAX/LexicalHandler.h>
#include <Poco/SAX/SAXException.h>
#include <Poco/SAX/SAXParser.h>

namespace Corvane::Common
{
namespace
{
/** Stops the parse at a document type declaration, at an element nested too deep or at a processing
    instruction inside an element.
*/
class Checks final : public Poco::XML::DefaultHandler, public Poco::XML::LexicalHandler
{
public:
    void startElement(const Poco::XML::XMLString&, const Poco::XML::XMLString&, const Poco::XML::XMLString&,
                      const Poco::XML::Attributes&) override
    {
        if (++depth > OutsideXml::maxDepth)
            throw Poco::XML::SAXException("nested too deep");
    }

    void endElement(const Poco::XML::XMLString&, const Poco::XML::XMLString&,
                    const Poco::XML::XMLString&) override
    {
        --depth;
    }

    // The toolkit looks past a processing instruction for the next tag, but reads text only up to one:
    // where text follows one inside an element (<A><?x?>x</A>) it goes back to the instruction and
    // never returns. With none inside elements every step of its parse moves on (comments, character
    // data and references it reads either way). None of our documents has one there; before and after
    // the root the toolkit only passes over them.
    void processingInstruction(const Poco::XML::XMLString&, const Poco::XML::XMLString&) override
    {
        if (depth > 0)
            throw Poco::XML::SAXException("processing instruction inside an element");
    }

    void startDTD(const Poco::XML::XMLString&, const Poco::XML::XMLString&,
                  const Poco::XML::XMLString&) override
    {
        throw Poco::XML::SAXException("document type declaration");
    }

    void endDTD() override {}
    void startEntity(const Poco::XML::XMLString&) override {}
    void endEntity(const Poco::XML::XMLString&) override {}
    void startCDATA() override {}
    void endCDATA() override {}
    void comment(const Poco::XML::XMLChar[], int, int) override {}

private:
    int depth = 0;
};
} // namespace

bool OutsideXml::IsAcceptable(std::string_view bytes)
{
    // The bytes are read as UTF-8 whatever the document declares: that is how the toolkit reads them.
    Poco::XML::SAXParser parser("UTF-8");
    // Prefixes are plain parts of names to the toolkit; an undeclared one is no error.
    parser.setFeature(Poco::XML::XMLReader::FEATURE_NAMESPACES, false);
    parser.setFeature(Poco::XML::XMLReader::FEATURE_EXTERNAL_GENERAL_ENTITIES, false);
    parser.setFeature(Poco::XML::XMLReader::FEATURE_EXTERNAL_PARAMETER_ENTITIES, false);

    Checks checks;
    parser.setContentHandler(&checks);
    parser.setProperty(Poco::XML::XMLReader::PROPERTY_LEXICAL_HANDLER,
                       static_cast<Poco::XML::LexicalHandler*>(&checks));
    try
    {
        parser.parseMemoryNP(bytes.data(), bytes.size());
        return true;
    }
    catch (const Poco::Exception&)
    {
        return false;
    }
}

std::unique_ptr<juce::XmlElement> OutsideXml::Parse(const juce::String& text)
{
    // Up to the first zero byte: as far as the toolkit's parser reads.
    if (!IsAcceptable(text.toRawUTF8()))
        return nullptr;
    return juce::parseXML(text);
}

std::unique_ptr<juce::XmlElement> OutsideXml::Read(juce::InputStream& stream)
{
    // Decoded as the toolkit's readEntireStreamAsString decodes: a byte order mark says UTF-16.
    const auto bytes = ReadAtMost(stream, maxBytes);
    return bytes.has_value()
               ? Parse(juce::String::createStringFromData(bytes->getData(), (int)bytes->getSize()))
               : nullptr;
}

} // namespace Corvane::Common
