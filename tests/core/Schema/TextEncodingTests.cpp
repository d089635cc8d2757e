// Golden encodings of the client, notification, file-system, undo and event messages, stated in text
// form the way `protoc --encode=<type> -I core <file>` takes them, and encoded through the generated
// classes.

#include "WireBytes.h"

#include <google/protobuf/descriptor.h>
#include <google/protobuf/dynamic_message.h>
#include <google/protobuf/stubs/logging.h>
#include <google/protobuf/text_format.h>
#include <google/protobuf/util/message_differencer.h>

#include <gtest/gtest.h>

#include <memory>

using google::protobuf::DescriptorPool;
using google::protobuf::Message;
using google::protobuf::MessageFactory;
using SchemaTest::Bytes;
using SchemaTest::Wire;

namespace
{

// One golden case: the message type, its body in protobuf text format, and the exact bytes it must
// serialize to. wire is a std::string because Bytes builds it byte by byte and it may hold 0x00,
// where a const char* would stop. An empty wire means every field is at its default and nothing is
// written.
struct TextCase
{
    const char* type; // without the package
    const char* text;
    std::string wire;
};

// Looks the type up in the generated pool, so it finds only messages whose generated code is
// linked into this test. It returns a new empty instance of that generated class, made from its
// prototype; an unknown name gives nullptr.
std::unique_ptr<Message> NewGenerated(const std::string& type)
{
    const auto* descriptor =
        DescriptorPool::generated_pool()->FindMessageTypeByName("ZelmProtocolMessage." + type);
    if (descriptor == nullptr)
        return nullptr;
    return std::unique_ptr<Message>(MessageFactory::generated_factory()->GetPrototype(descriptor)->New());
}

// Checks both directions for each case: the text, parsed into the generated message, must
// serialize to wire, and wire, parsed into a fresh message, must compare equal to it. The ASSERTs
// return from this function, so one failing case skips every case after it.
void ExpectEncodings(const std::vector<TextCase>& cases)
{
    for (const TextCase& c : cases)
    {
        // Names the failing case in each failure message, since all cases share one loop.
        SCOPED_TRACE(std::string(c.type) + " { " + c.text + " }");
        std::unique_ptr<Message> message = NewGenerated(c.type);
        ASSERT_NE(message, nullptr);
        ASSERT_TRUE(google::protobuf::TextFormat::ParseFromString(c.text, message.get()));
        EXPECT_EQ(Wire(*message), c.wire);

        std::unique_ptr<Message> decoded(message->New());
        ASSERT_TRUE(decoded->ParseFromString(c.wire));
        // Fields written at their default in the text, such as checkpoint_id: 0, are absent from
        // wire. They still compare equal, because the parsed message reads them back as the same
        // default.
        EXPECT_TRUE(google::protobuf::util::MessageDifferencer::Equals(*decoded, *message));
    }
}

} // namespace

TEST(TextEncodings, PublishEnvelopeCases)
{
    // Comparing the pairs shows the rules. An object_id of 0 adds no bytes, so that case keeps
    // only the payload's tag and length. A checkpoint_id of 0 leaves the checkpoint with a zero
    // length, where 7 gives two bytes.
    ExpectEncodings({
        // An empty payload still writes its tag and a zero length, so the case survives the trip.
        {"ServerPublishMessage", "object_id: 1 server_ping {}", Bytes({0x08, 0x01, 0x5A, 0x00})},
        {"ServerPublishMessage", "object_id: 1 server_quitting {}", Bytes({0x08, 0x01, 0x52, 0x00})},
        {"ServerPublishMessage", "object_id: 2 object_deleted {}", Bytes({0x08, 0x02, 0xA2, 0x01, 0x00})},
        {"ServerPublishMessage", "object_id: 1 checkpoint { checkpoint_id: 7 }",
         Bytes({0x08, 0x01, 0xC2, 0x25, 0x02, 0x08, 0x07})},
        {"ServerPublishMessage", "object_id: 1 checkpoint { checkpoint_id: 0 }",
         Bytes({0x08, 0x01, 0xC2, 0x25, 0x00})},
        {"ServerPublishMessage", "object_id: 3 object_child_added { start_index: 2 child_object_id: [5, 6] }",
         Bytes({0x08, 0x03, 0xEA, 0x03, 0x06, 0x08, 0x02, 0x12, 0x02, 0x05, 0x06})},
        {"ServerPublishMessage", "object_id: 1 sound_library_sound_added { id_range: [10, 20] }",
         Bytes({0x08, 0x01, 0xE2, 0x12, 0x04, 0x0A, 0x02, 0x0A, 0x14})},
        {"ServerPublishMessage", "object_id: 0 server_ping {}", Bytes({0x5A, 0x00})},
        {"ServerPublishMessage", "object_id: 9 undo_status_changed { status { can_undo: true } }",
         Bytes({0x08, 0x09, 0xA2, 0x06, 0x04, 0x0A, 0x02, 0x08, 0x01})},
        {"ServerPublishMessage",
         "object_id: 4 object_value_changed { value { int_value: -1 } value_as_text: \"-1\" }",
         Bytes({0x08, 0x04, 0xCA, 0x02, 0x08, 0x0A, 0x02, 0x10, 0x01, 0x12, 0x02, '-', '1'})},
    });
}

TEST(TextEncodings, ClientMessagesWriteByNumberNotByDeclaration)
{
    // Silences protobuf's log output while in scope, so parsing the deprecated field logs nothing;
    // the encoding is unaffected.
    const google::protobuf::LogSilencer deprecatedFieldWarning;
    // Fields at their default drop out. CheckpointResponse encodes to nothing, month 0 leaves only
    // year and day, and the empty client_version leaves only the name, appended as plain text
    // after its two prefix bytes.
    ExpectEncodings({
        // Field 3 is declared after field 5, and the deprecated field 5 is written all the same.
        {"ClientIdentifyServerResponse",
         "result: RESULT_NO_OBJECT api_name: \"A\" api_version: 4 api_version_minor: 5 product_name_code: "
         "\"C\" "
         "product_name: \"N\" product_version: \"V\" unique_system_id: \"U\" system_architecture: \"S\" "
         "product_model_name: \"M\"",
         Bytes({0x08, 0x01, 0x12, 0x01, 'A',  0x1A, 0x01, 'C',  0x20, 0x04, 0x28, 0x05, 0x32, 0x01,
                'N',  0x3A, 0x01, 'V',  0x42, 0x01, 'U',  0x4A, 0x01, 'S',  0x52, 0x01, 'M'})},
        {"ClientAddResponse",
         "result: RESULT_GENERIC_FAILURE client_id: 2 rejection_reason: \"r\" synth_is_unavailable: true",
         Bytes({0x08, 0x07, 0x10, 0x02, 0x18, 0x01, 0x22, 0x01, 'r'})},
        // A refusal: RESULT_OK and client id 0, told only by the reason.
        {"ClientAddResponse", "result: RESULT_OK client_id: 0 rejection_reason: \"full\"",
         Bytes({0x22, 0x04, 'f', 'u', 'l', 'l'})},
        {"CheckpointResponse", "result: RESULT_OK checkpoint_id: 0", ""},
        {"SetDateTimeRequest", "year: 2023 month: 0 day: 1", Bytes({0x08, 0xE7, 0x0F, 0x18, 0x01})},
        {"ClientAddRequest", "client_name: \"Editor\" client_version: \"\"", Bytes({0x0A, 0x06}) + "Editor"},
    });
}

TEST(TextEncodings, FileSystemMessages)
{
    // An empty buffer or result_string writes nothing, so those responses keep only their result.
    // The text-format escapes in the write request give the two bytes the expected list ends with,
    // 0x00 and 0xFF, and 131072 takes a three-byte varint.
    ExpectEncodings({
        // size_bytes (4) is declared before child_node (3) but travels after it.
        {"GetFileListResponse",
         "file_node { name: \"a\" is_folder: true size_bytes: 5 child_node { name: \"b\" } }",
         Bytes({0x12, 0x0C, 0x0A, 0x01, 'a', 0x10, 0x01, 0x1A, 0x03, 0x0A, 0x01, 'b', 0x20, 0x05})},
        {"GetFileListResponse", "result: RESULT_OK", ""},
        {"WriteFileRequest", "file_path: \"/a\" file_offset_bytes: 131072 buffer: \"\\000\\377\"",
         Bytes({0x0A, 0x02, '/', 'a', 0x10, 0x80, 0x80, 0x08, 0x1A, 0x02, 0x00, 0xFF})},
        {"ReadFileResponse", "result: RESULT_FILE_IO_ERROR buffer: \"\"", Bytes({0x08, 0x03})},
        {"StartSystemUpdateResponse", "result: RESULT_GENERIC_FAILURE result_string: \"\"",
         Bytes({0x08, 0x07})},
    });
}

TEST(TextEncodings, UndoAndEventMessages)
{
    // Zero ids, zero velocities, false flags and RESULT_OK all drop out, so several requests and
    // responses here encode to fewer bytes or to none.
    ExpectEncodings({
        // An existing undo manager's status is present even when all of it is at its defaults.
        {"GetStatusResponse", "result: RESULT_OK status {}", Bytes({0x12, 0x00})},
        {"GetStatusResponse", "result: RESULT_NO_OBJECT", Bytes({0x08, 0x01})},
        {"GetStatusRequest", "undo_manager_id: 0", ""},
        {"UndoRequest", "undo_manager_id: 0 current_transaction_only: true", Bytes({0x10, 0x01})},
        {"BeginNewTransactionRequest", "undo_manager_id: 4 action_name: \"\"", Bytes({0x08, 0x04})},
        {"NoteOnRequest", "channel: 1 note: 60 velocity: 100", Bytes({0x08, 0x01, 0x10, 0x3C, 0x18, 0x64})},
        {"NoteOffRequest", "channel: 1 note: 60 velocity: 0", Bytes({0x08, 0x01, 0x10, 0x3C})},
        {"RawMidiMessageRequest", "midi_message: \"\\220\\074\\144\"", Bytes({0x0A, 0x03, 0x90, 0x3C, 0x64})},
        {"NoteOnResponse", "result: RESULT_OK", ""},
        {"NoteOffResponse", "result: RESULT_OK", ""},
        {"RawMidiMessageResponse", "result: RESULT_OK", ""},
    });
}
