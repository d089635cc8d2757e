// The connections that the requests of one server socket came on, and their ends.

#pragma once

#include <atomic>
#include <cstdint>
#include <string>
#include <unordered_map>
#include <unordered_set>
#include <vector>

namespace zmqrpc
{
/** Tells which peer connection each request of a server socket came on, and which peers have ended.
    Over TCP the socket's monitor reports each connection accepted and closed by its descriptor, and
    every request carries its connection's descriptor; other transports report nothing, and their
    peers end only with the socket. The caller numbers the peers, so that no two connections of the
    process ever share a number.
*/
class peer_table
{
public:
    /** Peers whose connections have ended, as the table learns it. */
    using ended_list = std::vector<std::uint64_t>;

    explicit peer_table(bool reports_ends)
        : reports_ends_(reports_ends)
    {
    }

    struct lookup
    {
        std::uint64_t peer;
        bool live; // false for a request that waited in the socket while its connection closed
    };

    /** The peer of a request from the routing id over the descriptor (-1 when ZeroMQ tells none); a
        new peer takes the next number of the counter. */
    lookup peer_of(const std::string& routing_id, int fd, std::atomic<std::uint64_t>& peers,
                   ended_list& ended);

    /** A connection over the descriptor was closed, or accepted. */
    void connection_event(bool closed, int fd, ended_list& ended);

    /** The socket closes, and with it every connection. */
    void end_all(ended_list& ended);

private:
    struct peer_record
    {
        std::uint64_t peer;
        int fd;
    };
    using peer_map = std::unordered_map<std::string, peer_record>;

    void end_on(int fd, ended_list& ended);
    void end(peer_map::iterator known, ended_list& ended);

    bool reports_ends_;
    peer_map peers_;                                  // by routing id, while connected
    std::unordered_map<int, std::string> peer_on_fd_; // the routing id of each connection
    std::unordered_set<int> closed_fds_;              // closed, and not yet given again
};
} // namespace zmqrpc
