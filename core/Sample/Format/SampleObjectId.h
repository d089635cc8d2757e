#pragma once

#include "Object/Storable/Uuid.h"

#include <array>
#include <cstdint>
#include <string>

namespace Corvane
{

/** The 16-byte object id of a sample bank, a multisample or a PCM file.

    Bytes 0-3 hold the maker tag "Zelm", byte 4 the origin, byte 9 the content type, bytes 10-11 the
    bank number and bytes 12-15 the index, both low byte first. The text form (the UUID text of the
    bytes in storage order) names the files of a bank.
*/
struct SampleObjectId
{
    std::array<uint8_t, 16> bytes{};

    /** The tag followed by twelve zero bytes: the id of nothing. */
    SampleObjectId();

    static SampleObjectId Make(uint8_t origin, uint8_t contentType, uint16_t bankNumber, uint32_t index);
    static SampleObjectId MakeBankId(uint8_t origin, uint16_t bankNumber);
    static SampleObjectId MakeMultiSampleId(uint8_t origin, uint16_t bankNumber, uint32_t index);
    static SampleObjectId MakePcmFileId(uint8_t origin, uint16_t bankNumber, uint32_t fileIndex);

    /** Any 16 bytes; a text of another length gives the empty id and false. */
    static bool FromBytes(const std::string& text, SampleObjectId& id);

    /** The bank id of a manager key (origin << 16 | bank number). */
    static SampleObjectId FromBankKey(int32_t key);

    uint8_t GetOrigin() const { return bytes[Uuid::factoryOriginByte]; }
    uint8_t GetContentType() const { return bytes[Uuid::factoryKindByte]; }
    uint16_t GetBankNumber() const { return static_cast<uint16_t>(bytes[10] | (bytes[11] << 8)); }
    uint32_t GetIndex() const;

    /** origin << 16 | bank number, the key under which the manager holds a bank. */
    int32_t GetBankKey() const { return (GetOrigin() << 16) | GetBankNumber(); }

    /** True for the maker tag in bytes 0-3 and zero bytes 6-7. */
    bool IsFactory() const;

    /** The 36-character UUID text, lower-case. */
    std::string ToString() const;

    /** The 24-character base64 text, as the sound database's UUID column holds it. */
    std::string ToBase64() const;

    std::string ToByteString() const { return {reinterpret_cast<const char*>(bytes.data()), bytes.size()}; }

    /** The sound library's form of the id, and back (any UUID converts; check the kind before use). */
    Poco::UUID ToUuid() const { return Uuid::UuidOf(ToByteString()); }
    static SampleObjectId FromUuid(const Poco::UUID& uuid);

    /** True for the name of a bank file: a 36-character text with "0001-" at 19 and "ffffffff" at 28. */
    static bool IsBankFileName(const std::string& name);

    /** 0 for "Zelm", 1 for "Quem", 2 for "User", 255 for any other text. */
    static uint8_t GetOriginFromName(const std::string& name);

    bool operator==(const SampleObjectId& other) const { return bytes == other.bytes; }
    bool operator!=(const SampleObjectId& other) const { return bytes != other.bytes; }

    static constexpr auto contentTypeBank = static_cast<uint8_t>(Uuid::FactoryKind::sample);
    static constexpr auto contentTypeMultiSample = static_cast<uint8_t>(Uuid::FactoryKind::multiSample);
    static constexpr auto contentTypePcm = static_cast<uint8_t>(Uuid::FactoryKind::monolithicPcm);
    static constexpr uint8_t originUser = 2;
    static constexpr uint8_t originUnknown = 255;
    static constexpr uint32_t precacheFileIndex = 0xFFFFFFFE;
};

} // namespace Corvane
