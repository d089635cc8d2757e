// The publish envelope as publishers build it and subscribers read it.

#include "WireBytes.h"

#include "API/Message/ServerMessages.pb.h"

#include <google/protobuf/descriptor.h>
#include <google/protobuf/stubs/logging.h>

#include <gtest/gtest.h>

using namespace ZelmProtocolMessage;
using SchemaTest::Bytes;
using SchemaTest::Wire;

namespace
{

// Emits seven bits at a time, lowest first, and sets the high bit on every byte but the last. For
// example, 300 gives 0xAC 0x02. Zero gives a single 0x00 byte, because the loop body runs once.
std::string Varint(std::uint64_t value)
{
    std::string out;
    do
    {
        std::uint8_t byte = value & 0x7F;
        value >>= 7;
        out.push_back(static_cast<char>(value != 0 ? byte | 0x80 : byte));
    } while (value != 0);
    return out;
}

} // namespace

TEST(ServerPublishMessage, EveryCaseTravelsUnderItsOwnNumber)
{
    const auto* oneof = ServerPublishMessage::descriptor()->FindOneofByName("server_message_type");
    ASSERT_NE(oneof, nullptr);
    // Asserting the count makes the test fail when a case is added or removed, rather than quietly
    // covering a different set.
    ASSERT_EQ(oneof->field_count(), 29);
    for (int i = 0; i < oneof->field_count(); ++i)
    {
        const auto* field = oneof->field(i);
        SCOPED_TRACE(field->name());
        ServerPublishMessage envelope;
        envelope.set_object_id(1);
        // MutableMessage on a oneof member selects that case, with an empty payload.
        envelope.GetReflection()->MutableMessage(&envelope, field);

        // object_id, then the payload's tag and an empty length.
        const std::string tag = Varint(static_cast<std::uint64_t>(field->number()) << 3 | 2);
        // A selected case is written even when its payload is empty, as its tag followed by a zero
        // length.
        EXPECT_EQ(Wire(envelope), Bytes({0x08, 0x01}) + tag + Bytes({0x00}));

        ServerPublishMessage parsed;
        ASSERT_TRUE(parsed.ParseFromString(Wire(envelope)));
        // The generated case enumerators carry the field numbers of their members, so the cast
        // compares directly.
        EXPECT_EQ(static_cast<int>(parsed.server_message_type_case()), field->number());
        EXPECT_EQ(parsed.object_id(), 1);
    }
}

TEST(ServerPublishMessage, SelectingASecondPayloadReplacesTheFirst)
{
    ServerPublishMessage envelope;
    envelope.set_object_id(2);
    envelope.mutable_object_renamed()->set_name("Old");
    // Selecting a second case clears the first one, including the name set on it, so only the
    // second case reaches the wire.
    envelope.mutable_object_deleted();
    EXPECT_EQ(envelope.server_message_type_case(), ServerPublishMessage::kObjectDeleted);
    EXPECT_FALSE(envelope.has_object_renamed());
    EXPECT_EQ(Wire(envelope), Bytes({0x08, 0x02, 0xA2, 0x01, 0x00}));

    // The const accessor of another case yields that payload's default instance.
    EXPECT_EQ(&envelope.object_renamed(), &NotifyObjectRenamed::default_instance());
    EXPECT_EQ(envelope.object_renamed().name(), "");
}

TEST(ServerPublishMessage, ObjectIdZeroIsAbsentOnTheWire)
{
    ServerPublishMessage envelope;
    envelope.mutable_server_ping();
    // Only the payload appears; object_id left at zero is not written.
    EXPECT_EQ(Wire(envelope), Bytes({0x5A, 0x00}));

    ServerPublishMessage parsed;
    // The preset value shows that ParseFromString clears the message first, so a field absent from
    // the input reads zero rather than 77.
    parsed.set_object_id(77);
    ASSERT_TRUE(parsed.ParseFromString(Bytes({0x5A, 0x00})));
    EXPECT_EQ(parsed.object_id(), 0);
    EXPECT_TRUE(parsed.has_server_ping());
}

TEST(ServerPublishMessage, AnUnknownCaseSetsNoCaseAndIsKept)
{
    // Field 900 with an empty payload, ahead of object_id 5.
    const std::string unknownCase = Bytes({0xA2, 0x38, 0x00});
    ServerPublishMessage parsed;
    ASSERT_TRUE(parsed.ParseFromString(unknownCase + Bytes({0x08, 0x05})));
    // The unknown number matches no case, so no case is set; its bytes go to the unknown field set
    // instead.
    EXPECT_EQ(parsed.server_message_type_case(), ServerPublishMessage::SERVER_MESSAGE_TYPE_NOT_SET);
    EXPECT_EQ(parsed.object_id(), 5);

    // Written back after the declared fields.
    EXPECT_EQ(Wire(parsed), Bytes({0x08, 0x05}) + unknownCase);
}

TEST(ServerPublishMessage, RepeatedIdsReadTheSamePackedOrNot)
{
    struct Case
    {
        const char* name;
        std::string wire;
    };
    // The same list is given packed, as one tag per element, and as a mix with start_index in
    // between. The parser must accept all three.
    const Case cases[] = {
        {"packed", Bytes({0x08, 0x02, 0x12, 0x02, 0x05, 0x06})},
        {"unpacked", Bytes({0x08, 0x02, 0x10, 0x05, 0x10, 0x06})},
        {"mixed", Bytes({0x10, 0x05, 0x08, 0x02, 0x12, 0x01, 0x06})},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        NotifyObjectChildAdded added;
        ASSERT_TRUE(added.ParseFromString(c.wire));
        EXPECT_EQ(added.start_index(), 2);
        ASSERT_EQ(added.child_object_id_size(), 2);
        EXPECT_EQ(added.child_object_id(0), 5);
        EXPECT_EQ(added.child_object_id(1), 6);
        // Whatever the input form, writing always yields the packed form.
        EXPECT_EQ(Wire(added), Bytes({0x08, 0x02, 0x12, 0x02, 0x05, 0x06}));
    }
}

TEST(ServerPublishMessage, TextFieldsMustBeUtf8ButUuidsAreBytes)
{
    // Silences the parse errors that protobuf logs for invalid UTF-8 in string fields.
    const google::protobuf::LogSilencer expectedParseErrors;
    const std::string bad = Bytes({0xC3, 0x28});

    NotifyObjectRenamed renamed;
    // A string field rejects the invalid sequence, so the whole parse fails.
    EXPECT_FALSE(renamed.ParseFromString(Bytes({0x0A, 0x02}) + bad));

    NotifySoundLibrarySampleCollectionAdded added;
    EXPECT_FALSE(added.ParseFromString(Bytes({0x12, 0x02}) + bad));

    NotifySoundLibrarySampleCollectionPreloadChanged preload;
    // The uuid is a bytes field, so the same sequence is accepted and kept unchanged, and the
    // field after it is still read.
    ASSERT_TRUE(preload.ParseFromString(Bytes({0x0A, 0x02}) + bad + Bytes({0x10, 0x01})));
    EXPECT_EQ(preload.uuid(), bad);
    EXPECT_TRUE(preload.preload());

    // A malformed payload inside the envelope fails the envelope as a whole.
    ServerPublishMessage envelope;
    // Invalid text inside a nested payload fails the parse of the whole envelope.
    EXPECT_FALSE(envelope.ParseFromString(Bytes({0x08, 0x02, 0xB2, 0x01, 0x04, 0x0A, 0x02}) + bad));
    EXPECT_FALSE(envelope.ParseFromString(Bytes({0x08, 0x02, 0xA2, 0x01, 0x05})));
}

TEST(ServerPublishMessage, PayloadsFilledAsPublishersDoReadBack)
{
    ObjectInfo info;
    info.set_uuid(std::string(16, '\x11'));
    info.set_name("Grand");

    ServerPublishMessage infoChanged;
    infoChanged.set_object_id(12);
    // CopyFrom copies the info into the envelope, so later changes to info do not reach it.
    infoChanged.mutable_object_info_changed()->mutable_info()->CopyFrom(info);

    ServerPublishMessage valueChanged;
    valueChanged.set_object_id(13);
    // set_float_value selects the float case of Value's oneof; that case is checked after parsing.
    valueChanged.mutable_object_value_changed()->mutable_value()->set_float_value(0.5f);
    valueChanged.mutable_object_value_changed()->set_value_as_text("0.50");

    ServerPublishMessage undo;
    // This id needs a multi-byte varint on the wire.
    undo.set_object_id(0x7F001234);
    UndoStatus* status = undo.mutable_undo_status_changed()->mutable_status();
    status->set_can_undo(true);
    status->set_undo_description("Rename");
    status->set_is_dirty(true);

    ServerPublishMessage databaseId;
    databaseId.set_object_id(14);
    NotifyObjectDatabaseIdChanged* ids = databaseId.mutable_object_database_id_changed();
    ids->set_uuid(std::string(16, '\x22'));
    ids->set_row_id(5);
    ids->set_changed_during_write(true);

    // One message is reused for four parses; each parse clears it first, so no field carries over
    // from the previous envelope.
    ServerPublishMessage parsed;
    ASSERT_TRUE(parsed.ParseFromString(Wire(infoChanged)));
    EXPECT_EQ(parsed.object_info_changed().info().name(), "Grand");
    EXPECT_EQ(parsed.object_info_changed().info().uuid(), std::string(16, '\x11'));

    ASSERT_TRUE(parsed.ParseFromString(Wire(valueChanged)));
    EXPECT_EQ(parsed.object_id(), 13);
    EXPECT_EQ(parsed.object_value_changed().value().value_type_case(), Value::kFloatValue);
    EXPECT_EQ(parsed.object_value_changed().value().float_value(), 0.5f);
    EXPECT_EQ(parsed.object_value_changed().value_as_text(), "0.50");

    ASSERT_TRUE(parsed.ParseFromString(Wire(undo)));
    EXPECT_EQ(parsed.object_id(), 0x7F001234);
    EXPECT_TRUE(parsed.undo_status_changed().status().can_undo());
    // can_redo was never set, so it reads back as false.
    EXPECT_FALSE(parsed.undo_status_changed().status().can_redo());
    EXPECT_EQ(parsed.undo_status_changed().status().undo_description(), "Rename");
    EXPECT_TRUE(parsed.undo_status_changed().status().is_dirty());

    ASSERT_TRUE(parsed.ParseFromString(Wire(databaseId)));
    EXPECT_EQ(parsed.object_database_id_changed().row_id(), 5);
    // The copied_from fields were never set, so they read back as their defaults.
    EXPECT_EQ(parsed.object_database_id_changed().copied_from_row_id(), 0);
    EXPECT_EQ(parsed.object_database_id_changed().copied_from_uuid(), "");
    EXPECT_TRUE(parsed.object_database_id_changed().changed_during_write());
}

TEST(ServerConstants, HeartbeatAndHeaderConstants)
{
    EXPECT_EQ(SERVER_HEARTBEAT_INTERVAL_MS, 1000);
    EXPECT_EQ(ServerPublishMessageHeader::MAX_MESSAGE_SIZE_BYTES, 16);
    // 999 is not declared in ServerConstants, so IsValid rejects it.
    EXPECT_FALSE(ServerConstants_IsValid(999));
}
