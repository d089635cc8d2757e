// A loopback stand-in for the maker's web services as the USB boot utility uses them: the product
// list, the update feed and the restore packages it names.

#pragma once

#include "HttpFixtureServer.h"

#include <juce_graphics/juce_graphics.h>

#include <map>
#include <string>

namespace Corvane::Common::Testing
{

/**
    Serves on 127.0.0.1 a product list of three packages of two products, listed out of order (Zelm
    Beta 1.0.0, Zelm Alpha 2.4.1, Zelm Alpha 2.3.0), the packages themselves and an update feed that
    offers version 1.1.0 of the utility.

    Each package is a valid restore package of its product and version: version information with
    buttons to hold, a restore archive of the given size and an instructions picture. The first
    product's list entry names two incompatible products, one of which its package names too.
*/
class UsbBootTestService
{
public:
    struct Options
    {
        /** The size of each package's restore archive. Under 128 KiB the validation does not pause. */
        int restoreArchiveSize = 64 * 1024;

        /** The first package download sends 40 % and then waits for Release (or 20 s). */
        bool stallFirstPackage = false;

        /** The application name that the feed's entry carries. */
        juce::String applicationName = "Zelm USB Boot Utility";
    };

    UsbBootTestService();
    explicit UsbBootTestService(const Options& options);

    /** Points the program's service addresses (ZELM_PRODUCT_LIST_URL, ZELM_UPDATE_SERVICE_URL) here. */
    void UseForThisProcess() const;

    Corvane::Testing::HttpFixtureServer& GetServer() noexcept { return server; }
    std::string GetBaseUrl() const { return server.GetBaseUrl(); }

    /** The path of a product's package on the server, and its bytes as served. */
    static juce::String GetPackagePath(const juce::String& product, const juce::String& version);
    const juce::MemoryBlock& GetPackage(const juce::String& product, const juce::String& version) const;

    /** The version the feed offers. */
    static constexpr const char* offeredVersion = "1.1.0";

    /** The list entry's incompatible products of Zelm Alpha 2.4.1, and those its package names. */
    static constexpr const char* listedIncompatibleProducts = "Zelm Alpha Prototype,Zelm Alpha SE";
    static constexpr const char* packageIncompatibleProducts = "Zelm Alpha SE";

    /** A restore package of the product and version with a restore archive of archiveSize bytes. */
    static juce::MemoryBlock MakePackage(const juce::String& product, const juce::String& version,
                                         int archiveSize, const juce::String& incompatibleProducts = {});

    /** The instructions picture of the packages: an instrument with the buttons to hold lit. */
    static juce::Image MakeInstructionsPicture();

private:
    Corvane::Testing::HttpFixtureServer server;
    std::map<juce::String, juce::MemoryBlock> packages;
};

} // namespace Corvane::Common::Testing
