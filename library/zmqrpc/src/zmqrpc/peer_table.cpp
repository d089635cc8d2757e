#include "zmqrpc/peer_table.h"

namespace zmqrpc
{
peer_table::lookup peer_table::peer_of(const std::string& routing_id, int fd,
                                       std::atomic<std::uint64_t>& peers, ended_list& ended)
{
    auto known = peers_.find(routing_id);
    if (known != peers_.end() && known->second.fd == fd)
        return {known->second.peer, true};
    if (known != peers_.end())
        end(known, ended);
    const std::uint64_t peer = peers.fetch_add(1) + 1;
    if (reports_ends_ && (fd < 0 || closed_fds_.count(fd) != 0))
        return {peer, false};
    if (reports_ends_)
    {
        // One descriptor, one connection: a peer still on it has gone unreported.
        end_on(fd, ended);
        peer_on_fd_[fd] = routing_id;
    }
    peers_[routing_id] = {peer, fd};
    return {peer, true};
}

void peer_table::connection_event(bool closed, int fd, ended_list& ended)
{
    // A closed descriptor may be given to the next connection. The close comes before that
    // connection's accept, and both before anything the new one sends; requests of the old
    // connection may still wait in the socket after both.
    end_on(fd, ended);
    if (closed)
        closed_fds_.insert(fd);
    else
        closed_fds_.erase(fd);
}

void peer_table::end_all(ended_list& ended)
{
    while (!peers_.empty())
        end(peers_.begin(), ended);
}

void peer_table::end_on(int fd, ended_list& ended)
{
    auto on = peer_on_fd_.find(fd);
    if (on == peer_on_fd_.end())
        return;
    auto known = peers_.find(on->second);
    peer_on_fd_.erase(on);
    if (known != peers_.end())
        end(known, ended);
}

void peer_table::end(peer_map::iterator known, ended_list& ended)
{
    auto on = peer_on_fd_.find(known->second.fd);
    if (on != peer_on_fd_.end() && on->second == known->first)
        peer_on_fd_.erase(on);
    ended.push_back(known->second.peer);
    peers_.erase(known);
}
} // namespace zmqrpc
