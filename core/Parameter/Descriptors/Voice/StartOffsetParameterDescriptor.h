#pragma once

#include "Parameter/BasicParameterDescriptor.h"

#include <optional>

namespace Corvane
{

/** "MultiSample Set Velocity Zone Start Offset": where a zone's sample starts playing, one descriptor
    per zone since the choices follow its multisample. 0 is the normal start, 1 to 6 the additional
    offsets, 7 the legato start and 8 the loop-only start; stored as the StartOffset numbers of a
    stored velocity zone (0, 10 to 15, 1 and 2).

    The texts count the offsets the multisample has: the additional ones first, then legato and
    loop-only, so that they read "1st", "2nd", ... in the order a player meets them.
*/
class StartOffsetParameterDescriptor : public IntegerParameterDescriptor
{
public:
    static constexpr int32_t normalStart = 0;
    static constexpr int32_t maxAdditional = 6;
    static constexpr int32_t legatoStart = 7;
    static constexpr int32_t loopOnlyStart = 8;

    StartOffsetParameterDescriptor();

    /** Follows the start-offset count of the zone's multisample; none without a multisample. */
    void UpdateFromMultiSample(std::optional<int32_t> startOffsetCount);

    int32_t GetNumAdditionalOffsets() const { return numAdditional; }

    bool IsValidValue(const Value& value) const override;
    ValueType GetType() const override;
    std::string ConvertValueToText(const Value& value) const override;
    int32_t GetMaxTextLength() const override;
    Value ConvertValueToStorage(const Value& value) const override;
    Value ConvertValueFromStorage(const Value& storedValue) const override;

private:
    int32_t numAdditional = 0;  // N: additional offsets offered, 0 to 6
    bool hasTwoOffsets = false; // A: legato and loop-only are the last two
    bool hasOneOffset = false;  // B: loop-only is offered
};

} // namespace Corvane
