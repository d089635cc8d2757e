#pragma once

#include <memory>
#include <string>
#include <vector>

namespace google::protobuf
{
template <typename Element> class RepeatedPtrField;
}

namespace ZelmProtocolMessage
{
class ParameterDescriptorRemapping;
}

namespace Corvane
{

class ParameterDescriptorRemapping;

/** The remappings that a client application installs together, in the order it adds them.

    A client looks a descriptor's name up in each installed set in turn; the first remapping from
    that name wins. The set travels as a list of remapping messages.
*/
class ParameterDescriptorRemappingSet
{
public:
    using MessageList = google::protobuf::RepeatedPtrField<ZelmProtocolMessage::ParameterDescriptorRemapping>;

    void Add(const std::shared_ptr<ParameterDescriptorRemapping>& remapping);

    /** Takes out the first entry holding this remapping. */
    void Remove(const std::shared_ptr<ParameterDescriptorRemapping>& remapping);

    /** The first remapping from this descriptor name, or null. */
    std::shared_ptr<ParameterDescriptorRemapping> FindRemapping(const std::string& descriptorName) const;

    /** Appends one message per remapping, in order. */
    void WriteToRepeatedField(MessageList& messages) const;

    /** Replaces the set by the remappings of the messages; one of an unknown kind is skipped. */
    void ReadFromRepeatedField(const MessageList& messages);

    const std::vector<std::shared_ptr<ParameterDescriptorRemapping>>& GetRemappings() const
    {
        return remappings;
    }

private:
    std::vector<std::shared_ptr<ParameterDescriptorRemapping>> remappings;
};

} // namespace Corvane
