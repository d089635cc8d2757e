/*
 * Checks the rpc call object on its own, with no channel: the state a new call starts in, the text
 * to_string builds from status, application error code and message, the rule that set_failed
 * always leaves APPLICATION_ERROR, and the protobuf check that makes wait fail with a
 * FatalException on a call never sent.
 */
#include "zmqrpc/rpc.h"

#include <gtest/gtest.h>

namespace zmqrpc
{
namespace
{
TEST(RpcTest, StartsInactiveWithoutDeadline)
{
    rpc call;
    EXPECT_EQ(call.get_status(), rpc::status::INACTIVE);
    EXPECT_EQ(call.get_deadline_ms(), -1);
    EXPECT_EQ(call.get_application_error_code(), 0);
    // An inactive call with no error code or message prints only its status name.
    EXPECT_EQ(call.to_string(), "status: INACTIVE");
}

TEST(RpcTest, ToStringTexts)
{
    struct Case
    {
        int status;
        int application_error;
        std::string text;
        std::string expected;
    };
    // Statuses 99 and -1 have no name, so nothing follows "status: "; a message is still appended
    // after ": ", as the -1 case with "odd" shows.
    const Case cases[] = {
        {rpc::status::DEADLINE_EXCEEDED, 0, "", "status: DEADLINE_EXCEEDED"},
        {rpc::status::OK, 0, "", "status: OK"},
        {rpc::status::APPLICATION_ERROR, -2, "", "status: APPLICATION_ERROR(-2)"},
        {rpc::status::APPLICATION_ERROR, -5, "Method Ping() not implemented.",
         "status: APPLICATION_ERROR(-5): Method Ping() not implemented."},
        {99, 0, "", "status: "},
        {-1, 0, "odd", "status: : odd"},
    };
    for (const Case& c : cases)
    {
        rpc call;
        call.set_status(c.status);
        // Only APPLICATION_ERROR cases carry their code in parentheses, so they alone go through
        // set_failed with the case's own code.
        if (c.status == rpc::status::APPLICATION_ERROR)
            call.set_failed(c.application_error, c.text);
        else if (!c.text.empty())
        {
            // set_failed forces APPLICATION_ERROR, as the next test proves, so the case's status
            // is set again right after it to keep the message on a non-error status.
            call.set_failed(0, c.text);
            call.set_status(c.status);
        }
        EXPECT_EQ(call.to_string(), c.expected);
    }
}

TEST(RpcTest, SetFailedAlwaysMeansApplicationError)
{
    rpc call;
    call.set_status(rpc::status::DEADLINE_EXCEEDED);
    call.set_failed(7, "own");
    EXPECT_EQ(call.get_status(), rpc::status::APPLICATION_ERROR);
    EXPECT_EQ(call.get_application_error_code(), 7);
    EXPECT_EQ(call.get_error_message(), "own");
}

TEST(RpcTest, WaitingOnAnUnsentCallFailsItsCheck)
{
    rpc call;
    try
    {
        call.wait();
        FAIL() << "wait returned";
    }
    catch (const google::protobuf::FatalException& error)
    {
        // Matching on a substring of what() lets the check's message carry its own file and line
        // prefix.
        EXPECT_NE(std::string(error.what()).find("Request must be sent before calling wait()"),
                  std::string::npos);
    }
}
} // namespace
} // namespace zmqrpc
