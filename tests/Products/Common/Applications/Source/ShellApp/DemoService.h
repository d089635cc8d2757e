// What the test application's loopback "update service" serves: a product list, an update feed that
// offers a newer version, and restore packages.

#pragma once

#include "HttpFixtureServer.h"

#include <juce_core/juce_core.h>

namespace ShellApp
{

class DemoService
{
public:
    /** Starts the server on 127.0.0.1 and registers every document. The package download stalls
        halfway until Release, so that its progress can be seen. */
    DemoService();

    /** Points the program's service addresses (ZELM_PRODUCT_LIST_URL, ZELM_UPDATE_SERVICE_URL) here. */
    void UseForThisProcess() const;

    /** Lets the stalled package download go on. */
    void Release() { server.Release(); }

    /** The version the feed offers. */
    static constexpr const char* offeredVersion = "1.1.0";

    /** A restore package: version information naming product, version and the archive's digest, and
        the archive itself (size bytes). */
    static juce::MemoryBlock MakePackage(const juce::String& product, const juce::String& version, int size);

private:
    Corvane::Testing::HttpFixtureServer server;
};

} // namespace ShellApp
