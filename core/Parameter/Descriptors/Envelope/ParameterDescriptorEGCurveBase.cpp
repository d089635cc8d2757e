/*
 * Defines the envelope curve descriptors as scaled-value descriptors that store their values as
 * floats through the matching scaled float converter. The whole-step variant adds names for its
 * linear and exponential/logarithmic ends to the shown text. The tenths variant makes one relative
 * step equal to a whole curve step. The template is explicitly instantiated here only for scales 1
 * and 10, so only those scales link.
 */
#include "Parameter/Descriptors/Envelope/ParameterDescriptorEGCurveBase.h"

#include "Parameter/Conversion/ParameterStorageConverter.h"

namespace Corvane
{

template <int Scale>
ParameterDescriptorEGCurveBase<Scale>::ParameterDescriptorEGCurveBase(const char* descriptorName,
                                                                      float minimumValue, float maximumValue,
                                                                      bool modulatable, bool isLinear)
    : ScaledValueParameterDescriptor<Scale>(descriptorName, minimumValue, maximumValue,
                                            &ScaledFloatParameterStorageConverter<Scale>::GetInstance(),
                                            modulatable, isLinear)
{
}

template class ParameterDescriptorEGCurveBase<1>;
template class ParameterDescriptorEGCurveBase<10>;

//==============================================================================
ParameterDescriptorEGCurve::ParameterDescriptorEGCurve(const char* descriptorName, float minimumValue,
                                                       float maximumValue, bool modulatable)
    : ParameterDescriptorEGCurveBase<1>(descriptorName, minimumValue, maximumValue, modulatable, false)
{
}

std::string ParameterDescriptorEGCurve::ConvertValueToText(const Value& value) const
{
    const std::string text = ParameterDescriptorEGCurveBase<1>::ConvertValueToText(value);
    // A value that is not an Int32 is labelled linear, as are 0 and negative values.
    if (value.GetKind() != Value::Int32 || value.GetInt() <= 0)
        return text + " (linear)";
    // Values of 10 and up get the exp/log label, while 1 to 9 show the base text alone; for
    // example, 5 reads as the plain number.
    if (value.GetInt() > 9)
        return text + " (exp/log)";
    return text;
}

//==============================================================================
ParameterDescriptorEGCurveTenths::ParameterDescriptorEGCurveTenths(const char* descriptorName,
                                                                   float minimumValue, float maximumValue,
                                                                   bool modulatable)
    : ParameterDescriptorEGCurveBase<10>(descriptorName, minimumValue, maximumValue, modulatable, true)
{
}

// The value is counted in tenths, so 10 units make one whole curve step per relative step.
int32_t ParameterDescriptorEGCurveTenths::GetRelativeStepSize() const
{
    return 10;
}

} // namespace Corvane
