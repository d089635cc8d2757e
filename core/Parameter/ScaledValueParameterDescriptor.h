#pragma once

#include "Parameter/BasicParameterDescriptor.h"
#include "Parameter/Conversion/ParameterTextConverter.h"
#include "Parameter/Range/PiecewiseLinearParameterControlTaper.h"

namespace Corvane
{

/** The parts of descriptors whose integer values count 1/Scale of a real unit. */
template <int Scale> struct ScaledValueParameterDescriptorSupport
{
    /** Shows and reads the real number with as many decimals as the scale needs. */
    class DefaultParameterTextConverter : public DecimalNumberParameterTextConverter
    {
    public:
        explicit DefaultParameterTextConverter(bool newShowPlus)
            : DecimalNumberParameterTextConverter(Scale, newShowPlus)
        {
        }
    };

    /** A taper for frequency-like ranges: equal steps of travel multiply (value / 1000 + 1) by equal
        factors, on each side of 0 separately when the range crosses it. The bounds are in the real
        unit; the break points lie at quarters of each side's travel.
    */
    class ExpPiecewiseControlTaper : public PiecewiseLinearParameterControlTaper
    {
    public:
        ExpPiecewiseControlTaper(const ParameterDescriptor& descriptor, float minimum, float maximum,
                                 float curve);

    private:
        float curve;
        float secondFactor = 1.0f;
    };
};

//==============================================================================
/** An integer range that counts 1/Scale of a real unit: built from the real bounds (rounded half
    away from zero), shown with the decimals the scale needs, and "+" on positive values when the
    range reaches below 0.
*/
template <int Scale> class ScaledValueParameterDescriptor : public BasicParameterDescriptor
{
public:
    ScaledValueParameterDescriptor(const char* descriptorName, float minimum, float maximum,
                                   const ParameterStorageConverter* storageConverter, bool modulatable,
                                   bool linear);

    static constexpr int scale = Scale;

protected:
    typename ScaledValueParameterDescriptorSupport<Scale>::DefaultParameterTextConverter scaledTextConverter;
};

//==============================================================================
/** A scaled value stored as the real number itself, whose relative step is StepSize units. */
template <int Scale, int StepSize>
class SteppedScaledValueParameterDescriptor : public ScaledValueParameterDescriptor<Scale>
{
public:
    SteppedScaledValueParameterDescriptor(const char* descriptorName, float minimum, float maximum,
                                          bool modulatable, bool linear = true);

    int32_t GetRelativeStepSize() const override { return StepSize; }
};

/** Percentages in steps of 1/Scale percent, stored as the percent itself; a relative step is
    StepSize units.
*/
template <int Scale, int StepSize>
class PercentParameterDescriptorBase : public SteppedScaledValueParameterDescriptor<Scale, StepSize>
{
public:
    using SteppedScaledValueParameterDescriptor<Scale, StepSize>::SteppedScaledValueParameterDescriptor;

    std::string GetUnitText() const override { return "%"; }
};

/** Tenths of a percent; a relative step is one whole percent. */
class PercentTenthsParameterDescriptor : public PercentParameterDescriptorBase<10, 10>
{
public:
    PercentTenthsParameterDescriptor(const char* descriptorName, float minimum, float maximum,
                                     bool modulatable, bool linear = true);
};

/** Hundredths of a percent; a relative step is one whole percent. */
class PercentHundredthsParameterDescriptor : public PercentParameterDescriptorBase<100, 100>
{
public:
    PercentHundredthsParameterDescriptor(const char* descriptorName, float minimum, float maximum,
                                         bool modulatable, bool linear = true);
};

} // namespace Corvane
