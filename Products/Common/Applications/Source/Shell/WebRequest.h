// Plain reads from the maker's web services.

#pragma once

#include <juce_core/juce_core.h>

#include <optional>

namespace Corvane::Common
{

/** Reads the whole body of a GET request as text; the empty text when no answer came.

    The time-out bounds connecting and every stall while receiving, so that a silent server cannot hold
    the caller for longer (JUCE sets no time-out of its own here). When a thread is given, asking it to
    exit cancels the request at once, so that the thread can be stopped within a short wait; the read
    then answers what arrived, or nothing.
*/
juce::String ReadWebText(const juce::String& url, int timeoutMs, juce::Thread* cancelledBy = nullptr);

/** ReadWebText, telling an answer that did not come apart from one that came: nothing when the request
    failed, was cancelled, answered with a status other than success (an error page is no answer) or
    ended before the length it announced; else the whole body, which may be empty. */
std::optional<juce::String> FetchWebText(const juce::String& url, int timeoutMs,
                                         juce::Thread* cancelledBy = nullptr);

} // namespace Corvane::Common
