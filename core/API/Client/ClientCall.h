#pragma once

#include "API/Message/QueryResult.pb.h"

#include <zmqrpc/closure.h>
#include <zmqrpc/rpc.h>

#include <algorithm>
#include <cstdint>
#include <functional>
#include <memory>
#include <utility>

namespace Corvane
{

/** How long a call to the server waits for its answer: the client's ordinary or long deadline, read
    at each call so that the client's deadlines count as they are set, or one of the call's own.
*/
class CallDeadline
{
public:
    /** The client's deadline of ordinary calls. */
    static CallDeadline Ordinary() { return CallDeadline(Kind::ordinary, 0); }

    /** The client's ordinary deadline, but never shorter than the milliseconds given. */
    static CallDeadline OrdinaryAtLeast(int32_t ms) { return CallDeadline(Kind::ordinary, ms); }

    /** The client's deadline of long calls: transfers, imports and exports, undo and redo. */
    static CallDeadline Long() { return CallDeadline(Kind::longCall, 0); }

    /** A deadline of the call's own; -1 waits as long as the work takes. */
    static CallDeadline Fixed(int32_t ms) { return CallDeadline(Kind::fixed, ms); }

    /** The milliseconds of this deadline for a client with the two deadlines given. */
    int32_t Resolve(int32_t ordinaryMs, int32_t longMs) const
    {
        switch (kind)
        {
        case Kind::ordinary:
            return std::max(ordinaryMs, ms);
        case Kind::longCall:
            return longMs;
        case Kind::fixed:
            break;
        }
        return ms;
    }

private:
    enum class Kind
    {
        ordinary,
        longCall,
        fixed
    };

    CallDeadline(Kind k, int32_t milliseconds)
        : kind(k)
        , ms(milliseconds)
    {
    }

    Kind kind;
    int32_t ms;
};

/** What one call brought back: the server's response, and whether the server answered at all.

    A call that could not go out, failed on the way or found the client gone is not answered, and its
    response is empty. An answered call is OK when its response carries RESULT_OK (or carries no
    result at all); whoever needs the response of a refused call reads it all the same.
*/
template <typename Response> struct CallAnswer
{
    Response response;
    bool answered = false;

    bool IsOk() const
    {
        if constexpr (requires(const Response& r) { r.result(); })
            return answered && response.result() == ZelmProtocolMessage::RESULT_OK;
        else
            return answered;
    }

    explicit operator bool() const { return IsOk(); }

    const Response* operator->() const { return &response; }
    Response* operator->() { return &response; }
};

/** One call that nobody waits for. It is its own closure: once sent it owns itself, and when it ends,
    however it ended, it hands its answer to the completion on an RPC worker and goes.
*/
template <typename Response> class UnawaitedCall final : public zmqrpc::closure
{
public:
    using Completion = std::function<void(CallAnswer<Response>& answer)>;

    explicit UnawaitedCall(Completion whenEnded)
        : completion(std::move(whenEnded))
    {
    }

    void run() override
    {
        // The call has ended: nothing else holds it any more.
        const std::unique_ptr<UnawaitedCall> owned(this);
        answer.answered = call.get_status() == zmqrpc::rpc::status::OK;
        if (completion)
            completion(answer);
    }

    zmqrpc::rpc call;
    CallAnswer<Response> answer;

private:
    Completion completion;
};

} // namespace Corvane
