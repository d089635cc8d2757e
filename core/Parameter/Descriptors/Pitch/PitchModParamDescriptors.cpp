/*
 * The semitone, octave and bend-range descriptors are integers that share one signed integer text
 * converter and each add a unit. The tune descriptor joins the pitch tune template with a
 * piecewise-linear taper built from its own maximum.
 */
#include "Parameter/Descriptors/Pitch/PitchModParamDescriptors.h"

namespace Corvane
{

namespace
{

// All three integer descriptors here use this one shared converter instance.
const ParameterTextConverter* SignedIntegers()
{
    return &IntegerNumberParameterTextConverter<1>::GetInstance();
}

} // namespace

PitchModParamDescriptors::TransposeSemitonesParameterDescriptor::TransposeSemitonesParameterDescriptor(
    const char* descriptorName, int32_t minimumValue, int32_t maximumValue, bool modulatable)
    : IntegerParameterDescriptor(descriptorName, minimumValue, maximumValue, modulatable, false,
                                 SignedIntegers())
{
}

int32_t PitchModParamDescriptors::TransposeSemitonesParameterDescriptor::GetRelativeStepSize() const
{
    return 2;
}

std::string PitchModParamDescriptors::TransposeSemitonesParameterDescriptor::GetUnitText() const
{
    return "semitones";
}

//==============================================================================
PitchModParamDescriptors::TransposeOctaveParameterDescriptor::TransposeOctaveParameterDescriptor(
    const char* descriptorName, int32_t minimumValue, int32_t maximumValue, bool modulatable)
    : IntegerParameterDescriptor(descriptorName, minimumValue, maximumValue, modulatable, false,
                                 SignedIntegers())
{
}

std::string PitchModParamDescriptors::TransposeOctaveParameterDescriptor::GetUnitText() const
{
    return "octaves";
}

//==============================================================================
PitchModParamDescriptors::TuneParameterDescriptor::ControlTaper::ControlTaper(
    const ParameterDescriptor& descriptor)
{
    struct Pair
    {
        float width;
        int32_t value;
        float detent;
    };
    // Each entry gives a control width centred on 0.5, the cents reached at its edges and a
    // detent. Reading outward, 20 cents sits at 40 % of the travel and 100 at 60 %, then 400, 500
    // and 700 carry detents, and the maximum sits at the ends.
    const Pair pairs[] = {{0.4f, 20, 0.0f},    {0.6f, 100, 0.0f},
                          {0.75f, 400, 0.02f}, {0.82f, 500, 0.02f},
                          {0.9f, 700, 0.02f},  {1.0f, descriptor.GetMaxValue().GetInt(), 0.0f}};
    for (const Pair& pair : pairs)
    {
        // The points are mirrored around the centre: width 0.4 puts -20 at 0.3 and +20 at 0.7. The
        // last entry puts minus the maximum at 0, not the descriptor's minimum.
        AddBreakPoint(0.5f - pair.width * 0.5f, -pair.value, pair.detent);
        AddBreakPoint(0.5f + pair.width * 0.5f, pair.value, pair.detent);
    }
}

// The taper is built from *this after the base is constructed, so GetMaxValue already holds the
// maximum.
PitchModParamDescriptors::TuneParameterDescriptor::TuneParameterDescriptor(
    const char* descriptorName, float minimumValue, float maximumValue, float modulatedMinimum,
    float modulatedMaximum, bool modulatable)
    : PitchTuneParameterDescriptorTemplate<1>(descriptorName, minimumValue, maximumValue, modulatedMinimum,
                                              modulatedMaximum, modulatable, 0.0f, 0)
    , taper(*this)
{
}

ParameterControlTaper* PitchModParamDescriptors::TuneParameterDescriptor::GetControlTaper() const
{
    // The mutable member lets this const method hand out a non-const pointer.
    return &taper;
}

//==============================================================================
PitchBendRangeSemitonesParameterDescriptor::PitchBendRangeSemitonesParameterDescriptor(
    const char* descriptorName, int32_t minimumValue, int32_t maximumValue, bool modulatable)
    : IntegerParameterDescriptor(descriptorName, minimumValue, maximumValue, modulatable, false,
                                 SignedIntegers())
{
}

std::string PitchBendRangeSemitonesParameterDescriptor::GetUnitText() const
{
    return "semitones";
}

} // namespace Corvane
