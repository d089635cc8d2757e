// Catches what the protocol library logs while it lives, from every thread.

#pragma once

#include <mutex>
#include <string>
#include <vector>

#include <google/protobuf/stubs/logging.h>

namespace zmqrpc::test
{
// Installs a process-wide protobuf log handler for as long as the object lives. The captured lines
// are kept in function-local statics rather than in the object, because the handler is a plain
// function pointer with no instance to reach.
class ProtocolLogCapture
{
public:
    ProtocolLogCapture() { previous_ = google::protobuf::SetLogHandler(&record); }
    ~ProtocolLogCapture()
    {
        // Restores whichever handler was installed before construction, then empties the shared
        // lines so that a later capture starts with none.
        google::protobuf::SetLogHandler(previous_);
        std::lock_guard lock(mutex());
        lines().clear();
    }

    ProtocolLogCapture(const ProtocolLogCapture&) = delete;
    ProtocolLogCapture& operator=(const ProtocolLogCapture&) = delete;

    // Returns a copy taken under the lock, so the caller can read it while other threads keep
    // logging.
    std::vector<std::string> messages()
    {
        std::lock_guard lock(mutex());
        return lines();
    }

private:
    static void record(google::protobuf::LogLevel, const char*, int, const std::string& message)
    {
        std::lock_guard lock(mutex());
        lines().push_back(message);
    }

    static std::mutex& mutex()
    {
        static std::mutex instance;
        return instance;
    }

    static std::vector<std::string>& lines()
    {
        static std::vector<std::string> instance;
        return instance;
    }

    google::protobuf::LogHandler* previous_;
};
} // namespace zmqrpc::test
