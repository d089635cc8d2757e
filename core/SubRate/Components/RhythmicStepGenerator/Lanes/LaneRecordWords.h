#pragma once

#include "SubRate/Components/RhythmicStepGenerator/SequenceRecord.h"

#include <bit>
#include <cmath>
#include <cstdint>

namespace Corvane
{

/** How the value lanes keep their per-voice values in the two words of their own sequence record
    (the generator's state has room for little more): the step they move towards in the first word,
    a value in the second. A record just reset holds no next step and the value 0.
*/
class LaneRecordWords
{
public:
    /** The next step; -1 for none. */
    static int32_t GetNextStep(const SequenceRecord& record) { return record.laneWord1 - 1; }
    static void SetNextStep(SequenceRecord& record, int32_t step) { record.laneWord1 = step + 1; }

    static float GetFirstValue(const SequenceRecord& record)
    {
        return std::bit_cast<float>(record.laneWord1);
    }
    static void SetFirstValue(SequenceRecord& record, float value)
    {
        record.laneWord1 = std::bit_cast<int32_t>(value);
    }

    static float GetValue(const SequenceRecord& record) { return std::bit_cast<float>(record.laneWord2); }
    static void SetValue(SequenceRecord& record, float value)
    {
        record.laneWord2 = std::bit_cast<int32_t>(value);
    }

    /** A point of the vector plane (each axis -127 to 127) in the second word, to 1/256. */
    static void SetPoint(SequenceRecord& record, float x, float y)
    {
        record.laneWord2 =
            static_cast<int32_t>(static_cast<uint32_t>(static_cast<uint16_t>(ToFixed(x))) << 16 |
                                 static_cast<uint16_t>(ToFixed(y)));
    }
    static float GetPointX(const SequenceRecord& record)
    {
        return static_cast<int16_t>(static_cast<uint32_t>(record.laneWord2) >> 16) / pointScale;
    }
    static float GetPointY(const SequenceRecord& record)
    {
        return static_cast<int16_t>(record.laneWord2 & 0xFFFF) / pointScale;
    }

private:
    static constexpr float pointScale = 256.0f;

    static int16_t ToFixed(float axis)
    {
        const float clamped = std::fmax(-127.0f, std::fmin(127.0f, axis));
        return static_cast<int16_t>(std::lround(clamped * pointScale));
    }
};

} // namespace Corvane
