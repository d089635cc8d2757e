/*
 * Keeps an ordered list of shared remappings, searched from front to back by source descriptor
 * name, and converts the whole list to and from a repeated field of protocol messages.
 */
#include "Parameter/Conversion/ParameterDescriptorRemappingSet.h"

#include "API/Client/ParameterDescriptorRemapping.pb.h"
#include "Parameter/Conversion/ParameterDescriptorRemapping.h"

#include <algorithm>

namespace Corvane
{

void ParameterDescriptorRemappingSet::Add(const std::shared_ptr<ParameterDescriptorRemapping>& remapping)
{
    remappings.push_back(remapping);
}

void ParameterDescriptorRemappingSet::Remove(const std::shared_ptr<ParameterDescriptorRemapping>& remapping)
{
    const auto found = std::find(remappings.begin(), remappings.end(), remapping);
    // Only the first matching pointer is erased, so a remapping added twice is still held once
    // afterwards.
    if (found != remappings.end())
        remappings.erase(found);
}

std::shared_ptr<ParameterDescriptorRemapping>
ParameterDescriptorRemappingSet::FindRemapping(const std::string& descriptorName) const
{
    for (const auto& remapping : remappings)
        if (remapping != nullptr && remapping->GetRemapFromDescriptorName() == descriptorName)
            return remapping;
    return {};
}

void ParameterDescriptorRemappingSet::WriteToRepeatedField(MessageList& messages) const
{
    for (const auto& remapping : remappings)
    {
        ZelmProtocolMessage::ParameterDescriptorRemapping* message = messages.Add();
        // A null entry still appends a message, left unfilled, so the message count always matches
        // the entry count.
        if (remapping != nullptr)
            remapping->WriteToMessage(*message);
    }
}

void ParameterDescriptorRemappingSet::ReadFromRepeatedField(const MessageList& messages)
{
    // The earlier entries are dropped even when no message yields a remapping.
    remappings.clear();
    for (const auto& message : messages)
        if (auto remapping = ParameterDescriptorRemapping::CreateFromMessage(message))
            remappings.push_back(std::move(remapping));
}

} // namespace Corvane
