/*
 * Reads one legacy key zone, either from a 22-byte zone record or from a 28-byte drum record
 * turned into a full-range zone, and answers the zone queries from the stored bytes. Both readers
 * copy the bytes and put the multi-byte fields into host order. They derive the percent values
 * once and end by resolving the sample index in the bank.
 */
#include "Sample/Legacy/Model/MultiSampleKeyZoneBrindle.h"

#include "Sample/Legacy/Model/LegacyRecordBytes.h"
#include "Sample/Legacy/Model/SampleBankBrindle.h"

#include <algorithm>

#include <cmath>

namespace Corvane
{

using namespace LegacyRecordBytes;

// Worked example: 50 gives lround(505.05) = 505, which becomes 50.5.
float MultiSampleKeyZoneBrindle::ConvertLevel(int8_t value)
{
    // 1000 / 99, so that ±99 gives exactly ±100.0 and every value carries one decimal.
    return static_cast<float>(static_cast<double>(std::lround(value * 10.10101)) * 0.1);
}

float MultiSampleKeyZoneBrindle::ConvertBipolar(uint8_t value)
{
    if (value == 64)
        return 0.0f;
    if (value > 64)
        return static_cast<float>(value - 64) * 1.5873017311096191f;
    return static_cast<float>(64 - value) * -1.5625f;
}

int MultiSampleKeyZoneBrindle::GetTune() const
{
    // The coarse value counts in tenths and the signed fine byte is added to it: 3 and −5 give 25.
    return ReadHost<int16_t>(&record[6]) * 10 + static_cast<int8_t>(record[20]);
}

std::pair<float, float> MultiSampleKeyZoneBrindle::GetLevelPair() const
{
    // Converts percent to a fraction: 50.5 gives 0.505.
    return {levelPair[0] * 0.01f, levelPair[1] * 0.01f};
}

int MultiSampleKeyZoneBrindle::GetChannelSelect() const
{
    // Only 0 to 2 have a meaning in either format.
    return record[2] <= 2 ? record[2] : 0;
}

int MultiSampleKeyZoneBrindle::GetParameter(int parameterIndex) const
{
    return static_cast<int>(std::lround(parameters[static_cast<size_t>(parameterIndex)]));
}

uint16_t MultiSampleKeyZoneBrindle::GetSampleIndex() const
{
    return ReadHost<uint16_t>(&record[0]);
}

bool MultiSampleKeyZoneBrindle::LookUpSample(SampleBankBrindle& bank)
{
    // The bank returns null for an index that is not below its sample count, which also clears any
    // sample found earlier.
    sample = bank.GetSampleBrindle(GetSampleIndex());
    return sample != nullptr;
}

bool MultiSampleKeyZoneBrindle::ReadRecord(const uint8_t* bytes, SampleBankBrindle& bank)
{
    std::copy(bytes, bytes + recordSize, record.begin());
    // Only the fields at 0 and 6 are 16-bit. Swapping them here lets GetSampleIndex and GetTune
    // read them in host order.
    SwapToHost16(&record[0]);
    SwapToHost16(&record[6]);

    levelPair[0] = ConvertLevel(static_cast<int8_t>(record[8]));
    levelPair[1] = ConvertLevel(static_cast<int8_t>(record[21]));
    parameters[0] = ConvertBipolar(record[9]);
    for (size_t i = 1; i < parameters.size(); ++i)
        parameters[i] = ConvertLevel(static_cast<int8_t>(record[10 + i]));
    return LookUpSample(bank);
}

bool MultiSampleKeyZoneBrindle::ReadDrumRecord(const uint8_t* bytes, SampleBankBrindle& bank)
{
    std::copy(bytes, bytes + drumRecordSize, drumRecord.begin());
    record.fill(0);
    const uint16_t sampleIndex = ReadBigEndian16(bytes);
    // Stored in host order at the same place as in a zone record, so GetSampleIndex reads both
    // kinds alike.
    std::memcpy(&record[0], &sampleIndex, sizeof(sampleIndex));
    record[3] = 127;
    record[4] = 60;
    record[5] = 1;
    levelPair = {};
    parameters = {};
    // This is the value ConvertBipolar gives for byte 0.
    parameters[0] = -100.0f;
    return LookUpSample(bank);
}

} // namespace Corvane
