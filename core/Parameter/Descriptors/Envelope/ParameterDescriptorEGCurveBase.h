#pragma once

#include "Parameter/ScaledValueParameterDescriptor.h"

namespace Corvane
{

/** The curvature of an envelope segment in steps of 1/Scale, stored as a float. */
template <int Scale> class ParameterDescriptorEGCurveBase : public ScaledValueParameterDescriptor<Scale>
{
public:
    ParameterDescriptorEGCurveBase(const char* descriptorName, float minimum, float maximum, bool modulatable,
                                   bool linear);
};

/** Whole curve steps, with the two ends named: 0 and below is linear, above 9 exponential or
    logarithmic.
*/
class ParameterDescriptorEGCurve : public ParameterDescriptorEGCurveBase<1>
{
public:
    ParameterDescriptorEGCurve(const char* descriptorName, float minimum, float maximum, bool modulatable);

    std::string ConvertValueToText(const Value& value) const override;
};

/** Tenths of a curve step; a relative step is one whole step. */
class ParameterDescriptorEGCurveTenths : public ParameterDescriptorEGCurveBase<10>
{
public:
    ParameterDescriptorEGCurveTenths(const char* descriptorName, float minimum, float maximum,
                                     bool modulatable);

    int32_t GetRelativeStepSize() const override;
};

} // namespace Corvane
