/*
 * Fills a legacy multisample from its 28-byte record and resolves its key zones through the owning
 * bank. Bytes 0 and 1 hold the big-endian first zone, byte 2 the zone count, byte 3 the attribute
 * and bytes 4 to 27 the name.
 */
#include "Sample/Legacy/Model/MultiSampleBrindle.h"

#include "Sample/Legacy/Model/CleanLegacyName.h"
#include "Sample/Legacy/Model/LegacyRecordBytes.h"
#include "Sample/Legacy/Model/SampleBankBrindle.h"

#include <algorithm>

namespace Corvane
{

MultiSampleBrindle::MultiSampleBrindle(SampleBankBrindle& owner, int indexInBank)
    : brindleBank(owner)
{
    // bank also holds the owner, while brindleBank keeps its concrete type for GetKeyZoneBrindle.
    bank = &owner;
    index = indexInBank;
}

std::string MultiSampleBrindle::GetName() const
{
    // All 24 bytes go into the string, zero padding included.
    return CleanLegacyName(std::string(name.data(), name.size()));
}

MultiSampleKeyZoneBase* MultiSampleBrindle::GetKeyZone(int zoneIndex)
{
    return brindleBank.GetKeyZoneBrindle(firstZone + zoneIndex);
}

void MultiSampleBrindle::ReadRecord(const uint8_t* record)
{
    firstZone = LegacyRecordBytes::ReadBigEndian16(record);
    zoneCount = record[2];
    ReadAttributeAndName(record);
}

void MultiSampleBrindle::ReadDrumRecord(const uint8_t* record, uint16_t keyZoneIndex)
{
    firstZone = keyZoneIndex;
    zoneCount = 1;
    ReadAttributeAndName(record);
}

void MultiSampleBrindle::ReadAttributeAndName(const uint8_t* record)
{
    attribute = record[3];
    std::copy(record + 4, record + 4 + name.size(), name.begin());
}

} // namespace Corvane
