/*
 * Tests the update checker at two levels. The static comparison and feed lookup are fed strings
 * and parsed XML directly, while the VersionCheckerRun fixture runs whole checks on the checker's
 * own thread against a loopback HTTP fixture server. That fixture points the service address at
 * the server through an environment variable and serves an RSS feed built by Item and Feed. It
 * then starts the thread, waits for it to exit and pumps the message loop, so whatever the checker
 * posted lands either in offers or in the alert recorder. Cases are tables of named rows, and each
 * name is shown in failure output.
 */
#include "AlertRecorder.h"
#include "HttpFixtureServer.h"
#include "ScopedEnvironmentVariable.h"
#include "ScopedHomeFolder.h"
#include "ShellTestSupport.h"
#include "TestApplicationContext.h"

#include "Shell/NetworkAddresses.h"
#include "Shell/VersionChecker.h"

#include <gtest/gtest.h>

namespace Corvane::Common
{
namespace
{
using Corvane::Testing::HttpFixtureServer;
using Testing::RunPendingMessages;

// The product name the test context reports; FindOffer matches item titles against it exactly, so
// every feed here that should match uses it as the title.
const juce::String appName{Testing::TestApplicationContext::productName};

// Builds one RSS item whose enclosure carries the version as sparkle:version and the address as
// url; the default url is the one the offer outcome in ReportsByOutcomeAndWhoAsked expects to
// reach the callback.
juce::String Item(const juce::String& title, const juce::String& category, const juce::String& version,
                  const juce::String& url = "https://update.zelm.example/download")
{
    // Nothing is escaped, so callers must pass text free of XML special characters; cases that
    // need nested markup write their item by hand.
    return "<item><title>" + title + "</title><category>" + category +
           "</category><enclosure sparkle:version=\"" + version + "\" url=\"" + url +
           "\" length=\"0\" type=\"application/octet-stream\"/></item>";
}

// Wraps items in the rss and channel elements the lookup walks; Feed("") gives a channel holding
// no items.
juce::String Feed(const juce::String& items)
{
    return "<?xml version=\"1.0\" encoding=\"utf-8\"?><rss version=\"2.0\"><channel><title>Zelm "
           "updates</title>" +
           items + "</channel></rss>";
}

// A parse failure is reported as a test failure showing the text, so a broken fixture cannot pass
// silently as a case that expects no offer.
std::optional<VersionChecker::Offer> OfferOf(const juce::String& feedText)
{
    const auto feed = juce::parseXML(feedText);
    EXPECT_NE(feed, nullptr) << feedText;
    return feed != nullptr ? VersionChecker::FindOffer(*feed, appName) : std::nullopt;
}

// IsNewer compares the strings by code points, not as dotted numbers, and an offered version equal
// to the declined one never counts as newer.
TEST(VersionCheckerCompare, NewerIsGreaterByCodePointsAndNotDeclined)
{
    struct Case
    {
        const char* offered;
        const char* running;
        const char* declined;
        bool newer;
    };
    // Worked example: 1.0.10 against 1.0.9 first differ at the fifth character, where 1 sorts
    // below 9, so it is older. An empty offer is never newer, any offer beats an empty running
    // version, and a trailing blank makes the running string the larger.
    const Case cases[] = {
        {"1.0.10", "1.0.9", "", false}, // the character 1 sorts before the character 9
        {"1.0.3", "1.0.2", "", true},
        {"1.0.2.1", "1.0.2", "", true}, // a proper prefix is the smaller
        {"1.0.2", "1.0.2.1", "", false},
        {"1.0.2", "1.0.2", "", false},
        {"2.0.0", "1.0.2", "2.0.0", false},
        {"2.0.0", "1.0.2", "1.9.0", true},
        {"", "1.0.2", "", false},
        {"1.0.2", "", "", true},
        {"1.0.2a", "1.0.2", "", true},
        {"1.0.2", "1.0.2 ", "", false},
        {"1.0.\xc3\xa9", "1.0.z", "", true}, // U+00E9 sorts after U+007A
    };

    // fromUTF8 turns the two-byte UTF-8 sequence in the last case into the single code point the
    // comparison sees; declined is passed as a plain char pointer.
    for (const auto& c : cases)
        EXPECT_EQ(VersionChecker::IsNewer(juce::String::fromUTF8(c.offered),
                                          juce::String::fromUTF8(c.running), c.declined),
                  c.newer)
            << c.offered << " against " << c.running << " declined " << c.declined;
}

// FindOffer takes the first item whose title equals the product name and whose category equals
// Windows, compared exactly with no trimming or case folding. Title text includes nested elements'
// text. A match without an enclosure or version still yields an offer with an empty version, while
// no match yields none. The root tag is not checked, but items must sit inside a channel.
TEST(VersionCheckerFeed, FirstItemForTheApplicationOnWindowsOffers)
{
    struct Case
    {
        const char* name;
        juce::String feed;
        std::optional<juce::String> version;
    };
    const Case cases[] = {
        {"plain", Feed(Item(appName, "Windows", "2.0.0")), "2.0.0"},
        {"after other items",
         Feed(Item("Other Product", "Windows", "9.0") + Item(appName, "macOS", "8.0") +
              Item(appName, "Windows", "2.0.0")),
         "2.0.0"},
        {"only the first match counts",
         Feed(Item(appName, "Windows", "1.0.0") + Item(appName, "Windows", "3.0.0")), "1.0.0"},
        {"title in other letter case", Feed(Item(appName.toLowerCase(), "Windows", "2.0.0")), std::nullopt},
        {"title with blanks", Feed(Item(" " + appName, "Windows", "2.0.0")), std::nullopt},
        {"title with a line break", Feed(Item(appName + "\n", "Windows", "2.0.0")), std::nullopt},
        {"category in other letter case", Feed(Item(appName, "windows", "2.0.0")), std::nullopt},
        {"category with blanks", Feed(Item(appName, "Windows ", "2.0.0")), std::nullopt},
        {"nested title text counts",
         Feed("<item><title>Zelm <b>USB</b> Boot Utility</title><category>Windows</category>"
              "<enclosure sparkle:version=\"2.0.0\" url=\"u\"/></item>"),
         "2.0.0"},
        {"no enclosure offers nothing new",
         Feed("<item><title>" + appName + "</title><category>Windows</category></item>"), ""},
        {"enclosure without version",
         Feed("<item><title>" + appName +
              "</title><category>Windows</category><enclosure url=\"u\"/></item>"),
         ""},
        {"items must be tagged exactly",
         Feed("<Item><title>" + appName + "</title><category>Windows</category></Item>"), std::nullopt},
        {"no items", Feed(""), std::nullopt},
        {"no channel", "<rss><item><title>" + appName + "</title><category>Windows</category></item></rss>",
         std::nullopt},
        {"any root tag",
         "<feed>" + Feed(Item(appName, "Windows", "2.0.0"))
                        .fromFirstOccurrenceOf("<channel>", true, false)
                        .replace("</rss>", "</feed>"),
         "2.0.0"},
    };

    // ASSERT_EQ ends the whole test at the first case whose presence differs, which also keeps
    // *c.version from being read when the case expected no offer.
    for (const auto& c : cases)
    {
        const auto offer = OfferOf(c.feed);
        ASSERT_EQ(offer.has_value(), c.version.has_value()) << c.name;
        if (offer)
        {
            EXPECT_EQ(offer->version, *c.version) << c.name;
        }
    }

    // The enclosure's url attribute is carried into the offer unchanged.
    const auto offer = OfferOf(Feed(Item(appName, "Windows", "2.0.0", "https://update.zelm.example/2.0.0")));
    ASSERT_TRUE(offer);
    EXPECT_EQ(offer->url, "https://update.zelm.example/2.0.0");
}

//==============================================================================
// Whole checks against a feed served on the loopback address.
class VersionCheckerRun : public testing::Test
{
protected:
    // Path the checker requests under the configured service address;
    // AsksTheFeedOfTheConfiguredService checks the full request, query included.
    static constexpr const char* feedPath = "/softwareupdate/api/v1_0_0_0/products/index.ashx";

    void ServeFeed(const juce::String& feed) { server.Serve(feedPath, feed.toStdString()); }

    // Runs one check to its end and delivers what it posted.
    void Check(bool userInitiated, const juce::String& declined)
    {
        // Each call replaces the previous checker, which has already exited; the callback joins
        // version and url so one string checks both.
        checker =
            std::make_unique<VersionChecker>(&context, userInitiated, declined,
                                             [this](const juce::String& version, const juce::String& url)
                                             { offers.add(version + " " + url); });
        checker->startThread();
        // Waiting for the thread to exit before pumping means everything it posted is already
        // queued; the minute only bounds a hung request.
        ASSERT_TRUE(checker->waitForThreadToExit(60000));
        // Alerts and the offer callback reach the test only when the message loop runs.
        RunPendingMessages();
    }

    // Members are built in declaration order, so server exists before serviceAddress reads its
    // base address, and they are destroyed in reverse.
    ScopedHomeFolder home;
    Testing::TestApplicationContext context{"1.0.2"};
    Testing::AlertRecorder alerts;
    HttpFixtureServer server;
    // Redirects the checker to the fixture server for the fixture's lifetime.
    ScopedEnvironmentVariable serviceAddress{"ZELM_UPDATE_SERVICE_URL", server.GetBaseUrl() + "/"};
    std::unique_ptr<VersionChecker> checker;
    juce::StringArray offers;
};

// What is shown depends on who asked. An automatic check shows only an offer and stays silent when
// up to date, declined, unmatched or unanswered. A user check shows an offer, an up-to-date alert
// (also when the newer version was declined), or an error alert for no answer, no matching item, a
// page that is not a feed, or a feed carrying a DOCTYPE.
TEST_F(VersionCheckerRun, ReportsByOutcomeAndWhoAsked)
{
    enum class Shown
    {
        nothing,
        offer,
        upToDate,
        error
    };
    struct Case
    {
        const char* name;
        bool userInitiated;
        const char* declined;
        std::optional<juce::String> feed; // none: the service answers 404
        Shown shown;
    };
    const Case cases[] = {
        {"automatic, newer", false, "", Feed(Item(appName, "Windows", "2.0.0")), Shown::offer},
        {"automatic, declined", false, "2.0.0", Feed(Item(appName, "Windows", "2.0.0")), Shown::nothing},
        {"automatic, another declined", false, "1.9.0", Feed(Item(appName, "Windows", "2.0.0")),
         Shown::offer},
        {"user, declined passed as empty", true, "", Feed(Item(appName, "Windows", "2.0.0")), Shown::offer},
        {"user, declined", true, "2.0.0", Feed(Item(appName, "Windows", "2.0.0")), Shown::upToDate},
        {"automatic, up to date", false, "", Feed(Item(appName, "Windows", "1.0.2")), Shown::nothing},
        {"user, up to date", true, "", Feed(Item(appName, "Windows", "1.0.2")), Shown::upToDate},
        {"user, 1.0.10 is older than 1.0.2", true, "", Feed(Item(appName, "Windows", "1.0.10")),
         Shown::upToDate},
        {"user, only the first item counts", true, "",
         Feed(Item(appName, "Windows", "1.0.1") + Item(appName, "Windows", "2.0.0")), Shown::upToDate},
        {"user, no item for us", true, "", Feed(Item(appName, "macOS", "2.0.0")), Shown::error},
        {"user, not a feed", true, "", juce::String("<html><body>Maintenance</body>"), Shown::error},
        {"user, refused feed", true, "",
         Feed(Item(appName, "Windows", "2.0.0")).replace("?><rss", "?><!DOCTYPE rss><rss"), Shown::error},
        {"user, no answer", true, "", std::nullopt, Shown::error},
        {"automatic, no answer", false, "", std::nullopt, Shown::nothing},
        {"automatic, no item for us", false, "", Feed(Item(appName, "macOS", "2.0.0")), Shown::nothing},
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.name);
        // A case without a feed gets a 404, the failed-request path.
        server.Serve(feedPath,
                     c.feed ? HttpFixtureServer::Response{200, c.feed->toStdString(), "application/rss+xml"}
                            : HttpFixtureServer::Response{404, "", "text/plain"});
        offers.clear();
        // Dismissing earlier alerts and counting from the current size isolates each case, which
        // must add exactly the alerts its outcome predicts.
        alerts.DismissAll();
        const auto alertsBefore = alerts.GetAlerts().size();

        Check(c.userInitiated, c.declined);

        const auto newAlerts = alerts.GetAlerts().size() - alertsBefore;
        switch (c.shown)
        {
        case Shown::nothing:
            EXPECT_TRUE(offers.isEmpty());
            EXPECT_EQ(newAlerts, 0u);
            break;
        case Shown::offer:
            // The address is the Item default, so this also shows the enclosure url reaching the
            // callback.
            EXPECT_EQ(offers, juce::StringArray("2.0.0 https://update.zelm.example/download"));
            EXPECT_EQ(newAlerts, 0u);
            break;
        case Shown::upToDate:
            EXPECT_TRUE(offers.isEmpty());
            ASSERT_EQ(newAlerts, 1u);
            EXPECT_EQ(alerts.GetAlerts().back().title, "You are up to date!");
            EXPECT_EQ(alerts.GetAlerts().back().message,
                      "This is the latest version of Zelm USB Boot Utility.");
            EXPECT_EQ(alerts.GetAlerts().back().icon, juce::MessageBoxIconType::InfoIcon);
            EXPECT_EQ(alerts.GetAlerts().back().buttons, juce::StringArray("OK"));
            break;
        case Shown::error:
            EXPECT_TRUE(offers.isEmpty());
            ASSERT_EQ(newAlerts, 1u);
            EXPECT_EQ(alerts.GetAlerts().back().title, "Error");
            EXPECT_EQ(alerts.GetAlerts().back().message, "Unable to communicate with server.");
            EXPECT_EQ(alerts.GetAlerts().back().icon, juce::MessageBoxIconType::WarningIcon);
            break;
        }
    }
}

// The checker sends one GET for the feed path plus a fixed query, and GetUpdateFeedUrl builds the
// same address from the environment-variable base.
TEST_F(VersionCheckerRun, AsksTheFeedOfTheConfiguredService)
{
    ServeFeed(Feed(Item(appName, "Windows", "1.0.2")));
    Check(true, "");

    const auto requests = server.GetRequests();
    ASSERT_EQ(requests.size(), 1u);
    EXPECT_EQ(requests[0].method, "GET");
    EXPECT_EQ(requests[0].uri, "/softwareupdate/api/v1_0_0_0/products/index.ashx?c=ZQ");
    EXPECT_EQ(NetworkAddresses::GetUpdateFeedUrl(),
              juce::String(server.GetBaseUrl()) + "/softwareupdate/api/v1_0_0_0/products/index.ashx?c=ZQ");
}

// The reply stalls partway, so the request blocks; stopThread must make it give up so the thread
// exits within the wait, and a stopped check posts neither an offer nor an alert even though the
// user asked.
TEST_F(VersionCheckerRun, StoppingCancelsAStalledFeedAndPostsNothing)
{
    HttpFixtureServer::Response stalled{200, Feed(Item(appName, "Windows", "2.0.0")).toStdString()};
    stalled.stallAfter = 20;
    server.Serve(feedPath, stalled);

    // A stack checker with an empty declined version; its destructor runs only after stopThread
    // has returned.
    VersionChecker stopped(&context, true, {},
                           [this](const juce::String& version, const juce::String&) { offers.add(version); });
    stopped.startThread();
    ASSERT_TRUE(server.WaitForStall());

    // The thread ends on its own instead of being killed; the wait stays below the feed request's own
    // time-out, which would end it anyway.
    EXPECT_TRUE(stopped.stopThread(20000));
    RunPendingMessages();

    EXPECT_TRUE(offers.isEmpty());
    EXPECT_TRUE(alerts.GetAlerts().empty());
}

// The thread finishes and posts its result, but the checker is destroyed before the loop runs, so
// the queued message must find its target gone and do nothing, where it would otherwise have
// called the offer callback.
TEST_F(VersionCheckerRun, ACheckerDeletedBeforeItsMessageArrivesDropsIt)
{
    ServeFeed(Feed(Item(appName, "Windows", "2.0.0")));
    checker = std::make_unique<VersionChecker>(&context, true, "",
                                               [this](const juce::String& version, const juce::String&)
                                               { offers.add(version); });
    checker->startThread();
    ASSERT_TRUE(checker->waitForThreadToExit(60000));
    checker.reset();
    RunPendingMessages();

    EXPECT_TRUE(offers.isEmpty());
}

} // namespace
} // namespace Corvane::Common
