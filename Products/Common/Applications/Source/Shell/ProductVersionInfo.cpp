#include "Shell/ProductVersionInfo.h"

#include "Shell/OutsideXml.h"
#include "Shell/WebRequest.h"

namespace Corvane::Common
{
namespace
{
// Newest first: the version texts compared code point by code point, so 1.10 sorts below 1.9.
struct DescendingVersion
{
    static int compareElements(const ProductVersionInfo::VersionEntry& a,
                               const ProductVersionInfo::VersionEntry& b)
    {
        return b.version.compare(a.version);
    }
};
} // namespace

ProductVersionInfo::ProductVersionInfo(const juce::String& listUrl, const juce::String& listRootTag,
                                       const juce::String& listEntryTag)
    : juce::Thread("VersionInfoDownloader")
    , url(listUrl)
    , rootTag(listRootTag)
    , entryTag(listEntryTag)
{
}

ProductVersionInfo::~ProductVersionInfo()
{
    // The owner stops the thread first; this only guards against an owner that forgot.
    stopThread(-1);
}

void ProductVersionInfo::run()
{
    const auto text = ReadWebText(url, requestTimeoutMs, OutsideXml::maxBytes, this);
    const auto document = text.has_value() ? OutsideXml::Parse(*text) : nullptr;

    const bool downloaded = text.has_value() && !threadShouldExit();
    const bool outcome = downloaded && document != nullptr && ParseVersionList(*document);
    // Told apart for the user: only a list that did not arrive is the network's matter.
    failure = outcome ? Failure::none : downloaded ? Failure::unreadable : Failure::notDownloaded;
    state = outcome ? ok : failed;

    if (onFinished)
        onFinished(outcome);
}

bool ProductVersionInfo::ParseVersionList(const juce::XmlElement& document)
{
    const std::lock_guard<std::mutex> guard(mutex);
    versions.clear();

    if (document.getTagName() != rootTag)
        return false;

    for (const auto* element : document.getChildIterator())
    {
        // Exactly: JUCE's own tag lookups ignore letter case.
        if (element->getTagName() != entryTag)
            continue;

        VersionEntry entry{element->getStringAttribute("product"),
                           element->getStringAttribute("version"),
                           element->getStringAttribute("architecture"),
                           element->getStringAttribute("url"),
                           element->getStringAttribute("releaseNotesUrl"),
                           element->getStringAttribute("incompatibleProducts")};

        if (!IsPublic(*element) || entry.product.isEmpty() || entry.version.isEmpty() ||
            entry.architecture.isEmpty() || entry.url.isEmpty())
            continue;

        // Every part counts, an empty one between two commas or after a trailing comma too.
        for (const auto& part : juce::StringArray::fromTokens(entry.product, ",", ""))
        {
            auto single = entry;
            single.product = part.trim();
            InsertByVersion(versions[single.product], single);
        }
    }

    return !versions.empty();
}

bool ProductVersionInfo::IsPublic(const juce::XmlElement& entry)
{
    if (!entry.hasAttribute("public"))
        return true;

    const auto value = entry.getStringAttribute("public").trimStart();
    return value.isNotEmpty() && juce::String("1tTyY").containsChar(value[0]);
}

void ProductVersionInfo::InsertByVersion(juce::Array<VersionEntry>& entries, const VersionEntry& entry)
{
    // JUCE's sorted insert bisects and puts an equal version right after the equal entry it meets.
    DescendingVersion order;
    entries.addSorted(order, entry);
}

} // namespace Corvane::Common
