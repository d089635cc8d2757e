#pragma once

#include <juce_events/juce_events.h>

#include <functional>
#include <optional>

namespace Corvane::Common
{
class ApplicationContext;

//==============================================================================
/**
    Checks the maker's update feed for a newer version of the running application, on a thread named
    "VersionChecker".

    The feed is an RSS document; the first item whose title is the application's name and whose category
    is "Windows" offers a version (its enclosure's "sparkle:version") and an address (its "url"). A
    version that sorts after the running one, character by character, and is not the declined one is
    handed to onUpdateAvailable on the message thread. Only a check the user asked for also reports
    "You are up to date!" or a failure.

    The creator starts the thread and stops it (stopThread) before deleting the checker; asking the thread
    to exit also cancels the feed request, so that it ends within a short wait.
*/
class VersionChecker : public juce::Thread, public juce::MessageListener
{
public:
    using UpdateCallback = std::function<void(const juce::String& version, const juce::String& url)>;

    VersionChecker(ApplicationContext* context, bool userInitiated, const juce::String& declinedVersion,
                   UpdateCallback onUpdateAvailable);
    ~VersionChecker() override;

    /** What a feed offers to an application. */
    struct Offer
    {
        juce::String version;
        juce::String url;
    };

    /** The offer of the feed's first item for the application and "Windows"; none when the feed has no
        channel or item, or no item matches. A matching item without an enclosure offers empty texts. */
    static std::optional<Offer> FindOffer(const juce::XmlElement& feed, const juce::String& applicationName);

    /** True when the offered version sorts after the running one (by code points; a proper prefix sorts
        first) and differs from the declined one. */
    static bool IsNewer(const juce::String& offered, const juce::String& running,
                        const juce::String& declined);

    /** The only platform whose items the shell considers. */
    static constexpr const char* platformCategory = "Windows";

    /** How long the feed request may take to connect, and may stall while receiving. */
    static constexpr int feedTimeoutMs = 30000;

    //==============================================================================
    void run() override;
    void handleMessage(const juce::Message&) override;

private:
    void Report(const juce::String& version, const juce::String& second);

    ApplicationContext* const context;
    const bool userInitiated;
    const juce::String declinedVersion;
    const UpdateCallback onUpdateAvailable;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR(VersionChecker)
};

} // namespace Corvane::Common
