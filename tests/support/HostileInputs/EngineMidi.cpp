/*
 * Drives MIDI from four sources into the process's shared served root and checks what the engine
 * echoes to "External MIDI". EngineMidi cuts the input into frames and hands each message to
 * Deliver on another thread through RunElsewhere. It then runs the blocks that the frame's flags
 * ask for. At the end it releases all 128 keys on the keyboard and runs releaseBlocks more blocks.
 * SentMessages is the output listener: it rejects any message that IsWholeMessage refuses and
 * counts the notes that sound per channel and key, under a mutex so that Hear and AnySounding may
 * run on different threads.
 */
#include "EngineMidi.h"

#include "OutsideInputParsers.h"
#include "ServedRoot.h"

#include "Engine/Engine.h"
#include "Engine/EventManager.h"
#include "MIDI/Message/MidiNumbers.h"

#include <algorithm>
#include <array>
#include <map>
#include <mutex>
#include <utility>
#include <vector>

namespace HostileInputs
{
namespace
{
using namespace Corvane;

// Blocks that run once every key is released, for the note-offs to go out.
constexpr int32_t releaseBlocks = 4;

bool AreDataBytes(const uint8_t* first, const uint8_t* last)
{
    // An empty range counts as all data bytes, so F0 F7 alone passes as a SysEx message.
    return std::all_of(first, last, [](uint8_t byte) { return byte < 0x80; });
}

/** One whole message as a receiver reads it. */
bool IsWholeMessage(const MidiMessage& message)
{
    const uint8_t* bytes = message.GetData();
    const int32_t length = message.GetLength();
    if (length < 1 || bytes[0] < 0x80)
        return false;
    const uint8_t status = bytes[0];
    if (status < Midi::systemExclusive)
    {
        const uint8_t kind = status & 0xF0;
        // Program change and channel pressure carry one data byte and the other channel messages
        // two. For example, C5 12 is whole, while 90 3C (length 2) is not.
        const int32_t expected = kind == Midi::programChange || kind == Midi::channelPressure ? 2 : 3;
        return length == expected && AreDataBytes(bytes + 1, bytes + length);
    }
    switch (status)
    {
    case Midi::systemExclusive:
        // At least F0 and F7. Only the bytes between them must be data bytes.
        return length >= 2 && bytes[length - 1] == Midi::endOfExclusive &&
               AreDataBytes(bytes + 1, bytes + length - 1);
    case 0xF1: // time code quarter frame
    case 0xF3: // song select
        return length == 2 && bytes[1] < 0x80;
    case 0xF2: // song position
        return length == 3 && AreDataBytes(bytes + 1, bytes + 3);
    // F4 and F5 are undefined, and F7 never starts a message, so none of them is ever whole.
    case 0xF4:
    case 0xF5:
    case 0xF7:
        return false;
    // F6 and F8 to FF are single bytes.
    default: // tune request and the realtime bytes
        return length == 1;
    }
}

/** What the engine sent to "External MIDI": whole messages, and the notes that still sound. */
class SentMessages
{
public:
    void Hear(const MidiMessage& message)
    {
        Require(IsWholeMessage(message), "the engine sends whole messages");
        const uint8_t kind = message.GetData()[0] & 0xF0;
        if (kind != Midi::noteOn && kind != Midi::noteOff)
            return;
        // The key is the channel (0 to 15, the status's low nibble) and the note number.
        const std::pair<int32_t, int32_t> note{message.GetData()[0] & 0x0F, message.GetData1()};
        std::lock_guard lock(mutex);
        // A note-on with velocity 0 ends a note, as a note-off does. Counts let the same note
        // sound twice and need two ends. An end for a note never counted is ignored.
        if (kind == Midi::noteOn && message.GetData2() > 0)
            ++sounding[note];
        else if (const auto found = sounding.find(note); found != sounding.end() && --found->second <= 0)
            sounding.erase(found);
    }

    bool AnySounding()
    {
        std::lock_guard lock(mutex);
        return !sounding.empty();
    }

private:
    std::mutex mutex;
    std::map<std::pair<int32_t, int32_t>, int32_t> sounding; // under mutex
};

MidiMessage MessageOf(const std::vector<uint8_t>& bytes)
{
    return MidiMessage(bytes.data(), static_cast<int32_t>(bytes.size()));
}

void Deliver(ServedRoot& root, FromDevice source, const std::vector<uint8_t>& bytes)
{
    switch (source)
    {
    case FromDevice::outside:
        // Handed on as if the device's driver delivered it, with timestamp 0.
        root.GetExternalInput().HandleIncomingMessage(&root.GetExternalInput(), MessageOf(bytes), 0);
        break;
    case FromDevice::keyboard:
        root.GetKeyboard().HandleIncomingMessage(&root.GetKeyboard(), MessageOf(bytes), 0);
        break;
    case FromDevice::peerRaw:
        root.GetRoot().GetEngine()->GetEventManager()->SendRawMidiMessage(bytes.data(),
                                                                          static_cast<int32_t>(bytes.size()));
        break;
    case FromDevice::peerNote:
    {
        EventManager& events = *root.GetRoot().GetEngine()->GetEventManager();
        std::array<int32_t, 3> note{};
        // Missing bytes stay 0 and extra ones are ignored. For example, {1, 60} gives channel 1,
        // key 60, velocity 0, so it becomes a NoteOff.
        std::copy_n(bytes.begin(), std::min<size_t>(bytes.size(), note.size()), note.begin());
        if (note[2] > 0)
            events.NoteOn(note[0], note[1], note[2]);
        else
            events.NoteOff(note[0], note[1], note[2]);
        break;
    }
    }
}
} // namespace

void EngineMidi(std::string_view input)
{
    ServedRoot& root = ServedRoot::Get();
    SentMessages sent;
    root.SetExternalOutputListener([&sent](const MidiMessage& message) { sent.Hear(message); });

    std::vector<uint8_t> bytes;
    // Each frame needs its two header bytes. A lone trailing byte ends the loop.
    while (input.size() >= 2)
    {
        const auto flags = static_cast<uint8_t>(input[0]);
        const size_t length = static_cast<uint8_t>(input[1]);
        input.remove_prefix(2);
        // A cut-short frame is dropped and ends the input.
        if (input.size() < length)
            break;
        bytes.assign(input.begin(), input.begin() + static_cast<std::ptrdiff_t>(length));
        input.remove_prefix(length);
        // Only bits 0 and 1 pick the source, so bits 2 and 3 are ignored. For example, flags 0x31
        // means keyboard, then 3 blocks.
        root.RunElsewhere([&] { Deliver(root, static_cast<FromDevice>(flags & 3), bytes); });
        // flags >> 4 gives 0 to 15 blocks.
        root.RunBlocks(flags >> 4);
    }

    // The keyboard lets go of every key.
    root.RunElsewhere(
        [&root]
        {
            // Status 0x80 is a note-off on the first channel for every key 0 to 127.
            for (uint8_t key = 0; key < 0x80; ++key)
                Deliver(root, FromDevice::keyboard, {Midi::noteOff, key, 0});
        });
    // These blocks let the engine send the note-offs that the releases cause before the check.
    root.RunBlocks(releaseBlocks);
    Require(!sent.AnySounding(), "a note echoed to the outputs ends once its key is released");
    // The root outlives this call, so the listener that refers to the local sent is cleared before
    // sent goes.
    root.SetExternalOutputListener(nullptr);
}

} // namespace HostileInputs
