#pragma once

#include "Object/Storable/StorableServerObject.h"
#include "SubRate/Components/Modulator/ModulationProcessor/ModulationProcess/ModulationProcessBase.h"

#include <google/protobuf/message.h>

namespace Corvane
{

/** A process kind with its own message: it stores itself alone under the message's name, and inside
    a process slot's message through the generic operations, which take the member that the kind
    selects. A member of another type is not touched.
*/
template <typename Message>
class TypedModulationProcess : public StorableServerObject<Message, ModulationProcessBase, false>
{
    using Storable = StorableServerObject<Message, ModulationProcessBase, false>;

public:
    using Storable::ReadFromMessage;
    using Storable::Storable;
    using Storable::WriteToMessage;

    void WriteToMessage(google::protobuf::Message& message) override
    {
        if (message.GetDescriptor() == Message::descriptor())
            WriteToMessage(static_cast<Message&>(message));
    }

    void ReadFromMessage(const google::protobuf::Message& message) override
    {
        if (message.GetDescriptor() == Message::descriptor())
            ReadFromMessage(static_cast<const Message&>(message));
    }
};

} // namespace Corvane
