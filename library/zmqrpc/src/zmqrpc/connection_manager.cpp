#include "zmqrpc/connection_manager.h"

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstdint>
#include <cstring>
#include <map>
#include <optional>
#include <sstream>
#include <unordered_map>

#include <google/protobuf/stubs/logging.h>
#include <unistd.h>

#include "zmqrpc/peer_table.h"
#include "zmqrpc/reactor.h"

namespace zmqrpc
{
namespace
{
/** The one-byte commands of the in-process protocol between callers, the broker and the workers. */
enum class command_code : char
{
    kSendRequest = 0x01,
    kConnectEndpoint = 0x02,
    kBindEndpoint = 0x03,
    kSendReply = 0x04,
    kCloseConnection = 0x05,
    kQueryStatistics = 0x06,
    kWatchPeer = 0x07,
    kShutdown = 0x0f,
    kPostClosure = 0x11,
    kDeliverRequest = 0x12,
    kDeliverResponse = 0x13,
    kWorkerStop = 0x1f,
    kReady = 0x21,
    kWorkerStopped = 0x22,
    kWorkerIdle = 0x23,
};
using enum command_code;

/** The command of a message; a frame that is not one byte long is no command (0). */
command_code read_command(message_iterator& iter)
{
    const zmq::message_t& frame = iter.next();
    return frame.size() == 1 ? command_code{*static_cast<const char*>(frame.data())} : command_code{};
}

bool send_command(zmq::socket_t& socket, command_code command, int flags)
{
    return send_char(socket, static_cast<char>(command), flags);
}

void send_status(zmq::socket_t& socket, connection_manager::status status, int flags)
{
    send_uint64(socket, static_cast<std::uint64_t>(status), flags);
}

std::uint64_t read_uint64(message_iterator& iter)
{
    std::uint64_t value = 0;
    GOOGLE_CHECK(uint64_from_frame(iter.next(), value));
    return value;
}

template <typename T> T read_object(message_iterator& iter)
{
    T value;
    GOOGLE_CHECK(take_object(iter.next(), value));
    return value;
}

/** Numbers the peers of every manager: a server that replaces its manager still tells the peers of the
    old one from those of the new. */
std::atomic<std::uint64_t> process_peers{0};

void throw_zmq_error(std::uint64_t error)
{
    errno = static_cast<int>(error);
    throw zmq::error_t();
}
} // namespace

/** The broker's state, owned by the broker thread for its whole run. */
class connection_manager_thread
{
public:
    connection_manager_thread(connection_manager* manager, zmq::context_t* context, zmq::socket_t* frontend)
        : manager_(manager)
        , context_(context)
        , frontend_(frontend)
    {
        event_id_ = (static_cast<std::uint64_t>(reinterpret_cast<std::uintptr_t>(&event_id_)) << 32) +
                    static_cast<std::uint64_t>(getpid());
    }

    ~connection_manager_thread()
    {
        // Before the monitors' readers close: an event sent to a monitor without its reader would
        // block ZeroMQ's I/O thread.
        for (server_socket& server : server_sockets_)
            if (server.monitor != nullptr)
                retry_interrupted([&] { return zmq_socket_monitor(server.socket->handle(), nullptr, 0); });
    }

    connection_manager_thread(const connection_manager_thread&) = delete;
    connection_manager_thread& operator=(const connection_manager_thread&) = delete;

    void wait_for_workers(int worker_count)
    {
        for (int i = 0; i < worker_count; ++i)
        {
            message_iterator iter(*frontend_);
            std::string sender = message_to_string(iter.next());
            GOOGLE_CHECK_EQ(0, iter.next().size());
            const command_code command = read_command(iter);
            GOOGLE_CHECK_EQ(kReady, command) << "Got unexpected command " << int(command);
            idle_workers_.push_back(workers_.size());
            workers_.push_back({sender, 0});
        }
    }

    void run()
    {
        reactor_.add_socket(frontend_,
                            new internal::method_closure_1<connection_manager_thread, int>(
                                this, &connection_manager_thread::handle_frontend_socket, false, 0));
        reactor_.run();
        // Commands that reached the broker after the workers stopped still get their answer.
        for (;;)
        {
            zmq_pollitem_t item{frontend_->handle(), 0, ZMQ_POLLIN, 0};
            if (poll_sockets(&item, 1, 0) <= 0)
                break;
            handle_frontend_socket(0);
        }
    }

    void handle_frontend_socket(int)
    {
        message_iterator iter(*frontend_);
        if (!iter.next_if_waiting())
        {
            reactor_.nothing_waiting();
            return;
        }
        std::string sender = message_to_string(iter.current());
        GOOGLE_CHECK(iter.has_more());
        GOOGLE_CHECK_EQ(0, iter.next().size());
        if (!iter.has_more())
            return;
        switch (read_command(iter))
        {
        case kSendRequest:
            handle_request_command(iter);
            break;
        case kConnectEndpoint:
            handle_connect_command(sender, iter);
            break;
        case kBindEndpoint:
            handle_bind_command(sender, iter);
            break;
        case kSendReply:
        {
            const std::uint64_t id = read_uint64(iter);
            if (id < server_sockets_.size())
                iter.forward(*server_sockets_[id].socket);
            break;
        }
        case kCloseConnection:
            handle_close_command(read_uint64(iter));
            break;
        case kQueryStatistics:
            handle_statistics_command(sender);
            break;
        case kWatchPeer:
        {
            const std::uint64_t peer = read_uint64(iter);
            handle_watch_command(peer, reinterpret_cast<closure*>(read_uint64(iter)));
            break;
        }
        case kShutdown:
            handle_shutdown_command();
            break;
        case kPostClosure:
        {
            run_on_worker(reinterpret_cast<closure*>(read_uint64(iter)));
            break;
        }
        case kReady:
            GOOGLE_CHECK(false);
            break;
        case kWorkerStopped:
            remove_worker(sender);
            break;
        case kWorkerIdle:
            handle_worker_idle(sender);
            break;
        default:
            break;
        }
    }

private:
    struct pending_call
    {
        response_callback callback;
        delivery where;
        std::uint64_t connection_id;
        // Cancelled with the call: a timer left behind by every answered call would pile up, as many as
        // calls made within a deadline rather than calls in flight.
        std::optional<reactor::timer> deadline;
    };

    struct server_socket
    {
        zmq::socket_t* socket; // owned by the reactor
        // Workers are handed its address: it stays until the broker ends, after the workers.
        std::unique_ptr<request_handler> handler;
        zmq::socket_t* monitor; // owned by the reactor; none unless TCP
        peer_table peers;
    };

    /** Takes the call out of the map and cancels its deadline unless that is what ends it. */
    pending_call take_call(std::map<std::uint64_t, pending_call>::iterator entry, bool deadline_fired = false)
    {
        pending_call call = std::move(entry->second);
        responses_.erase(entry);
        if (call.deadline && !deadline_fired)
            reactor_.cancel_closure(*call.deadline);
        return call;
    }

    void handle_request_command(message_iterator& iter)
    {
        const std::uint64_t connection_id = read_uint64(iter);
        pending_response pending = read_object<pending_response>(iter);
        if (terminating_ || connection_id >= connection_sockets_.size() ||
            connection_sockets_[connection_id] == nullptr)
        {
            // Nothing could answer: the call ends here, on the broker, once.
            message_iterator none(*frontend_, message_iterator::at_end);
            pending.callback(connection_manager::status::TERMINATED, none);
            return;
        }
        event_id_ = (event_id_ * 2) % 0x7FFFFFFFFFFFFF5BULL;
        const std::uint64_t event_id = event_id_;
        pending_call& call = responses_[event_id];
        if (call.deadline)
            reactor_.cancel_closure(*call.deadline); // an id given out again replaces its old call
        call = {std::move(pending.callback), pending.where, connection_id, std::nullopt};
        if (pending.deadline_ms != -1)
        {
            call.deadline = reactor_.schedule_closure(
                pending.start_time_ms + static_cast<std::uint64_t>(pending.deadline_ms),
                new internal::method_closure_1<connection_manager_thread, std::uint64_t>(
                    this, &connection_manager_thread::handle_deadline, true, event_id));
            peak_pending_timers_ = std::max<std::uint64_t>(peak_pending_timers_, reactor_.pending_closures());
        }
        zmq::socket_t& socket = *connection_sockets_[connection_id];
        send_empty(socket, ZMQ_SNDMORE);
        send_uint64(socket, event_id, iter.has_more() ? ZMQ_SNDMORE : 0);
        iter.forward(socket);
    }

    /** A network socket connected or bound to the endpoint, or none with ZeroMQ's error number: out of
        sockets, a malformed endpoint or a busy port reach the caller, and the broker goes on. */
    std::unique_ptr<zmq::socket_t> open_socket(zmq::socket_type type, const std::string& endpoint, bool bind,
                                               int& error)
    {
        try
        {
            auto socket = std::make_unique<zmq::socket_t>(*context_, type);
            socket->set(zmq::sockopt::linger, 0);
            socket->set(zmq::sockopt::ipv6, 1);
            socket->set(zmq::sockopt::maxmsgsize, max_message_size);
            retry_interrupted(
                [&]
                {
                    if (bind)
                        socket->bind(endpoint);
                    else
                        socket->connect(endpoint);
                });
            return socket;
        }
        catch (const zmq::error_t& failure)
        {
            error = failure.num();
            return nullptr;
        }
    }

    void handle_connect_command(const std::string& sender, message_iterator& iter)
    {
        const std::string endpoint = message_to_string(iter.next());
        send_string(*frontend_, sender, ZMQ_SNDMORE);
        send_empty(*frontend_, ZMQ_SNDMORE);
        int error = 0;
        std::unique_ptr<zmq::socket_t> socket = open_socket(zmq::socket_type::dealer, endpoint, false, error);
        if (!socket)
        {
            send_empty(*frontend_, ZMQ_SNDMORE);
            send_uint64(*frontend_, static_cast<std::uint64_t>(error), 0);
            return;
        }
        const std::uint64_t id = connection_sockets_.size();
        connection_sockets_.push_back(socket.get());
        reactor_.add_socket(socket.release(),
                            new internal::method_closure_1<connection_manager_thread, std::uint64_t>(
                                this, &connection_manager_thread::handle_connection_socket, false, id));
        send_uint64(*frontend_, id, 0);
    }

    void handle_bind_command(const std::string& sender, message_iterator& iter)
    {
        const std::string endpoint = message_to_string(iter.next());
        request_handler handler = read_object<request_handler>(iter);
        send_string(*frontend_, sender, ZMQ_SNDMORE);
        send_empty(*frontend_, ZMQ_SNDMORE);
        int error = 0;
        std::unique_ptr<zmq::socket_t> socket = open_socket(zmq::socket_type::router, endpoint, true, error);
        if (!socket)
        {
            send_uint64(*frontend_, static_cast<std::uint64_t>(error), 0);
            return;
        }
        const std::uint64_t id = server_sockets_.size();
        std::unique_ptr<zmq::socket_t> monitor = monitor_socket(*socket, endpoint);
        server_sockets_.push_back({socket.get(), std::make_unique<request_handler>(std::move(handler)),
                                   monitor.get(), peer_table(monitor != nullptr)});
        reactor_.add_socket(socket.release(),
                            new internal::method_closure_1<connection_manager_thread, std::uint64_t>(
                                this, &connection_manager_thread::handle_server_socket, false, id));
        if (monitor)
            reactor_.add_socket(monitor.release(),
                                new internal::method_closure_1<connection_manager_thread, std::uint64_t>(
                                    this, &connection_manager_thread::handle_monitor_socket, false, id));
        send_empty(*frontend_, 0);
    }

    /** A socket that hears when the server socket's TCP connections open and close, so that the peers
        of closed ones end; none for other transports, whose peers end with the manager. */
    std::unique_ptr<zmq::socket_t> monitor_socket(zmq::socket_t& server, const std::string& endpoint)
    {
        if (endpoint.rfind("tcp://", 0) != 0)
            return nullptr;
        static std::atomic<std::uint64_t> monitors{0};
        std::ostringstream name;
        name << "inproc://zmqrpc.monitor." << ::getpid() << '.' << monitors.fetch_add(1);
        if (retry_interrupted(
                [&]
                {
                    return zmq_socket_monitor(server.handle(), name.str().c_str(),
                                              ZMQ_EVENT_ACCEPTED | ZMQ_EVENT_DISCONNECTED);
                }) != 0)
            return nullptr;
        auto monitor = std::make_unique<zmq::socket_t>(*context_, zmq::socket_type::pair);
        monitor->set(zmq::sockopt::linger, 0);
        // ZeroMQ's I/O thread sends the events and blocks when they cannot be queued, which would
        // stall every connection of the context: the queue has no limit, and the broker reads it.
        monitor->set(zmq::sockopt::rcvhwm, 0);
        retry_interrupted([&] { monitor->connect(name.str()); });
        return monitor;
    }

    void handle_monitor_socket(std::uint64_t socket_id)
    {
        if (!read_monitor_event(server_sockets_[socket_id]))
            reactor_.nothing_waiting();
    }

    /** Takes one event of the server socket's monitor, if one waits. */
    bool read_monitor_event(server_socket& server)
    {
        if (server.monitor == nullptr)
            return false;
        message_iterator iter(*server.monitor);
        if (!iter.next_if_waiting())
            return false;
        // Its value is the connection's descriptor.
        monitor_event event;
        if (!monitor_event_from_frame(iter.current(), event))
            return true;
        peer_table::ended_list ended;
        server.peers.connection_event(event.number == ZMQ_EVENT_DISCONNECTED, event.value, ended);
        end_peers(ended);
        return true;
    }

    /** The peer of a request that the server socket received: its routing id names it, and the frame
        after it tells the connection's descriptor. */
    std::uint64_t peer_of(server_socket& server, const std::string& id, const zmq::message_t& frame)
    {
        // Events that happened before the request was read are taken first, so that a descriptor
        // closed and given again is not taken for the same connection.
        while (read_monitor_event(server))
        {
        }
        peer_table::ended_list ended;
        const peer_table::lookup found =
            server.peers.peer_of(id, zmq_msg_get(frame.handle(), ZMQ_SRCFD), process_peers, ended);
        end_peers(ended);
        if (found.live)
            live_peers_[found.peer];
        return found.peer;
    }

    /** Runs the watches of the peers. */
    void end_peers(const peer_table::ended_list& ended)
    {
        for (std::uint64_t peer : ended)
        {
            auto live = live_peers_.find(peer);
            if (live == live_peers_.end())
                continue;
            std::vector<closure*> watchers = std::move(live->second);
            live_peers_.erase(live);
            for (closure* watcher : watchers)
                run_on_worker(watcher);
        }
    }

    void handle_watch_command(std::uint64_t peer, closure* ended)
    {
        auto live = live_peers_.find(peer);
        if (live != live_peers_.end() && !terminating_)
            live->second.push_back(ended);
        else
            run_on_worker(ended);
    }

    /** Runs the closure on a worker, or here once the workers are stopping. */
    void run_on_worker(closure* callback)
    {
        if (terminating_)
        {
            callback->run();
            return;
        }
        dispatch_to_worker(kPostClosure);
        send_uint64(*frontend_, reinterpret_cast<std::uintptr_t>(callback), 0);
    }

    void handle_statistics_command(const std::string& sender)
    {
        connection_manager::statistics answer;
        answer.pending_calls = responses_.size();
        answer.pending_timers = reactor_.pending_closures();
        answer.peak_pending_timers = peak_pending_timers_;
        answer.idle_workers = idle_workers_.size();
        for (const worker_record& worker : workers_)
            answer.queued_commands += static_cast<std::uint64_t>(worker.queued);
        send_string(*frontend_, sender, ZMQ_SNDMORE);
        send_empty(*frontend_, ZMQ_SNDMORE);
        zmq::message_t frame(&answer, sizeof answer);
        send_frame(*frontend_, frame, 0);
    }

    void handle_close_command(std::uint64_t connection_id)
    {
        if (connection_id >= connection_sockets_.size() || connection_sockets_[connection_id] == nullptr)
            return;
        for (auto entry = responses_.begin(); entry != responses_.end();)
        {
            auto next = std::next(entry);
            if (entry->second.connection_id == connection_id)
                complete(take_call(entry), connection_manager::status::TERMINATED);
            entry = next;
        }
        reactor_.remove_socket(connection_sockets_[connection_id]);
        connection_sockets_[connection_id] = nullptr;
    }

    void handle_shutdown_command()
    {
        // Pending calls complete before the workers stop: each worker reads its commands in order.
        while (!responses_.empty())
            complete(take_call(responses_.begin()), connection_manager::status::TERMINATED);
        // The server sockets close with the manager, and with them every peer's connection.
        for (server_socket& server : server_sockets_)
        {
            peer_table::ended_list ended;
            server.peers.end_all(ended);
            end_peers(ended);
        }
        for (auto& [peer, watchers] : live_peers_)
            for (closure* ended : watchers)
                run_on_worker(ended);
        live_peers_.clear();
        terminating_ = true;
        for (worker_record& worker : workers_)
        {
            ++worker.queued;
            send_string(*frontend_, worker.identity, ZMQ_SNDMORE);
            send_empty(*frontend_, ZMQ_SNDMORE);
            send_command(*frontend_, kWorkerStop, 0);
        }
        if (workers_.empty())
            reactor_.set_should_quit();
    }

    /** Ends a call: its callback runs on the broker or on a worker, as the call asked. The answer's
        frames follow in the iterator when there is one. */
    void complete(pending_call call, connection_manager::status status, message_iterator* answer = nullptr)
    {
        if (call.where == delivery::broker)
        {
            message_iterator none(*frontend_, message_iterator::at_end);
            call.callback(status, answer != nullptr ? *answer : none);
            return;
        }
        dispatch_to_worker(kDeliverResponse);
        send_object(*frontend_, std::move(call.callback), ZMQ_SNDMORE);
        send_status(*frontend_, status, answer != nullptr ? ZMQ_SNDMORE : 0);
        if (answer != nullptr)
            answer->forward(*frontend_);
    }

    std::size_t find_worker(const std::string& identity) const
    {
        for (std::size_t i = 0; i < workers_.size(); ++i)
            if (workers_[i].identity == identity)
                return i;
        return workers_.size();
    }

    /** A worker reports every command done. It is idle once all it was sent are done: a worker that was
        given several while busy reports several times, and taking each report as idle would send new
        work to a worker still busy while others wait idle. */
    void handle_worker_idle(const std::string& sender)
    {
        const std::size_t index = find_worker(sender);
        if (index == workers_.size() || workers_[index].queued == 0)
            return;
        if (--workers_[index].queued == 0)
            idle_workers_.push_back(index);
    }

    void remove_worker(const std::string& sender)
    {
        const std::size_t index = find_worker(sender);
        if (index < workers_.size())
        {
            workers_.erase(workers_.begin() + static_cast<std::ptrdiff_t>(index));
            std::erase(idle_workers_, index);
            for (std::size_t& idle : idle_workers_)
                if (idle > index)
                    --idle;
        }
        current_worker_ = 0;
        if (workers_.empty())
            reactor_.set_should_quit();
    }

    /** The most recently idle worker, or the next in turn when all are busy; its command then queues. */
    void dispatch_to_worker(command_code command)
    {
        std::size_t index = 0;
        if (!idle_workers_.empty())
        {
            index = idle_workers_.back();
            idle_workers_.pop_back();
        }
        else
        {
            index = current_worker_;
            current_worker_ = (current_worker_ + 1) % workers_.size();
        }
        worker_record& worker = workers_[index];
        ++worker.queued;
        send_string(*frontend_, worker.identity, ZMQ_SNDMORE);
        send_empty(*frontend_, ZMQ_SNDMORE);
        send_command(*frontend_, command, ZMQ_SNDMORE);
    }

    void handle_connection_socket(std::uint64_t connection_id)
    {
        message_iterator iter(*connection_sockets_[connection_id]);
        if (!iter.next_if_waiting())
        {
            reactor_.nothing_waiting();
            return;
        }
        // A peer's frames are checked before anything is read beyond them; the iterator drops the rest.
        std::uint64_t event_id = 0;
        if (iter.current().size() != 0 || !iter.has_more() || !uint64_from_frame(iter.next(), event_id) ||
            !iter.has_more())
        {
            manager_->count_refused_frame();
            return;
        }
        auto found = responses_.find(event_id);
        if (found == responses_.end() || terminating_)
            return;
        complete(take_call(found), connection_manager::status::RESPONSE_RECEIVED, &iter);
    }

    void handle_deadline(std::uint64_t event_id)
    {
        auto found = responses_.find(event_id);
        if (found == responses_.end())
            return;
        complete(take_call(found, true), connection_manager::status::DEADLINE_REACHED);
    }

    void handle_server_socket(std::uint64_t socket_id)
    {
        server_socket& server = server_sockets_[socket_id];
        message_iterator iter(*server.socket);
        if (!iter.next_if_waiting())
        {
            reactor_.nothing_waiting();
            return;
        }
        if (terminating_)
            return;
        // The sender identity that the server socket put first, then the rest of the request.
        std::string sender = message_to_string(iter.current());
        if (!iter.has_more())
        {
            manager_->count_refused_frame();
            return;
        }
        iter.next();
        const std::uint64_t peer = peer_of(server, sender, iter.current());
        dispatch_to_worker(kDeliverRequest);
        send_uint64(*frontend_, reinterpret_cast<std::uintptr_t>(server.handler.get()), ZMQ_SNDMORE);
        send_uint64(*frontend_, socket_id, ZMQ_SNDMORE);
        send_uint64(*frontend_, peer, ZMQ_SNDMORE);
        send_string(*frontend_, sender, ZMQ_SNDMORE);
        send_frame(*frontend_, iter.current(), iter.has_more() ? ZMQ_SNDMORE : 0);
        iter.forward(*frontend_);
    }

    std::map<std::uint64_t, pending_call> responses_;
    std::uint64_t event_id_ = 0;
    reactor reactor_;
    std::vector<zmq::socket_t*> connection_sockets_; // owned by the reactor; null once closed
    std::vector<server_socket> server_sockets_;
    std::unordered_map<std::uint64_t, std::vector<closure*>> live_peers_; // with their watchers
    connection_manager* manager_;
    zmq::context_t* context_;
    zmq::socket_t* frontend_; // owned by the reactor once running
    struct worker_record
    {
        std::string identity;
        int queued; // commands sent to it and not yet reported done
    };
    std::vector<worker_record> workers_;    // in the order they reported ready
    std::vector<std::size_t> idle_workers_; // indexes of workers with nothing queued, the last idle on top
    std::size_t current_worker_ = 0;        // round robin when none is idle
    bool terminating_ = false;
    std::uint64_t peak_pending_timers_ = 0;
};

connection_manager::connection_manager(zmq::context_t* context, int worker_threads,
                                       std::function<void()> thread_start_hook)
    : context_(context)
{
    // A serial number, not the address: a manager made where the last one was freed would otherwise
    // bind the old name before ZeroMQ has released it, and fail with "Address already in use". It
    // starts at 1, so that 0 names no manager.
    static std::atomic<std::uint64_t> serials{1};
    serial_ = serials.fetch_add(1);
    std::ostringstream endpoint;
    endpoint << "inproc://zmqrpc.cm." << ::getpid() << '.' << serial_ << ".frontend";
    frontend_endpoint_ = endpoint.str();

    auto frontend = std::make_unique<zmq::socket_t>(*context_, zmq::socket_type::router);
    frontend->set(zmq::sockopt::linger, 0);
    retry_interrupted([&] { frontend->bind(frontend_endpoint_); });

    for (int i = 0; i < worker_threads; ++i)
        workers_.emplace_back([this, thread_start_hook] { worker_thread(thread_start_hook); });

    sync_event ready;
    broker_ = std::thread(
        [this, &ready, worker_threads](zmq::socket_t* socket)
        {
            connection_manager_thread state(this, context_, socket);
            state.wait_for_workers(worker_threads);
            ready.signal();
            state.run();
        },
        frontend.release());
    ready.wait();
    link_->attach(this);
}

connection_manager::~connection_manager()
{
    // A channel that ends or calls now, on another thread, either has reached the broker or finds the
    // manager gone.
    link_->detach();
    zmq::socket_t& frontend = get_frontend_socket();
    send_empty(frontend, ZMQ_SNDMORE);
    send_command(frontend, kShutdown, 0);
    broker_.join();
    for (auto& worker : workers_)
        worker.join();
    std::lock_guard lock(frontend_sockets_lock_);
    for (auto& [thread, socket] : frontend_sockets_)
        socket->close();
    frontend_sockets_.clear();
}

zmq::socket_t& connection_manager::get_frontend_socket()
{
    // The last manager this thread used, by serial number: a manager made where an old one was freed
    // has a new one. It spares every call the lock and the look-up.
    thread_local std::uint64_t cached_serial = 0;
    thread_local zmq::socket_t* cached_socket = nullptr;
    if (cached_serial == serial_)
        return *cached_socket;
    std::lock_guard lock(frontend_sockets_lock_);
    auto& socket = frontend_sockets_[std::this_thread::get_id()];
    if (!socket)
    {
        auto created = std::make_unique<zmq::socket_t>(*context_, zmq::socket_type::dealer);
        created->set(zmq::sockopt::linger, 0);
        retry_interrupted([&] { created->connect(frontend_endpoint_); });
        socket = std::move(created);
    }
    cached_serial = serial_;
    cached_socket = socket.get();
    return *socket;
}

connection connection_manager::connect(const std::string& endpoint)
{
    zmq::socket_t& frontend = get_frontend_socket();
    send_empty(frontend, ZMQ_SNDMORE);
    send_command(frontend, kConnectEndpoint, ZMQ_SNDMORE);
    send_string(frontend, endpoint, 0);
    message_iterator reply(frontend);
    reply.next();
    std::uint64_t value = 0;
    if (uint64_from_frame(reply.next(), value))
        return connection(this, value);
    GOOGLE_CHECK(reply.has_more());
    throw_zmq_error(read_uint64(reply));
    return connection(this, 0);
}

void connection_manager::bind(const std::string& endpoint, request_handler handler)
{
    zmq::socket_t& frontend = get_frontend_socket();
    send_empty(frontend, ZMQ_SNDMORE);
    send_command(frontend, kBindEndpoint, ZMQ_SNDMORE);
    send_string(frontend, endpoint, ZMQ_SNDMORE);
    send_object(frontend, handler, 0);
    message_iterator reply(frontend);
    reply.next();
    std::uint64_t error = 0;
    if (uint64_from_frame(reply.next(), error))
        throw_zmq_error(error);
}

void connection_manager::watch_peer(std::uint64_t peer, closure* ended)
{
    zmq::socket_t& frontend = get_frontend_socket();
    send_empty(frontend, ZMQ_SNDMORE);
    send_command(frontend, kWatchPeer, ZMQ_SNDMORE);
    send_uint64(frontend, peer, ZMQ_SNDMORE);
    send_uint64(frontend, reinterpret_cast<std::uintptr_t>(ended), 0);
}

void connection_manager::post_closure(closure* callback)
{
    zmq::socket_t& frontend = get_frontend_socket();
    send_empty(frontend, ZMQ_SNDMORE);
    send_command(frontend, kPostClosure, ZMQ_SNDMORE);
    send_uint64(frontend, reinterpret_cast<std::uintptr_t>(callback), 0);
}

void connection_manager::run()
{
    termination_.wait();
}

void connection_manager::terminate()
{
    termination_.signal();
}

void connection_manager::close_connection(std::uint64_t connection_id)
{
    zmq::socket_t& frontend = get_frontend_socket();
    send_empty(frontend, ZMQ_SNDMORE);
    send_command(frontend, kCloseConnection, ZMQ_SNDMORE);
    send_uint64(frontend, connection_id, 0);
}

connection_manager::statistics connection_manager::get_statistics()
{
    zmq::socket_t& frontend = get_frontend_socket();
    send_empty(frontend, ZMQ_SNDMORE);
    send_command(frontend, kQueryStatistics, 0);
    message_iterator reply(frontend);
    reply.next();
    statistics answer;
    const zmq::message_t& frame = reply.next();
    GOOGLE_CHECK_EQ(frame.size(), sizeof answer);
    std::memcpy(&answer, frame.data(), sizeof answer);
    answer.refused_frames = link_->refused_frames.load(std::memory_order_relaxed);
    return answer;
}

void connection_manager::worker_thread(std::function<void()> thread_start_hook)
{
    if (thread_start_hook)
        thread_start_hook();
    zmq::socket_t socket(*context_, zmq::socket_type::dealer);
    retry_interrupted([&] { socket.connect(frontend_endpoint_); });
    send_empty(socket, ZMQ_SNDMORE);
    send_command(socket, kReady, 0);
    bool stop = false;
    while (!stop)
    {
        {
            message_iterator iter(socket);
            GOOGLE_CHECK_EQ(0, iter.next().size());
            switch (iter.has_more() ? read_command(iter) : command_code{})
            {
            case kPostClosure:
                reinterpret_cast<closure*>(read_uint64(iter))->run();
                break;
            case kDeliverRequest:
            {
                const auto& handler = *reinterpret_cast<const request_handler*>(read_uint64(iter));
                const std::uint64_t socket_id = read_uint64(iter);
                const std::uint64_t peer = read_uint64(iter);
                std::string sender = message_to_string(iter.next());
                // A request that ends early or whose delimiter is not empty is dropped unanswered.
                if (!iter.has_more() || iter.next().size() != 0 || !iter.has_more())
                {
                    count_refused_frame();
                    break;
                }
                std::string event_id = message_to_string(iter.next());
                handler(client_connection(this, socket_id, peer, std::move(sender), std::move(event_id)),
                        iter);
                break;
            }
            case kDeliverResponse:
            {
                response_callback callback = read_object<response_callback>(iter);
                const auto current_status =
                    static_cast<connection_manager::status>(static_cast<std::uint32_t>(read_uint64(iter)));
                callback(current_status, iter);
                break;
            }
            case kWorkerStop:
                stop = true;
                break;
            default:
                break;
            }
        }
        send_empty(socket, ZMQ_SNDMORE);
        send_command(socket, kWorkerIdle, 0);
    }
    send_empty(socket, ZMQ_SNDMORE);
    send_command(socket, kWorkerStopped, 0);
    socket.close();
}

connection_manager* manager_link::enter()
{
    std::lock_guard guard(lock);
    if (manager != nullptr)
        ++uses;
    return manager;
}

void manager_link::leave()
{
    std::lock_guard guard(lock);
    if (--uses == 0)
        left.notify_all();
}

void manager_link::attach(connection_manager* running)
{
    std::lock_guard guard(lock);
    manager = running;
}

void manager_link::detach()
{
    std::unique_lock guard(lock);
    manager = nullptr;
    left.wait(guard, [this] { return uses == 0; });
}

void manager_link::post_or_run(closure* done)
{
    if (!with_manager([done](connection_manager& running) { running.post_closure(done); }))
        done->run();
}

void connection::send_request(frame_list& request, std::int64_t deadline_ms, response_callback callback,
                              delivery where) const
{
    pending_response pending;
    pending.deadline_ms = deadline_ms;
    pending.start_time_ms = now_ms();
    pending.callback = std::move(callback);
    pending.where = where;
    zmq::socket_t& frontend = manager_->get_frontend_socket();
    send_empty(frontend, ZMQ_SNDMORE);
    send_command(frontend, kSendRequest, ZMQ_SNDMORE);
    send_uint64(frontend, connection_id_, ZMQ_SNDMORE);
    send_object(frontend, std::move(pending), request.empty() ? 0 : ZMQ_SNDMORE);
    send_frames(frontend, request, 0);
}

void client_connection::reply(frame_list& frames) const
{
    zmq::socket_t& frontend = manager_->get_frontend_socket();
    send_empty(frontend, ZMQ_SNDMORE);
    send_command(frontend, kSendReply, ZMQ_SNDMORE);
    send_uint64(frontend, socket_id_, ZMQ_SNDMORE);
    send_string(frontend, sender_, ZMQ_SNDMORE);
    send_empty(frontend, ZMQ_SNDMORE);
    send_string(frontend, event_id_, frames.empty() ? 0 : ZMQ_SNDMORE);
    send_frames(frontend, frames, 0);
}
} // namespace zmqrpc
