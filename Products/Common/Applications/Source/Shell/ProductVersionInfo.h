#pragma once

#include <juce_core/juce_core.h>

#include <atomic>
#include <functional>
#include <map>
#include <mutex>

namespace Corvane::Common
{

//==============================================================================
/**
    Downloads a list of installable packages from the maker's update service and keeps the usable
    entries, grouped by product name.

    The list is an XML document whose root element has the tag rootTag; each child element with the tag
    entryTag offers one package through the attributes product (one or more names separated by ","),
    version, architecture and url (all required), public, releaseNotesUrl and incompatibleProducts.
    Entries that are not public or lack a required attribute are skipped.

    The owner sets onFinished, starts the thread, and reads GetState() and GetVersions() once onFinished
    has run; it stops the thread (stopThread) before deleting the object. One object serves one download.
*/
class ProductVersionInfo : public juce::Thread
{
public:
    /** One listed package; the product holds a single product name. */
    struct VersionEntry
    {
        juce::String product;
        juce::String version;
        juce::String architecture;
        juce::String url;
        juce::String releaseNotesUrl;
        juce::String incompatibleProducts;

        bool operator==(const VersionEntry&) const = default;

        /** Orders by product text (juce::Array::addSorted's default comparator uses it). */
        bool operator<(const VersionEntry& other) const { return product < other.product; }
    };

    enum State
    {
        pending = 0,
        failed = 1,
        ok = 2
    };

    /** Why a download ended failed: the list did not arrive, or it arrived and could not be read (it
        is no list, or lists nothing usable). */
    enum class Failure
    {
        none,
        notDownloaded,
        unreadable
    };

    using VersionMap = std::map<juce::String, juce::Array<VersionEntry>>;

    ProductVersionInfo(const juce::String& url, const juce::String& rootTag, const juce::String& entryTag);
    ~ProductVersionInfo() override;

    /** Called on the worker thread with the outcome, once the download has ended. May be empty. It must not
        touch components: trigger an asynchronous update instead. */
    std::function<void(bool)> onFinished;

    /** pending (also while running), failed or ok. */
    int GetState() const noexcept { return state.load(); }

    /** Why the state is failed; none in the other states. */
    Failure GetFailure() const noexcept { return failure.load(); }

    /** The usable entries by product name; within a product in descending order of the version text.
        Read it after onFinished has run. */
    const VersionMap& GetVersions() const noexcept { return versions; }

    /** Rebuilds the entries from a list document; true when at least one product is listed. */
    bool ParseVersionList(const juce::XmlElement& document);

    /** How long the request may take to connect and may stall while receiving. */
    static constexpr int requestTimeoutMs = 30000;

    //==============================================================================
    void run() override;

private:
    static bool IsPublic(const juce::XmlElement& entry);
    static void InsertByVersion(juce::Array<VersionEntry>& entries, const VersionEntry& entry);

    std::atomic<Failure> failure{Failure::none};
    std::atomic<int> state{pending};
    const juce::String url;
    const juce::String rootTag;
    const juce::String entryTag;
    VersionMap versions;
    std::mutex mutex;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR(ProductVersionInfo)
};

} // namespace Corvane::Common
