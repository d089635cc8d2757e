#include "zmqrpc/frames.h"

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <limits>

#include <google/protobuf/descriptor.h>
#include <google/protobuf/io/coded_stream.h>
#include <google/protobuf/message.h>
#include <google/protobuf/stubs/common.h>
#include <google/protobuf/wire_format_lite.h>

#if defined(__SANITIZE_THREAD__)
#include <sanitizer/tsan_interface.h>
#endif

namespace zmqrpc
{
namespace
{
#if defined(__SANITIZE_THREAD__)
// ZeroMQ is not built with the thread sanitizer, so it cannot see that a message orders what its
// sender did before the send before what its receiver does after the receive. Tell it.
char message_order;
void before_send()
{
    __tsan_release(&message_order);
}
void after_receive()
{
    __tsan_acquire(&message_order);
}
#else
void before_send() {}
void after_receive() {}
#endif
using google::protobuf::Descriptor;
using google::protobuf::FieldDescriptor;
using google::protobuf::FileDescriptor;
using google::protobuf::internal::WireFormatLite;

enum class text_scan
{
    utf8,       // every text field the library checks is UTF-8
    not_utf8,   // one is not: the library would refuse the message and log
    unreadable, // the bytes are no message: the library refuses them without a word
};

// The protocol library's own limit on nested messages.
constexpr int max_nesting = 100;

/** Reads a message's wire bytes as the protocol library does, looking only at the text fields that it
    checks for UTF-8 (those of proto3 schemas), in the message and in the messages nested in it. */
text_scan scan_text_fields(const Descriptor& type, google::protobuf::io::CodedInputStream& input, int depth)
{
    for (;;)
    {
        const std::uint32_t tag = input.ReadTag();
        if (tag == 0)
            return input.ConsumedEntireMessage() ? text_scan::utf8 : text_scan::unreadable;
        const FieldDescriptor* field = type.FindFieldByNumber(WireFormatLite::GetTagFieldNumber(tag));
        const bool text = field != nullptr && field->type() == FieldDescriptor::TYPE_STRING &&
                          field->file()->syntax() == FileDescriptor::SYNTAX_PROTO3;
        const bool nested = field != nullptr && field->type() == FieldDescriptor::TYPE_MESSAGE;
        // A field on a wire type other than its own is an unknown field to the library, which skips it.
        if ((!text && !nested) ||
            WireFormatLite::GetTagWireType(tag) != WireFormatLite::WIRETYPE_LENGTH_DELIMITED)
        {
            if (!WireFormatLite::SkipField(&input, tag))
                return text_scan::unreadable;
            continue;
        }
        std::uint32_t length = 0;
        if (!input.ReadVarint32(&length) ||
            length > static_cast<std::uint32_t>(std::numeric_limits<int>::max()))
            return text_scan::unreadable;
        if (text)
        {
            const void* bytes = nullptr;
            int available = 0;
            if (length == 0)
                continue;
            if (!input.GetDirectBufferPointer(&bytes, &available) ||
                static_cast<std::uint32_t>(available) < length)
                return text_scan::unreadable;
            if (!google::protobuf::internal::IsStructurallyValidUTF8(static_cast<const char*>(bytes),
                                                                     static_cast<int>(length)))
                return text_scan::not_utf8;
            input.Skip(static_cast<int>(length));
            continue;
        }
        if (depth + 1 >= max_nesting)
            return text_scan::unreadable;
        const auto limit = input.PushLimit(static_cast<int>(length));
        const text_scan inner = scan_text_fields(*field->message_type(), input, depth + 1);
        if (inner != text_scan::utf8)
            return inner;
        input.PopLimit(limit);
    }
}
} // namespace

int poll_sockets(zmq_pollitem_t* items, int count, long timeout_ms)
{
    using std::chrono::steady_clock;
    const steady_clock::time_point deadline =
        steady_clock::now() + std::chrono::milliseconds(std::max(timeout_ms, 0L));
    return retry_interrupted(
        [&]
        {
            long left = timeout_ms;
            if (timeout_ms > 0)
            {
                const auto rest =
                    std::chrono::ceil<std::chrono::milliseconds>(deadline - steady_clock::now());
                left = std::max(0L, static_cast<long>(rest.count()));
            }
            return zmq_poll(items, count, left);
        });
}

bool send_frame(zmq::socket_t& socket, zmq::message_t& frame, int flags)
{
    before_send();
    if (retry_interrupted([&] { return zmq_msg_send(frame.handle(), socket.handle(), flags); }) >= 0)
        return true;
    if (zmq_errno() == EAGAIN)
        return false;
    throw zmq::error_t();
}

bool send_empty(zmq::socket_t& socket, int flags)
{
    zmq::message_t frame;
    return send_frame(socket, frame, flags);
}

bool send_char(zmq::socket_t& socket, char value, int flags)
{
    zmq::message_t frame(&value, 1);
    return send_frame(socket, frame, flags);
}

bool send_uint64(zmq::socket_t& socket, std::uint64_t value, int flags)
{
    unsigned char bytes[8];
    for (int i = 0; i < 8; ++i)
        bytes[i] = static_cast<unsigned char>(value >> (8 * i));
    zmq::message_t frame(bytes, sizeof bytes);
    return send_frame(socket, frame, flags);
}

bool send_string(zmq::socket_t& socket, const std::string& value, int flags)
{
    zmq::message_t frame(value.data(), value.size());
    return send_frame(socket, frame, flags);
}

bool send_frames(zmq::socket_t& socket, frame_list& frames, int flags)
{
    for (std::size_t i = 0; i < frames.size(); ++i)
    {
        const bool last = i + 1 == frames.size();
        if (!send_frame(socket, frames[i], last ? flags : (flags | ZMQ_SNDMORE)))
            return false;
    }
    return true;
}

std::string message_to_string(const zmq::message_t& frame)
{
    return std::string(static_cast<const char*>(frame.data()), frame.size());
}

void string_to_message(const std::string& value, zmq::message_t* frame)
{
    frame->rebuild(value.data(), value.size());
}

bool serialize_to_frame(const google::protobuf::MessageLite& message, zmq::message_t& frame)
{
    // The library's own serialiser treats a missing required field as a fatal error; here it is the
    // caller's bad message.
    if (!message.IsInitialized())
        return false;
    const std::size_t size = message.ByteSizeLong();
    if (size > static_cast<std::size_t>(std::numeric_limits<int>::max()))
        return false;
    frame.rebuild(size);
    return message.SerializeToArray(frame.data(), static_cast<int>(size));
}

bool parse_from_peer(google::protobuf::Message& message, const void* data, std::size_t size)
{
    if (size > static_cast<std::size_t>(std::numeric_limits<int>::max()))
        return false;
    google::protobuf::io::CodedInputStream input(static_cast<const std::uint8_t*>(data),
                                                 static_cast<int>(size));
    if (scan_text_fields(*message.GetDescriptor(), input, 0) == text_scan::not_utf8)
        return false;
    return message.ParseFromArray(data, static_cast<int>(size));
}

bool uint64_from_frame(const zmq::message_t& frame, std::uint64_t& value)
{
    if (frame.size() != 8)
        return false;
    const auto* bytes = static_cast<const unsigned char*>(frame.data());
    value = 0;
    for (int i = 7; i >= 0; --i)
        value = (value << 8) | bytes[i];
    return true;
}

bool monitor_event_from_frame(const zmq::message_t& frame, monitor_event& event)
{
    // In the host's order: the 16-bit number, then the 32-bit value.
    if (frame.size() < sizeof event.number + sizeof event.value)
        return false;
    std::memcpy(&event.number, frame.data(), sizeof event.number);
    std::memcpy(&event.value, static_cast<const char*>(frame.data()) + sizeof event.number,
                sizeof event.value);
    return true;
}

std::uint64_t now_ms()
{
    // Milliseconds between 1601-01-01 and the Unix epoch.
    constexpr std::uint64_t epoch_offset_ms = 11644473600000ULL;
    const auto since_epoch = std::chrono::system_clock::now().time_since_epoch();
    return static_cast<std::uint64_t>(
               std::chrono::duration_cast<std::chrono::milliseconds>(since_epoch).count()) +
           epoch_offset_ms;
}

message_iterator::message_iterator(zmq::socket_t& socket)
    : socket_(socket)
{
}

message_iterator::~message_iterator()
{
    try
    {
        skip_rest();
    }
    catch (const zmq::error_t&)
    {
        // The context is ending; the socket is about to close with its frames.
    }
}

zmq::message_t& message_iterator::next()
{
    receive(0);
    return frame_;
}

bool message_iterator::next_if_waiting()
{
    return receive(ZMQ_DONTWAIT);
}

bool receive_frame(zmq::socket_t& socket, zmq::message_t& frame, int flags)
{
    if (retry_interrupted([&] { return zmq_msg_recv(frame.handle(), socket.handle(), flags); }) < 0)
    {
        if (zmq_errno() == EAGAIN && (flags & ZMQ_DONTWAIT) != 0)
            return false;
        throw zmq::error_t();
    }
    after_receive();
    return true;
}

bool message_iterator::receive(int flags)
{
    if (!receive_frame(socket_, frame_, flags))
    {
        more_ = 0;
        return false;
    }
    more_ = frame_.more() ? 1 : 0;
    return true;
}

void message_iterator::forward(zmq::socket_t& target, int flags)
{
    while (has_more())
    {
        next();
        send_frame(target, frame_, has_more() ? (flags | ZMQ_SNDMORE) : flags);
    }
}

void message_iterator::skip_rest()
{
    while (has_more())
        next();
}
} // namespace zmqrpc
