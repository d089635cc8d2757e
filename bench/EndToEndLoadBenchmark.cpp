// Connections over loopback TCP in up to four client processes (1, 8, 16 and 32 of them in turn, or
// --connections 16 or any list), each editing and reading a parameter of its own, while one observer
// per side follows every change, against three servers measured by turns in one run:
// - stack: clients of the framework (Corvane::Client and its object service stub) against the
//   end-to-end tests' server program, whose current performance sounds; the parameters are integer
//   parameters of that performance, and the observer is a further client that looked each one up
//   and listens to its notifications;
// - plain: DEALER connections against the plain ROUTER server (this program, run with
//   --plain-server), doing the same work on the wire: the same frames, headers and messages
//   serialised and parsed, every change published, a ping every second. Each connection reads the
//   publish channel on a thread of its own, as a client does, and the observer is a plain subscriber.
//   It also waits where the stack must: one edit at a time, each stored at the next tick of a 1.33 ms
//   block clock, with every call behind it waiting for it (--engine-waits), so that the two differ by
//   the stack's own cost;
// - the same plain server without those waits, whose ratio is reported beside.
// Each connection sets its parameter to one of two values in turn and reads it back, and times every
// call. The sides run in windows (--window-ms, a second by default), one side at a time and each round
// starting with the next, until each has run for the time (--seconds, 30 by default), so that a change
// in the machine's load falls on all of them alike; each first runs a warm-up window of a tenth of that
// (at least a second), and the servers' resident memory is taken after it and after the last window.
// For each number of connections the report gives calls per second (of all windows, and the median of
// the windows' rates), the round trips' medians and 99th percentiles of each side, edits and reads
// apart, and the ratios; then, for each side, the calls that missed their deadline or failed, the reads
// that did not give the connection's own last value, the connections lost, the gaps between the pings
// each connection saw on the publish channel, whether the observer ends with every parameter's last
// value, and the server's memory; and the breakdown of the stack's windows: the server's time counters
// (the waits for the edit lock, the object map and the engine, the work under the lock, the undo
// record, publishing, and the transition manager's and the edit-transaction thread's holds) and the
// processor time of its threads. A table of all ends it, with the machine's load average. The exit
// status is 1 when the stack misses a target.

#include <algorithm>
#include <atomic>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include <unistd.h>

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

// The connections go to at most this many client processes, in turn.
constexpr int32_t maxClientProcesses = 4;
const std::vector<int32_t> defaultConnections{1, 8, 16, 32};
constexpr int32_t defaultSeconds = 30;
constexpr int32_t defaultWindowMs = 1000;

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

    /** The first of the candidates, as many as needed, that are independent of each other: a parameter
        takes each of its two values whichever of their two values those before it hold, and changes no
        other. A parameter whose range depends on another (a step that may not pass an end) would
        otherwise turn up as wrong reads of whichever connection edits it. Leaves every kept parameter at
        its first value.
    */
    std::vector<Assignment> KeepIndependent(const std::vector<Assignment>& candidates, size_t needed)
    {
        std::vector<Assignment> kept;
        for (const Assignment& candidate : candidates)
        {
            if (kept.size() == needed)
                break;
            bool independent = true;
            for (const size_t others : {size_t{0}, size_t{1}})
            {
                for (const Assignment& assignment : kept)
                    Set(assignment.path, assignment.values[others]);
                for (const size_t value : {size_t{1}, size_t{0}})
                {
                    Set(candidate.path, candidate.values[value]);
                    independent = independent && Get(candidate.path) == candidate.values[value];
                    for (const Assignment& assignment : kept)
                        independent = independent && Get(assignment.path) == assignment.values[others];
                }
            }
            for (const Assignment& assignment : kept)
                Set(assignment.path, assignment.values[0]);
            Set(candidate.path, candidate.values[0]);
            if (independent)
                kept.push_back(candidate);
            else
                std::printf("left out, as it depends on another or changes another: %s\n",
                            candidate.path.c_str());
        }
        return kept;
    }

private:
    void Set(const std::string& path, int32_t value)
    {
        SetValueResponse response;
        if (const auto stubs = client.GetStubs())
            stubs->objectService->SetValue(EndToEndBenchmarking::MakeSetRequest(path, value), &response,
                                           callDeadlineMs);
    }

    std::optional<int32_t> Get(const std::string& path)
    {
        GetValueResponse response;
        if (const auto stubs = client.GetStubs())
            stubs->objectService->GetValue(EndToEndBenchmarking::MakeGetRequest(path), &response,
                                           callDeadlineMs);
        if (response.result() != RESULT_OK)
            return std::nullopt;
        return response.value().int_value();
    }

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
/** What the client processes of one side did over the counted windows, together. */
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
    std::vector<std::optional<int32_t>> last;
    std::vector<int64_t> mismatchedBy; // by connection
    Histogram setTimes;
    Histogram getTimes;
    std::vector<double> windowRates;  // calls per second of each counted window
    double seconds = 0.0;             // of the counted windows
    double serverProcessorTime = 0.0; // seconds, in the counted windows
    double clientsProcessorTime = 0.0;
    bool complete = true;

    double CallsPerSecond() const { return seconds > 0.0 ? static_cast<double>(calls) / seconds : 0.0; }

    double MedianWindowRate() const { return Median(windowRates); }

    Histogram AllTimes() const
    {
        Histogram all;
        all.Add(setTimes);
        all.Add(getTimes);
        return all;
    }

    static double Median(std::vector<double> values)
    {
        if (values.empty())
            return 0.0;
        std::nth_element(values.begin(), values.begin() + static_cast<long>(values.size() / 2), values.end());
        return values[values.size() / 2];
    }
};

/** The next line of the process that is not empty, waiting as long as the hang guard and the time
    given; empty once the process has ended.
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

void AddConnection(Totals& totals, std::istringstream& fields, size_t processIndex, size_t processes)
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
    // The connections are dealt out to the processes in turn.
    const size_t connection = processIndex + index * processes;
    if (hasLast != 0 && connection < totals.last.size())
        totals.last[connection] = last;
    if (connection < totals.mismatchedBy.size())
        totals.mismatchedBy[connection] += mismatched;
    if (pings == 0)
        ++totals.withoutPings;
    if ((pings > 1 && shortest < shortestPingGapMs) || longest > longestPingGapMs)
        ++totals.pingsOutside;
    if (pings > 1)
        totals.shortestGap = totals.shortestGap == 0.0 ? shortest : std::min(totals.shortestGap, shortest);
    totals.longestGap = std::max(totals.longestGap, longest);
}

/** The name and the processor time in seconds of a process or thread, from its stat file; none when it
    cannot be read.
*/
std::optional<std::pair<std::string, double>> ReadStat(const std::filesystem::path& path)
{
    std::ifstream statFile(path);
    std::string stat;
    std::getline(statFile, stat);
    // The name stands in brackets and may hold spaces; user and system time are the 12th and 13th
    // fields after it.
    const size_t open = stat.find('(');
    const size_t close = stat.rfind(')');
    if (open == std::string::npos || close == std::string::npos || close + 2 > stat.size())
        return std::nullopt;
    std::istringstream fields(stat.substr(close + 2));
    std::string field;
    double user = 0.0, system = 0.0;
    for (int i = 1; i <= 13 && fields >> field; ++i)
        if (i == 12)
            user = std::atof(field.c_str());
        else if (i == 13)
            system = std::atof(field.c_str());
    return std::pair{stat.substr(open + 1, close - open - 1),
                     (user + system) / static_cast<double>(::sysconf(_SC_CLK_TCK))};
}

/** The processor time the process has used so far, in seconds; 0 when it cannot be read. */
double ProcessTime(pid_t pid)
{
    const auto stat = ReadStat("/proc/" + std::to_string(pid) + "/stat");
    return stat ? stat->second : 0.0;
}

/** The client processes of one side at one number of connections, which stay connected from window to
    window.
*/
class ClientGroup
{
public:
    ClientGroup(const char* self, const char* kind, int32_t port, const std::vector<Assignment>& assignments)
        : name(kind)
        , connections(assignments.size())
    {
        const size_t count = std::min(static_cast<size_t>(maxClientProcesses), assignments.size());
        for (size_t p = 0; p < count; ++p)
        {
            std::vector<std::string> arguments{"--clients", kind, std::to_string(port)};
            for (size_t c = p; c < assignments.size(); c += count)
                arguments.insert(arguments.end(),
                                 {assignments[c].path, std::to_string(assignments[c].values[0]),
                                  std::to_string(assignments[c].values[1])});
            processes.push_back(std::make_unique<ServerProcess>(self, arguments));
        }
    }

    /** Waits until every process has connected; false when one did not. */
    bool Ready()
    {
        for (auto& process : processes)
        {
            std::string line = NextLine(*process, 0);
            for (; !line.empty() && line != "ready"; line = NextLine(*process, 0))
                std::printf("%s client: %s\n", name, line.c_str());
            if (line.empty())
                return false;
        }
        return true;
    }

    /** Runs one window in every process at once; the calls and the rest of it added to the totals when
        it counts, with the processor time of the server and of the clients. False when a process did
        not answer.
    */
    bool RunWindow(int32_t milliseconds, bool counted, Totals& totals, pid_t server)
    {
        const double serverBefore = ProcessTime(server);
        const double clientsBefore = ClientsTime();
        for (auto& process : processes)
            if (!process->WriteLine("window " + std::to_string(milliseconds) + (counted ? " 1" : " 0")))
                return false;
        long long calls = 0;
        for (auto& process : processes)
        {
            std::string line = NextLine(*process, milliseconds / 1000 + 1);
            for (; !line.empty() && line.rfind("window ", 0) != 0; line = NextLine(*process, 0))
                std::printf("%s client: %s\n", name, line.c_str());
            if (line.empty())
                return false;
            std::istringstream fields(line);
            std::string what;
            long long windowCalls = 0;
            fields >> what >> windowCalls;
            calls += windowCalls;
        }
        if (counted)
        {
            const double seconds = milliseconds / 1000.0;
            totals.windowRates.push_back(static_cast<double>(calls) / seconds);
            totals.seconds += seconds;
            totals.serverProcessorTime += ProcessTime(server) - serverBefore;
            totals.clientsProcessorTime += ClientsTime() - clientsBefore;
        }
        return true;
    }

    /** Ends the processes and adds up what they report of the counted windows. */
    void Finish(Totals& totals)
    {
        totals.last.assign(connections, std::nullopt);
        totals.mismatchedBy.assign(connections, 0);
        for (auto& process : processes)
            process->CloseInput();
        for (size_t p = 0; p < processes.size(); ++p)
        {
            bool ended = false;
            while (!ended)
            {
                const std::string line = NextLine(*processes[p], 0);
                if (line.empty())
                    break;
                std::istringstream fields(line);
                std::string what;
                fields >> what;
                if (what == "connection")
                    AddConnection(totals, fields, p, processes.size());
                else if (what == "time")
                {
                    std::string kind;
                    long long microseconds = 0, count = 0;
                    fields >> kind >> microseconds >> count;
                    (kind == "set" ? totals.setTimes : totals.getTimes).Add(microseconds, count);
                }
                else if (what != "end")
                    std::printf("%s client: %s\n", name, line.c_str());
                ended = what == "end";
            }
            if (!ended || !EndToEndTesting::EndedCleanly(processes[p]->WaitForExit()))
                totals.complete = false;
        }
    }

private:
    double ClientsTime() const
    {
        double time = 0.0;
        for (const auto& process : processes)
            time += ProcessTime(process->GetPid());
        return time;
    }

    const char* name;
    size_t connections;
    std::vector<std::unique_ptr<ServerProcess>> processes;
};

//==============================================================================
/** The stack server's time counters, by step: how often, and nanoseconds in all. */
using StepCounts = std::map<std::string, std::pair<double, double>>;

/** Asks the stack's server for its counters; empty when it did not answer. */
StepCounts ReadCounters(ServerProcess& server)
{
    StepCounts counts;
    if (!server.WriteLine("counters"))
        return counts;
    for (std::string line = server.ReadLine(); !line.empty() && line != "counters end";
         line = server.ReadLine())
    {
        std::istringstream fields(line);
        std::string what, step;
        double times = 0.0, nanoseconds = 0.0;
        if (fields >> what >> step >> times >> nanoseconds && what == "counter")
            counts[step] = {times, nanoseconds};
    }
    return counts;
}

/** The processor time of the process's threads in seconds, by thread name. */
std::map<std::string, double> ThreadTimes(pid_t pid)
{
    std::map<std::string, double> times;
    std::error_code error;
    for (const auto& task :
         std::filesystem::directory_iterator("/proc/" + std::to_string(pid) + "/task", error))
        if (const auto stat = ReadStat(task.path() / "stat"))
            times[stat->first] += stat->second;
    return times;
}

/** The stack server's counters and thread times over the stack's counted windows. */
struct Breakdown
{
    StepCounts steps;
    std::map<std::string, double> threads;
    double seconds = 0.0;

    void Add(const StepCounts& before, const StepCounts& after)
    {
        for (const auto& [step, count] : after)
        {
            const auto earlier = before.find(step);
            const std::pair<double, double> start =
                earlier != before.end() ? earlier->second : std::pair{0.0, 0.0};
            steps[step].first += count.first - start.first;
            steps[step].second += count.second - start.second;
        }
    }

    void Add(const std::map<std::string, double>& before, const std::map<std::string, double>& after)
    {
        for (const auto& [thread, time] : after)
        {
            const auto earlier = before.find(thread);
            threads[thread] += time - (earlier != before.end() ? earlier->second : 0.0);
        }
    }
};

//==============================================================================
/** One side's server, observer and clients. */
struct Side
{
    const char* name;
    const char* kind;
    int32_t port;
    pid_t serverPid;
    Observer& observer;
    ServerProcess* counted = nullptr; // the server whose counters the breakdown reads
};

struct SideResult
{
    Totals totals;
    long residentBefore = 0;
    long residentAfter = 0;
    bool observerSettled = false;
    int32_t observerMissed = 0; // parameters whose last value the observer did not end with
    int64_t observerChanges = 0;
    std::vector<std::string> wrongParameters; // with a wrong read or a last value the observer missed

    double MemoryGrowth() const
    {
        return residentBefore > 0 ? static_cast<double>(residentAfter - residentBefore) / residentBefore
                                  : 0.0;
    }

    bool MemoryHeld() const { return residentBefore > 0 && MemoryGrowth() <= memoryGrowthLimit; }

    bool ObserverComplete() const
    {
        return observerSettled && observerMissed == 0 && observerChanges == totals.edits;
    }

    bool PingsHeld() const { return totals.pingsOutside == 0 && totals.withoutPings == 0; }

    bool Clean() const
    {
        return totals.complete && totals.failed == 0 && totals.mismatched == 0 && totals.lost == 0;
    }
};

std::string LoadAverage()
{
    std::ifstream file("/proc/loadavg");
    std::string one, five, fifteen;
    file >> one >> five >> fifteen;
    return one + " " + five + " " + fifteen;
}

void ReportSide(const char* name, const SideResult& result, int32_t connections)
{
    const Totals& totals = result.totals;
    std::printf(
        "  %s: %lld calls in %.0f s: %lld missed their deadline of %d ms or failed, %lld reads did not "
        "give the connection's last value%s\n",
        name, static_cast<long long>(totals.calls), totals.seconds, static_cast<long long>(totals.failed),
        callDeadlineMs, static_cast<long long>(totals.mismatched),
        totals.complete ? "" : "; a client process did not report or end cleanly");
    std::printf(
        "  %s: %d of %d connections lost; pings %.0f to %.0f ms apart (to the first and from the last "
        "included), %d connections saw a gap outside %.0f to %.0f ms, %d saw no ping\n",
        name, totals.lost, connections, totals.shortestGap, totals.longestGap, totals.pingsOutside,
        shortestPingGapMs, longestPingGapMs, totals.withoutPings);
    std::printf("  %s: the observer heard %lld changes of %lld edits and ends with %s\n", name,
                static_cast<long long>(result.observerChanges), static_cast<long long>(totals.edits),
                !result.observerSettled      ? "no answer to its checkpoint"
                : result.observerMissed == 0 ? "every parameter's last value"
                                             : "a value other than the last of some parameters");
    for (const std::string& path : result.wrongParameters)
        std::printf("  %s: a wrong read or a last value missed by the observer: %s\n", name, path.c_str());
    std::printf("  %s: server resident memory %ld KiB after the warm-up, %ld KiB after the run (%+.1f %%)\n",
                name, result.residentBefore, result.residentAfter, 100.0 * result.MemoryGrowth());
}

void ReportRates(const char* name, const SideResult& result)
{
    const Totals& totals = result.totals;
    std::printf("  %-28s %8.0f calls/s (window median %6.0f); round trip p50/p99 us: all %lld/%lld, SetValue "
                "%lld/%lld, GetValue %lld/%lld\n",
                name, totals.CallsPerSecond(), totals.MedianWindowRate(),
                static_cast<long long>(totals.AllTimes().Percentile(0.5)),
                static_cast<long long>(totals.AllTimes().Percentile(0.99)),
                static_cast<long long>(totals.setTimes.Percentile(0.5)),
                static_cast<long long>(totals.setTimes.Percentile(0.99)),
                static_cast<long long>(totals.getTimes.Percentile(0.5)),
                static_cast<long long>(totals.getTimes.Percentile(0.99)));
    const double calls = static_cast<double>(std::max<int64_t>(totals.calls, 1));
    std::printf(
        "  %-28s processor time per call: server %.1f us, clients %.1f us; of the windows' time: server "
        "%.0f %%, clients %.0f %% (of one core)\n",
        "", 1e6 * totals.serverProcessorTime / calls, 1e6 * totals.clientsProcessorTime / calls,
        100.0 * totals.serverProcessorTime / std::max(totals.seconds, 1e-9),
        100.0 * totals.clientsProcessorTime / std::max(totals.seconds, 1e-9));
}

void ReportBreakdown(const Breakdown& breakdown, const Totals& stack)
{
    const double calls = static_cast<double>(stack.calls);
    if (breakdown.steps.empty() || calls == 0.0)
    {
        std::printf("  breakdown: the stack's server gave no counters\n");
        return;
    }
    std::printf("  breakdown of the stack's counted windows (%.0f s, %.0f calls), from the server's counters "
                "(per call: the step's time over all calls):\n",
                breakdown.seconds, calls);
    for (const auto& [step, count] : breakdown.steps)
        std::printf(
            "    %-20s %9.0f times (%6.1f per call) mean %8.1f us, %8.1f us per call, %5.1f %% of the "
            "window\n",
            step.c_str(), count.first, count.first / calls,
            count.first > 0 ? count.second / count.first / 1000.0 : 0.0, count.second / calls / 1000.0,
            100.0 * count.second / 1e9 / breakdown.seconds);
    // Every edit holds the exclusive side; the parameters whose store needs the engine wait for its block.
    const auto exclusive = breakdown.steps.find("exclusive-work");
    const auto engine = breakdown.steps.find("engine-call");
    if (exclusive != breakdown.steps.end() && engine != breakdown.steps.end() && exclusive->second.first > 0)
        std::printf(
            "    %.0f edits, %.0f waits for the engine's block (%.2f per edit; the others' engine calls "
            "count too)\n",
            exclusive->second.first, engine->second.first, engine->second.first / exclusive->second.first);
    const Histogram all = stack.AllTimes();
    const auto call = breakdown.steps.find("call");
    if (call != breakdown.steps.end() && call->second.first > 0)
    {
        int64_t total = 0;
        double sum = 0.0;
        for (const auto& [microseconds, count] : all.Counts())
        {
            total += count;
            sum += static_cast<double>(microseconds * count);
        }
        std::printf(
            "    mean round trip at the client %.1f us, of which in the service %.1f us and %.1f us on the "
            "way (the client, the sockets, the broker and the wait for a worker)\n",
            sum / static_cast<double>(total), call->second.second / call->second.first / 1000.0,
            sum / static_cast<double>(total) - call->second.second / call->second.first / 1000.0);
    }
    std::printf("  the stack server's threads, processor time per second of its windows:\n");
    for (const auto& [thread, seconds] : breakdown.threads)
        if (seconds > 0.0)
            std::printf("    %-20s %5.1f %%\n", thread.c_str(), 100.0 * seconds / breakdown.seconds);
}

/** What one number of connections gave. */
struct CountResult
{
    int32_t connections = 0;
    SideResult stack;
    SideResult plain;    // with the engine's waits
    SideResult unwaited; // the plain server without them

    double Ratio() const { return plain.totals.CallsPerSecond() / stack.totals.CallsPerSecond(); }
    double UnwaitedRatio() const { return unwaited.totals.CallsPerSecond() / stack.totals.CallsPerSecond(); }
    double P99Ratio() const
    {
        return static_cast<double>(stack.totals.AllTimes().Percentile(0.99)) /
               static_cast<double>(plain.totals.AllTimes().Percentile(0.99));
    }
};

/** Runs the sides by turns, a window each, at one number of connections. */
CountResult RunCount(const char* self, std::vector<Side>& sides, const std::vector<Assignment>& all,
                     int32_t connections, int32_t seconds, int32_t windowMs)
{
    const std::vector<Assignment> assignments(all.begin(), all.begin() + connections);
    CountResult result;
    result.connections = connections;
    std::vector<SideResult*> results{&result.stack, &result.plain, &result.unwaited};
    std::vector<std::unique_ptr<ClientGroup>> groups;
    for (Side& side : sides)
        groups.push_back(std::make_unique<ClientGroup>(self, side.kind, side.port, assignments));
    bool running = true;
    for (auto& group : groups)
        running = group->Ready() && running;

    const int32_t warmUpMs = std::max(1000, seconds * 100);
    Totals ignored;
    for (size_t s = 0; s < sides.size() && running; ++s)
        running = groups[s]->RunWindow(warmUpMs, false, ignored, sides[s].serverPid);
    std::vector<std::vector<Observer::Heard>> heardBefore;
    for (size_t s = 0; s < sides.size(); ++s)
    {
        results[s]->residentBefore = EndToEndBenchmarking::ResidentKiB(sides[s].serverPid);
        sides[s].observer.Settle();
        heardBefore.push_back(sides[s].observer.GetHeard());
    }

    Breakdown breakdown;
    const int32_t windows = std::max(1, (seconds * 1000 + windowMs - 1) / windowMs);
    for (int32_t w = 0; w < windows && running; ++w)
        // Each round starts with the next side, so that no side always follows the same one.
        for (size_t k = 0; k < sides.size() && running; ++k)
        {
            const size_t s = (static_cast<size_t>(w) + k) % sides.size();
            if (sides[s].counted == nullptr)
            {
                running = groups[s]->RunWindow(windowMs, true, results[s]->totals, sides[s].serverPid);
                continue;
            }
            const StepCounts countsBefore = ReadCounters(*sides[s].counted);
            const auto threadsBefore = ThreadTimes(sides[s].serverPid);
            running = groups[s]->RunWindow(windowMs, true, results[s]->totals, sides[s].serverPid);
            breakdown.Add(countsBefore, ReadCounters(*sides[s].counted));
            breakdown.Add(threadsBefore, ThreadTimes(sides[s].serverPid));
            breakdown.seconds += windowMs / 1000.0;
        }

    for (size_t s = 0; s < sides.size(); ++s)
    {
        SideResult& side = *results[s];
        side.residentAfter = EndToEndBenchmarking::ResidentKiB(sides[s].serverPid);
        groups[s]->Finish(side.totals);
        side.totals.complete = side.totals.complete && running;
        side.observerSettled = sides[s].observer.Settle();
        const auto heard = sides[s].observer.GetHeard();
        for (size_t i = 0; i < assignments.size(); ++i)
        {
            side.observerChanges += heard[i].changes - heardBefore[s][i].changes;
            const bool missed = !side.totals.last[i] || heard[i].last != side.totals.last[i];
            if (missed)
                ++side.observerMissed;
            if (missed || side.totals.mismatchedBy[i] != 0)
                side.wrongParameters.push_back(assignments[i].path);
        }
    }

    std::printf(
        "\n%d connection%s in %zu client process%s, %d windows of %d ms per side by turns (load average "
        "%s at the end):\n",
        connections, connections == 1 ? "" : "s", std::min<size_t>(maxClientProcesses, assignments.size()),
        assignments.size() > 1 ? "es" : "", windows, windowMs, LoadAverage().c_str());
    ReportRates("stack", result.stack);
    ReportRates("plain, with the engine's waits", result.plain);
    ReportRates("plain, without them", result.unwaited);
    std::printf(
        "  ratio plain/stack calls/s %.3f (of the window medians %.3f), p99 ratio stack/plain %.3f; against "
        "the plain server without the waits %.3f (window medians %.3f)\n",
        result.Ratio(), result.plain.totals.MedianWindowRate() / result.stack.totals.MedianWindowRate(),
        result.P99Ratio(), result.UnwaitedRatio(),
        result.unwaited.totals.MedianWindowRate() / result.stack.totals.MedianWindowRate());
    ReportSide("stack", result.stack, connections);
    ReportSide("plain with waits", result.plain, connections);
    ReportSide("plain without", result.unwaited, connections);
    ReportBreakdown(breakdown, result.stack.totals);
    std::fflush(stdout);
    return result;
}

/** The numbers of connections from a list such as "1,8,16,32"; empty when it is not one. */
std::vector<int32_t> ParseConnections(const std::string& text)
{
    std::vector<int32_t> counts;
    std::istringstream fields(text);
    for (std::string field; std::getline(fields, field, ',');)
    {
        const int32_t count = std::atoi(field.c_str());
        if (count <= 0)
            return {};
        counts.push_back(count);
    }
    return counts;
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
    if ((argc == 3 || argc == 4) && std::string(argv[1]) == "--plain-server")
        return EndToEndBenchmarking::RunPlainServer(std::atoi(argv[2]),
                                                    argc == 4 && std::string(argv[3]) == "--engine-waits");
    if (argc >= 4 && std::string(argv[1]) == "--clients")
    {
        const std::vector<Assignment> assignments = ReadAssignments(argc, argv, 4);
        const int32_t port = std::atoi(argv[3]);
        return std::string(argv[2]) == "stack" ? RunStackClients(port, assignments)
                                               : RunPlainClients(port, assignments);
    }
    int32_t seconds = defaultSeconds;
    int32_t windowMs = defaultWindowMs;
    std::vector<int32_t> counts = defaultConnections;
    for (int i = 1; i < argc; i += 2)
    {
        const std::string flag = argv[i];
        const char* value = i + 1 < argc ? argv[i + 1] : "";
        if (flag == "--seconds" && std::atoi(value) > 0)
            seconds = std::atoi(value);
        else if (flag == "--window-ms" && std::atoi(value) >= 100)
            windowMs = std::atoi(value);
        else if (flag == "--connections" && !ParseConnections(value).empty())
            counts = ParseConnections(value);
        else
        {
            std::printf(
                "usage: %s [--connections <counts, 1,8,16,32 by default>] [--seconds <per side and count, "
                "%d by default>] [--window-ms <length of a window, %d by default, at least 100>]\n",
                argv[0], defaultSeconds, defaultWindowMs);
            return 2;
        }
    }
    // A client process that ended early must not end the benchmark with it.
    std::signal(SIGPIPE, SIG_IGN);

    EndToEndBenchmarking::Servers servers;
    if (!servers.Start(argv[0], true))
    {
        std::printf("the servers did not start\n");
        return 1;
    }
    const int32_t most = *std::max_element(counts.begin(), counts.end());
    StackObserver stackObserver(servers.stackPorts.port());
    std::vector<Assignment> assignments =
        stackObserver.KeepIndependent(stackObserver.FindEditableParameters(), static_cast<size_t>(most));
    if (assignments.size() < static_cast<size_t>(most))
    {
        std::printf("the performance has %zu integer parameters to edit on their own, fewer than the %d "
                    "connections\n",
                    assignments.size(), most);
        return 1;
    }
    PlainObserver plainObserver(servers.waitingPorts.port());
    PlainObserver unwaitedObserver(servers.plainPorts.port());
    if (!stackObserver.Follow(assignments) || !plainObserver.Follow(assignments) ||
        !unwaitedObserver.Follow(assignments))
    {
        std::printf("the observers cannot follow the parameters\n");
        return 1;
    }
    std::printf("load average %s at the start; the connections edit and read, in this order:\n",
                LoadAverage().c_str());
    for (const Assignment& assignment : assignments)
        std::printf("  %s (%d, %d)\n", assignment.path.c_str(), assignment.values[0], assignment.values[1]);
    std::fflush(stdout);

    std::vector<Side> sides{
        {"stack", "stack", servers.stackPorts.port(), servers.stack->GetPid(), stackObserver,
         servers.stack.get()},
        {"plain", "plain", servers.waitingPorts.port(), servers.waiting->GetPid(), plainObserver},
        {"unwaited", "plain", servers.plainPorts.port(), servers.plain->GetPid(), unwaitedObserver}};
    std::vector<CountResult> results;
    for (const int32_t count : counts)
        results.push_back(RunCount(argv[0], sides, assignments, count, seconds, windowMs));

    std::printf(
        "\nconnections | stack calls/s | plain calls/s (with waits) | ratio | p99 ratio | plain without "
        "waits | its ratio | the stack's targets\n");
    bool met = true;
    const CountResult* one = nullptr;
    for (const CountResult& result : results)
    {
        std::string missed;
        const auto miss = [&](const char* what)
        {
            missed += missed.empty() ? "" : ", ";
            missed += what;
        };
        if (result.connections == 16 && result.Ratio() > 2.0)
            miss("ratio above 2");
        if (result.P99Ratio() > 2.5)
            miss("p99 ratio above 2.5");
        if (!result.stack.Clean())
            miss("a call lost or failed, a wrong read or a connection lost");
        if (!result.stack.ObserverComplete())
            miss("observer incomplete");
        if (!result.stack.PingsHeld())
            miss("ping gap");
        if (!result.stack.MemoryHeld())
            miss("memory beyond +10 %");
        if (result.connections == 1)
            one = &result;
        if (result.connections == 8 && one != nullptr &&
            result.stack.totals.CallsPerSecond() < one->stack.totals.CallsPerSecond())
            miss("fewer calls/s at 8 connections than at 1");
        met = met && missed.empty();
        std::printf("%11d | %13.0f | %26.0f | %5.2f | %9.2f | %20.0f | %9.2f | %s\n", result.connections,
                    result.stack.totals.CallsPerSecond(), result.plain.totals.CallsPerSecond(),
                    result.Ratio(), result.P99Ratio(), result.unwaited.totals.CallsPerSecond(),
                    result.UnwaitedRatio(), missed.empty() ? "met" : missed.c_str());
    }
    std::printf("load average %s at the end; the stack %s\n", LoadAverage().c_str(),
                met ? "meets every target" : "misses a target");
    return met ? 0 : 1;
}
