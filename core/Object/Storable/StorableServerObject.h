#pragma once

#include "Object/Files/CodedStreamInput.h"
#include "Object/ServerObject.h"
#include "Object/Storable/TypedStorableObjectBase.h"

#include <string>
#include <type_traits>

namespace Corvane
{

/** A storable server object whose reads are announced as recalls.

    Every read of the object's message (buffer or stream form) that parses is told to the listeners
    as ObjectRecallStarted and ObjectRecallCompleted around the object's own ReadFromMessage, and ends
    the automation ramps below the object first, so that listeners can tell a recall from ordinary
    edits and ramps do not run into the recalled values. A read that does not parse announces
    nothing and changes nothing.

    Base is ServerObject or a class derived from it. The flag is kept per class; both reads behave
    the same for either value.
*/
template <typename Message, typename Base, bool Flag>
class StorableServerObject : public TypedStorableObjectBase<Message, Base>
{
    static_assert(std::is_base_of_v<ServerObject, Base>, "Base must be a server object");

public:
    using TypedStorableObjectBase<Message, Base>::TypedStorableObjectBase;

    bool ReadFromBuffer(const std::string& buffer) override
    {
        return this->ReadParsed([&buffer](Message& message) { return message.ParseFromString(buffer); },
                                [this](const Message& message) { RecallFrom(message); });
    }

    bool ReadFromStream(CodedStreamInput& input) override
    {
        return this->ReadParsed([&input](Message& message) { return input.ReadMessage(message); },
                                [this](const Message& message) { RecallFrom(message); });
    }

    static constexpr bool flag = Flag;

private:
    void RecallFrom(const Message& message)
    {
        this->NotifyRecallStarted();
        ServerObject::StopParameterSmoothing(this, this->GetObjectTree(), false);
        this->ReadFromMessage(message);
        this->NotifyRecallCompleted();
    }
};

} // namespace Corvane
