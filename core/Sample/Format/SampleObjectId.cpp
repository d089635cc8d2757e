/*
 * Builds, reads and converts the 16-byte ids. Make writes the origin and the content type at the
 * positions Uuid names, the bank number into bytes 10 and 11 and the index into bytes 12 to 15,
 * low byte first, on top of the tag the constructor sets. GetBankNumber and GetIndex read the same
 * order back. The text forms come from the bytes as stored, so a bank's file name follows from its
 * id.
 */
#include "Sample/Format/SampleObjectId.h"

#include "Object/Files/LittleEndian.h"
#include "Object/Storable/Uuid.h"

#include <Poco/Base64Encoder.h>

#include <cstdio>
#include <sstream>

namespace Corvane
{

SampleObjectId::SampleObjectId()
{
    bytes[0] = 'Z';
    bytes[1] = 'e';
    bytes[2] = 'l';
    bytes[3] = 'm';
}

SampleObjectId SampleObjectId::FromUuid(const Poco::UUID& uuid)
{
    SampleObjectId id;
    FromBytes(Uuid::BytesOf(uuid), id);
    return id;
}

SampleObjectId SampleObjectId::Make(uint8_t origin, uint8_t contentType, uint16_t bankNumber, uint32_t index)
{
    SampleObjectId id;
    id.bytes[Uuid::factoryOriginByte] = origin;
    id.bytes[Uuid::factoryKindByte] = contentType;
    id.bytes[10] = static_cast<uint8_t>(bankNumber);
    id.bytes[11] = static_cast<uint8_t>(bankNumber >> 8);
    for (int i = 0; i < 4; ++i)
        id.bytes[12 + i] = static_cast<uint8_t>(index >> (8 * i));
    return id;
}

SampleObjectId SampleObjectId::MakeBankId(uint8_t origin, uint16_t bankNumber)
{
    // All four index bytes become ff, which ToString shows as characters 28 to 35, the part that
    // IsBankFileName looks for.
    return Make(origin, contentTypeBank, bankNumber, 0xFFFFFFFF);
}

SampleObjectId SampleObjectId::MakeMultiSampleId(uint8_t origin, uint16_t bankNumber, uint32_t index)
{
    return Make(origin, contentTypeMultiSample, bankNumber, index);
}

SampleObjectId SampleObjectId::MakePcmFileId(uint8_t origin, uint16_t bankNumber, uint32_t fileIndex)
{
    return Make(origin, contentTypePcm, bankNumber, fileIndex);
}

bool SampleObjectId::FromBytes(const std::string& text, SampleObjectId& id)
{
    // The id is reset first, so a text of the wrong length leaves the tag-only id.
    id = SampleObjectId();
    if (text.size() != id.bytes.size())
        return false;
    for (size_t i = 0; i < id.bytes.size(); ++i)
        id.bytes[i] = static_cast<uint8_t>(text[i]);
    return true;
}

SampleObjectId SampleObjectId::FromBankKey(int32_t key)
{
    // A key of 0x00010007 gives origin 1 and bank 7; bits above 23 are dropped by the cast.
    return MakeBankId(static_cast<uint8_t>(key >> 16), static_cast<uint16_t>(key & 0xFFFF));
}

uint32_t SampleObjectId::GetIndex() const
{
    return LittleEndian::Read32(bytes.data() + 12);
}

bool SampleObjectId::IsFactory() const
{
    // Asked for every voice that finds its bank: the bytes are looked at where they are.
    return Uuid::IsFactoryUuid(std::string_view(reinterpret_cast<const char*>(bytes.data()), bytes.size()));
}

std::string SampleObjectId::ToString() const
{
    char text[37];
    std::snprintf(text, sizeof(text), "%02x%02x%02x%02x-%02x%02x-%02x%02x-%02x%02x-%02x%02x%02x%02x%02x%02x",
                  bytes[0], bytes[1], bytes[2], bytes[3], bytes[4], bytes[5], bytes[6], bytes[7], bytes[8],
                  bytes[9], bytes[10], bytes[11], bytes[12], bytes[13], bytes[14], bytes[15]);
    return text;
}

std::string SampleObjectId::ToBase64() const
{
    std::ostringstream text;
    {
        Poco::Base64Encoder encoder(text);
        // A line length of 0 keeps the encoder from inserting line breaks. Closing the encoder
        // flushes the last group and its padding, so the text is read only after the encoder's
        // scope ends. Sixteen bytes are five full 3-byte groups and one byte left over, which
        // gives 22 characters plus two padding signs.
        encoder.rdbuf()->setLineLength(0);
        encoder.write(reinterpret_cast<const char*>(bytes.data()),
                      static_cast<std::streamsize>(bytes.size()));
        encoder.close();
    }
    return text.str();
}

bool SampleObjectId::IsBankFileName(const std::string& name)
{
    // In the UUID text, characters 19 to 22 are bytes 8 and 9, and characters 28 to 35 are bytes
    // 12 to 15. The test therefore asks for byte 8 as 00, byte 9 as 01 and the index 0xFFFFFFFF.
    return name.size() == 36 && name.compare(19, 5, "0001-") == 0 && name.compare(28, 8, "ffffffff") == 0;
}

uint8_t SampleObjectId::GetOriginFromName(const std::string& name)
{
    return static_cast<uint8_t>(Uuid::GetOriginFromName(name));
}

} // namespace Corvane
