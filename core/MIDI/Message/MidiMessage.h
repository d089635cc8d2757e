#pragma once

#include <array>
#include <cstdint>
#include <string>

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

    /** The first byte's low nibble for channel messages, -1 for system messages (0xF0 to 0xFF),
        wherever their bytes live.
    */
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

    /** The name of a note (0 to 127, else empty): "C" to "B" with sharps or flats, with the octave
        number note / 12 + middleCOctave - 5 as one digit ("-" before a negative one; octaves beyond
        -9 to 9 are written as the nearest of them).
    */
    static std::string GetNoteName(int32_t note, bool useSharps, bool withOctave, int32_t middleCOctave);

    //==============================================================================
    // Meta events of a MIDI file: 0xFF, the type, the payload length as a variable-length quantity,
    // the payload. The queries read only the message's own bytes and give neutral answers for other
    // messages (-1 type, no payload, 4/4).

    /** The type byte of a meta event, -1 for every other message. */
    int32_t GetMetaType() const;

    /** The payload and its length: what the length field states, but never beyond the message. */
    const uint8_t* GetMetaPayload() const;
    int32_t GetMetaPayloadLength() const;

    /** The payload as text; empty for every other message. */
    std::string GetMetaText() const;

    bool IsTrackMetaEvent() const;
    bool IsEndOfTrack() const;
    bool IsTrackNameEvent() const;
    bool IsTextMetaEvent() const;
    bool IsTempoEvent() const;
    bool IsTimeSignatureEvent() const;
    bool IsKeySignatureEvent() const;

    /** A channel prefix (0xFF 0x20 0x01) and its channel, 1 to 16. */
    bool IsChannelPrefixEvent() const;
    int32_t GetChannelPrefixChannel() const;

    /** Seconds per tick of a MIDI file of this time format: ticks per quarter note when positive,
        else the frame rate (-24, -25, -29 for 29.97, -30) in the high byte and the ticks per frame in
        the low byte. A tempo event gives the quarter note's length, every other message 0.5 s. 0 when
        a frame has no ticks.
    */
    double GetTickDuration(int16_t timeFormat) const;

    /** The quarter note's length of a tempo event in seconds, 0 for every other message. */
    double GetQuarterNoteSeconds() const;

    /** The time signature of a time-signature event, 4/4 for every other message. */
    void GetTimeSignature(int32_t& numerator, int32_t& denominator) const;

    /** The key signature's first payload byte, 0 to 255. */
    int32_t GetKeySignatureSharpsOrFlats() const;

    static MidiMessage MakeEndOfTrack();
    static MidiMessage MakeTempo(int32_t microsecondsPerQuarterNote);
    /** The denominator is written as the smallest power of two that is at least it. */
    static MidiMessage MakeTimeSignature(int32_t numerator, int32_t denominator);
    static MidiMessage MakeChannelPrefix(int32_t channel);

    //==============================================================================
    // MIDI Time Code full frames and MIDI Machine Control (universal real-time System Exclusive).
    // The builders keep every field to seven bits: a larger byte would end the message at a receiver.

    bool IsTimecodeFullFrame() const;
    void GetTimecodeFullFrame(int32_t& hours, int32_t& minutes, int32_t& seconds, int32_t& frames,
                              int32_t& timecodeType) const;
    static MidiMessage MakeTimecodeFullFrame(int32_t hours, int32_t minutes, int32_t seconds, int32_t frames,
                                             int32_t timecodeType);

    bool IsMachineControl() const;
    int32_t GetMachineControlCommand() const;
    static MidiMessage MakeMachineControl(int32_t command);

    /** Whether this is a locate command to a time (for any device), and that time. */
    bool IsMachineControlLocate(int32_t& hours, int32_t& minutes, int32_t& seconds, int32_t& frames) const;
    static MidiMessage MakeMachineControlLocate(int32_t hours, int32_t minutes, int32_t seconds,
                                                int32_t frames);

private:
    static constexpr int32_t inlineCapacity = 4;

    /** A message of the bytes on the heap, whatever their count. */
    static MidiMessage OnHeap(const uint8_t* bytes, int32_t count);

    /** Reads a meta event's length field from the count bytes that follow its type byte: the value
        of up to six bytes of seven bits (a seventh byte is counted, not added) and the bytes it
        takes. False when the bytes end before the field does.
    */
    static bool ReadMetaLengthField(const uint8_t* bytes, int64_t count, int32_t& fieldBytes, int64_t& value);

    /** The byte at the index, 0 beyond the message. */
    uint8_t ByteAt(int32_t index) const { return index >= 0 && index < length ? data[index] : uint8_t{0}; }

    bool IsMetaEventOfType(int32_t type) const { return GetMetaType() == type; }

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
