#pragma once

// Checks a service's method table against the generated descriptor pool: the methods in declaration
// order (a method's position is its index in the generated service) with their request and response
// types, and no options on the service or its methods.
//
//     ExpectServiceMethods("ZelmProtocolMessage.UndoService",
//                          {{"ClearUndoHistory", "ClearUndoHistoryRequest", "ClearUndoHistoryResponse"},
//                          ...});
//
// Type names are full names; a name without a "." is taken in the service's own package.

#include <google/protobuf/descriptor.h>
#include <google/protobuf/descriptor.pb.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

namespace SchemaTest
{

struct MethodRow
{
    std::string name;
    std::string input;  // request type
    std::string output; // response type
};

inline std::string FullTypeName(const google::protobuf::ServiceDescriptor& service, const std::string& name)
{
    if (name.find('.') != std::string::npos || service.file()->package().empty())
        return name;
    return service.file()->package() + "." + name;
}

inline void ExpectServiceMethods(const char* serviceFullName, const std::vector<MethodRow>& methods)
{
    SCOPED_TRACE(serviceFullName);
    const google::protobuf::ServiceDescriptor* service =
        google::protobuf::DescriptorPool::generated_pool()->FindServiceByName(serviceFullName);
    ASSERT_NE(service, nullptr) << "service not registered";
    EXPECT_EQ(service->method_count(), static_cast<int>(methods.size()));
    EXPECT_EQ(service->options().ByteSizeLong(), 0u) << "the service carries options";

    const int count = std::min(service->method_count(), static_cast<int>(methods.size()));
    for (int i = 0; i < count; ++i)
    {
        const google::protobuf::MethodDescriptor& method = *service->method(i);
        const MethodRow& row = methods[static_cast<size_t>(i)];
        SCOPED_TRACE("method " + std::to_string(i) + " " + row.name);
        EXPECT_EQ(method.name(), row.name);
        EXPECT_EQ(method.input_type()->full_name(), FullTypeName(*service, row.input));
        EXPECT_EQ(method.output_type()->full_name(), FullTypeName(*service, row.output));
        EXPECT_FALSE(method.client_streaming());
        EXPECT_FALSE(method.server_streaming());
        EXPECT_EQ(method.options().ByteSizeLong(), 0u) << "the method carries options";
    }
}

} // namespace SchemaTest
