// The state of one remote call.

#pragma once

#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <stdexcept>
#include <string>

#include "zmqrpc/connection_manager.h"
#include "zmqrpc/proto/zmqrpc.pb.h"
#include "zmqrpc/sync_event.h"

namespace google::protobuf
{
class Message;
}

namespace zmqrpc
{
/** The answer of a call without closure. The broker only keeps its frames here and signals; the
    thread that waits reads them, which spares the call a hop through a worker thread. Declared apart
    from rpc, which holds it in an optional: a nested struct's member initialisers are not yet read
    where its enclosing class uses it, so clang would not count it as default-constructible. */
struct kept_answer
{
    google::protobuf::Message* response_message = nullptr;
    std::string* response_bytes = nullptr;
    std::shared_ptr<manager_link> link; // its waiter may read it after the manager has ended
    connection_manager::status outcome = connection_manager::status::TERMINATED;
    frame_list frames;
};

/** One call: its status, its error, its deadline and the event that its completion signals. It serves
    one call only and must live until that call has completed. */
class rpc
{
public:
    // The status values: rpc::status::OK and so on.
    using status = rpc_response_header;

    rpc() = default;
    ~rpc() = default;

    rpc(const rpc&) = delete;
    rpc& operator=(const rpc&) = delete;

    int get_status() const { return status_; }
    const std::string& get_error_message() const { return error_message_; }
    std::int32_t get_application_error_code() const { return application_error_; }
    std::int64_t get_deadline_ms() const { return deadline_ms_; }
    void set_deadline_ms(std::int64_t deadline_ms) { deadline_ms_ = deadline_ms; }

    void set_status(int code) { status_ = code; }

    /** Fails the call with an application error, whatever status the failure came with. */
    void set_failed(std::int32_t application_error, const std::string& message);

    /** Blocks until the call completes; the call must have been sent. */
    void wait();

    /** Signals completion to waiters. */
    void signal() { sync_event_.signal(); }

    std::string to_string() const;

private:
    friend class rpc_channel_impl;

    // Atomic: a caller may check it in wait() while a worker completes the call.
    std::atomic<std::int32_t> status_{rpc_response_header::INACTIVE};
    std::string error_message_;
    std::int32_t application_error_ = 0;
    std::int64_t deadline_ms_ = -1;
    sync_event sync_event_;
    std::optional<kept_answer> kept_;
    std::once_flag kept_read_;
};

class invalid_message_error : public std::runtime_error
{
public:
    explicit invalid_message_error(const std::string& message)
        : std::runtime_error(message)
    {
    }
};
} // namespace zmqrpc
