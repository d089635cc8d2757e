// The connections of a client process of the end-to-end load benchmark, and what it prints of them.

#include "EndToEndLoadClients.h"

#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <memory>
#include <optional>
#include <thread>

#include "API/Client/ClientListener.h"
#include "API/Message/ObjectMessages.zmqrpc.h"
#include "API/ZmqContext.h"
#include "EndToEndBenchmarking.h"
#include "zmqrpc/rpc_error.h"

namespace EndToEndLoad
{
namespace
{
using namespace ZelmProtocolMessage;
using EndToEndBenchmarking::BenchmarkClient;
using EndToEndBenchmarking::callDeadlineMs;
using EndToEndBenchmarking::MakeGetRequest;
using EndToEndBenchmarking::MakeSetRequest;
using EndToEndBenchmarking::Parse;
using EndToEndBenchmarking::PlainCall;

/** What one connection did and saw. */
struct Outcome
{
    int64_t calls = 0;
    int64_t failed = 0;     // missed the deadline, or the answer was no success
    int64_t mismatched = 0; // a read that did not give the connection's last value
    int64_t edits = 0;
    std::optional<int32_t> last;
    bool lost = false;
    std::vector<Clock::time_point> pings; // on the publish channel during the run
    Histogram times;
    std::vector<int64_t> callsPerSecond;
};

/** The run's time span, and the per-second count of a call that ended now. */
struct Span
{
    Clock::time_point start;
    Clock::time_point end;

    void Count(Outcome& outcome) const
    {
        const auto second = static_cast<size_t>(
            std::chrono::duration_cast<std::chrono::seconds>(Clock::now() - start).count());
        if (outcome.callsPerSecond.size() <= second)
            outcome.callsPerSecond.resize(second + 1);
        ++outcome.callsPerSecond[second];
    }
};

/** Sets the connection's parameter to its two values in turn and reads it back after each edit, until
    the span ends; the call runs one request against the parameter (an edit to the value, or a read)
    and tells whether it succeeded, with the value it read.
*/
template <typename Call>
void Edit(const Assignment& assignment, const Span& span, Outcome& outcome, Call call)
{
    // The first edit is to the value the parameter does not have, so that every edit changes it.
    int32_t current = 0;
    call(false, 0, current);
    for (size_t turn = current == assignment.values[0] ? 1 : 0; Clock::now() < span.end; ++turn)
    {
        const int32_t value = assignment.values[turn & 1];
        for (const bool setting : {true, false})
        {
            int32_t read = 0;
            const auto start = Clock::now();
            const bool succeeded = call(setting, value, read);
            outcome.times.Add(Clock::now() - start);
            span.Count(outcome);
            ++outcome.calls;
            if (!succeeded)
                ++outcome.failed;
            else if (setting)
            {
                ++outcome.edits;
                outcome.last = value;
            }
            else if (!outcome.last || read != *outcome.last)
                ++outcome.mismatched;
        }
    }
}

/** Notes the clients' lost connections. */
class LossListener : public Corvane::ClientListener
{
public:
    void OnConnected(Corvane::Client&) override {}
    void OnDisconnecting(Corvane::Client&) override {}
    void OnDisconnected(Corvane::Client&) override { lost = true; }
    void OnSynthRunningChanged(Corvane::Client&) override {}
    std::atomic<bool> lost{false};
};

/** Reads the subscribers until the flag is set, parsing what comes and noting the pings of the span
    in the outcome of each.
*/
void FollowChannels(std::vector<zmq::socket_t*> sockets, std::vector<Outcome*> outcomes, const Span& span,
                    const std::atomic<bool>& done)
{
    std::vector<zmq::pollitem_t> items;
    for (zmq::socket_t* socket : sockets)
        items.push_back({socket->handle(), 0, ZMQ_POLLIN, 0});
    zmq::message_t frame;
    ServerPublishMessage message;
    while (!done.load())
    {
        if (zmq::poll(items.data(), items.size(), std::chrono::milliseconds(100)) <= 0)
            continue;
        for (size_t i = 0; i < items.size(); ++i)
            while ((items[i].revents & ZMQ_POLLIN) != 0 && sockets[i]->recv(frame, zmq::recv_flags::dontwait))
            {
                const auto now = Clock::now();
                if (Parse(message, frame) && message.has_server_ping() && now >= span.start &&
                    now <= span.end)
                    outcomes[i]->pings.push_back(now);
            }
    }
}

void PrintOutcomes(const std::vector<Outcome>& outcomes, const Span& span)
{
    Histogram times;
    std::vector<int64_t> perSecond;
    for (size_t i = 0; i < outcomes.size(); ++i)
    {
        const Outcome& outcome = outcomes[i];
        // Gaps between the pings, and at the ends of the run the time to the first and from the last.
        double shortest = 0.0;
        double longest = 0.0;
        std::vector<Clock::time_point> marks{span.start};
        marks.insert(marks.end(), outcome.pings.begin(), outcome.pings.end());
        marks.push_back(span.end);
        for (size_t m = 1; m < marks.size(); ++m)
        {
            const double gap = std::chrono::duration<double, std::milli>(marks[m] - marks[m - 1]).count();
            longest = std::max(longest, gap);
            if (m > 1 && m + 1 < marks.size())
                shortest = shortest == 0.0 ? gap : std::min(shortest, gap);
        }
        std::printf("connection %zu %lld %lld %lld %lld %d %d %d %zu %.1f %.1f\n", i,
                    static_cast<long long>(outcome.calls), static_cast<long long>(outcome.failed),
                    static_cast<long long>(outcome.mismatched), static_cast<long long>(outcome.edits),
                    outcome.last.has_value() ? 1 : 0, outcome.last.value_or(0), outcome.lost ? 1 : 0,
                    outcome.pings.size(), shortest, longest);
        times.Add(outcome.times);
        if (perSecond.size() < outcome.callsPerSecond.size())
            perSecond.resize(outcome.callsPerSecond.size());
        for (size_t s = 0; s < outcome.callsPerSecond.size(); ++s)
            perSecond[s] += outcome.callsPerSecond[s];
    }
    for (const auto& [microseconds, count] : times.Counts())
        std::printf("time %lld %lld\n", static_cast<long long>(microseconds), static_cast<long long>(count));
    for (size_t s = 0; s < perSecond.size(); ++s)
        std::printf("second %zu %lld\n", s, static_cast<long long>(perSecond[s]));
    std::printf("end\n");
    std::fflush(stdout);
}

/** Says it is ready and waits until its standard input closes: the start. */
void AwaitStart()
{
    std::printf("ready\n");
    std::fflush(stdout);
    char byte = 0;
    while (::read(0, &byte, 1) > 0)
    {
    }
}

} // namespace

zmq::socket_t Subscriber(zmq::context_t& context, int32_t port, bool pingsOnly)
{
    zmq::socket_t socket(context, zmq::socket_type::sub);
    socket.set(zmq::sockopt::linger, 0);
    std::string prefix;
    if (pingsOnly)
    {
        // A ping is the same few bytes each time, and ZeroMQ filters by prefix at the server.
        ServerPublishMessage ping;
        ping.set_object_id(1);
        ping.mutable_server_ping();
        prefix = ping.SerializeAsString();
    }
    socket.set(zmq::sockopt::subscribe, prefix);
    socket.connect("tcp://127.0.0.1:" + std::to_string(port + 1));
    return socket;
}

int RunStackClients(int32_t port, const std::vector<Assignment>& assignments, int32_t seconds)
{
    std::vector<std::unique_ptr<BenchmarkClient>> clients;
    std::vector<std::unique_ptr<LossListener>> losses;
    std::vector<zmq::socket_t> pingChannels;
    for (size_t i = 0; i < assignments.size(); ++i)
    {
        clients.push_back(std::make_unique<BenchmarkClient>());
        losses.push_back(std::make_unique<LossListener>());
        clients.back()->callDeadlineMs = callDeadlineMs;
        clients.back()->AddListener(losses.back().get());
        if (clients.back()->Connect("Benchmark", "1", "127.0.0.1", port, "Test Product") !=
            Corvane::Client::connected)
        {
            std::printf("connection %zu cannot connect\n", i);
            return 1;
        }
        pingChannels.push_back(Subscriber(*Corvane::API::ZmqContext::GetInstance(), port, true));
    }
    AwaitStart();

    std::vector<Outcome> outcomes(assignments.size());
    const Span span{Clock::now(), Clock::now() + std::chrono::seconds(seconds)};
    std::atomic<bool> done{false};
    std::vector<zmq::socket_t*> channels;
    std::vector<Outcome*> noted;
    for (size_t i = 0; i < assignments.size(); ++i)
    {
        channels.push_back(&pingChannels[i]);
        noted.push_back(&outcomes[i]);
    }
    std::thread follower(FollowChannels, channels, noted, std::cref(span), std::cref(done));
    std::vector<std::thread> editors;
    for (size_t i = 0; i < assignments.size(); ++i)
        editors.emplace_back(
            [&, i]
            {
                const Assignment& assignment = assignments[i];
                const GetValueRequest get = MakeGetRequest(assignment.path);
                Edit(assignment, span, outcomes[i],
                     [&](bool setting, int32_t value, int32_t& read)
                     {
                         const auto stubs = clients[i]->GetStubs();
                         if (stubs == nullptr)
                             return false;
                         try
                         {
                             if (setting)
                             {
                                 SetValueResponse response;
                                 stubs->objectService->SetValue(MakeSetRequest(assignment.path, value),
                                                                &response, callDeadlineMs);
                                 return response.result() == RESULT_OK;
                             }
                             GetValueResponse response;
                             stubs->objectService->GetValue(get, &response, callDeadlineMs);
                             read = response.value().int_value();
                             return response.result() == RESULT_OK;
                         }
                         catch (const zmqrpc::rpc_error&)
                         {
                             return false;
                         }
                     });
            });
    for (std::thread& editor : editors)
        editor.join();
    done = true;
    follower.join();
    for (size_t i = 0; i < clients.size(); ++i)
        outcomes[i].lost = losses[i]->lost.load() || clients[i]->IsDisconnected();
    PrintOutcomes(outcomes, span);
    clients.clear();
    return 0;
}

int RunPlainClients(int32_t port, const std::vector<Assignment>& assignments, int32_t seconds)
{
    zmq::context_t context(1);
    std::vector<zmq::socket_t> dealers;
    std::vector<zmq::socket_t> channels;
    for (size_t i = 0; i < assignments.size(); ++i)
    {
        dealers.emplace_back(context, zmq::socket_type::dealer);
        dealers.back().set(zmq::sockopt::linger, 0);
        dealers.back().connect("tcp://127.0.0.1:" + std::to_string(port));
        channels.push_back(Subscriber(context, port, false));
    }
    AwaitStart();

    std::vector<Outcome> outcomes(assignments.size());
    const Span span{Clock::now(), Clock::now() + std::chrono::seconds(seconds)};
    std::atomic<bool> done{false};
    std::vector<std::thread> followers;
    std::vector<std::thread> editors;
    for (size_t i = 0; i < assignments.size(); ++i)
    {
        followers.emplace_back(FollowChannels, std::vector<zmq::socket_t*>{&channels[i]},
                               std::vector<Outcome*>{&outcomes[i]}, std::cref(span), std::cref(done));
        editors.emplace_back(
            [&, i]
            {
                const Assignment& assignment = assignments[i];
                const GetValueRequest get = MakeGetRequest(assignment.path);
                uint64_t eventId = 0;
                Edit(assignment, span, outcomes[i],
                     [&](bool setting, int32_t value, int32_t& read)
                     {
                         if (setting)
                         {
                             SetValueResponse response;
                             return PlainCall(dealers[i], ++eventId, "ObjectService", "SetValue",
                                              MakeSetRequest(assignment.path, value), response,
                                              callDeadlineMs) &&
                                    response.result() == RESULT_OK;
                         }
                         GetValueResponse response;
                         const bool answered = PlainCall(dealers[i], ++eventId, "ObjectService", "GetValue",
                                                         get, response, callDeadlineMs);
                         read = response.value().int_value();
                         return answered && response.result() == RESULT_OK;
                     });
            });
    }
    for (std::thread& editor : editors)
        editor.join();
    done = true;
    for (std::thread& follower : followers)
        follower.join();
    PrintOutcomes(outcomes, span);
    return 0;
}

} // namespace EndToEndLoad
