/*
 * Tests the routines that generated service code calls. They locate a registered schema file that
 * declares a service, report a bad method index as a fatal protobuf error carrying the caller's
 * file and line, and refuse to send a request that cannot be serialised. The last test drives a
 * real rpc_channel against a raw router socket on an inproc endpoint.
 */
#include "zmqrpc/generated_code.h"

#include <memory>

#include <google/protobuf/descriptor.pb.h>
#include <gtest/gtest.h>

#include "RawPeer.h"
#include "zmqrpc/application.h"

namespace zmqrpc
{
namespace
{
using test::RawPeer;

TEST(GeneratedCodeTest, OnlyRegisteredSchemaFilesWithAServiceAreFound)
{
    // The generated code turns a miss into its own failed check "file != NULL".
    EXPECT_EQ(internal::find_service_file("API/Message/Missing.proto"), nullptr);
    // This file is registered but declares no service, so it is reported the same way as a missing
    // file.
    EXPECT_EQ(internal::find_service_file("zmqrpc/proto/zmqrpc.proto"), nullptr); // no service in it
    const google::protobuf::FileDescriptor* file =
        internal::find_service_file("API/Message/UndoMessages.proto");
    ASSERT_NE(file, nullptr);
    EXPECT_EQ(file->service(0)->name(), "UndoService");
}

TEST(GeneratedCodeTest, BadMethodIndexIsAFatalReportNamingItsSourceLine)
{
    try
    {
        // The file and line passed in must come back unchanged in the thrown report.
        internal::bad_method_index("Missing.zmqrpc.cc", 12);
    }
    catch (const google::protobuf::FatalException& report)
    {
        EXPECT_EQ(report.message(), "Bad method index; this should never happen.");
        EXPECT_STREQ(report.filename(), "Missing.zmqrpc.cc");
        EXPECT_EQ(report.line(), 12);
    }
}

TEST(GeneratedCodeTest, ARequestThatCannotBeSerialisedIsNotSent)
{
    // One I/O thread and at most 1023 sockets, the two arguments cppzmq's context_t takes.
    zmq::context_t context{1, 1023};
    RawPeer peer(context, zmq::socket_type::router);
    peer.socket.bind("inproc://server");
    application_options options;
    options.context = &context;
    application app(options);
    std::unique_ptr<rpc_channel> channel(app.create_rpc_channel("inproc://server"));

    // Required fields left unset: the protocol library would call this fatal.
    const google::protobuf::UninterpretedOption_NamePart unserialisable;
    const google::protobuf::MethodDescriptor* any_method =
        google::protobuf::DescriptorPool::generated_pool()->FindMethodByName(
            "ZelmProtocolMessage.UndoService.Undo");
    ASSERT_NE(any_method, nullptr);
    google::protobuf::UninterpretedOption_NamePart response;
    // Any method serves here, because the failure comes from serialising the request before
    // anything reaches the socket.
    EXPECT_THROW(
        internal::call_and_wait(*channel, "UndoService", any_method, unserialisable, &response, 60000),
        invalid_message_error);

    // The next request is the first the peer sees.
    rpc next;
    std::string next_response;
    channel->call_method_bytes("UndoService", "Redo", "after", &next_response, &next, nullptr);
    const test::frames received = peer.receive();
    // A router socket prepends the sender's identity, so the request arrives as five frames with
    // the body last. The reply copies back the identity and the third frame, after which
    // next.wait() returns.
    ASSERT_EQ(received.size(), 5u);
    EXPECT_EQ(received[4], "after");
    peer.send({received[0], "", received[2], "", ""});
    next.wait();
}
} // namespace
} // namespace zmqrpc
