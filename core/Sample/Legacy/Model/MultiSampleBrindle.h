#pragma once

#include "Sample/Bank/MultiSampleBase.h"

#include <array>
#include <cstdint>

namespace flatbuffers
{
class FlatBufferBuilder;
}

namespace Corvane
{

class SampleBankBrindle;

/** A legacy multisample: a range of the bank's key zones, an attribute byte and a 24-byte name. */
class MultiSampleBrindle : public MultiSampleBase
{
public:
    MultiSampleBrindle(SampleBankBrindle& owner, int indexInBank);

    /** The name bytes after CleanLegacyName. */
    std::string GetName() const override;
    std::string GetOriginName() const override { return "Zelm"; }
    int GetNumKeyZones() const override { return zoneCount; }

    /** Bank key zone first zone + index; the index is not checked against the zone count. */
    MultiSampleKeyZoneBase* GetKeyZone(int index) override;
    bool IsAvailable() const override { return true; }
    int GetAttribute() const override { return attribute; }

    /** Takes first zone, zone count, attribute and name from a 28-byte big-endian multisample record. */
    void ReadRecord(const uint8_t* record);

    /** Takes attribute and name from a 28-byte drum record (they lie where a multisample record has
        them); the drum plays the single key zone given.
    */
    void ReadDrumRecord(const uint8_t* record, uint16_t keyZoneIndex);

    /** The table of this multisample and of its key zones in the flat format. */
    uint32_t WriteFlat(flatbuffers::FlatBufferBuilder& builder);

    uint16_t firstZone = 0;
    uint8_t zoneCount = 0;
    uint8_t attribute = 0;
    std::array<char, 24> name{};

    static constexpr int recordSize = 28;

private:
    void ReadAttributeAndName(const uint8_t* record);

    SampleBankBrindle& brindleBank;
};

} // namespace Corvane
