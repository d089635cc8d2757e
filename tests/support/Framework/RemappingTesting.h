#pragma once

// Remappings for the tests of descriptors and of the sets that hold them.

#include "API/Client/ParameterDescriptorRemapping.pb.h"
#include "Parameter/Conversion/ParameterDescriptorRemapping.h"

#include <memory>
#include <string>

namespace RemappingTesting
{

/** Shows the client descriptors of this name as integers from 0 to the maximum. */
inline std::shared_ptr<Corvane::ParameterDescriptorRemapping> LinearRemapping(const std::string& fromName,
                                                                              int32_t maximum)
{
    ZelmProtocolMessage::ParameterDescriptorRemapping message;
    message.set_remap_from_descriptor_name(fromName);
    message.set_transform_type(ZelmProtocolMessage::ParameterDescriptorRemapping::TRANSFORM_LINEAR);
    auto* target = message.mutable_remap_to_descriptor();
    target->mutable_min_value()->set_int_value(0);
    target->mutable_max_value()->set_int_value(maximum);
    target->set_type(ZelmProtocolMessage::ParameterDescriptor::NUMERIC_INT);
    return Corvane::ParameterDescriptorRemapping::CreateFromMessage(message);
}

} // namespace RemappingTesting
