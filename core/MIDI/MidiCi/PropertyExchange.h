#pragma once

#include "MIDI/Message/MidiMessage.h"

#include <array>
#include <cstdint>
#include <string>

namespace Corvane::MidiCi
{

/** One Property Exchange message: the MIDI-CI header, the request ID, the JSON header, the chunk
    numbers and one chunk of the property data.

    Every number is kept as it travels, in 7-bit bytes, least significant first. A declared length
    never exceeds its text: SetHeader and SetBody keep the pair in step, and a text longer than 16383
    bytes stays whole but is declared as 16383, so that only that much goes on the wire.
*/
struct PropertyExchangeRecord
{
    static constexpr int32_t maxLength = 0x3FFF;

    std::array<uint8_t, 13> messageHeader{};
    uint8_t requestId = 0;
    std::array<uint8_t, 2> headerLength{};
    std::string headerData;
    std::array<uint8_t, 2> numberOfChunks{};
    std::array<uint8_t, 2> chunkNumber{};
    std::array<uint8_t, 2> propertyDataLength{};
    std::string propertyData;

    void SetHeader(const std::string& text);
    void SetBody(const std::string& text);

    /** The declared lengths. */
    int32_t GetHeaderLength() const;
    int32_t GetBodyLength() const;

    uint8_t GetSubId2() const { return messageHeader[3]; }
    int32_t GetSourceMuid() const;
    int32_t GetDestinationMuid() const;
};

/** Writes the 13 header bytes (version 1, both MUIDs clamped and encoded) and empties the header and
    property data; the request ID and chunk numbers stay.
*/
void InitMessageHeader(PropertyExchangeRecord& record, uint8_t subId2, int32_t sourceMuid,
                       int32_t destinationMuid);

} // namespace Corvane::MidiCi

namespace Corvane::Midi::MidiCi
{

using Corvane::MidiCi::PropertyExchangeRecord;

/** Stores the number of chunks and the chunk number, each read as unsigned 16-bit and clamped to
    0x3FFF.
*/
void SetChunkNumbers(PropertyExchangeRecord& record, int32_t numberOfChunks, int32_t chunkNumber);

/** The message without F0 and F7, from the declared lengths: H + B + 22. */
uint16_t GetPropertyExchangeBodySize(const PropertyExchangeRecord& record);

/** The record as a SysEx message: F0, header, request ID, the declared header bytes, the chunk
    numbers, the declared body bytes, F7.
*/
MidiMessage BuildPropertyExchangeSysEx(const PropertyExchangeRecord& record);

/** The shortest Property Exchange message after F0: everything but the header and body texts. */
constexpr int32_t minimumPropertyExchange = 22;

/** Reads a Property Exchange message (the bytes after F0) into a default record. A message of another
    kind, or one whose declared header and body run past its end, leaves the record as it was and
    gives false; nothing beyond length is read.
*/
bool ParsePropertyExchangeMessage(const uint8_t* bytes, int32_t length, PropertyExchangeRecord& record);

} // namespace Corvane::Midi::MidiCi
