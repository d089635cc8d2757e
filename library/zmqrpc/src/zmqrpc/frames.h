// Frame operations of the RPC layer: one frame per call, ZeroMQ calls that signals interrupt, and the
// wall clock that deadlines use.

#pragma once

#include <cerrno>
#include <cstdint>
#include <string>
#include <type_traits>
#include <utility>
#include <vector>

#include <zmq.hpp>

namespace google::protobuf
{
class Message;
class MessageLite;
} // namespace google::protobuf

namespace zmqrpc
{
/** The frames of one message, in order. */
using frame_list = std::vector<zmq::message_t>;

/** Runs a ZeroMQ call again for as long as a signal interrupts it (EINTR). ZeroMQ restarts none of its
    waits, whatever the handler's SA_RESTART, and even a call that does not wait (a bind, a connect, a
    send under ZMQ_DONTWAIT) fails so when a signal arrives meanwhile. The call either throws
    zmq::error_t, as the C++ binding does, or is one of the C API that returns -1 and leaves the error
    in zmq_errno; every other outcome is the caller's. */
template <typename Call> auto retry_interrupted(Call&& call)
{
    for (;;)
    {
        try
        {
            if constexpr (std::is_same_v<std::invoke_result_t<Call&>, int>)
            {
                const int result = call();
                if (result != -1 || zmq_errno() != EINTR)
                    return result;
            }
            else
                return call();
        }
        catch (const zmq::error_t& error)
        {
            if (error.num() != EINTR)
                throw;
        }
    }
}

/** zmq_poll that waits on for the time left when a signal interrupts it: an interrupted wait neither
    ends early nor starts over. A timeout of -1 waits without a limit. Returns as zmq_poll does, -1 with
    the error in zmq_errno for every other failure. */
int poll_sockets(zmq_pollitem_t* items, int count, long timeout_ms);

// Each sends one frame and returns false when ZeroMQ reports EAGAIN; EINTR is retried and every
// other failure throws zmq::error_t.
bool send_frame(zmq::socket_t& socket, zmq::message_t& frame, int flags);
bool send_empty(zmq::socket_t& socket, int flags);
bool send_char(zmq::socket_t& socket, char value, int flags);
bool send_uint64(zmq::socket_t& socket, std::uint64_t value, int flags);
bool send_string(zmq::socket_t& socket, const std::string& value, int flags);
bool send_frames(zmq::socket_t& socket, frame_list& frames, int flags);

/** Receives one frame, in its sender's order as for every frame of the layer: false when ZeroMQ
    reports EAGAIN under ZMQ_DONTWAIT; EINTR is retried and every other failure throws zmq::error_t.
    For sockets outside the layer's own messages too (a subscription), so that what a sender did
    before send_frame counts as done before what the receiver does next. */
bool receive_frame(zmq::socket_t& socket, zmq::message_t& frame, int flags);

/** Sends a value that only this process may read back (see take_object). The frame holds the value on
    the heap, without copying it, and deletes it with the frame. */
template <typename T> bool send_object(zmq::socket_t& socket, T value, int flags)
{
    T* held = new T(std::move(value));
    zmq::message_t frame(
        held, sizeof(T), [](void*, void* hint) { delete static_cast<T*>(hint); }, held);
    return send_frame(socket, frame, flags);
}

/** Moves the value out of an object frame; false when the frame cannot hold one. */
template <typename T> bool take_object(zmq::message_t& frame, T& value)
{
    if (frame.size() != sizeof(T))
        return false;
    value = std::move(*static_cast<T*>(frame.data()));
    return true;
}

std::string message_to_string(const zmq::message_t& frame);
void string_to_message(const std::string& value, zmq::message_t* frame);

/** Makes the frame exactly the message's serialised size and serialises the message into it; false
    when the message cannot be serialised (required fields missing, or too large for one message). */
bool serialize_to_frame(const google::protobuf::MessageLite& message, zmq::message_t& frame);

/** Parses bytes from a peer into the message; false when they are not one (including a size beyond
    what the protocol library reads). Text fields that are not UTF-8 are refused before the protocol
    library sees them, since it would log each one: a peer must not be able to fill the log. */
bool parse_from_peer(google::protobuf::Message& message, const void* data, std::size_t size);

/** Reads an 8-byte little-endian number; false when the frame is not exactly 8 bytes long. */
bool uint64_from_frame(const zmq::message_t& frame, std::uint64_t& value);

/** The first frame of a socket monitor's event: the event (one of ZMQ_EVENT_*) and its value, for the
    events of a connection its descriptor. The endpoint follows in a frame of its own. */
struct monitor_event
{
    std::uint16_t number = 0;
    std::int32_t value = 0;
};

/** Reads a socket monitor's event from its first frame; false when the frame is too short for one. */
bool monitor_event_from_frame(const zmq::message_t& frame, monitor_event& event);

/** Wall-clock milliseconds since 1601-01-01, the clock of every deadline of the layer. */
std::uint64_t now_ms();

/** Reads one multipart message frame by frame. Destroying it drops the frames still left, so the
    next read starts at a message boundary. */
class message_iterator
{
public:
    explicit message_iterator(zmq::socket_t& socket);

    /** An iterator that stands at the end: for an outcome that comes without frames. */
    struct at_end_t
    {
    };
    static constexpr at_end_t at_end{};
    message_iterator(zmq::socket_t& socket, at_end_t)
        : socket_(socket)
        , more_(0)
    {
    }

    ~message_iterator();

    message_iterator(const message_iterator&) = delete;
    message_iterator& operator=(const message_iterator&) = delete;

    /** Receives the next frame. Call only while has_more(). */
    zmq::message_t& next();

    /** Receives the first frame of a message if one is waiting, into current(); false when none is, and
        the iterator then stands at the end. */
    bool next_if_waiting();
    zmq::message_t& current() { return frame_; }
    bool has_more() const { return more_ != 0; }

    /** Sends every remaining frame to another socket, the last one with the given flags. */
    void forward(zmq::socket_t& target, int flags = 0);

    /** Drops the frames still left in the message. */
    void skip_rest();

private:
    bool receive(int flags);

    zmq::socket_t& socket_;
    zmq::message_t frame_;
    int more_ = 1;
};
} // namespace zmqrpc
