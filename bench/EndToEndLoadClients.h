// The client processes of the end-to-end load benchmark: each runs a few connections that edit and
// read a parameter each, and prints what they did for the benchmark to add up.

#pragma once

#include <chrono>
#include <cstdint>
#include <map>
#include <string>
#include <vector>

#include <zmq.hpp>

namespace EndToEndLoad
{

using Clock = std::chrono::steady_clock;

/** A connection's parameter and the two values it sets in turn. */
struct Assignment
{
    std::string path;
    int32_t values[2] = {0, 0};
};

/** Round trips by whole microseconds. */
class Histogram
{
public:
    void Add(Clock::duration time)
    {
        ++counts[std::chrono::duration_cast<std::chrono::microseconds>(time).count()];
    }
    void Add(int64_t microseconds, int64_t count) { counts[microseconds] += count; }
    void Add(const Histogram& other)
    {
        for (const auto& [microseconds, count] : other.counts)
            counts[microseconds] += count;
    }

    /** The time below which the share of the calls lies, in microseconds. */
    int64_t Percentile(double share) const
    {
        int64_t total = 0;
        for (const auto& entry : counts)
            total += entry.second;
        int64_t seen = 0;
        for (const auto& [microseconds, count] : counts)
            if ((seen += count) >= static_cast<int64_t>(share * static_cast<double>(total)))
                return microseconds;
        return 0;
    }

    const std::map<int64_t, int64_t>& Counts() const { return counts; }

private:
    std::map<int64_t, int64_t> counts;
};

/** A subscriber of a server's publish channel (on the port after the server's), of everything or of
    the pings alone.
*/
zmq::socket_t Subscriber(zmq::context_t& context, int32_t port, bool pingsOnly);

/** A client process with a connection for each assignment: the stack's clients, or plain DEALERs that
    read the publish channel as a client does. It connects each and prints "ready"; then, for each line
    "window <milliseconds> <1 to count it, 0 for a warm-up>" on its standard input, its connections edit
    for that long and it prints "window <calls> <failed> <mismatched reads> <edits>" of the window.
    Once its standard input closes it prints for each connection "connection <index> <calls> <failed>
    <mismatched reads> <edits> <1 if it set a value, else 0> <the last value it set> <1 if it was lost,
    else 0> <pings seen> <shortest gap between pings, ms> <longest gap, ms>" of the counted windows
    (the pings from the start of the first window to the end of the last), then "time <set or get>
    <microseconds> <calls>" for each round-trip time of the edits and reads of the counted windows, and
    "end". The exit status of the process.
*/
int RunStackClients(int32_t port, const std::vector<Assignment>& assignments);
int RunPlainClients(int32_t port, const std::vector<Assignment>& assignments);

} // namespace EndToEndLoad
