#pragma once

#include "Object/Files/CodedStreamInput.h"
#include "Object/Files/CodedStreamOutput.h"
#include "Object/Storable/StorableObjectBase.h"

#include <google/protobuf/arena.h>

#include <string>
#include <type_traits>

namespace Corvane
{

namespace Detail
{

/** Whether Base already declares the typed operations for Message (a common base of several kinds
    that stores them all in one message type does).
*/
template <typename Message, typename Base>
concept DeclaresTypedMessageForms = requires
{
    static_cast<void (Base::*)(Message&)>(&Base::WriteToMessage);
    static_cast<void (Base::*)(const Message&)>(&Base::ReadFromMessage);
};

/** Whether Base declares operations of the same names for other message types (a generic form that
    takes any message), which the typed ones must not hide.
*/
template <typename Base>
concept DeclaresOtherMessageForms = requires
{
    &Base::WriteToMessage;
    &Base::ReadFromMessage;
};

/** Declares the two typed operations of TypedStorableObjectBase on top of Base. */
template <typename Message, typename Base> class TypedMessageForms : public Base
{
public:
    using Base::Base;

    /** Fills the given (empty) message from the object. */
    virtual void WriteToMessage(Message& message) = 0;

    /** Sets the object from the message. */
    virtual void ReadFromMessage(const Message& message) = 0;
};

// Base declares the operations for any message: the typed ones join them rather than hide them.
template <typename Message, typename Base>
requires(!DeclaresTypedMessageForms<Message, Base> &&
         DeclaresOtherMessageForms<Base>) class TypedMessageForms<Message, Base> : public Base
{
public:
    using Base::Base;
    using Base::ReadFromMessage;
    using Base::WriteToMessage;

    virtual void WriteToMessage(Message& message) = 0;
    virtual void ReadFromMessage(const Message& message) = 0;
};

// Base declares the typed operations already (to call them through it): nothing to add.
template <typename Message, typename Base>
requires DeclaresTypedMessageForms<Message, Base>
class TypedMessageForms<Message, Base> : public Base
{
public:
    using Base::Base;
};

} // namespace Detail

/** Ties a storable class to its generated message type and derives the buffer, stream and text forms
    from the two operations the class writes: WriteToMessage and ReadFromMessage.

    Base is StorableObjectBase or any class derived from it; its constructors are inherited.

    @code
    class Scale : public TypedStorableObjectBase<ZelmProtocolMessage::Scale, ServerObject>
    {
        void WriteToMessage(ZelmProtocolMessage::Scale& message) override;
        void ReadFromMessage(const ZelmProtocolMessage::Scale& message) override;
    };
    @endcode

    Reads parse into a message on an arena whose first 8192 bytes live on the calling thread's stack,
    so most reads allocate nothing; an input that does not parse leaves the object unchanged.
*/
template <typename Message, typename Base = StorableObjectBase>
class TypedStorableObjectBase : public Detail::TypedMessageForms<Message, Base>
{
    static_assert(std::is_base_of_v<StorableObjectBase, Base>, "Base must be a storable object");

    using Forms = Detail::TypedMessageForms<Message, Base>;

public:
    using Forms::Forms;
    using Forms::ReadFromMessage;
    using Forms::WriteToMessage;

    /** The bare message name, without the package (for example "Performance"). */
    const char* GetStorageTypeName() const override { return Message::descriptor()->name().c_str(); }

    bool IsStorable() const override { return true; }

    bool WriteToBuffer(std::string& buffer) override
    {
        Message message;
        WriteToMessage(message);
        return message.SerializeToString(&buffer);
    }

    bool ReadFromBuffer(const std::string& buffer) override
    {
        return ReadParsed([&buffer](Message& message) { return message.ParseFromString(buffer); },
                          [this](const Message& message) { ReadFromMessage(message); });
    }

    void WriteToStream(CodedStreamOutput& stream) override
    {
        Message message;
        WriteToMessage(message);
        stream.WriteMessage(message);
    }

    bool ReadFromStream(CodedStreamInput& input) override
    {
        return ReadParsed([&input](Message& message) { return input.ReadMessage(message); },
                          [this](const Message& message) { ReadFromMessage(message); });
    }

    std::string DebugString() override
    {
        Message message;
        WriteToMessage(message);
        return message.DebugString();
    }

protected:
    static constexpr size_t stackBlockSize = 8192;

    /** Parses into a message on an arena whose first block lives on the stack and hands it to apply;
        false (apply not called) when parsing fails.
    */
    template <typename Parse, typename Apply> bool ReadParsed(Parse parse, Apply apply)
    {
        alignas(std::max_align_t) char firstBlock[stackBlockSize];
        google::protobuf::ArenaOptions options;
        options.initial_block = firstBlock;
        options.initial_block_size = sizeof(firstBlock);
        google::protobuf::Arena arena(options);

        Message* message = google::protobuf::Arena::CreateMessage<Message>(&arena);
        if (!parse(*message))
            return false;
        apply(*message);
        return true;
    }
};

} // namespace Corvane
