// 16 connections over loopback TCP in four client processes, each editing and reading a parameter of
// its own for 30 s (--seconds N for a shorter run), while one observer follows every change:
// - stack: clients of the framework (Corvane::Client and its object service stub) against the
//   end-to-end tests' server program, whose current performance sounds; the parameters are integer
//   parameters of that performance, and the observer is a further client that looked each one up
//   and listens to its notifications;
// - plain: DEALER connections against the plain ROUTER server (this program, run with
//   --plain-server), doing the same work on the wire: the same frames, headers and messages
//   serialised and parsed, every change published, a ping every second. Each connection reads the
//   publish channel on a thread of its own, as a client does, and the observer is a plain subscriber.
// Each connection sets its parameter to one of two values in turn and reads it back, and times every
// call. Each side runs a warm-up of a tenth of the run (at least a second) before it; the server's
// resident memory is taken between the two and after the run. The report gives calls per second (of
// the whole run and the median of its one-second windows) and the 99th percentile round trip of both
// sides and their ratios; then, for each side, the calls that missed their deadline or failed, the
// reads that did not give the connection's own last value, the connections lost, the gaps between the
// pings each connection saw on the publish channel, whether the observer ends with every parameter's
// last value, and the server's memory. The exit status is 1 when the stack misses a target.

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include <zmq.hpp>

#include "API/Message/ClientMessages.zmqrpc.h"
#include "API/Message/ObjectMessages.zmqrpc.h"
#include "EndToEndBenchmarking.h"
#include "EndToEndLoadClients.h"
#include "Object/ServerMessageListener.h"
#include "Parameter/RemoteParameterDescriptor.h"

namespace
{
using namespace ZelmProtocolMessage;
using namespace EndToEndLoad;
using EndToEndBenchmarking::BenchmarkClient;
using EndToEndBenchmarking::callDeadlineMs;
using EndToEndBenchmarking::Parse;
using EndToEndBenchmarking::PlainCall;
using EndToEndTesting::ServerProcess;
using zmqrpc::test::hang_guard;

constexpr int32_t clientProcesses = 4;
constexpr int32_t connectionsPerProcess = 4;
constexpr int32_t connections = clientProcesses * connectionsPerProcess;
constexpr int32_t defaultSeconds = 30;

// The heartbeat's pings, one a second, as the publish channel may carry them.
constexpr double shortestPingGapMs = 900.0;
constexpr double longestPingGapMs = 1300.0;

// How far the server's resident memory may grow over the run.
constexpr double memoryGrowthLimit = 0.10;

// The integer parameters of the performance that the connections edit.
const std::string performancePath = "Current Performance|Object";

//==============================================================================
/** The observer: it follows every parameter's changes and tells the last value it heard of each. */
class Observer
{
public:
    virtual ~Observer() = default;

    /** Looks the parameters up and follows them; false when that failed. */
    virtual bool Follow(const std::vector<Assignment>& assignments) = 0;

    /** Waits until everything published before it has arrived; false after the hang guard. */
    virtual bool Settle() = 0;

    struct Heard
    {
        int64_t changes = 0;
        std::optional<int32_t> last;
    };

    /** By parameter, in the order of the assignments. */
    std::vector<Heard> GetHeard()
    {
        std::lock_guard lock(mutex);
        std::vector<Heard> heard;
        for (const int64_t id : objectIds)
            heard.push_back(byObject[id]);
        return heard;
    }

protected:
    void Note(const ServerPublishMessage& message)
    {
        if (!message.has_object_value_changed())
            return;
        std::lock_guard lock(mutex);
        const auto found = byObject.find(message.object_id());
        if (found == byObject.end())
            return;
        ++found->second.changes;
        found->second.last = message.object_value_changed().value().int_value();
    }

    void Watch(int64_t objectId)
    {
        std::lock_guard lock(mutex);
        objectIds.push_back(objectId);
        byObject[objectId];
    }

private:
    std::mutex mutex;
    std::vector<int64_t> objectIds;
    std::map<int64_t, Heard> byObject;
};

/** A client of the stack that listens to each parameter it looked up. */
class StackObserver : public Observer, public Corvane::ServerMessageListener
{
public:
    explicit StackObserver(int32_t port)
    {
        client.callDeadlineMs = callDeadlineMs;
        connected =
            client.Connect("Observer", "1", "127.0.0.1", port, "Test Product") == Corvane::Client::connected;
    }

    ~StackObserver() override
    {
        for (const int64_t id : followed)
            client.RemoveServerMessageListener(id, this);
    }

    bool Follow(const std::vector<Assignment>& assignments) override
    {
        if (!connected || !Settle())
            return false;
        for (const Assignment& assignment : assignments)
        {
            GetDigestRequest request;
            request.mutable_object_path()->set_path(assignment.path);
            GetDigestResponse digest;
            client.GetStubs()->objectService->GetDigest(request, &digest, callDeadlineMs);
            if (digest.result() != RESULT_OK)
                return false;
            Watch(digest.object_id());
            client.AddServerMessageListener(digest.object_id(), this);
            followed.push_back(digest.object_id());
        }
        return true;
    }

    bool Settle() override
    {
        // A checkpoint published into a subscription still under way is lost: the next one is asked for.
        const auto deadline = Clock::now() + hang_guard;
        while (Clock::now() < deadline)
            if (client.Checkpoint(1000))
                return true;
        return false;
    }

    void OnServerMessage(const ServerPublishMessage& message) override { Note(message); }

    /** The integer parameters of the sounding performance that a client may edit, with two values of
        each: the one it has and its neighbour within the range.
    */
    std::vector<Assignment> FindEditableParameters()
    {
        std::vector<Assignment> found;
        GetDeepDigestRequest request;
        request.mutable_object_path()->set_path(performancePath);
        GetDeepDigestResponse response;
        const auto stubs = client.GetStubs();
        if (stubs == nullptr)
            return found;
        stubs->objectService->GetDeepDigest(request, &response, callDeadlineMs);
        for (const GetDigestResponse& digest : response.digest())
        {
            if (!digest.value_editable() || digest.value().value_type_case() != Value::kIntValue ||
                digest.value_descriptor_id() == 0)
                continue;
            const auto descriptor = client.GetRemoteParameterDescriptor(digest.value_descriptor_id());
            if (descriptor == nullptr || descriptor->GetMinInt() >= descriptor->GetMaxInt())
                continue;
            const int32_t value = digest.value().int_value();
            Assignment assignment;
            assignment.path = digest.full_path();
            assignment.values[0] = value;
            assignment.values[1] = value < descriptor->GetMaxInt() ? value + 1 : value - 1;
            found.push_back(assignment);
        }
        return found;
    }

private:
    BenchmarkClient client;
    bool connected = false;
    std::vector<int64_t> followed;
};

/** A DEALER and a subscriber of the plain server. */
class PlainObserver : public Observer
{
public:
    explicit PlainObserver(int32_t port)
        : dealer(context, zmq::socket_type::dealer)
        , channel(Subscriber(context, port, false))
    {
        dealer.set(zmq::sockopt::linger, 0);
        dealer.connect("tcp://127.0.0.1:" + std::to_string(port));
        reader = std::thread(
            [this]
            {
                zmq::message_t frame;
                ServerPublishMessage message;
                while (!done.load())
                {
                    zmq::pollitem_t item{channel.handle(), 0, ZMQ_POLLIN, 0};
                    if (zmq::poll(&item, 1, std::chrono::milliseconds(100)) <= 0 ||
                        !channel.recv(frame, zmq::recv_flags::dontwait) || !Parse(message, frame))
                        continue;
                    if (message.has_checkpoint())
                        lastCheckpoint = static_cast<int64_t>(message.checkpoint().checkpoint_id());
                    Note(message);
                }
            });
    }

    ~PlainObserver() override
    {
        done = true;
        reader.join();
    }

    bool Follow(const std::vector<Assignment>& assignments) override
    {
        if (!Settle())
            return false;
        for (const Assignment& assignment : assignments)
        {
            GetDigestRequest request;
            request.mutable_object_path()->set_path(assignment.path);
            GetDigestResponse digest;
            if (!PlainCall(dealer, ++eventId, "ObjectService", "GetDigest", request, digest, callDeadlineMs))
                return false;
            Watch(digest.object_id());
        }
        return true;
    }

    bool Settle() override
    {
        const auto deadline = Clock::now() + hang_guard;
        while (Clock::now() < deadline)
        {
            CheckpointResponse response;
            if (!PlainCall(dealer, ++eventId, "ClientService", "Checkpoint", CheckpointRequest(), response,
                           callDeadlineMs))
                return false;
            const auto asked = Clock::now();
            while (Clock::now() - asked < std::chrono::seconds(1))
            {
                if (lastCheckpoint.load() == static_cast<int64_t>(response.checkpoint_id()))
                    return true;
                std::this_thread::sleep_for(std::chrono::milliseconds(1));
            }
        }
        return false;
    }

private:
    zmq::context_t context{1};
    zmq::socket_t dealer;
    zmq::socket_t channel;
    uint64_t eventId = 0;
    std::atomic<int64_t> lastCheckpoint{-1};
    std::atomic<bool> done{false};
    std::thread reader;
};

//==============================================================================
/** What the four client processes of one run did, together. */
struct Totals
{
    int64_t calls = 0;
    int64_t failed = 0;
    int64_t mismatched = 0;
    int64_t edits = 0;
    int32_t lost = 0;
    int32_t pingsOutside = 0; // connections with a gap outside the heartbeat's range
    int32_t withoutPings = 0;
    double shortestGap = 0.0;
    double longestGap = 0.0;
    std::vector<std::optional<int32_t>> last = std::vector<std::optional<int32_t>>(connections);
    Histogram times;
    std::vector<int64_t> callsPerSecond;
    bool complete = true;

    double MedianPerSecond() const
    {
        // The last window is cut short by the end of the run.
        std::vector<int64_t> windows(callsPerSecond.begin(),
                                     callsPerSecond.end() - (callsPerSecond.size() > 1 ? 1 : 0));
        if (windows.empty())
            return 0.0;
        std::nth_element(windows.begin(), windows.begin() + static_cast<long>(windows.size() / 2),
                         windows.end());
        return static_cast<double>(windows[windows.size() / 2]);
    }
};

/** The next line of the process that is not empty, waiting as long as the run and the hang guard;
    empty once the process has ended.
*/
std::string NextLine(ServerProcess& process, int32_t seconds)
{
    const auto deadline = Clock::now() + std::chrono::seconds(seconds) + hang_guard;
    while (Clock::now() < deadline)
    {
        const auto asked = Clock::now();
        if (std::string line = process.ReadLine(); !line.empty())
            return line;
        if (Clock::now() - asked < hang_guard)
            return {}; // the end of its output, not the hang guard
    }
    return {};
}

void Add(Totals& totals, std::istringstream& fields, size_t firstConnection)
{
    size_t index = 0;
    long long calls = 0, failed = 0, mismatched = 0, edits = 0;
    int hasLast = 0, last = 0, lost = 0;
    size_t pings = 0;
    double shortest = 0.0, longest = 0.0;
    fields >> index >> calls >> failed >> mismatched >> edits >> hasLast >> last >> lost >> pings >>
        shortest >> longest;
    totals.calls += calls;
    totals.failed += failed;
    totals.mismatched += mismatched;
    totals.edits += edits;
    totals.lost += lost;
    if (hasLast != 0 && firstConnection + index < totals.last.size())
        totals.last[firstConnection + index] = last;
    if (pings == 0)
        ++totals.withoutPings;
    if ((pings > 1 && shortest < shortestPingGapMs) || longest > longestPingGapMs)
        ++totals.pingsOutside;
    if (pings > 1)
        totals.shortestGap = totals.shortestGap == 0.0 ? shortest : std::min(totals.shortestGap, shortest);
    totals.longestGap = std::max(totals.longestGap, longest);
}

/** Runs the four client processes of one side against its server for the time and adds up what they
    report.
*/
Totals RunClients(const char* self, const char* kind, int32_t port,
                  const std::vector<Assignment>& assignments, int32_t seconds)
{
    std::vector<std::unique_ptr<ServerProcess>> processes;
    for (int32_t p = 0; p < clientProcesses; ++p)
    {
        std::vector<std::string> arguments{"--clients", kind, std::to_string(port), std::to_string(seconds)};
        for (int32_t c = 0; c < connectionsPerProcess; ++c)
        {
            const Assignment& assignment = assignments[static_cast<size_t>(p * connectionsPerProcess + c)];
            arguments.insert(arguments.end(), {assignment.path, std::to_string(assignment.values[0]),
                                               std::to_string(assignment.values[1])});
        }
        processes.push_back(std::make_unique<ServerProcess>(self, arguments));
    }
    Totals totals;
    for (auto& process : processes)
    {
        std::string line = NextLine(*process, 0);
        for (; !line.empty() && line != "ready"; line = NextLine(*process, 0))
            std::printf("%s client: %s\n", kind, line.c_str());
        totals.complete = totals.complete && !line.empty();
    }
    if (!totals.complete)
        return totals;
    for (auto& process : processes)
        process->CloseInput();
    for (size_t p = 0; p < processes.size(); ++p)
    {
        bool ended = false;
        while (!ended)
        {
            const std::string line = NextLine(*processes[p], seconds);
            if (line.empty())
                break;
            std::istringstream fields(line);
            std::string what;
            fields >> what;
            if (what == "connection")
                Add(totals, fields, p * connectionsPerProcess);
            else if (what == "time")
            {
                long long microseconds = 0, count = 0;
                fields >> microseconds >> count;
                totals.times.Add(microseconds, count);
            }
            else if (what == "second")
            {
                size_t second = 0;
                long long count = 0;
                fields >> second >> count;
                if (totals.callsPerSecond.size() <= second)
                    totals.callsPerSecond.resize(second + 1);
                totals.callsPerSecond[second] += count;
            }
            ended = what == "end";
        }
        if (!ended || !EndToEndTesting::EndedCleanly(processes[p]->WaitForExit()))
            totals.complete = false;
    }
    return totals;
}

/** One side's server, observer and runs. */
struct Side
{
    const char* name;
    const char* kind;
    int32_t port;
    pid_t serverPid;
    Observer& observer;
};

struct SideResult
{
    Totals totals;
    long residentBefore = 0;
    long residentAfter = 0;
    bool observerSettled = false;
    int32_t observerMissed = 0; // parameters whose last value the observer did not end with
    int64_t observerChanges = 0;
    int32_t seconds = 0;

    double CallsPerSecond() const { return static_cast<double>(totals.calls) / seconds; }

    bool MemoryHeld() const
    {
        return residentBefore > 0 && static_cast<double>(residentAfter) <=
                                         static_cast<double>(residentBefore) * (1.0 + memoryGrowthLimit);
    }

    bool TargetsMet() const
    {
        return totals.complete && totals.failed == 0 && totals.mismatched == 0 && totals.lost == 0 &&
               totals.pingsOutside == 0 && totals.withoutPings == 0 && observerSettled &&
               observerMissed == 0 && observerChanges == totals.edits && MemoryHeld();
    }
};

SideResult Run(const char* self, Side& side, const std::vector<Assignment>& assignments, int32_t seconds)
{
    SideResult result;
    result.seconds = seconds;
    const int32_t warmUp = std::max(1, seconds / 10);
    const Totals warming = RunClients(self, side.kind, side.port, assignments, warmUp);
    result.residentBefore = EndToEndBenchmarking::ResidentKiB(side.serverPid);
    side.observer.Settle();
    const auto heardBefore = side.observer.GetHeard();
    result.totals = RunClients(self, side.kind, side.port, assignments, seconds);
    result.residentAfter = EndToEndBenchmarking::ResidentKiB(side.serverPid);
    result.totals.complete = result.totals.complete && warming.complete;
    result.observerSettled = side.observer.Settle();
    const auto heard = side.observer.GetHeard();
    for (size_t i = 0; i < heard.size(); ++i)
    {
        result.observerChanges += heard[i].changes - heardBefore[i].changes;
        if (!result.totals.last[i] || heard[i].last != result.totals.last[i])
            ++result.observerMissed;
    }
    return result;
}

void Report(const char* name, const SideResult& result)
{
    const Totals& totals = result.totals;
    std::printf("%s: %lld calls in %d s, %lld missed their deadline of %d ms or failed, %lld reads did not "
                "give the connection's last value%s\n",
                name, static_cast<long long>(totals.calls), result.seconds,
                static_cast<long long>(totals.failed), callDeadlineMs,
                static_cast<long long>(totals.mismatched),
                totals.complete ? "" : "; a client process did not report or end cleanly");
    std::printf("%s: %d of %d connections lost; pings on the publish channel %.0f to %.0f ms apart (to the "
                "first and from the last included), %d connections saw a gap outside %.0f to %.0f ms, %d saw "
                "no ping\n",
                name, totals.lost, connections, totals.shortestGap, totals.longestGap, totals.pingsOutside,
                shortestPingGapMs, longestPingGapMs, totals.withoutPings);
    std::printf("%s: the observer heard %lld changes of %lld edits and ends with %s\n", name,
                static_cast<long long>(result.observerChanges), static_cast<long long>(totals.edits),
                !result.observerSettled      ? "no answer to its checkpoint"
                : result.observerMissed == 0 ? "every parameter's last value"
                                             : "a value other than the last of some parameters");
    std::printf(
        "%s: server resident memory %ld KiB after the warm-up, %ld KiB after the run (%+.1f %%, %s)\n", name,
        result.residentBefore, result.residentAfter,
        result.residentBefore > 0 ? 100.0 * (result.residentAfter - result.residentBefore) /
                                        static_cast<double>(result.residentBefore)
                                  : 0.0,
        result.MemoryHeld() ? "within 10 %" : "beyond 10 %");
}

/** The connections' assignments from the command line, from the index on: path, value, value. */
std::vector<Assignment> ReadAssignments(int argc, char** argv, int first)
{
    std::vector<Assignment> assignments;
    for (int i = first; i + 2 < argc; i += 3)
        assignments.push_back({argv[i], {std::atoi(argv[i + 1]), std::atoi(argv[i + 2])}});
    return assignments;
}
} // namespace

int main(int argc, char** argv)
{
    if (argc == 3 && std::string(argv[1]) == "--plain-server")
        return EndToEndBenchmarking::RunPlainServer(std::atoi(argv[2]));
    if (argc >= 5 && std::string(argv[1]) == "--clients")
    {
        const std::vector<Assignment> assignments = ReadAssignments(argc, argv, 5);
        const int32_t port = std::atoi(argv[3]);
        const int32_t seconds = std::atoi(argv[4]);
        return std::string(argv[2]) == "stack" ? RunStackClients(port, assignments, seconds)
                                               : RunPlainClients(port, assignments, seconds);
    }
    int32_t seconds = defaultSeconds;
    if (argc == 3 && std::string(argv[1]) == "--seconds" && std::atoi(argv[2]) > 0)
        seconds = std::atoi(argv[2]);
    else if (argc != 1)
    {
        std::printf("usage: %s [--seconds <length of the run, %d by default>]\n", argv[0], defaultSeconds);
        return 2;
    }

    EndToEndBenchmarking::Servers servers;
    if (!servers.Start(argv[0]))
    {
        std::printf("the servers did not start\n");
        return 1;
    }
    StackObserver stackObserver(servers.stackPorts.port());
    std::vector<Assignment> assignments = stackObserver.FindEditableParameters();
    if (assignments.size() < static_cast<size_t>(connections))
    {
        std::printf("the performance has %zu integer parameters to edit, fewer than the %d connections\n",
                    assignments.size(), connections);
        return 1;
    }
    assignments.resize(connections);
    PlainObserver plainObserver(servers.plainPorts.port());
    if (!stackObserver.Follow(assignments) || !plainObserver.Follow(assignments))
    {
        std::printf("the observers cannot follow the parameters\n");
        return 1;
    }
    std::printf("%d connections in %d client processes for %d s each side, editing and reading:\n",
                connections, clientProcesses, seconds);
    for (const Assignment& assignment : assignments)
        std::printf("  %s (%d, %d)\n", assignment.path.c_str(), assignment.values[0], assignment.values[1]);
    std::fflush(stdout);

    Side stack{"stack", "stack", servers.stackPorts.port(), servers.stack->GetPid(), stackObserver};
    Side plain{"plain", "plain", servers.plainPorts.port(), servers.plain->GetPid(), plainObserver};
    const SideResult ours = Run(argv[0], stack, assignments, seconds);
    const SideResult theirs = Run(argv[0], plain, assignments, seconds);

    const double p99Ours = static_cast<double>(ours.totals.times.Percentile(0.99));
    const double p99Theirs = static_cast<double>(theirs.totals.times.Percentile(0.99));
    std::printf(
        "stack: %.0f calls/s (median of the one-second windows %.0f), 99th percentile round trip %.0f us\n",
        ours.CallsPerSecond(), ours.totals.MedianPerSecond(), p99Ours);
    std::printf("plain DEALER/ROUTER: %.0f calls/s (median of the one-second windows %.0f), 99th percentile "
                "round trip %.0f us\n",
                theirs.CallsPerSecond(), theirs.totals.MedianPerSecond(), p99Theirs);
    std::printf("time ratio stack/plain %.3f (of the window medians %.3f), 99th percentile ratio %.3f\n",
                theirs.CallsPerSecond() / ours.CallsPerSecond(),
                theirs.totals.MedianPerSecond() / ours.totals.MedianPerSecond(), p99Ours / p99Theirs);
    Report("stack", ours);
    Report("plain", theirs);
    std::printf("the stack %s\n", ours.TargetsMet() ? "meets every target" : "misses a target");
    return ours.TargetsMet() ? 0 : 1;
}
