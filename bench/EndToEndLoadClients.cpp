// The connections of a client process of the end-to-end load benchmark, its windows, and what it prints
// of them.

#include "EndToEndLoadClients.h"

#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <iostream>
#include <memory>
#include <optional>
#include <sstream>
#include <string>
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
    std::vector<Clock::time_point> pings; // on the publish channel, from the start on
    Histogram setTimes;
    Histogram getTimes;
    // Where its edits stand between windows.
    bool started = false;
    size_t turn = 0;

    void Add(const Outcome& window)
    {
        calls += window.calls;
        failed += window.failed;
        mismatched += window.mismatched;
        edits += window.edits;
        setTimes.Add(window.setTimes);
        getTimes.Add(window.getTimes);
    }
};

/** Sets the connection's parameter to its two values in turn and reads it back after each edit, until
    the end, counting into the window's outcome; the call runs one request against the parameter (an
    edit to the value, or a read) and tells whether it succeeded, with the value it read. The last
    value set and the turn carry over from window to window in the connection's own outcome.
*/
template <typename Call>
void Edit(const Assignment& assignment, Clock::time_point end, Outcome& connection, Outcome& window,
          Call call)
{
    if (!connection.started)
    {
        // The first edit is to the value the parameter does not have, so that every edit changes it.
        int32_t current = 0;
        call(false, 0, current);
        connection.turn = current == assignment.values[0] ? 1 : 0;
        connection.started = true;
    }
    for (; Clock::now() < end; ++connection.turn)
    {
        const int32_t value = assignment.values[connection.turn & 1];
        for (const bool setting : {true, false})
        {
            int32_t read = 0;
            const auto start = Clock::now();
            const bool succeeded = call(setting, value, read);
            (setting ? window.setTimes : window.getTimes).Add(Clock::now() - start);
            ++window.calls;
            if (!succeeded)
                ++window.failed;
            else if (setting)
            {
                ++window.edits;
                connection.last = value;
            }
            else if (!connection.last || read != *connection.last)
                ++window.mismatched;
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

/** Reads the subscribers until the flag is set, parsing what comes and noting the pings in the
    outcome of each.
*/
void FollowChannels(std::vector<zmq::socket_t*> sockets, std::vector<Outcome*> outcomes,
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
                if (Parse(message, frame) && message.has_server_ping())
                    outcomes[i]->pings.push_back(Clock::now());
    }
}

/** The run's time span: from the start of the first window to the end of the last. */
struct Span
{
    std::optional<Clock::time_point> start;
    Clock::time_point end;
};

void PrintOutcomes(const std::vector<Outcome>& outcomes, const Span& span)
{
    Histogram setTimes;
    Histogram getTimes;
    for (size_t i = 0; i < outcomes.size(); ++i)
    {
        const Outcome& outcome = outcomes[i];
        // Gaps between the pings, and at the ends of the run the time to the first and from the last.
        double shortest = 0.0;
        double longest = 0.0;
        size_t pings = 0;
        if (span.start)
        {
            std::vector<Clock::time_point> marks{*span.start};
            for (const Clock::time_point ping : outcome.pings)
                if (ping >= *span.start && ping <= span.end)
                    marks.push_back(ping);
            pings = marks.size() - 1;
            marks.push_back(span.end);
            for (size_t m = 1; m < marks.size(); ++m)
            {
                const double gap = std::chrono::duration<double, std::milli>(marks[m] - marks[m - 1]).count();
                longest = std::max(longest, gap);
                if (m > 1 && m + 1 < marks.size())
                    shortest = shortest == 0.0 ? gap : std::min(shortest, gap);
            }
        }
        std::printf("connection %zu %lld %lld %lld %lld %d %d %d %zu %.1f %.1f\n", i,
                    static_cast<long long>(outcome.calls), static_cast<long long>(outcome.failed),
                    static_cast<long long>(outcome.mismatched), static_cast<long long>(outcome.edits),
                    outcome.last.has_value() ? 1 : 0, outcome.last.value_or(0), outcome.lost ? 1 : 0, pings,
                    shortest, longest);
        setTimes.Add(outcome.setTimes);
        getTimes.Add(outcome.getTimes);
    }
    for (const auto& [kind, times] : {std::pair{"set", &setTimes}, std::pair{"get", &getTimes}})
        for (const auto& [microseconds, count] : times->Counts())
            std::printf("time %s %lld %lld\n", kind, static_cast<long long>(microseconds),
                        static_cast<long long>(count));
    std::printf("end\n");
    std::fflush(stdout);
}

/** Says it is ready, then runs each window that its standard input asks for, every connection on a
    thread of its own, until the input closes; the span of the windows.
*/
template <typename Call>
Span RunWindows(const std::vector<Assignment>& assignments, std::vector<Outcome>& outcomes, Call call)
{
    std::printf("ready\n");
    std::fflush(stdout);
    Span span;
    std::string line;
    while (std::getline(std::cin, line))
    {
        std::istringstream fields(line);
        std::string what;
        long long milliseconds = 0;
        int counted = 0;
        if (!(fields >> what >> milliseconds >> counted) || what != "window")
            continue;
        const auto start = Clock::now();
        if (!span.start)
            span.start = start;
        const auto end = start + std::chrono::milliseconds(milliseconds);
        std::vector<Outcome> windows(assignments.size());
        std::vector<std::thread> editors;
        for (size_t i = 0; i < assignments.size(); ++i)
            editors.emplace_back(
                [&, i]
                {
                    Edit(assignments[i], end, outcomes[i], windows[i],
                         [&](bool setting, int32_t value, int32_t& read)
                         { return call(i, setting, value, read); });
                });
        for (std::thread& editor : editors)
            editor.join();
        span.end = Clock::now();
        Outcome total;
        for (size_t i = 0; i < windows.size(); ++i)
        {
            total.Add(windows[i]);
            if (counted != 0)
                outcomes[i].Add(windows[i]);
        }
        std::printf("window %lld %lld %lld %lld\n", static_cast<long long>(total.calls),
                    static_cast<long long>(total.failed), static_cast<long long>(total.mismatched),
                    static_cast<long long>(total.edits));
        std::fflush(stdout);
    }
    return span;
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

int RunStackClients(int32_t port, const std::vector<Assignment>& assignments)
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

    std::vector<Outcome> outcomes(assignments.size());
    std::atomic<bool> done{false};
    std::vector<zmq::socket_t*> channels;
    std::vector<Outcome*> noted;
    for (size_t i = 0; i < assignments.size(); ++i)
    {
        channels.push_back(&pingChannels[i]);
        noted.push_back(&outcomes[i]);
    }
    std::thread follower(FollowChannels, channels, noted, std::cref(done));
    std::vector<GetValueRequest> gets;
    for (const Assignment& assignment : assignments)
        gets.push_back(MakeGetRequest(assignment.path));
    const Span span =
        RunWindows(assignments, outcomes,
                   [&](size_t i, bool setting, int32_t value, int32_t& read)
                   {
                       const auto stubs = clients[i]->GetStubs();
                       if (stubs == nullptr)
                           return false;
                       try
                       {
                           if (setting)
                           {
                               SetValueResponse response;
                               stubs->objectService->SetValue(MakeSetRequest(assignments[i].path, value),
                                                              &response, callDeadlineMs);
                               return response.result() == RESULT_OK;
                           }
                           GetValueResponse response;
                           stubs->objectService->GetValue(gets[i], &response, callDeadlineMs);
                           read = response.value().int_value();
                           return response.result() == RESULT_OK;
                       }
                       catch (const zmqrpc::rpc_error&)
                       {
                           return false;
                       }
                   });
    done = true;
    follower.join();
    for (size_t i = 0; i < clients.size(); ++i)
        outcomes[i].lost = losses[i]->lost.load() || clients[i]->IsDisconnected();
    PrintOutcomes(outcomes, span);
    clients.clear();
    return 0;
}

int RunPlainClients(int32_t port, const std::vector<Assignment>& assignments)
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

    std::vector<Outcome> outcomes(assignments.size());
    std::atomic<bool> done{false};
    std::vector<std::thread> followers;
    for (size_t i = 0; i < assignments.size(); ++i)
        followers.emplace_back(FollowChannels, std::vector<zmq::socket_t*>{&channels[i]},
                               std::vector<Outcome*>{&outcomes[i]}, std::cref(done));
    std::vector<GetValueRequest> gets;
    for (const Assignment& assignment : assignments)
        gets.push_back(MakeGetRequest(assignment.path));
    std::vector<uint64_t> eventIds(assignments.size(), 0);
    const Span span = RunWindows(
        assignments, outcomes,
        [&](size_t i, bool setting, int32_t value, int32_t& read)
        {
            if (setting)
            {
                SetValueResponse response;
                return PlainCall(dealers[i], ++eventIds[i], "ObjectService", "SetValue",
                                 MakeSetRequest(assignments[i].path, value), response, callDeadlineMs) &&
                       response.result() == RESULT_OK;
            }
            GetValueResponse response;
            const bool answered = PlainCall(dealers[i], ++eventIds[i], "ObjectService", "GetValue", gets[i],
                                            response, callDeadlineMs);
            read = response.value().int_value();
            return answered && response.result() == RESULT_OK;
        });
    done = true;
    for (std::thread& follower : followers)
        follower.join();
    PrintOutcomes(outcomes, span);
    return 0;
}

} // namespace EndToEndLoad
