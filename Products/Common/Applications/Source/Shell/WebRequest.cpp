#include "Shell/WebRequest.h"

#include "Shell/BoundedRead.h"

namespace Corvane::Common
{
namespace
{
// Cancels the request from the thread that asks the reading thread to exit.
class CancelOnExitSignal : public juce::Thread::Listener
{
public:
    CancelOnExitSignal(juce::WebInputStream& streamToCancel, juce::Thread* thread)
        : stream(streamToCancel)
        , watched(thread)
    {
        if (watched != nullptr)
            watched->addListener(this);
    }

    // Once removed, no call is running any more: the thread calls its listeners under their lock.
    ~CancelOnExitSignal() override
    {
        if (watched != nullptr)
            watched->removeListener(this);
    }

    void exitSignalSent() override { stream.cancel(); }

    bool ExitRequested() const { return watched != nullptr && watched->threadShouldExit(); }

private:
    juce::WebInputStream& stream;
    juce::Thread* const watched;
};
} // namespace

std::optional<juce::String> ReadWebText(const juce::String& url, int timeoutMs, std::size_t maxBytes,
                                        juce::Thread* cancelledBy)
{
    juce::WebInputStream stream(juce::URL(url), false);
    stream.withConnectionTimeout(timeoutMs);

    const CancelOnExitSignal canceller(stream, cancelledBy);

    // A signal sent before the listener was in place is seen here.
    if (canceller.ExitRequested() || !stream.connect(nullptr) || stream.isError())
        return std::nullopt;

    const int status = stream.getStatusCode();
    if (status < 200 || status >= 300)
        return std::nullopt;

    const auto announced = stream.getTotalLength();
    const auto body = ReadAtMost(stream, maxBytes);
    if (canceller.ExitRequested() || stream.isError())
        return std::nullopt;
    // It came, but is longer than a reader takes: nothing usable.
    if (!body.has_value())
        return juce::String();
    if (announced >= 0 && (juce::int64)body->getSize() < announced)
        return std::nullopt;

    return juce::String::createStringFromData(body->getData(), (int)body->getSize());
}

} // namespace Corvane::Common
