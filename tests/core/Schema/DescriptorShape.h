#pragma once

// Helpers that read the declared shape of a schema out of its registered descriptors: the order in which
// fields and enum values are declared, and which fields are retired.

#include <google/protobuf/descriptor.h>
#include <google/protobuf/descriptor.pb.h>

#include <set>
#include <string>
#include <vector>

namespace SchemaTest
{

inline std::vector<int> DeclaredFieldNumbers(const google::protobuf::Descriptor& message)
{
    std::vector<int> numbers;
    for (int i = 0; i < message.field_count(); ++i)
        numbers.push_back(message.field(i)->number());
    return numbers;
}

inline std::vector<int> DeclaredValueNumbers(const google::protobuf::EnumDescriptor& enumeration)
{
    std::vector<int> numbers;
    for (int i = 0; i < enumeration.value_count(); ++i)
        numbers.push_back(enumeration.value(i)->number());
    return numbers;
}

// Adds the full names of the deprecated fields of a message and of its nested messages.
inline void CollectDeprecated(const google::protobuf::Descriptor& message, std::set<std::string>& names)
{
    for (int i = 0; i < message.field_count(); ++i)
        if (message.field(i)->options().deprecated())
            names.insert(message.field(i)->full_name());
    for (int i = 0; i < message.nested_type_count(); ++i)
        CollectDeprecated(*message.nested_type(i), names);
}

inline void CollectDeprecated(const google::protobuf::FileDescriptor& file, std::set<std::string>& names)
{
    for (int i = 0; i < file.message_type_count(); ++i)
        CollectDeprecated(*file.message_type(i), names);
}

} // namespace SchemaTest
