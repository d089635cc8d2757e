/*
 * Packs and reads the seven-bit numbers and MUIDs of MIDI-CI messages, writes their fixed header,
 * and recognises a message as MIDI-CI.
 */
#include "MIDI/Message/MidiCiMessage.h"

#include <algorithm>

namespace Corvane::Midi::MidiCi
{

void EncodeSevenBitNumber(int64_t value, int32_t count, uint8_t* bytes)
{
    // With count 4 the largest value is 2^28 - 1 = 0x0FFFFFFF, so a larger MUID is clamped to it
    // and a negative one to 0.
    const int64_t largest = (int64_t{1} << (7 * count)) - 1;
    value = std::clamp<int64_t>(value, 0, largest);
    for (int32_t i = 0; i < count; ++i)
        bytes[i] = static_cast<uint8_t>((value >> (7 * i)) & 0x7F);
}

int32_t DecodeSevenBitNumber(const uint8_t* bytes, int32_t count)
{
    int32_t value = 0;
    // Runs from the last byte, the most significant, to the first; {0x01, 0x02} gives 0x02 << 7 |
    // 0x01 = 257.
    for (int32_t i = count - 1; i >= 0; --i)
        value = (value << 7) | (bytes[i] & 0x7F);
    return value;
}

void WriteMessageHeader(uint8_t* bytes, uint8_t subId2, int64_t source, int64_t destination)
{
    bytes[0] = universalNonRealTime;
    bytes[1] = wholeFunctionBlock;
    bytes[2] = subId1MidiCi;
    bytes[subId2Offset] = subId2;
    bytes[4] = messageVersion;
    EncodeMuid(source, bytes + sourceMuidOffset);
    EncodeMuid(destination, bytes + destinationMuidOffset);
}

bool IsMidiCiMessage(const uint8_t* bytes, int32_t length)
{
    // The length is counted after F0 and must cover all 13 header bytes before any byte is read.
    return bytes != nullptr && length >= minimumHeaderMessage && bytes[0] == universalNonRealTime &&
           bytes[1] == wholeFunctionBlock && bytes[2] == subId1MidiCi;
}

} // namespace Corvane::Midi::MidiCi
