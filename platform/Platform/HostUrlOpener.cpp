/*
 * Answers UrlOpener::Host with one object that opens a URL in the default browser through JUCE.
 */
#include "Platform/UrlOpener.h"

namespace Corvane::Platform
{

namespace
{
class HostUrlOpener final : public UrlOpener
{
public:
    bool Open(const juce::URL& url) override { return url.launchInDefaultBrowser(); }
};
} // namespace

UrlOpener& UrlOpener::Host()
{
    static HostUrlOpener opener;
    return opener;
}

} // namespace Corvane::Platform
