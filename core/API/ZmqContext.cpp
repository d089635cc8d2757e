#include "API/ZmqContext.h"

#include <chrono>
#include <future>
#include <iostream>
#include <thread>

namespace Corvane::API
{
namespace
{
// How long the end of the context waits for sockets that their owners have not closed yet. Owners close
// theirs as their threads end, which on a loaded machine under a sanitizer takes seconds: a process
// that returned from main with ZeroMQ's threads still running reports them as leaked.
constexpr std::chrono::seconds socketCloseWait{10};
} // namespace

ZmqContext* ZmqContext::instance = nullptr;

namespace
{
// The end of the previous context while it is still under way: a new context waits for it, since ZeroMQ's
// process-wide set-up and tear-down must not overlap.
std::shared_future<void> previousEnd;
} // namespace

ZmqContext::ZmqContext()
    : context(1, 1023)
{
}

ZmqContext::~ZmqContext()
{
    instance = nullptr;
    // Blocking calls on sockets still open return ETERM from here on, so their owners can close them.
    context.shutdown();
    // Ending the context waits for every socket to close. A socket its owner never closes must not hang
    // the process: past the wait the context ends on a thread of its own, which frees it once the last
    // socket has gone.
    auto* ending = new zmq::context_t(std::move(context));
    auto ended = std::make_shared<std::promise<void>>();
    std::future<void> endedFuture = ended->get_future();
    std::thread(
        [ending, ended]
        {
            ending->close();
            delete ending;
            ended->set_value();
        })
        .detach();
    if (endedFuture.wait_for(socketCloseWait) == std::future_status::timeout)
    {
        std::cerr << "ZeroMQ: sockets still open when the context ended; it ends once they close\n";
        previousEnd = endedFuture.share();
    }
}

zmq::context_t* ZmqContext::GetInstance()
{
    if (instance == nullptr)
    {
        if (previousEnd.valid())
        {
            if (previousEnd.wait_for(socketCloseWait) == std::future_status::timeout)
                std::cerr << "ZeroMQ: a new context starts while the previous one still waits for its sockets\n";
            previousEnd = {};
        }
        instance = new ZmqContext;
    }
    return &instance->context;
}
} // namespace Corvane::API
