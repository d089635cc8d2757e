#include "Shell/WebRequest.h"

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

std::optional<juce::String> ReadWebText(const juce::String& url, int timeoutMs, juce::Thread* cancelledBy)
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

    juce::MemoryOutputStream body;
    body.writeFromInputStream(stream, -1);
    const auto announced = stream.getTotalLength();
    if (canceller.ExitRequested() || stream.isError() ||
        (announced >= 0 && (juce::int64)body.getDataSize() < announced))
        return std::nullopt;

    return body.toString();
}

} // namespace Corvane::Common
