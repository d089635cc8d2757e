// Every message of the client, notification, file-system, undo and event schemas, filled in every field,
// survives serialising and parsing; fields the reader does not know survive too.

#include "WireBytes.h"

#include <google/protobuf/descriptor.h>
#include <google/protobuf/message.h>
#include <google/protobuf/util/message_differencer.h>

#include <gtest/gtest.h>

#include <memory>

using google::protobuf::Descriptor;
using google::protobuf::FieldDescriptor;
using google::protobuf::Message;
using google::protobuf::Reflection;
using SchemaTest::Bytes;
using SchemaTest::Wire;

namespace
{

// These schemas' messages are walked by every round-trip test; a name missing from the generated
// pool is reported as a failure by MessagesOfTheseFiles.
const char* const Files[] = {
    "API/Message/ServerMessages.proto",     "API/Message/ClientMessages.proto",
    "API/Message/FileSystemMessages.proto", "API/Message/UndoMessages.proto",
    "API/Message/EventMessages.proto",
};

// Walks in pre-order, appending the parent before its nested types and recursing to any depth.
void CollectMessages(const Descriptor& message, std::vector<const Descriptor*>& out)
{
    out.push_back(&message);
    for (int i = 0; i < message.nested_type_count(); ++i)
        CollectMessages(*message.nested_type(i), out);
}

std::vector<const Descriptor*> MessagesOfTheseFiles()
{
    std::vector<const Descriptor*> messages;
    for (const char* name : Files)
    {
        const auto* file = google::protobuf::DescriptorPool::generated_pool()->FindFileByName(name);
        if (file == nullptr)
        {
            // ADD_FAILURE records the failure but lets the loop continue, so the remaining files
            // are still checked.
            ADD_FAILURE() << name << " is not registered";
            continue;
        }
        for (int i = 0; i < file->message_type_count(); ++i)
            CollectMessages(*file->message_type(i), messages);
    }
    return messages;
}

std::unique_ptr<Message> NewMessage(const Descriptor& type)
{
    // New on the prototype gives a fresh, empty message of the same type on the heap, owned by the
    // returned pointer.
    return std::unique_ptr<Message>(
        google::protobuf::MessageFactory::generated_factory()->GetPrototype(&type)->New());
}

// Sets one value that differs from the field's default: negative where the type is signed, so that the
// long varint forms travel too.
void AddOrSet(Message& message, const FieldDescriptor& field, int salt, int depth);

// Sets every field through reflection. Message fields are skipped from depth 3, which stops
// recursive types from filling forever: a type that holds itself is filled four levels deep, and
// the innermost level holds only scalar fields.
void Fill(Message& message, int depth)
{
    const Descriptor& type = *message.GetDescriptor();
    for (int i = 0; i < type.field_count(); ++i)
    {
        const FieldDescriptor& field = *type.field(i);
        if (field.type() == FieldDescriptor::TYPE_MESSAGE && depth >= 3)
            continue;
        // Within a oneof the last member set wins; the publish envelope's cases are covered one by one
        // elsewhere.
        AddOrSet(message, field, 1, depth);
        // Repeated fields get a second element with salt 2, so the order of elements is checked as
        // well.
        if (field.is_repeated())
            AddOrSet(message, field, 2, depth);
    }
}

void AddOrSet(Message& message, const FieldDescriptor& field, int salt, int depth)
{
    const Reflection& r = *message.GetReflection();
    const bool repeated = field.is_repeated();
    // The value is the field number times ten plus the salt. Field 3 with salt 2 gives 32, which
    // becomes -32 for int32, 8.0 for float and 4.0 for double. Values therefore differ between
    // fields and between the two elements of a repeated field.
    const int n = field.number() * 10 + salt;
    switch (field.cpp_type())
    {
    case FieldDescriptor::CPPTYPE_INT32:
        repeated ? r.AddInt32(&message, &field, -n) : r.SetInt32(&message, &field, -n);
        break;
    case FieldDescriptor::CPPTYPE_INT64:
        repeated ? r.AddInt64(&message, &field, -n * 1000000007LL)
                 : r.SetInt64(&message, &field, -n * 1000000007LL);
        break;
    case FieldDescriptor::CPPTYPE_UINT32:
        // The salt keeps the two elements of a repeated field distinct, while the base keeps the
        // value near the top of the 32-bit range.
        repeated ? r.AddUInt32(&message, &field, 0xFFFFFF00u + static_cast<unsigned>(salt))
                 : r.SetUInt32(&message, &field, 0xFFFFFF00u + static_cast<unsigned>(salt));
        break;
    case FieldDescriptor::CPPTYPE_UINT64:
        // All bits set, minus the salt: the largest uint64 values.
        repeated ? r.AddUInt64(&message, &field, ~std::uint64_t{0} - static_cast<unsigned>(salt))
                 : r.SetUInt64(&message, &field, ~std::uint64_t{0} - static_cast<unsigned>(salt));
        break;
    case FieldDescriptor::CPPTYPE_FLOAT:
        repeated ? r.AddFloat(&message, &field, 0.25f * static_cast<float>(n))
                 : r.SetFloat(&message, &field, 0.25f * static_cast<float>(n));
        break;
    case FieldDescriptor::CPPTYPE_DOUBLE:
        repeated ? r.AddDouble(&message, &field, 0.125 * n) : r.SetDouble(&message, &field, 0.125 * n);
        break;
    case FieldDescriptor::CPPTYPE_BOOL:
        // True is the only value that differs from the default, so both repeated elements are
        // equal.
        repeated ? r.AddBool(&message, &field, true) : r.SetBool(&message, &field, true);
        break;
    case FieldDescriptor::CPPTYPE_ENUM:
    {
        // Takes the value declared last; for an enum with more than one value, this differs from
        // the first value.
        const int last = field.enum_type()->value(field.enum_type()->value_count() - 1)->number();
        repeated ? r.AddEnumValue(&message, &field, last) : r.SetEnumValue(&message, &field, last);
        break;
    }
    case FieldDescriptor::CPPTYPE_STRING:
    {
        std::string value = field.name() + " \xC3\xA9 " + std::to_string(n);
        if (field.type() == FieldDescriptor::TYPE_BYTES)
            value = Bytes({0x00, 0xFF, 0xC3, 0x28, salt});
        repeated ? r.AddString(&message, &field, value) : r.SetString(&message, &field, value);
        break;
    }
    case FieldDescriptor::CPPTYPE_MESSAGE:
        // A repeated field appends a new element on each call, and a singular field creates its
        // sub-message; either way, the new message is filled one level deeper.
        Fill(repeated ? *r.AddMessage(&message, &field) : *r.MutableMessage(&message, &field), depth + 1);
        break;
    }
}

} // namespace

TEST(RoundTrip, DefaultMessagesAreZeroBytesAndParseFromNothing)
{
    for (const Descriptor* type : MessagesOfTheseFiles())
    {
        SCOPED_TRACE(type->full_name());
        std::unique_ptr<Message> message = NewMessage(*type);
        // A fresh message with no field set serialises to nothing.
        EXPECT_EQ(Wire(*message), "");
        // Parsing empty input succeeds and leaves every field at its default, so the message
        // equals the prototype.
        ASSERT_TRUE(message->ParseFromString(""));
        const Message* prototype = google::protobuf::MessageFactory::generated_factory()->GetPrototype(type);
        EXPECT_TRUE(google::protobuf::util::MessageDifferencer::Equals(*message, *prototype));
    }
}

TEST(RoundTrip, EveryFilledMessageReadsBackEqual)
{
    for (const Descriptor* type : MessagesOfTheseFiles())
    {
        SCOPED_TRACE(type->full_name());
        std::unique_ptr<Message> filled = NewMessage(*type);
        Fill(*filled, 0);
        const std::string wire = Wire(*filled);
        // Fill gives every top-level field a non-default value, so the bytes are empty exactly
        // when the type has no fields.
        EXPECT_EQ(wire.empty(), type->field_count() == 0);

        std::unique_ptr<Message> parsed = NewMessage(*type);
        ASSERT_TRUE(parsed->ParseFromString(wire));
        EXPECT_TRUE(google::protobuf::util::MessageDifferencer::Equals(*parsed, *filled));
        // Serialising the parsed copy gives the same bytes, so the field order on the wire is
        // stable.
        EXPECT_EQ(Wire(*parsed), wire);
    }
}

TEST(RoundTrip, UnknownFieldsAreKeptAndWrittenAfterTheDeclaredOnes)
{
    // Field 1000 (declared nowhere here) as a varint, then as a length-delimited block.
    const std::string unknown = Bytes({0xC0, 0x3E, 0x2A, 0xC2, 0x3E, 0x02, 0x01, 0x02});
    for (const Descriptor* type : MessagesOfTheseFiles())
    {
        SCOPED_TRACE(type->full_name());
        std::unique_ptr<Message> filled = NewMessage(*type);
        Fill(*filled, 0);
        const std::string wire = Wire(*filled);

        std::unique_ptr<Message> parsed = NewMessage(*type);
        // The unknown fields are placed ahead of the known ones; the parser keeps both in the
        // unknown field set.
        ASSERT_TRUE(parsed->ParseFromString(unknown + wire));
        EXPECT_EQ(parsed->GetReflection()->GetUnknownFields(*parsed).field_count(), 2);
        // On writing, the declared fields come first and the unknown ones are appended, so the
        // order changes from unknown-then-known to known-then-unknown.
        EXPECT_EQ(Wire(*parsed), wire + unknown);
    }
}
