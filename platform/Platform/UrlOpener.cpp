/*
 * Decides whether a string is an http or https address naming a host, and opens only such
 * addresses through the current UrlOpener layer.
 */
#include "Platform/UrlOpener.h"

namespace Corvane::Platform
{

bool UrlOpener::IsWebAddress(const juce::String& address)
{
    const auto trimmed = address.trim();
    if (!trimmed.containsChar(':'))
        return false;

    const auto scheme = trimmed.upToFirstOccurrenceOf(":", false, false).toLowerCase();
    if (scheme != "http" && scheme != "https")
        return false;

    const auto rest = trimmed.fromFirstOccurrenceOf(":", false, false);
    if (!rest.startsWith("//"))
        return false;

    // The host: what stands between "//" and the path, query or fragment, without any user part.
    const auto host = rest.substring(2)
                          .upToFirstOccurrenceOf("/", false, false)
                          .upToFirstOccurrenceOf("?", false, false)
                          .upToFirstOccurrenceOf("#", false, false)
                          .fromLastOccurrenceOf("@", false, false);
    return host.isNotEmpty() && !host.startsWithChar(':');
}

bool UrlOpener::OpenWebAddress(const juce::String& address)
{
    if (!IsWebAddress(address))
        return false;
    return Current().Open(juce::URL(address.trim()));
}

} // namespace Corvane::Platform
