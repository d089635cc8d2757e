#pragma once

#include <google/protobuf/arena.h>

#include <cstddef>
#include <memory>
#include <optional>

namespace Corvane
{

/** Builds one short-lived protocol message without touching the heap: the holder carries an
    8192-byte buffer that becomes the first block of the message's arena. Keep the holder on the
    stack for as long as the message is used.

    @code
    ArenaMessageHolder<ZelmProtocolMessage::Modulation> holder;
    ZelmProtocolMessage::Modulation* message = holder.Init();
    @endcode
*/
template <typename Message> class ArenaMessageHolder
{
public:
    ArenaMessageHolder() = default;

    /** A fresh message on a fresh arena; an earlier message of this holder goes with its arena. */
    Message* Init()
    {
        message = nullptr;
        arena.reset();
        google::protobuf::ArenaOptions options;
        options.start_block_size = 256;
        options.max_block_size = bufferSize;
        options.initial_block = buffer;
        options.initial_block_size = bufferSize;
        arena.emplace(options);
        message = google::protobuf::Arena::CreateMessage<Message>(&*arena);
        return message;
    }

    Message* Get() const { return message; }

    static constexpr size_t bufferSize = 8192;

private:
    alignas(std::max_align_t) char buffer[bufferSize];
    std::optional<google::protobuf::Arena> arena;
    Message* message = nullptr;

    ArenaMessageHolder(const ArenaMessageHolder&) = delete;
    ArenaMessageHolder& operator=(const ArenaMessageHolder&) = delete;
};

} // namespace Corvane
