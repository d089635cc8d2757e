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

/** A legacy key zone over its 22-byte record; level pair and parameters are kept as percent. */
class MultiSampleKeyZoneBrindle : public MultiSampleKeyZoneBase
{
public:
    int GetTune() const override;
    int GetRootKey() const override { return record[4]; }
    int GetBottomKey() const override { return bottomKey; }
    int GetTopKey() const override { return record[3]; }
    bool GetFlag() const override { return (record[5] & 1) != 0; }
    std::pair<float, float> GetLevelPair() const override;
    int GetChannelSelect() const override;
    bool HasParameters() const override { return true; }

    /** Reads a 22-byte big-endian record. False when its sample index is not below the bank's
        sample count: the record is kept, the zone has no sample.
    */
    bool ReadRecord(const uint8_t* bytes, SampleBankBrindle& bank);

    /** Makes the single zone of a drum sample from its 28-byte record; false as ReadRecord. */
    bool ReadDrumRecord(const uint8_t* bytes, SampleBankBrindle& bank);

    uint16_t GetSampleIndex() const;

    /** The table of this zone in the flat format. */
    uint32_t WriteFlat(flatbuffers::FlatBufferBuilder& builder) const;

    /** A legacy level byte (−99..99) as percent with one decimal. */
    static float ConvertLevel(int8_t value);

    /** A bipolar byte (0..127, centre 64) as percent. */
    static float ConvertBipolar(uint8_t value);

    std::array<uint8_t, 22> record{};
    std::array<uint8_t, 28> drumRecord{};
    int32_t bottomKey = 0;
    std::array<float, 2> levelPair{};
    std::array<float, 7> parameters{};

    static constexpr int recordSize = 22;
    static constexpr int drumRecordSize = 28;

private:
    int GetParameter(int index) const override;
    bool LookUpSample(SampleBankBrindle& bank);
};

} // namespace Corvane
