// Client registration and server identification messages.

#include "WireBytes.h"

#include "API/Message/ClientMessages.pb.h"

#include <google/protobuf/descriptor.pb.h>
#include <google/protobuf/stubs/logging.h>

#include <gtest/gtest.h>

using namespace ZelmProtocolMessage;
using SchemaTest::Bytes;
using SchemaTest::Wire;

// The deprecated field is reached through reflection: its generated accessors are marked deprecated.
TEST(ClientIdentifyServerResponse, DeprecatedMinorVersionStillParsesAndIsWritten)
{
    const auto* minor = ClientIdentifyServerResponse::descriptor()->FindFieldByName("api_version_minor");
    ASSERT_NE(minor, nullptr);
    // The deprecated flag is read from the field's options, so the test does not depend on
    // accessor attributes.
    EXPECT_TRUE(minor->options().deprecated());

    ClientIdentifyServerResponse parsed;
    // The input has field 5 (0x28) before field 4 (0x20); both are read.
    ASSERT_TRUE(parsed.ParseFromString(Bytes({0x28, 0x07, 0x20, 0x03})));
    EXPECT_EQ(parsed.GetReflection()->GetInt32(parsed, minor), 7);
    EXPECT_EQ(parsed.api_version(), 3);
    // Writing back puts field 4 before field 5, so the output order differs from the input bytes.
    EXPECT_EQ(Wire(parsed), Bytes({0x20, 0x03, 0x28, 0x07}));

    ClientIdentifyServerResponse built;
    built.set_product_name_code("C");
    built.GetReflection()->SetInt32(&built, minor, 1);
    // Only fields 3 and 5 were set, so the other fields are absent and these two follow in number
    // order.
    EXPECT_EQ(Wire(built), Bytes({0x1A, 0x01, 'C', 0x28, 0x01}));
}

TEST(ClientIdentifyServerResponse, IdentityReadsBack)
{
    ClientIdentifyServerResponse response;
    response.set_api_name("ZelmRemote");
    response.set_api_version(3);
    response.set_product_name_code("ZS");
    response.set_product_name("Zelm Synth");
    response.set_product_version("1.2.0");
    response.set_system_architecture("aarch64");
    response.set_product_model_name("ZS-1");

    ClientIdentifyServerResponse parsed;
    ASSERT_TRUE(parsed.ParseFromString(Wire(response)));
    // result was never set, so it reads as the enum's zero value, and RESULT_OK equals that value.
    EXPECT_EQ(parsed.result(), RESULT_OK);
    EXPECT_EQ(parsed.api_name(), "ZelmRemote");
    EXPECT_EQ(parsed.api_version(), 3);
    EXPECT_EQ(parsed.product_name_code(), "ZS");
    EXPECT_EQ(parsed.product_name(), "Zelm Synth");
    EXPECT_EQ(parsed.product_version(), "1.2.0");
    EXPECT_EQ(parsed.unique_system_id(), "");
    EXPECT_EQ(parsed.system_architecture(), "aarch64");
    EXPECT_EQ(parsed.product_model_name(), "ZS-1");
}

TEST(ClientAddResponse, RefusalIsARejectedIdNotAnError)
{
    ClientAddResponse response;
    response.set_rejection_reason("Too many clients");
    response.set_synth_is_unavailable(true);

    ClientAddResponse parsed;
    ASSERT_TRUE(parsed.ParseFromString(Wire(response)));
    EXPECT_EQ(parsed.result(), RESULT_OK);
    // client_id reads 0 because it was never set. The refusal is carried by rejection_reason,
    // while result stays OK.
    EXPECT_EQ(parsed.client_id(), 0);
    EXPECT_EQ(parsed.rejection_reason(), "Too many clients");
    EXPECT_TRUE(parsed.synth_is_unavailable());
}

TEST(ClientMessages, TextFieldsMustBeUtf8)
{
    // The silencer is held for the rest of the test so that the expected failed parse does not log
    // an error.
    const google::protobuf::LogSilencer expectedParseErrors;
    ClientAddRequest request;
    EXPECT_FALSE(request.ParseFromString(Bytes({0x0A, 0x02, 0xC3, 0x28})));
    // 0xC3 0xA9 is a valid two-byte UTF-8 sequence, so this parse succeeds and the text is stored
    // unchanged.
    EXPECT_TRUE(request.ParseFromString(Bytes({0x0A, 0x02, 0xC3, 0xA9})));
    EXPECT_EQ(request.client_name(), "\xC3\xA9");
}
