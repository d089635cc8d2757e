#pragma once

#include <array>
#include <cstdint>

namespace Corvane
{

/** One complete MIDI message of any length, owning its bytes, without a time stamp.

    Messages of up to four bytes (every channel message and the realtime bytes) live in the object
    itself, so building, copying and destroying them never allocates: they are built and copied on the
    audio and MIDI input threads. Longer messages, and System Exclusive messages and meta events read
    from a stream, own a heap block of exactly their length, which copies keep; the inline bytes are
    then all zero, and so are the inline bytes beyond a short message's length. The status and the
    two data bytes of a short message are read from the inline bytes.
*/
class MidiMessage
{
public:
    /** The empty message: no bytes. */
    MidiMessage();

    /** Copies the bytes: inline for up to four, else into a heap block. A negative length is empty. */
    MidiMessage(const uint8_t* bytes, int32_t length);

    /** Reads one message from the front of a MIDI byte stream of `available` bytes.

        A data byte first continues the running status of a channel message (`lastStatus`); without
        one the message is empty and `bytesUsed` is -1: the caller drops that byte. System Exclusive
        runs to its 0xF7, or to a status byte once data has come; a meta event (0xFF) carries its
        type, length field and payload, which is cut to the bytes that follow. Only the given bytes are
        read: a message that the end of the stream cuts off (a short message missing data bytes, a
        System Exclusive message without its end, a meta event without its whole length field) is
        empty with `bytesUsed` 0, so the caller waits for more bytes. Otherwise `bytesUsed` counts the
        bytes taken from the stream (the length, less the status byte under running status).
        System Exclusive messages and meta events live on the heap whatever their length.
    */
    MidiMessage(const uint8_t* source, int32_t available, int32_t& bytesUsed, uint8_t lastStatus);

    MidiMessage(const MidiMessage& other);
    MidiMessage& operator=(const MidiMessage& other);
    ~MidiMessage();

    /** 0xF0, the payload, 0xF7. */
    static MidiMessage CreateSysEx(const uint8_t* payload, int32_t length);

    //==============================================================================
    const uint8_t* GetData() const { return data; }
    int32_t GetLength() const { return length; }

    /** The status byte; 0 for the empty message and for messages on the heap (longer than four
        bytes, and System Exclusive messages and meta events read from a stream).
    */
    uint8_t GetStatus() const { return inlineBytes[0]; }
    uint8_t GetData1() const { return inlineBytes[1]; }
    uint8_t GetData2() const { return inlineBytes[2]; }

    /** The status byte's low nibble for channel messages, -1 for system messages (0xF0 to 0xFF). */
    int32_t GetChannel() const;

    /** False for a channel message with a data byte of 128 or more, or with fewer data bytes than its
        status needs: such bytes are not MIDI data, and a receiver that indexes a table of 128 entries
        by them must drop the message. True for every other message.
    */
    bool HasValidDataBytes() const;

    /** Whether a number can be a MIDI data byte (a key, velocity, controller or value): 0 to 127. */
    static bool IsDataByte(int32_t value) { return (value & ~0x7F) == 0; }

    /** A note number pushed out of 0..127 kept at its pitch class in the nearest octave that exists:
        below 0 into 0..11, above 127 into 116..127.
    */
    static int32_t FoldNote(int32_t note);

    /** A copy with its note moved by the semitones: note-ons with a velocity, note-offs and poly
        pressure keep their channel and get the folded note; a note-on with velocity 0 becomes a
        note-off with velocity 64; every other message is an unchanged copy. A note below 0 folds into
        the lowest octave (0..11) by pitch class, one above 127 into the highest (116..127).
    */
    MidiMessage Transposed(int32_t semitones) const;

private:
    static constexpr int32_t inlineCapacity = 4;

    /** Reads a meta event's length field from the count bytes that follow its type byte: the value
        of up to six bytes of seven bits (a seventh byte is counted, not added) and the bytes it
        takes. False when the bytes end before the field does.
    */
    static bool ReadMetaLengthField(const uint8_t* bytes, int64_t count, int32_t& fieldBytes, int64_t& value);

    bool UsesInlineStorage() const { return data == inlineBytes.data(); }

    /** Points data at a new heap block of length bytes. */
    void AllocateData();

    /** Frees the heap block; only when data does not point at the inline bytes. */
    void FreeHeapData();

    /** Takes the bytes into the inline storage when they fit and `onHeap` is false, else onto the heap. */
    void CopyFrom(const uint8_t* bytes, int32_t count, bool onHeap);

    uint8_t* data = nullptr;
    int32_t length = 0;
    std::array<uint8_t, inlineCapacity> inlineBytes{};
};

//==============================================================================
class MidiInputDevice;

/** The record that the engine passes beside every incoming message to its handlers (the performance
    and the handlers it calls in turn). Copied by value.
*/
struct MidiMessageContext
{
    /** Where the message came from, from the instrument's own keyboard or from outside. */
    enum Origin : int32_t
    {
        ownKeyboard = 0, // a member input of the engine's "Internal MIDI" group
        externalOtherChannel = 1,
        externalGlobalChannel = 2 // a channel message on the global MIDI channel
    };

    /** The input device that delivered the message. */
    MidiInputDevice* source = nullptr;
    int32_t origin = ownKeyboard;

    /** Set for the own keyboard's messages while local control is off. */
    uint8_t localOff = 0;

    /** A note-on's or note-off's velocity (64 for a note-on with velocity 0), else 0. */
    uint8_t velocity = 0;

    /** The system preference "Convert Position", 1 when the preferences do not give it. */
    uint8_t convertPosition = 1;
};

} // namespace Corvane
