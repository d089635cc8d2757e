/*
 * Packs Property Exchange records into SysEx messages and reads them back out of received bytes. A
 * record keeps every length as the two 7-bit bytes that travel, so the setters re-encode a length
 * whenever a text is stored, and the getters decode it again. Building and parsing walk the same
 * fixed layout: header, request ID, header length and text, chunk numbers, then body length and
 * text. Parsing fills the record only after every declared length has been checked against the
 * message.
 */
#include "MIDI/MidiCi/PropertyExchange.h"

#include "MIDI/Message/MidiCiMessage.h"

#include <algorithm>
#include <cstddef>
#include <vector>

namespace Corvane::MidiCi
{

using namespace Corvane::Midi::MidiCi;

void PropertyExchangeRecord::SetHeader(const std::string& text)
{
    headerData = text;
    // The declared length is encoded from the text just stored, so the pair stays in step; the
    // text itself is kept whole.
    EncodeSevenBitNumber(static_cast<int64_t>(text.size()), 2, headerLength.data());
}

void PropertyExchangeRecord::SetBody(const std::string& text)
{
    propertyData = text;
    EncodeSevenBitNumber(static_cast<int64_t>(text.size()), 2, propertyDataLength.data());
}

int32_t PropertyExchangeRecord::GetHeaderLength() const
{
    return DecodeSevenBitNumber(headerLength.data(), 2);
}

int32_t PropertyExchangeRecord::GetBodyLength() const
{
    return DecodeSevenBitNumber(propertyDataLength.data(), 2);
}

int32_t PropertyExchangeRecord::GetSourceMuid() const
{
    // The MUIDs are decoded straight from the stored header bytes, so they reflect whatever
    // InitMessageHeader or ParsePropertyExchangeMessage last wrote there.
    return DecodeMuid(messageHeader.data() + sourceMuidOffset);
}

int32_t PropertyExchangeRecord::GetDestinationMuid() const
{
    return DecodeMuid(messageHeader.data() + destinationMuidOffset);
}

void InitMessageHeader(PropertyExchangeRecord& record, uint8_t subId2, int32_t sourceMuid,
                       int32_t destinationMuid)
{
    WriteMessageHeader(record.messageHeader.data(), subId2, sourceMuid, destinationMuid);
    // Emptying both texts through the setters also resets both declared lengths to 0.
    record.SetHeader({});
    record.SetBody({});
}

} // namespace Corvane::MidiCi

namespace Corvane::Midi::MidiCi
{

void SetChunkNumbers(PropertyExchangeRecord& record, int32_t numberOfChunks, int32_t chunkNumber)
{
    // The cast to unsigned 16 bits turns a negative argument into a large value before it is
    // encoded; for example, -1 becomes 65535.
    EncodeSevenBitNumber(static_cast<uint16_t>(numberOfChunks), 2, record.numberOfChunks.data());
    EncodeSevenBitNumber(static_cast<uint16_t>(chunkNumber), 2, record.chunkNumber.data());
}

uint16_t GetPropertyExchangeBodySize(const PropertyExchangeRecord& record)
{
    // The fixed 22 bytes are the 13 header bytes, the request ID and four two-byte numbers; a
    // 10-byte header and a 30-byte body give 62.
    return static_cast<uint16_t>(record.GetHeaderLength() + record.GetBodyLength() + minimumPropertyExchange);
}

MidiMessage BuildPropertyExchangeSysEx(const PropertyExchangeRecord& record)
{
    // The texts' own sizes bound the copies, in case a caller declared more than it stored.
    const size_t headerBytes =
        std::min(static_cast<size_t>(record.GetHeaderLength()), record.headerData.size());
    const size_t bodyBytes =
        std::min(static_cast<size_t>(record.GetBodyLength()), record.propertyData.size());

    // The bytes follow the wire order exactly; CreateSysEx adds the F0 and F7 around them.
    std::vector<uint8_t> bytes(record.messageHeader.begin(), record.messageHeader.end());
    bytes.reserve(minimumPropertyExchange + headerBytes + bodyBytes);
    bytes.push_back(record.requestId);
    bytes.insert(bytes.end(), record.headerLength.begin(), record.headerLength.end());
    bytes.insert(bytes.end(), record.headerData.begin(),
                 record.headerData.begin() + static_cast<std::ptrdiff_t>(headerBytes));
    bytes.insert(bytes.end(), record.numberOfChunks.begin(), record.numberOfChunks.end());
    bytes.insert(bytes.end(), record.chunkNumber.begin(), record.chunkNumber.end());
    bytes.insert(bytes.end(), record.propertyDataLength.begin(), record.propertyDataLength.end());
    bytes.insert(bytes.end(), record.propertyData.begin(),
                 record.propertyData.begin() + static_cast<std::ptrdiff_t>(bodyBytes));
    return MidiMessage::CreateSysEx(bytes.data(), static_cast<int32_t>(bytes.size()));
}

bool ParsePropertyExchangeMessage(const uint8_t* bytes, int32_t length, PropertyExchangeRecord& record)
{
    if (!IsMidiCiMessage(bytes, length) || length < minimumPropertyExchange)
        return false;
    const uint8_t subId2 = bytes[subId2Offset];
    if (subId2 < SubId2::firstPropertyExchange || subId2 > SubId2::lastPropertyExchange)
        return false;

    // Every length is checked against the message before anything after it is read.
    constexpr int32_t headerStart = headerSize + 3;
    // The header length sits right after the request ID, and the header text starts at
    // headerStart, two bytes later.
    const int32_t header = DecodeSevenBitNumber(bytes + headerSize + 1, 2);
    if (length < minimumPropertyExchange + header)
        return false;
    // Past the header text come two bytes of chunk count and two of chunk number, hence the 4; the
    // body text begins two bytes after its length.
    const int32_t bodyLengthAt = headerStart + header + 4;
    const int32_t body = DecodeSevenBitNumber(bytes + bodyLengthAt, 2);
    // For example, a 2-byte header and a 5-byte body need at least 29 bytes.
    if (length < minimumPropertyExchange + header + body)
        return false;

    const auto copy = [](const uint8_t* from, auto& into)
    { std::copy(from, from + into.size(), into.begin()); };
    // The record is written only from here on, so a false result leaves it as it was; the texts
    // are appended, which is why a default record is expected.
    copy(bytes, record.messageHeader);
    record.requestId = bytes[headerSize];
    EncodeSevenBitNumber(header, 2, record.headerLength.data());
    record.headerData.append(reinterpret_cast<const char*>(bytes + headerStart), static_cast<size_t>(header));
    copy(bytes + headerStart + header, record.numberOfChunks);
    copy(bytes + headerStart + header + 2, record.chunkNumber);
    EncodeSevenBitNumber(body, 2, record.propertyDataLength.data());
    record.propertyData.append(reinterpret_cast<const char*>(bytes + bodyLengthAt + 2),
                               static_cast<size_t>(body));
    return true;
}

} // namespace Corvane::Midi::MidiCi
