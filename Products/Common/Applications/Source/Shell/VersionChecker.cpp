#include "Shell/VersionChecker.h"

#include "Shell/ApplicationContext.h"
#include "Shell/NetworkAddresses.h"
#include "Shell/OutsideXml.h"
#include "Shell/WebRequest.h"

#include <juce_gui_basics/juce_gui_basics.h>

namespace Corvane::Common
{
namespace
{
// What the check found: a version with its address, or an empty version and "error" or nothing.
class UpdateMessage : public juce::Message
{
public:
    UpdateMessage(const juce::String& offeredVersion, const juce::String& urlOrOutcome)
        : version(offeredVersion)
        , second(urlOrOutcome)
    {
    }

    const juce::String version;
    const juce::String second;
};

const juce::String failedOutcome{"error"};

// The first child element with exactly this tag (JUCE's own lookups ignore letter case).
const juce::XmlElement* FindChild(const juce::XmlElement& element, const juce::String& tag)
{
    for (const auto* child : element.getChildIterator())
        if (child->getTagName() == tag)
            return child;
    return nullptr;
}

// A missing element counts as empty text; nested text counts as well.
juce::String TextOfChild(const juce::XmlElement& element, const juce::String& tag)
{
    const auto* child = FindChild(element, tag);
    return child != nullptr ? child->getAllSubText() : juce::String();
}
} // namespace

VersionChecker::VersionChecker(ApplicationContext* applicationContext, bool isUserInitiated,
                               const juce::String& declined, UpdateCallback callback)
    : juce::Thread("VersionChecker")
    , context(applicationContext)
    , userInitiated(isUserInitiated)
    , declinedVersion(declined)
    , onUpdateAvailable(std::move(callback))
{
    // The listener's weak reference is made here, on the message thread, not first by the worker
    // when it posts.
    const juce::WeakReference<juce::MessageListener> warmUp(this);
}

VersionChecker::~VersionChecker()
{
    stopThread(-1);
}

std::optional<VersionChecker::Offer> VersionChecker::FindOffer(const juce::XmlElement& feed,
                                                               const juce::String& applicationName)
{
    const auto* channel = FindChild(feed, "channel");
    if (channel == nullptr)
        return std::nullopt;

    // Texts are compared exactly: no trimming, letter case counts.
    for (const auto* item : channel->getChildIterator())
    {
        if (item->getTagName() != "item" || TextOfChild(*item, "title") != applicationName ||
            TextOfChild(*item, "category") != platformCategory)
            continue;

        Offer offer;
        if (const auto* enclosure = FindChild(*item, "enclosure"))
        {
            offer.version = enclosure->getStringAttribute("sparkle:version");
            offer.url = enclosure->getStringAttribute("url");
        }
        return offer;
    }

    return std::nullopt;
}

bool VersionChecker::IsNewer(const juce::String& offered, const juce::String& running,
                             const juce::String& declined)
{
    return offered.compare(running) > 0 && offered != declined;
}

void VersionChecker::run()
{
    const auto applicationName = context->GetApplicationName();
    const auto runningVersion = context->GetApplicationVersion();

    const auto feed = OutsideXml::Parse(
        ReadWebText(NetworkAddresses::GetUpdateFeedUrl(), feedTimeoutMs, OutsideXml::maxBytes, this)
            .value_or(""));

    if (feed == nullptr || threadShouldExit())
        return Report({}, failedOutcome);

    const auto offer = FindOffer(*feed, applicationName);
    if (!offer)
        return Report({}, failedOutcome);

    if (IsNewer(offer->version, runningVersion, declinedVersion) && !threadShouldExit())
        return postMessage(new UpdateMessage(offer->version, offer->url));

    Report({}, {});
}

void VersionChecker::Report(const juce::String& version, const juce::String& second)
{
    // Only the user hears that nothing is new or that the check failed; a stopped check says nothing.
    if (userInitiated && !threadShouldExit())
        postMessage(new UpdateMessage(version, second));
}

void VersionChecker::handleMessage(const juce::Message& message)
{
    const auto* update = dynamic_cast<const UpdateMessage*>(&message);
    if (update == nullptr)
        return;

    if (update->version.isNotEmpty())
    {
        if (onUpdateAvailable)
            onUpdateAvailable(update->version, update->second);
    }
    else if (update->second == failedOutcome)
    {
        juce::AlertWindow::showMessageBoxAsync(juce::MessageBoxIconType::WarningIcon, "Error",
                                               "Unable to communicate with server.");
    }
    else
    {
        juce::AlertWindow::showMessageBoxAsync(juce::MessageBoxIconType::InfoIcon, "You are up to date!",
                                               "This is the latest version of " +
                                                   context->GetApplicationName() + ".");
    }
}

} // namespace Corvane::Common
