/*
 * Stores the piano filter's one cutoff parameter (default 100 percent) and turns it into one
 * coefficient per voice lane. Every ComputeCoefficients overload ends in the masked one: the
 * whole-vector form passes allLanesOn, and the Voice form builds a mask for that voice's lane. The
 * masked form reads the modulated cutoffs scaled to 0..1 and applies Coefficient to each lane the
 * mask marks.
 */
#include "SubRate/Components/Filter/XVDFilter/XVDFilter.h"

#include "Parameter/Static/SharedDescriptors.h"
#include "SubRate/Modulation/Modulators/Voice.h"

#include <cmath>

namespace Corvane
{

XVDFilter::XVDFilter()
    : StorableServerObject("Filter")
{
    AddParameter(cutoff, "Filter Cutoff", &SharedDescriptors::Get().percentUnsigned, Value(100));
}

void XVDFilter::WriteToMessage(ZelmProtocolMessage::XVDFilter& message)
{
    cutoff.CopyToFloatParameterMessage(*message.mutable_filter_cutoff_percent());
}

void XVDFilter::ReadFromMessage(const ZelmProtocolMessage::XVDFilter& message)
{
    cutoff.CopyFromFloatParameterMessage(message.filter_cutoff_percent());
}

float XVDFilter::Coefficient(float cutoffValue, float input, float x)
{
    const float b = cutoffValue * (0.6f + 0.4f * x);
    // Worked: with cutoff 0.5 and x 1, b is 0.5. Input 0.5 gives r 0.75 and coefficient 0.4375.
    // Input -0.5 gives r 0.25 and 0.9375. Input 0 takes the second branch and leaves r at b.
    const float r = input > 0.0f ? b + (1.0f - b) * input : b * (1.0f - std::fabs(input));
    return 1.0f - r * r;
}

FloatLanes XVDFilter::ComputeCoefficients(const ModulationSourceData* voices, const FloatLanes& input,
                                          float x)
{
    FloatLanes coefficients{};
    ComputeCoefficients(voices, input, x, allLanesOn, coefficients);
    return coefficients;
}

void XVDFilter::ComputeCoefficients(Voice& voice, const FloatLanes& input, float x, FloatLanes& coefficients)
{
    IntLanes mask{};
    // -1 marks only the voice's lane; the other lanes stay 0, so the masked overload leaves their
    // coefficients untouched.
    mask[LaneIndex(voice.GetLane())] = -1;
    ComputeCoefficients(voice.GetVoiceVector(), input, x, mask, coefficients);
}

void XVDFilter::ComputeCoefficients(const ModulationSourceData* voices, const FloatLanes& input, float x,
                                    const IntLanes& mask, FloatLanes& coefficients)
{
    const FloatLanes cutoffs = cutoff.GetScaledModulatedValues(voices, unitLaneScales);
    for (size_t lane = 0; lane < coefficients.size(); ++lane)
        if (mask[lane] != 0)
            coefficients[lane] = Coefficient(cutoffs[lane], input[lane], x);
}

} // namespace Corvane
