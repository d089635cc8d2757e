#pragma once

#include "Platform/CurrentLayer.h"

#include <juce_core/juce_core.h>

namespace Corvane::Platform
{

/**
    Opens addresses in the user's default browser, as the Windows shell does for a URL.

    The host form hands the address to the desktop (juce::URL::launchInDefaultBrowser, which runs
    xdg-open on Linux); SimulatedUrlOpener only records what it was asked to open.

    Addresses that come from the network go through OpenWebAddress, which opens only http and https
    addresses: anything else (file:, a program's own scheme, a bare path) could make the desktop start
    a program or open a local file.
*/
class UrlOpener
{
public:
    virtual ~UrlOpener() = default;

    /** Hands the address to the browser; false when it could not be started. */
    virtual bool Open(const juce::URL& url) = 0;

    static UrlOpener& Current() { return CurrentLayer<UrlOpener>::Get(); }

    static UrlOpener& Host();

    //==============================================================================
    /** True for an http or https address (any letter case) that names a host. */
    static bool IsWebAddress(const juce::String& address);

    /** Opens the address with the current layer when it is a web address; false (nothing opened)
        otherwise or when the browser could not be started. */
    static bool OpenWebAddress(const juce::String& address);
};

} // namespace Corvane::Platform
