// Test doubles of the RPC layer's services, channels and completions.

#pragma once

#include <atomic>
#include <condition_variable>
#include <mutex>
#include <string>
#include <vector>

#include <google/protobuf/descriptor.pb.h>
#include <gtest/gtest.h>

#include "API/Message/ObjectMessages.zmqrpc.h"
#include "RawPeer.h"
#include "zmqrpc/server_channel.h"

namespace zmqrpc::test
{
using ZelmProtocolMessage::GetIDRequest;
using ZelmProtocolMessage::GetIDResponse;

/** Counts the runs of a completion and lets the test wait for the first. */
class Completion : public closure
{
public:
    void run() override
    {
        ++runs;
        done.signal();
    }
    bool wait() { return done.wait_for(hang_guard); }

    std::atomic<int> runs{0};
    sync_event done;
};

/** Serves GetID with the path's length plus an offset; the path "later" keeps the reply instead. */
class ObjectServiceDouble : public ZelmProtocolMessage::ObjectService
{
public:
    explicit ObjectServiceDouble(std::int64_t offset = 0)
        : offset_(offset)
    {
    }

    void GetID(const GetIDRequest& request, reply<GetIDResponse> answer) override
    {
        if (request.object_path() == "later")
        {
            std::lock_guard lock(mutex_);
            kept_.push_back(answer);
            kept_changed_.notify_all();
            return;
        }
        if (request.object_path() == "unserialisable")
        {
            // A response type with required fields, left unset.
            reply<google::protobuf::UninterpretedOption_NamePart> other(answer.channel);
            EXPECT_THROW(other.send(google::protobuf::UninterpretedOption_NamePart()), invalid_message_error);
            EXPECT_FALSE(other.replied);
            other.Error(-9, "could not answer");
            return;
        }
        if (request.object_path() == "bytes")
        {
            // Straight through the channel, which is then the service's to delete.
            answer.channel->send_bytes(std::string("\0raw", 4));
            delete answer.channel;
            return;
        }
        GetIDResponse response;
        response.set_object_id(offset_ + static_cast<std::int64_t>(request.object_path().size()));
        answer.send(response);
    }

    /** Takes the kept replies once there are this many; the caller answers them. */
    std::vector<reply<GetIDResponse>> take_kept(std::size_t count)
    {
        std::unique_lock lock(mutex_);
        EXPECT_TRUE(kept_changed_.wait_for(lock, hang_guard, [&] { return kept_.size() >= count; }));
        std::vector<reply<GetIDResponse>> taken;
        taken.swap(kept_);
        return taken;
    }

    /** Answers every kept reply with an error, so that none is left allocated. */
    void drop_kept()
    {
        std::lock_guard lock(mutex_);
        for (reply<GetIDResponse>& kept : kept_)
            kept.Error(0, "dropped");
        kept_.clear();
    }

private:
    std::int64_t offset_;
    std::mutex mutex_;
    std::condition_variable kept_changed_;
    std::vector<reply<GetIDResponse>> kept_;
};

/** What the answers through a recording channel were; it outlives the channel, which the reply deletes. */
struct ServerChannelRecord
{
    int sends = 0;
    int errors = 0;
    std::int32_t application_error = 0;
    std::string error_text;
    bool deleted = false;
};

class RecordingServerChannel : public server_channel
{
public:
    explicit RecordingServerChannel(ServerChannelRecord& record)
        : record_(record)
    {
    }
    ~RecordingServerChannel() override { record_.deleted = true; }

    void send(const google::protobuf::Message&) override { ++record_.sends; }
    void send_error(std::int32_t application_error, const std::string& text) override
    {
        ++record_.errors;
        record_.application_error = application_error;
        record_.error_text = text;
    }
    void send_bytes(const std::string&) override { ++record_.sends; }

private:
    ServerChannelRecord& record_;
};

/** What a stub handed to its channel; nothing is sent and nothing completes. */
struct RpcChannelRecord
{
    std::string service_name;
    const google::protobuf::MethodDescriptor* method = nullptr;
    bool deleted = false;
};

class RecordingRpcChannel : public rpc_channel
{
public:
    explicit RecordingRpcChannel(RpcChannelRecord& record)
        : record_(record)
    {
    }
    ~RecordingRpcChannel() override { record_.deleted = true; }

    void call_method(const std::string& service_name, const google::protobuf::MethodDescriptor* method,
                     const google::protobuf::Message&, google::protobuf::Message*, rpc*, closure*) override
    {
        record_.service_name = service_name;
        record_.method = method;
    }
    void call_method_bytes(const std::string&, const std::string&, const std::string&, std::string*, rpc*,
                           closure*) override
    {
    }

private:
    RpcChannelRecord& record_;
};
} // namespace zmqrpc::test
