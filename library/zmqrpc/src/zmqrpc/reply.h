// How a service's rpc answers its one call.

#pragma once

#include <cstdint>
#include <string>

#include "zmqrpc/server_channel.h"

namespace zmqrpc
{
/** Handed by value to each rpc of a service. It owns the call's channel until it answers, through
    send or Error, exactly once; copies share the channel, and only one of them may answer. A reply may
    be kept and answered later from any thread. */
template <typename Response> class reply
{
public:
    explicit reply(server_channel* call_channel)
        : channel(call_channel)
    {
    }

    /** Answers with the response. When the response cannot be serialised this throws
        invalid_message_error before anything is sent, and the reply can still answer with Error. */
    void send(const Response& response)
    {
        channel->send(response);
        delete channel;
        replied = true;
    }

    /** Answers with an application error code and text. */
    void Error(std::int32_t application_error, const std::string& text)
    {
        channel->send_error(application_error, text);
        delete channel;
        replied = true;
    }

    server_channel* channel;
    bool replied = false;
};
} // namespace zmqrpc
