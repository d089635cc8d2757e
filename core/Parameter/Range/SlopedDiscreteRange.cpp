/*
 * Adds a fade at each end of the integer range, each made of a slope width, a start and a curve
 * type, and GetZoneGain turns them into a gain between 0 and 1 for a position. Initialize fixes
 * the start mode and registers all eight parameters, so it must run first. With start mode off,
 * slopes are measured inward from the bounds, ConstrainValue and FitSlope keep them from
 * overlapping, and the starts follow the bounds. With it on, each fade sits at its stored start
 * and nothing is fitted. Resets and plain range reads zero the fades after setting the bounds.
 */
#include "Parameter/Range/SlopedDiscreteRange.h"

#include "Parameter/SlopedDiscreteRange.pb.h"
#include "Parameter/Static/SharedDescriptors.h"

#include <cmath>

namespace Corvane
{

namespace
{

// The stored number as GetValue would give it, without making a Value: zone gains are read on the
// engine's threads for every voice in every block.
int32_t IntOf(const ModulatableIntParameterBase& parameter)
{
    return parameter.GetIntValue();
}

float Curve(int32_t curveType, float r)
{
    // Any curve type other than the exponential one leaves the ratio as it is, so 0 and unknown
    // types are linear.
    return curveType == ZelmProtocolMessage::SlopedDiscreteRange::CURVE_EXPONENTIAL ? std::sin(r * 1.5707964f)
                                                                                    : r;
}

} // namespace

SlopedDiscreteRange::SlopedDiscreteRange(const char* name)
    : DiscreteRange(name)
{
}

SlopedDiscreteRange::~SlopedDiscreteRange() = default;

FixedStringListParameterDescriptor* SlopedDiscreteRange::GetCurveTypeDescriptor()
{
    return &SharedDescriptors::Get().curveType;
}

void SlopedDiscreteRange::Initialize(const char* minimumName, const char* maximumName,
                                     ParameterDescriptor* rangeDescriptorToUse, const char* minimumSlopeName,
                                     const char* maximumSlopeName, const char* minimumSlopeStartName,
                                     const char* maximumSlopeStartName, const char* minimumCurveName,
                                     const char* maximumCurveName, ParameterDescriptor* slopeDescriptor,
                                     bool startMode, ParameterDescriptor* slopeStartDescriptor)
{
    DiscreteRange::Initialize(minimumName, maximumName, rangeDescriptorToUse);
    slopeStartMode = startMode;

    const Value zero(0);
    // Without start mode the starts get no descriptor and are disabled, because LinkedValueChanged
    // derives them from the bounds.
    ParameterDescriptor* startDescriptor = startMode ? slopeStartDescriptor : nullptr;
    AddParameter(minimumSlope, minimumSlopeName, slopeDescriptor, zero);
    AddParameter(maximumSlope, maximumSlopeName, slopeDescriptor, zero);
    AddParameter(minimumSlopeStart, minimumSlopeStartName, startDescriptor, zero);
    AddParameter(maximumSlopeStart, maximumSlopeStartName, startDescriptor, zero);
    AddParameter(minimumCurveType, minimumCurveName, GetCurveTypeDescriptor(), zero);
    AddParameter(maximumCurveType, maximumCurveName, GetCurveTypeDescriptor(), zero);
    if (!startMode)
    {
        minimumSlopeStart.SetEnabled(false);
        maximumSlopeStart.SetEnabled(false);
    }
}

void SlopedDiscreteRange::InitializeKeyZone(ParameterDescriptor* fadeRangeDescriptor)
{
    // Both zone setups turn start mode off, so their fades are measured inward from the bounds and
    // fitted to them.
    Initialize("Bottom Key", "Top Key", &SharedDescriptors::Get().standardMidiKeyFixed, "Bottom Fade Range",
               "Top Fade Range", "Bottom Fade Start", "Top Fade Start", "Bottom Curve Type", "Top Curve Type",
               fadeRangeDescriptor, false, nullptr);
}

void SlopedDiscreteRange::InitializeVelocityZone(ParameterDescriptor* fadeRangeDescriptor)
{
    Initialize("Bottom Velocity", "Top Velocity", &SharedDescriptors::Get().velocityFixed,
               "Bottom Fade Range", "Top Fade Range", "Bottom Fade Start", "Top Fade Start",
               "Bottom Curve Type", "Top Curve Type", fadeRangeDescriptor, false, nullptr);
}

void SlopedDiscreteRange::ConstrainValue(ServerObject* child, Value& proposedValue)
{
    // Bounds go to the base clamp, and starts and curve types pass through it unchanged.
    if (child != &minimumSlope && child != &maximumSlope)
    {
        DiscreteRange::ConstrainValue(child, proposedValue);
        return;
    }
    if (slopeStartMode)
        return;
    // Each slope alone is capped at the width: bounds 36..48 cap a proposed 20 at 12. Overlap with
    // the other slope is left to LinkedValueChanged.
    const int32_t width = GetMaximumValue() - GetMinimumValue();
    if (proposedValue.GetInt() > width)
        proposedValue = Value(width);
}

void SlopedDiscreteRange::LinkedValueChanged(ServerObject* child, ChangeMode)
{
    if (slopeStartMode)
        return;

    // The fitting sets siblings, which must not be refitted in turn.
    const ScopedLinkingSuspension suspension(*this);
    // A changed slope keeps its value and the other slope gives way. A moved bound first shrinks
    // the slope at the far end, then its own.
    if (child == &minimumSlope)
        FitSlope(maximumSlope, minimumSlope);
    else if (child == &maximumSlope)
        FitSlope(minimumSlope, maximumSlope);
    else if (child == &minimum)
    {
        // For example, bounds 0..20 with slopes 8 and 10, with the minimum moved to 15, leave a
        // width of 5: the maximum slope drops to 0, then the minimum slope to 5.
        FitSlope(maximumSlope, minimumSlope);
        FitSlope(minimumSlope, maximumSlope);
    }
    else if (child == &maximum)
    {
        FitSlope(minimumSlope, maximumSlope);
        FitSlope(maximumSlope, minimumSlope);
    }

    // Starts are recomputed on every linked change, including curve type changes: bounds 10..20
    // with slopes 5 and 2 give starts 15 and 18.
    minimumSlopeStart.SetValue(Value(GetMinimumValue() + IntOf(minimumSlope)), directChangeMode);
    maximumSlopeStart.SetValue(Value(GetMaximumValue() - IntOf(maximumSlope)), directChangeMode);
}

void SlopedDiscreteRange::FitSlope(LinkedValueObject& slope, LinkedValueObject& other)
{
    const int32_t width = GetMaximumValue() - GetMinimumValue();
    // Only this slope changes, and only when the two slopes together exceed the width; it becomes
    // the width minus the other slope, floored at 0.
    if (width >= IntOf(slope) + IntOf(other))
        return;
    const int32_t fitted = width - IntOf(other);
    slope.SetValue(Value(fitted < 0 ? 0 : fitted), directChangeMode);
}

void SlopedDiscreteRange::ZeroFades()
{
    // The starts are set to 0 as well rather than derived from the bounds, which matches what
    // IsDefaultRange expects.
    const ScopedLinkingSuspension suspension(*this);
    for (ParameterBase* fade :
         {static_cast<ParameterBase*>(&minimumSlope), static_cast<ParameterBase*>(&maximumSlope),
          static_cast<ParameterBase*>(&minimumSlopeStart), static_cast<ParameterBase*>(&maximumSlopeStart),
          static_cast<ParameterBase*>(&minimumCurveType), static_cast<ParameterBase*>(&maximumCurveType)})
        fade->SetValue(Value(0), directChangeMode);
}

void SlopedDiscreteRange::ResetToDefaults()
{
    DiscreteRange::ResetToDefaults();
    ZeroFades();
}

void SlopedDiscreteRange::ReadFromDiscreteRangeMessage(const ZelmProtocolMessage::DiscreteRange& message)
{
    // A plain range message carries no fades, so the old fades are zeroed rather than kept.
    DiscreteRange::ReadFromDiscreteRangeMessage(message);
    ZeroFades();
}

void SlopedDiscreteRange::WriteToMessage(ZelmProtocolMessage::SlopedDiscreteRange& message)
{
    DiscreteRange::WriteToMessage(*message.mutable_range());
    minimumSlope.CopyToIntParameterMessage(*message.mutable_min_slope());
    maximumSlope.CopyToIntParameterMessage(*message.mutable_max_slope());
    minimumSlopeStart.CopyToIntParameterMessage(*message.mutable_min_slope_start());
    maximumSlopeStart.CopyToIntParameterMessage(*message.mutable_max_slope_start());
    minimumCurveType.CopyToIntParameterMessage(*message.mutable_min_curve_type());
    maximumCurveType.CopyToIntParameterMessage(*message.mutable_max_curve_type());
}

void SlopedDiscreteRange::ReadFromMessage(const ZelmProtocolMessage::SlopedDiscreteRange& message)
{
    // The bounds are read under the base's own suspension. The six fade fields follow with linking
    // off, so stored slopes and starts are taken as they are, neither clamped to the width nor
    // rederived.
    DiscreteRange::ReadFromMessage(message.range());
    const ScopedLinkingSuspension suspension(*this);
    minimumSlope.CopyFromIntParameterMessage(message.min_slope());
    maximumSlope.CopyFromIntParameterMessage(message.max_slope());
    minimumSlopeStart.CopyFromIntParameterMessage(message.min_slope_start());
    maximumSlopeStart.CopyFromIntParameterMessage(message.max_slope_start());
    minimumCurveType.CopyFromIntParameterMessage(message.min_curve_type());
    maximumCurveType.CopyFromIntParameterMessage(message.max_curve_type());
}

float SlopedDiscreteRange::GetZoneGain(int32_t p)
{
    // Positions outside the bounds give 0 in either mode.
    const int32_t low = IntOf(minimum);
    const int32_t high = IntOf(maximum);
    if (p < low || p > high)
        return 0.0f;

    // 64-bit slopes keep sums such as low plus slope and high minus slope from overflowing near
    // the 32-bit ends.
    const int64_t lowSlope = IntOf(minimumSlope);
    const int64_t highSlope = IntOf(maximumSlope);
    int64_t n = 0;
    int64_t d = 1;
    int32_t curve = 0;
    if (!slopeStartMode)
    {
        // The ratio counts up from the bound: bounds 10..20 with a minimum slope of 4 give 1/5 at
        // 10, 3/5 at 12 and 5/5 at 14. A zero slope gives 1 at the bound itself.
        if (p <= low + lowSlope)
        {
            n = p - static_cast<int64_t>(low) + 1;
            d = lowSlope + 1;
            curve = IntOf(minimumCurveType);
        }
        else if (p < high - highSlope)
            return 1.0f;
        else
        {
            // This mirrors the low side, counting down to 1/(slope+1) at the maximum.
            n = static_cast<int64_t>(high) - p + 1;
            d = highSlope + 1;
            curve = IntOf(maximumCurveType);
        }
    }
    else
    {
        const int64_t lowStart = IntOf(minimumSlopeStart);
        const int64_t highStart = IntOf(maximumSlopeStart);
        // In start mode the top fade wins where both fades apply, and it needs a nonzero slope:
        // start 100 and slope 3 give 4/4 at 100, 1/4 at 103 and 0 from 104.
        if (highSlope != 0 && p >= highStart)
        {
            if (p > highStart + highSlope)
                return 0.0f;
            n = highSlope + 1 + highStart - p;
            d = highSlope + 1;
            curve = IntOf(maximumCurveType);
        }
        else
        {
            // A zero bottom slope or a position past the bottom start gives full gain. Start 50
            // and slope 4 give 0 below 46, 1/5 at 46 and 5/5 at 50.
            if (lowSlope == 0 || p > lowStart)
                return 1.0f;
            if (p < lowStart - lowSlope)
                return 0.0f;
            n = p - (lowStart - lowSlope) + 1;
            d = lowSlope + 1;
            curve = IntOf(minimumCurveType);
        }
    }
    // A negative slope (only a corrupt file holds one) must not divide by zero.
    if (d <= 0)
        return 1.0f;
    return Curve(curve, static_cast<float>(n) / static_cast<float>(d));
}

bool SlopedDiscreteRange::IsDefaultRange()
{
    if (rangeDescriptor == nullptr)
        return false;
    return minimum.GetValue() == rangeDescriptor->GetMinValue() &&
           maximum.GetValue() == rangeDescriptor->GetMaxValue() && IntOf(minimumSlope) == 0 &&
           IntOf(maximumSlope) == 0 && IntOf(minimumSlopeStart) == 0 && IntOf(maximumSlopeStart) == 0 &&
           IntOf(minimumCurveType) == 0 && IntOf(maximumCurveType) == 0;
}

void SlopedDiscreteRange::CopyRangeFrom(SlopedDiscreteRange& other)
{
    // With linking off, every value lands as the other range holds it, whatever the order. The
    // start mode chosen at Initialize is not copied.
    const ScopedLinkingSuspension suspension(*this);
    minimum.SetValue(other.minimum.GetValue(), directChangeMode);
    maximum.SetValue(other.maximum.GetValue(), directChangeMode);
    minimumSlope.SetValue(other.minimumSlope.GetValue(), directChangeMode);
    maximumSlope.SetValue(other.maximumSlope.GetValue(), directChangeMode);
    minimumSlopeStart.SetValue(other.minimumSlopeStart.GetValue(), directChangeMode);
    maximumSlopeStart.SetValue(other.maximumSlopeStart.GetValue(), directChangeMode);
    minimumCurveType.SetValue(other.minimumCurveType.GetValue(), directChangeMode);
    maximumCurveType.SetValue(other.maximumCurveType.GetValue(), directChangeMode);
}

} // namespace Corvane
