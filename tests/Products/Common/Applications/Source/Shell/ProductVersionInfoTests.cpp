/*
 * Tests how the product version list is read from XML and downloaded over HTTP. The parse tests
 * feed hand-built documents straight to ParseVersionList and inspect the resulting map from
 * product name to entries. They cover root and entry tag matching, comma-separated product lists,
 * the public flag, required attributes and the descending text order of versions. The download
 * tests run the object as a thread against a local fixture server, wait for its onFinished
 * callback and then check the final state and the kind of failure. They include a port where no
 * server listens and a stalled answer that stopThread interrupts.
 */
#include "HttpFixtureServer.h"

#include "Shell/ProductVersionInfo.h"

#include <gtest/gtest.h>

#include <atomic>

namespace Corvane::Common
{
namespace
{
using Entry = ProductVersionInfo::VersionEntry;
using Corvane::Testing::HttpFixtureServer;

// EntryXml spells the entry tag out literally, so entryTag must stay equal to it.
const juce::String rootTag{"ProductVersionInfo"};
const juce::String entryTag{"UsbBootVersionInfo"};

// One entry element with the four required attributes and whatever else is given.
juce::String EntryXml(const juce::String& product, const juce::String& version,
                      const juce::String& extra = {})
{
    return "<UsbBootVersionInfo product=\"" + product + "\" version=\"" + version +
           "\" architecture=\"arm64\" url=\"https://files.example/" + version + ".zip\" " + extra + "/>";
}

juce::String ListXml(const juce::String& entries, const juce::String& root = rootTag)
{
    return "<?xml version=\"1.0\"?><" + root + ">" + entries + "</" + root + ">";
}

ProductVersionInfo::VersionMap Parse(const juce::String& text, bool* listed = nullptr)
{
    // The URL is never fetched here, since only ParseVersionList is called and the thread is never
    // started.
    ProductVersionInfo info("http://127.0.0.1:9/unused", rootTag, entryTag);
    const auto document = juce::parseXML(text);
    EXPECT_NE(document, nullptr) << text;
    // listed receives ParseVersionList's return, which the tests below show is false whenever no
    // entry was kept, even when the XML parsed.
    const bool result = document != nullptr && info.ParseVersionList(*document);
    if (listed != nullptr)
        *listed = result;
    return info.GetVersions();
}

juce::StringArray VersionsOf(const ProductVersionInfo::VersionMap& map, const juce::String& product)
{
    juce::StringArray versions;
    // An absent product yields an empty array, so comparisons still work.
    if (const auto found = map.find(product); found != map.end())
        for (const auto& entry : found->second)
            versions.add(entry.version);
    return versions;
}

TEST(ProductVersionInfoParse, RootTagMustMatchExactly)
{
    // The root tag is compared case-sensitively; any other root leaves the map empty and the call
    // returns false.
    for (const juce::String root : {"productversioninfo", "Other", "PRODUCTVERSIONINFO"})
    {
        bool listed = true;
        EXPECT_TRUE(Parse(ListXml(EntryXml("Alpha", "1.0"), root), &listed).empty()) << root;
        EXPECT_FALSE(listed) << root;
    }

    bool listed = false;
    EXPECT_EQ(Parse(ListXml(EntryXml("Alpha", "1.0")), &listed).size(), 1u);
    EXPECT_TRUE(listed);
}

TEST(ProductVersionInfoParse, EntryCarriesEveryAttributeUnderEachProductName)
{
    // The product attribute is split on commas and each part is trimmed, so " Alpha , Beta" files
    // one copy of the entry under Alpha and one under Beta, each carrying its own product name.
    const auto map = Parse(ListXml(EntryXml(" Alpha , Beta", "1.2",
                                            "releaseNotesUrl=\"https://notes.example/1.2\" "
                                            "incompatibleProducts=\"Gamma\"")));

    ASSERT_EQ(map.size(), 2u);
    for (const juce::String product : {"Alpha", "Beta"})
    {
        ASSERT_EQ(map.count(product), 1u) << product;
        ASSERT_EQ(map.at(product).size(), 1);
        EXPECT_EQ(map.at(product)[0], (Entry{product, "1.2", "arm64", "https://files.example/1.2.zip",
                                             "https://notes.example/1.2", "Gamma"}));
    }
}

TEST(ProductVersionInfoParse, EmptyPartsOfTheProductListAreNamesToo)
{
    // "Alpha," yields Alpha and an empty name, and "Beta,,Gamma" yields Beta, an empty name and
    // Gamma, so the empty key collects both entries, sorted 2.0 before 1.0.
    const auto map = Parse(ListXml(EntryXml("Alpha,", "1.0") + EntryXml("Beta,,Gamma", "2.0")));

    EXPECT_EQ(VersionsOf(map, "Alpha"), juce::StringArray("1.0"));
    EXPECT_EQ(VersionsOf(map, ""), juce::StringArray("2.0", "1.0"));
    EXPECT_EQ(VersionsOf(map, "Beta"), juce::StringArray("2.0"));
    EXPECT_EQ(VersionsOf(map, "Gamma"), juce::StringArray("2.0"));
}

TEST(ProductVersionInfoParse, OnlyPublicEntriesAreKept)
{
    struct Case
    {
        const char* attribute;
        bool used;
    };
    // An absent public attribute keeps the entry, while a present one must read as true. Leading
    // spaces are skipped, so "  1" passes, but empty or blank values and "x1" drop the entry.
    const Case cases[] = {{"", true},
                          {"public=\"1\"", true},
                          {"public=\"true\"", true},
                          {"public=\"True\"", true},
                          {"public=\"yes\"", true},
                          {"public=\"Y\"", true},
                          {"public=\"  1\"", true},
                          {"public=\"0\"", false},
                          {"public=\"false\"", false},
                          {"public=\"no\"", false},
                          {"public=\"\"", false},
                          {"public=\"   \"", false},
                          {"public=\"x1\"", false},
                          // Attribute names are matched exactly.
                          {"Public=\"0\"", true}};

    for (const auto& c : cases)
        EXPECT_EQ(Parse(ListXml(EntryXml("Alpha", "1.0", c.attribute))).size(), c.used ? 1u : 0u)
            << c.attribute;
}

TEST(ProductVersionInfoParse, EntriesLackingARequiredAttributeAreSkipped)
{
    // Each entry lacks product, version, architecture or url, has an empty product or url, or has
    // an attribute or the tag in the wrong case; on its own, each leaves nothing listed.
    const char* const entries[] = {
        R"(<UsbBootVersionInfo version="1" architecture="a" url="u"/>)",
        R"(<UsbBootVersionInfo product="" version="1" architecture="a" url="u"/>)",
        R"(<UsbBootVersionInfo product="P" architecture="a" url="u"/>)",
        R"(<UsbBootVersionInfo product="P" version="1" url="u"/>)",
        R"(<UsbBootVersionInfo product="P" version="1" architecture="a" url=""/>)",
        R"(<UsbBootVersionInfo Product="P" version="1" architecture="a" url="u"/>)",
        R"(<usbBootVersionInfo product="P" version="1" architecture="a" url="u"/>)",
    };

    for (const auto* entry : entries)
    {
        bool listed = true;
        EXPECT_TRUE(Parse(ListXml(entry), &listed).empty()) << entry;
        EXPECT_FALSE(listed) << entry;
    }

    // The usable ones stay.
    const auto map = Parse(ListXml(juce::String(entries[0]) + EntryXml("Alpha", "1.0") + entries[3]));
    EXPECT_EQ(VersionsOf(map, "Alpha"), juce::StringArray("1.0"));
    EXPECT_EQ(map.size(), 1u);
}

TEST(ProductVersionInfoParse, VersionsSortDescendingByText)
{
    // By text, not by number: 1.10 sorts below 1.9.
    const auto map =
        Parse(ListXml(EntryXml("Alpha", "1.9") + EntryXml("Alpha", "1.10") + EntryXml("Alpha", "2.0") +
                      EntryXml("Beta", "0.1") + EntryXml("Alpha", "1.9.1") + EntryXml("Alpha", "10")));

    // Character comparison gives 2.0 > 10 > 1.9.1 > 1.9 > 1.10. The '2' beats '1'; in 10 against
    // 1.9.1 the '0' beats '.'; 1.9.1 extends 1.9; and '9' beats '1' in the third character of 1.9
    // against 1.10.
    EXPECT_EQ(VersionsOf(map, "Alpha"), juce::StringArray("2.0", "10", "1.9.1", "1.9", "1.10"));
    EXPECT_EQ(VersionsOf(map, "Beta"), juce::StringArray("0.1"));
}

TEST(ProductVersionInfoParse, EqualVersionGoesRightAfterTheEqualEntryTheBisectionMeets)
{
    // Insertion is by bisection on the version, so equal versions do not keep document order.
    // After 2.0 lands in front the list is 2.0, first, and second then lands after first.
    const auto map =
        Parse(ListXml(EntryXml("Alpha", "1.0", "releaseNotesUrl=\"first\"") + EntryXml("Alpha", "2.0") +
                      EntryXml("Alpha", "1.0", "releaseNotesUrl=\"second\"") +
                      EntryXml("Alpha", "1.0", "releaseNotesUrl=\"third\"")));

    // The search for the third meets "first" (the middle of three) and puts it right after it.
    juce::StringArray order;
    for (const auto& entry : map.at("Alpha"))
        order.add(entry.version + " " + entry.releaseNotesUrl);
    EXPECT_EQ(order, juce::StringArray("2.0 ", "1.0 first", "1.0 third", "1.0 second"));
}

TEST(ProductVersionInfoParse, ProductsAreKeyedInTextOrder)
{
    // Map keys follow code-point order, where uppercase sorts before lowercase, giving Alpha,
    // Beta, alpha; Alpha and alpha are separate products.
    const auto map = Parse(ListXml(EntryXml("Beta", "1") + EntryXml("Alpha", "1") + EntryXml("alpha", "1")));

    juce::StringArray keys;
    for (const auto& [product, entries] : map)
        keys.add(product);
    EXPECT_EQ(keys, juce::StringArray("Alpha", "Beta", "alpha"));
}

//==============================================================================
// The download against a server on the loopback address.
class ProductVersionInfoDownload : public testing::Test
{
protected:
    // Runs one download of the path to its end; answers the outcome given to onFinished.
    bool Download(const std::string& path)
    {
        // A fresh object is made for each call, so state and versions never carry over between the
        // cases of a loop.
        info = std::make_unique<ProductVersionInfo>(juce::String(server.GetUrl(path)), rootTag, entryTag);
        // The callback runs on the worker, so everything it writes is atomic or passed through the
        // event; comparing the current thread with info identifies the worker.
        info->onFinished = [this](bool outcome)
        {
            calledOnWorker = juce::Thread::getCurrentThread() == info.get();
            // Read inside the callback, this shows the final state is already set before
            // onFinished fires.
            stateWhenCalled = info->GetState();
            result = outcome;
            ++calls;
            finished.signal();
        };
        EXPECT_EQ(info->GetState(), ProductVersionInfo::pending);
        info->startThread();
        // finished is an auto-reset event, so each wait consumes the single signal of its own
        // download even when one fixture runs several.
        EXPECT_TRUE(finished.wait(60000));
        // Joining the worker before returning means the next Download can replace info while no
        // thread runs on it.
        EXPECT_TRUE(info->stopThread(60000));
        return result;
    }

    HttpFixtureServer server;
    std::unique_ptr<ProductVersionInfo> info;
    juce::WaitableEvent finished;
    std::atomic<bool> calledOnWorker{false};
    std::atomic<int> stateWhenCalled{-1};
    std::atomic<bool> result{false};
    std::atomic<int> calls{0};
};

TEST_F(ProductVersionInfoDownload, UsableListEndsOkOnTheWorkerThread)
{
    server.Serve("/ProductUsbBootUtilityInfo.xml",
                 ListXml(EntryXml("Alpha", "1.0") + EntryXml("Alpha", "1.1", "public=\"0\"")).toStdString());

    EXPECT_TRUE(Download("/ProductUsbBootUtilityInfo.xml"));
    EXPECT_EQ(info->GetState(), ProductVersionInfo::ok);
    EXPECT_EQ(info->GetFailure(), ProductVersionInfo::Failure::none);
    EXPECT_EQ(stateWhenCalled, ProductVersionInfo::ok);
    EXPECT_TRUE(calledOnWorker);
    EXPECT_EQ(calls, 1);
    // The entry with public="0" is dropped, so only 1.0 is listed.
    EXPECT_EQ(VersionsOf(info->GetVersions(), "Alpha"), juce::StringArray("1.0"));

    const auto requests = server.GetRequests();
    ASSERT_EQ(requests.size(), 1u);
    // One plain GET for the path is all the download sends.
    EXPECT_EQ(requests[0].method, "GET");
    EXPECT_EQ(requests[0].uri, "/ProductUsbBootUtilityInfo.xml");
}

TEST_F(ProductVersionInfoDownload, EveryFailureEndsFailedSayingWhetherTheListArrived)
{
    // notDownloaded covers HTTP error statuses, an answer shorter than its announced length and a
    // missing path. unreadable covers a body that arrived but yields no usable list.
    HttpFixtureServer::Response notFound;
    notFound.status = 404;
    notFound.body = "<html><body>Not found</body></html>";
    server.Serve("/error-page", notFound);
    HttpFixtureServer::Response serverError;
    serverError.status = 500;
    serverError.body = ListXml(EntryXml("Alpha", "1.0")).toStdString();
    server.Serve("/server-error", serverError);
    HttpFixtureServer::Response cutShort;
    cutShort.body = ListXml(EntryXml("Alpha", "1.0")).toStdString();
    // Announcing 100 bytes more than are sent makes the body end early.
    cutShort.announcedLength = static_cast<std::int64_t>(cutShort.body.size()) + 100;
    server.Serve("/cut-short", cutShort);
    // An empty body still arrives, so it counts as unreadable rather than notDownloaded.
    server.Serve("/empty", "");
    server.Serve("/malformed", "<ProductVersionInfo><UsbBootVersionInfo");
    server.Serve("/wrong-root", ListXml(EntryXml("Alpha", "1.0"), "VersionInfo").toStdString());
    server.Serve("/nothing-usable", ListXml(EntryXml("Alpha", "1.0", "public=\"no\"")).toStdString());
    // Usable to the toolkit's parser, but refused before it.
    server.Serve("/refused", ("<!DOCTYPE ProductVersionInfo><ProductVersionInfo>" + EntryXml("Alpha", "1.0") +
                              "</ProductVersionInfo>")
                                 .toStdString());
    // Far longer than any list, told or only claimed (a claim the answer never holds was taken first).
    server.Serve(
        "/too-long",
        ListXml(EntryXml("Alpha", "1.0") + juce::String::repeatedString(" ", 4 << 20)).toStdString());
    HttpFixtureServer::Response claimsTooMuch;
    claimsTooMuch.body = ListXml(EntryXml("Alpha", "1.0")).toStdString();
    claimsTooMuch.announcedLength = 3054859776;
    // Held after its first bytes, so that the claim is what is seen, not an answer that was cut short.
    claimsTooMuch.stallAfter = 10;
    server.Serve("/claims-too-much", claimsTooMuch);

    using Failure = ProductVersionInfo::Failure;
    const std::pair<std::string, Failure> cases[] = {
        {"/error-page", Failure::notDownloaded},   {"/server-error", Failure::notDownloaded},
        {"/cut-short", Failure::notDownloaded},    {"/missing", Failure::notDownloaded},
        {"/empty", Failure::unreadable},           {"/malformed", Failure::unreadable},
        {"/wrong-root", Failure::unreadable},      {"/nothing-usable", Failure::unreadable},
        {"/refused", Failure::unreadable},         {"/too-long", Failure::unreadable},
        {"/claims-too-much", Failure::unreadable},
    };
    for (const auto& [path, failure] : cases)
    {
        // calls is reset because the fixture persists across cases and the check below expects
        // exactly one callback per download.
        calls = 0;
        EXPECT_FALSE(Download(path)) << path;
        EXPECT_EQ(info->GetState(), ProductVersionInfo::failed) << path;
        EXPECT_EQ(info->GetFailure(), failure) << path;
        EXPECT_EQ(stateWhenCalled, ProductVersionInfo::failed) << path;
        EXPECT_EQ(calls, 1) << path;
        // A failed download leaves no versions, even when a usable list came in, as with
        // /cut-short.
        EXPECT_TRUE(info->GetVersions().empty()) << path;
    }
}

TEST(ProductVersionInfoUnreachable, NoServiceEndsFailed)
{
    // A port that was just free, with nothing listening on it.
    std::string url;
    {
        // Destroying the server at the end of this scope frees its port, so the URL points at
        // nothing.
        HttpFixtureServer gone;
        url = gone.GetUrl("/ProductUsbBootUtilityInfo.xml");
    }

    ProductVersionInfo info(juce::String(url), rootTag, entryTag);
    juce::WaitableEvent finished;
    std::atomic<bool> outcome{true};
    info.onFinished = [&](bool ok)
    {
        outcome = ok;
        finished.signal();
    };
    info.startThread();

    EXPECT_TRUE(finished.wait(60000));
    EXPECT_TRUE(info.stopThread(60000));
    EXPECT_FALSE(outcome);
    EXPECT_EQ(info.GetState(), ProductVersionInfo::failed);
    // A connection that cannot be made counts as notDownloaded, like an HTTP error.
    EXPECT_EQ(info.GetFailure(), ProductVersionInfo::Failure::notDownloaded);
}

TEST(ProductVersionInfoStop, StoppingCancelsAStalledRequestAndReportsFailure)
{
    HttpFixtureServer server;
    HttpFixtureServer::Response stalled;
    stalled.body = ListXml(EntryXml("Alpha", "1.0")).toStdString();
    // The server sends 10 bytes and then holds the connection open.
    stalled.stallAfter = 10;
    server.Serve("/list.xml", stalled);

    ProductVersionInfo info(juce::String(server.GetUrl("/list.xml")), rootTag, entryTag);
    std::atomic<int> calls{0};
    std::atomic<bool> outcome{true};
    info.onFinished = [&](bool ok)
    {
        outcome = ok;
        ++calls;
    };
    info.startThread();
    // Waiting for the stall ensures that stopThread interrupts a request already in progress, not
    // one yet to start.
    ASSERT_TRUE(server.WaitForStall());

    // Ends on its own instead of being killed when the wait is over; the wait stays below the request's
    // own 30 s time-out, which would end it anyway.
    EXPECT_TRUE(info.stopThread(20000));
    // Stopping still ends through onFinished, once, with false.
    EXPECT_EQ(calls, 1);
    EXPECT_FALSE(outcome);
    EXPECT_EQ(info.GetState(), ProductVersionInfo::failed);
}

} // namespace
} // namespace Corvane::Common
