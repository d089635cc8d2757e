// Plain reads from the maker's web services.

#pragma once

#include <juce_core/juce_core.h>

#include <cstddef>
#include <optional>

namespace Corvane::Common
{

/** Reads the whole body of a GET request as text, which may be empty; nothing when no answer came: the
    request failed, was cancelled, answered with a status other than success (an error page is no
    answer) or ended before the length it announced. A body that announces or holds more than maxBytes
    is not read on: it reads as empty, an answer that holds nothing usable.

    The time-out bounds connecting and every stall while receiving, so that a silent server cannot hold
    the caller for longer (JUCE sets no time-out of its own here). When a thread is given, asking it to
    exit cancels the request at once, so that the thread can be stopped within a short wait.
*/
std::optional<juce::String> ReadWebText(const juce::String& url, int timeoutMs, std::size_t maxBytes,
                                        juce::Thread* cancelledBy = nullptr);

} // namespace Corvane::Common
