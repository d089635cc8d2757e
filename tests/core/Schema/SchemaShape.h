#pragma once

// A schema file's declarations as text, one line per message or enum in declaration order, so that a
// test states a file the way the file reads:
//
//     "ClientAddRequest { string client_name = 1; string client_version = 2 }"
//     "ServerPublishMessage { int64 object_id = 1; oneof server_message_type { ServerPing server_ping = 11 }
//     }" "enum ServerConstants { UNUSED = 0; SERVER_HEARTBEAT_INTERVAL_MS = 1000 }"
//
// Fields stand in declaration order (which may differ from number order). Names drop the package
// prefix "ZelmProtocolMessage."; a nested type follows its parent as "Parent.Nested". Field options show
// as [deprecated] or [packed]; any other option, and any message or enum option, shows as [options].
// Messages come first, then top-level enums: the descriptor does not keep their relative order.

#include <google/protobuf/descriptor.h>
#include <google/protobuf/descriptor.pb.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

namespace SchemaTest
{

inline std::string ShortName(const std::string& fullName)
{
    static const std::string prefix = "ZelmProtocolMessage.";
    return fullName.rfind(prefix, 0) == 0 ? fullName.substr(prefix.size()) : fullName;
}

inline std::string FieldShape(const google::protobuf::FieldDescriptor& field)
{
    using google::protobuf::FieldDescriptor;
    std::string text = field.is_repeated() ? "repeated " : "";
    if (field.type() == FieldDescriptor::TYPE_MESSAGE)
        text += ShortName(field.message_type()->full_name());
    else if (field.type() == FieldDescriptor::TYPE_ENUM)
        text += ShortName(field.enum_type()->full_name());
    else
        text += field.type_name();
    text += " " + field.name() + " = " + std::to_string(field.number());

    google::protobuf::FieldOptions rest = field.options();
    if (rest.deprecated())
        text += " [deprecated]";
    if (rest.has_packed())
        text += " [packed]";
    rest.clear_deprecated();
    rest.clear_packed();
    if (rest.ByteSizeLong() != 0)
        text += " [options]";
    return text;
}

inline std::string Join(const std::vector<std::string>& parts, const char* separator)
{
    std::string text;
    for (size_t i = 0; i < parts.size(); ++i)
        text += (i == 0 ? "" : separator) + parts[i];
    return text;
}

inline std::string MessageShape(const google::protobuf::Descriptor& message)
{
    std::vector<std::string> parts;
    std::vector<std::string> oneofMembers;
    const google::protobuf::OneofDescriptor* oneof = nullptr;
    const auto closeOneof = [&]
    {
        if (oneof != nullptr)
            parts.push_back("oneof " + oneof->name() + " { " + Join(oneofMembers, "; ") + " }");
        oneof = nullptr;
        oneofMembers.clear();
    };

    for (int i = 0; i < message.field_count(); ++i)
    {
        const google::protobuf::FieldDescriptor& field = *message.field(i);
        const google::protobuf::OneofDescriptor* fieldOneof = field.real_containing_oneof();
        if (fieldOneof != oneof)
            closeOneof();
        oneof = fieldOneof;
        (oneof != nullptr ? oneofMembers : parts).push_back(FieldShape(field));
    }
    closeOneof();

    std::string text =
        ShortName(message.full_name()) + (parts.empty() ? " {}" : " { " + Join(parts, "; ") + " }");
    if (message.options().ByteSizeLong() != 0)
        text += " [options]";
    return text;
}

inline std::string EnumShape(const google::protobuf::EnumDescriptor& enumType)
{
    std::string text = "enum " + ShortName(enumType.full_name()) + " { ";
    for (int i = 0; i < enumType.value_count(); ++i)
    {
        const google::protobuf::EnumValueDescriptor& value = *enumType.value(i);
        text += (i == 0 ? "" : "; ") + value.name() + " = " + std::to_string(value.number());
        if (value.options().ByteSizeLong() != 0)
            text += " [options]";
    }
    text += " }";
    if (enumType.options().ByteSizeLong() != 0)
        text += " [options]";
    return text;
}

inline void AppendMessageShapes(const google::protobuf::Descriptor& message, std::vector<std::string>& lines)
{
    lines.push_back(MessageShape(message));
    for (int i = 0; i < message.nested_type_count(); ++i)
        AppendMessageShapes(*message.nested_type(i), lines);
    for (int i = 0; i < message.enum_type_count(); ++i)
        lines.push_back(EnumShape(*message.enum_type(i)));
}

inline std::vector<std::string> FileShape(const google::protobuf::FileDescriptor& file)
{
    std::vector<std::string> lines;
    for (int i = 0; i < file.message_type_count(); ++i)
        AppendMessageShapes(*file.message_type(i), lines);
    for (int i = 0; i < file.enum_type_count(); ++i)
        lines.push_back(EnumShape(*file.enum_type(i)));
    return lines;
}

// Compares line by line, so that a failure names the declaration that differs.
inline void ExpectFileShape(const char* fileName, const std::vector<std::string>& expected)
{
    SCOPED_TRACE(fileName);
    const google::protobuf::FileDescriptor* file =
        google::protobuf::DescriptorPool::generated_pool()->FindFileByName(fileName);
    ASSERT_NE(file, nullptr) << "file not registered";
    const std::vector<std::string> actual = FileShape(*file);
    for (size_t i = 0; i < std::max(actual.size(), expected.size()); ++i)
    {
        EXPECT_EQ(i < actual.size() ? actual[i] : "(missing)", i < expected.size() ? expected[i] : "(none)")
            << "declaration " << i;
    }
}

} // namespace SchemaTest
