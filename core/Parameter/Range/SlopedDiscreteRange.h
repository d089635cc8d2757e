#pragma once

#include "Parameter/Range/DiscreteRange.h"

namespace ZelmProtocolMessage
{
class SlopedDiscreteRange;
}

namespace Corvane
{

class FixedStringListParameterDescriptor;

/** A key or velocity zone: a range with a fade at each end, the fades' curves and, in slope-start
    mode, free points where the fades reach full weight. GetZoneGain gives the weight 0..1 of a key
    number or velocity.

    Without slope-start mode the two fades never overlap (the slope just edited stays, the other one
    yields) and the starts follow the range and slopes.
*/
class SlopedDiscreteRange : public DiscreteRange
{
public:
    explicit SlopedDiscreteRange(const char* name);
    ~SlopedDiscreteRange() override;

    /** Adds the range, then the two slopes, the two slope starts (disabled, with the shared dummy
        descriptor, outside slope-start mode) and the two curve types, all at 0.
    */
    void Initialize(const char* minimumName, const char* maximumName, ParameterDescriptor* rangeDescriptor,
                    const char* minimumSlopeName, const char* maximumSlopeName,
                    const char* minimumSlopeStartName, const char* maximumSlopeStartName,
                    const char* minimumCurveName, const char* maximumCurveName,
                    ParameterDescriptor* slopeDescriptor, bool slopeStartMode,
                    ParameterDescriptor* slopeStartDescriptor);

    /** A key zone of tracks and patches: "Bottom Key"/"Top Key" over the fixed MIDI keys, fades
        with the given descriptor, no slope-start mode.
    */
    void InitializeKeyZone(ParameterDescriptor* fadeRangeDescriptor);

    /** A velocity zone of tracks and patches: "Bottom Velocity"/"Top Velocity" over the fixed
        velocities, fades with the given descriptor, no slope-start mode.
    */
    void InitializeVelocityZone(ParameterDescriptor* fadeRangeDescriptor);

    void ConstrainValue(ServerObject* child, Value& proposedValue) override;
    void LinkedValueChanged(ServerObject* child, ChangeMode changeMode) override;

    /** The range's reset, then slopes, starts and curves to 0. */
    void ResetToDefaults() override;

    /** A plain range: the bounds from the message, slopes, starts and curves to 0. */
    void ReadFromDiscreteRangeMessage(const ZelmProtocolMessage::DiscreteRange& message) override;

    void WriteToMessage(ZelmProtocolMessage::SlopedDiscreteRange& message);

    /** Absent fields read as their defaults; nothing is refitted while reading. */
    void ReadFromMessage(const ZelmProtocolMessage::SlopedDiscreteRange& message);

    /** The weight of a key number or velocity: 0 outside the range, rising over s + 1 steps of a
        fade of length s.
    */
    float GetZoneGain(int32_t position);

    /** The full range of the descriptor and no fades. */
    bool IsDefaultRange();

    /** Takes all eight values of another range. */
    void CopyRangeFrom(SlopedDiscreteRange& other);

    /** "SlopedDiscreteRange Curve Type": "Linear" and "Exponential" (a quarter sine). */
    static FixedStringListParameterDescriptor* GetCurveTypeDescriptor();

    LinkedValueObject& GetMinimumSlope() { return minimumSlope; }
    LinkedValueObject& GetMaximumSlope() { return maximumSlope; }
    LinkedValueObject& GetMinimumSlopeStart() { return minimumSlopeStart; }
    LinkedValueObject& GetMaximumSlopeStart() { return maximumSlopeStart; }
    IntParameter& GetMinimumCurveType() { return minimumCurveType; }
    IntParameter& GetMaximumCurveType() { return maximumCurveType; }
    bool IsSlopeStartMode() const { return slopeStartMode; }

private:
    /** Shrinks one slope so that it and the other fit the range without overlapping (not below 0). */
    void FitSlope(LinkedValueObject& slope, LinkedValueObject& other);

    /** The six values beyond the range, to 0, directly. */
    void ZeroFades();

    LinkedValueObject minimumSlope;
    LinkedValueObject maximumSlope;
    LinkedValueObject minimumSlopeStart;
    LinkedValueObject maximumSlopeStart;
    IntParameter minimumCurveType;
    IntParameter maximumCurveType;
    bool slopeStartMode = false;
};

} // namespace Corvane
