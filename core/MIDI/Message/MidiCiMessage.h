#pragma once

#include <cstdint>

namespace Corvane::Midi::MidiCi
{

/** The MIDI-CI message kinds (sub-ID 2) the system receives or sends. */
namespace SubId2
{
constexpr uint8_t propertyExchangeCapabilities = 0x30;
constexpr uint8_t replyToPropertyExchangeCapabilities = 0x31;
constexpr uint8_t getPropertyData = 0x34;
constexpr uint8_t replyToGetPropertyData = 0x35;
constexpr uint8_t setPropertyData = 0x36;
constexpr uint8_t replyToSetPropertyData = 0x37;
constexpr uint8_t subscription = 0x38;
constexpr uint8_t replyToSubscription = 0x39;
constexpr uint8_t discovery = 0x70;
constexpr uint8_t replyToDiscovery = 0x71;
constexpr uint8_t invalidateMuid = 0x7E;

/** Property Exchange messages are the kinds 0x30 to 0x3F. */
constexpr uint8_t firstPropertyExchange = 0x30;
constexpr uint8_t lastPropertyExchange = 0x3F;
} // namespace SubId2

constexpr uint8_t universalNonRealTime = 0x7E;
constexpr uint8_t wholeFunctionBlock = 0x7F;
constexpr uint8_t subId1MidiCi = 0x0D;
constexpr uint8_t messageVersion = 0x01;

/** Byte offsets after F0. */
constexpr int32_t subId2Offset = 3;
constexpr int32_t sourceMuidOffset = 5;
constexpr int32_t destinationMuidOffset = 9;
constexpr int32_t headerSize = 13;
constexpr int32_t identityBlockSize = 16;

/** The shortest message of each kind, counted after F0: anything shorter is not read at all. */
constexpr int32_t minimumHeaderMessage = headerSize;
constexpr int32_t minimumCapabilitiesInquiry = headerSize + 1;
constexpr int32_t minimumInvalidateMuid = headerSize + 4;
constexpr int32_t minimumDiscovery = headerSize + identityBlockSize;

constexpr int32_t broadcastMuid = 0x0FFFFFFF;
/** Own MUIDs are drawn below the 256 values reserved for broadcast and future use. */
constexpr int32_t highestOwnMuid = 0x0FFFFEFF;

/** A number as count 7-bit bytes, least significant first, clamped to 0..2^(7 count) - 1 first. */
void EncodeSevenBitNumber(int64_t value, int32_t count, uint8_t* bytes);

/** Reads count 7-bit bytes, least significant first; the top bit of each byte is ignored. */
int32_t DecodeSevenBitNumber(const uint8_t* bytes, int32_t count);

/** A MUID in four 7-bit bytes, clamped to 0..0x0FFFFFFF first. */
inline void EncodeMuid(int64_t muid, uint8_t* bytes)
{
    EncodeSevenBitNumber(muid, 4, bytes);
}

inline int32_t DecodeMuid(const uint8_t* bytes)
{
    return DecodeSevenBitNumber(bytes, 4);
}

/** Writes the 13 header bytes of a message of the kind from the source to the destination MUID, with
    message version 1.
*/
void WriteMessageHeader(uint8_t* bytes, uint8_t subId2, int64_t source, int64_t destination);

/** Whether bytes (after F0) start as a MIDI-CI message: 7E 7F 0D and a whole header. */
bool IsMidiCiMessage(const uint8_t* bytes, int32_t length);

} // namespace Corvane::Midi::MidiCi
