/*
 * Implements a decibel gain descriptor in tenths in which the bottom of the range means silence.
 * Its text converter shows and accepts "-Inf", its storage writes a fixed -1000 dB for silence,
 * and the amplitude conversions return 0 there. The control taper sets its inner break points by
 * whether the maximum is above 3 dB. The two static functions turn a modulated parameter into an
 * amplitude, either one value or four lanes, using SSE2 when available. When a silent level is
 * modulated upward, the offset is added to -1000 tenths rather than to the silent value.
 */
#include "Parameter/Descriptors/Gain/MinusInfinityGainDecibelParameterDescriptor.h"

#include "Parameter/Objects/ModulatableIntParameterBase.h"
#include "Parameter/Signal/FastExp2.h"
#include "Parameter/Signal/LaneArithmetic.h"

#include <Poco/String.h>

#include <algorithm>
#include <cmath>

namespace Corvane
{

namespace
{

// Multiplying tenths by this and exponentiating gives 10^(tenths/200): -60 tenths (-6 dB) gives
// about 0.501.
constexpr float lnTenthsToAmplitude = 0.011512927f;   // ln(10) / 200
constexpr float log2TenthsToAmplitude = 0.016609639f; // log2(10) / 200
constexpr float silentStoredDecibels = -1000.0f;
constexpr float modulatedSilence = -1000.0f; // where a silent level modulated upward starts

// Returns the modulation magnitude from the intensity descriptor, or 0 when there is none, which
// zeroes every modulation offset.
float Magnitude(const ParameterDescriptor& descriptor)
{
    const ModulationIntensityParameterDescriptor* intensity = descriptor.GetModulationIntensityDescriptor();
    return intensity != nullptr ? static_cast<float>(intensity->GetMagnitude()) : 0.0f;
}

} // namespace

//==============================================================================
MinusInfinityGainDecibelParameterDescriptor::GainControlTaper::GainControlTaper(
    const ParameterDescriptor& descriptor, float maximumDecibels)
{
    // The ends come from the descriptor's range, and the inner points are in tenths. With a
    // maximum above 3 dB, -24 dB sits at 14% of the travel, -6 dB at half and 0 dB at 71%.
    AddBreakPoint(BreakPoint{0.0f, descriptor.GetMinValue(), 0.0f});
    if (maximumDecibels > 3.0f)
    {
        AddBreakPoint(0.14f, -240);
        AddBreakPoint(0.5f, -60);
        AddBreakPoint(0.71f, 0);
    }
    else
    {
        // Otherwise -40 dB sits at 15% of the travel and -6 dB at 85%.
        AddBreakPoint(0.15f, -400);
        AddBreakPoint(0.85f, -60);
    }
    AddBreakPoint(BreakPoint{1.0f, descriptor.GetMaxValue(), 0.0f});
}

//==============================================================================
MinusInfinityGainDecibelParameterDescriptor::GainParameterTextConverter::GainParameterTextConverter()
    : DecimalNumberParameterTextConverter(10, true)
{
}

std::string MinusInfinityGainDecibelParameterDescriptor::GainParameterTextConverter::ConvertValueToText(
    int32_t value) const
{
    // Any value at or below silentTenths reads as -Inf rather than as a number.
    if (value <= silentTenths)
        return "-Inf";
    return DecimalNumberParameterTextConverter::ConvertValueToText(value);
}

int32_t MinusInfinityGainDecibelParameterDescriptor::GainParameterTextConverter::ConvertTextToValue(
    const std::string& text) const
{
    // Trimming and uppercasing accept "-inf" in any case with surrounding spaces; the trimmed,
    // uppercased text also goes to the decimal parser.
    const std::string upper = Poco::toUpper(Poco::trim(text));
    if (upper == "-INF")
        return silentTenths;
    return DecimalNumberParameterTextConverter::ConvertTextToValue(upper);
}

//==============================================================================
Value MinusInfinityGainDecibelParameterDescriptor::GainStorageConverter::ConvertValueToStorage(
    const ParameterDescriptor&, const Value& value) const
{
    const int32_t tenths = value.GetInt();
    Value stored;
    // Silence is written as -1000 dB rather than as its tenths; other values become decibels, for
    // example 65 tenths becomes 6.5.
    stored.SetFloat(tenths <= silentTenths ? silentStoredDecibels : static_cast<float>(tenths) * 0.1f);
    return stored;
}

Value MinusInfinityGainDecibelParameterDescriptor::GainStorageConverter::ConvertValueFromStorage(
    const ParameterDescriptor& descriptor, const Value& storedValue) const
{
    // Stored values that are not floats read as 0 tenths, which is 0 dB.
    if (storedValue.GetKind() != Value::Float)
        return Value(0);
    // Clamping to the range turns -1000.0 (and anything below -85.0 dB) into silence.
    return Value(ScaleStoredFloatIntoRange(storedValue.GetFloat(), 10.0, descriptor));
}

//==============================================================================
MinusInfinityGainDecibelParameterDescriptor::GainModulationIntensityParameterDescriptor::
    GainModulationIntensityParameterDescriptor(ParameterDescriptor* newTarget)
    : ModulationIntensityParameterDescriptor(newTarget, nullptr,
                                             &ScaledFloatParameterStorageConverter<10>::GetInstance(), 0, 0)
    , intensityTextConverter(true)
{
    // The text converter is set again because the member intensityTextConverter is only
    // constructed after the base constructor has run with a null text converter.
    SetConverters(&intensityTextConverter, &ScaledFloatParameterStorageConverter<10>::GetInstance());
}

//==============================================================================
MinusInfinityGainDecibelParameterDescriptor::MinusInfinityGainDecibelParameterDescriptor(
    const char* descriptorName, float maximumDecibels, bool modulatable)
    : GainDecibelParameterDescriptorBase(descriptorName, -85.0f, maximumDecibels, nullptr, false)
    , taper(*this, maximumDecibels)
{
    // The converters are members, so they can be installed only in the body; the base received
    // null. An intensity descriptor is added only when the parameter is modulatable.
    SetConverters(&gainTextConverter, &gainStorageConverter);
    if (modulatable)
        SetModulationIntensityDescriptor(std::make_unique<GainModulationIntensityParameterDescriptor>(this));
}

// The intensity descriptor refers to this one and goes before the converters it may use.
MinusInfinityGainDecibelParameterDescriptor::~MinusInfinityGainDecibelParameterDescriptor()
{
    SetModulationIntensityDescriptor(nullptr);
}

ParameterControlTaper* MinusInfinityGainDecibelParameterDescriptor::GetControlTaper() const
{
    return &taper;
}

int32_t MinusInfinityGainDecibelParameterDescriptor::GetModulatedMin() const
{
    // Modulated values may go down to -1000 tenths (-100 dB), the same point modulatedSilence
    // starts from.
    return -1000;
}

//==============================================================================
float MinusInfinityGainDecibelParameterDescriptor::ParameterToLinearGain(
    ModulatableIntParameterBase& parameter, const ModulationSourceData* voices)
{
    const ParameterDescriptor& descriptor = *parameter.GetParameterDescriptor();
    float base = static_cast<float>(parameter.GetIntValue());
    // Only the first lane of the summed modulations is used; with no voices or no children the
    // modulation is 0.
    const float modulation =
        voices != nullptr && parameter.GetNumChildren() > 0 ? parameter.SumModulations(voices)[0] : 0.0f;

    if (modulation == 0.0f)
        return base > silentTenths ? std::exp(base * lnTenthsToAmplitude) : 0.0f;

    const float offset = Magnitude(descriptor) * modulation;
    // Only upward modulation moves a silent level's start to -1000; downward modulation keeps the
    // base.
    if (offset > 0.0f && base <= silentTenths)
        base = modulatedSilence;
    // Clamping to the integer range bounds the result at the maximum, and a result at or below
    // silentTenths still gives 0.
    const float v = std::clamp(base + offset, static_cast<float>(descriptor.GetMinInt()),
                               static_cast<float>(descriptor.GetMaxInt()));
    return v > silentTenths ? std::exp(v * lnTenthsToAmplitude) : 0.0f;
}

FloatLanes MinusInfinityGainDecibelParameterDescriptor::ParameterToLinearGainPerVoice(
    ModulatableIntParameterBase& parameter, const ModulationSourceData* voices)
{
    const float base = static_cast<float>(parameter.GetIntValue());
    // A parameter without modulations sums to 0 on every lane.
    const FloatLanes sum = voices != nullptr ? parameter.SumModulations(voices) : FloatLanes{};

#if defined(__SSE2__)
    const __m128 sums = LaneArithmetic::Load(sum);
    // A zero lane mask means all four sums equal 0; NaN compares as not equal, so it counts as
    // modulated.
    const bool unmodulated = _mm_movemask_ps(_mm_cmpneq_ps(sums, _mm_setzero_ps())) == 0;
#else
    const bool unmodulated = sum[0] == 0.0f && sum[1] == 0.0f && sum[2] == 0.0f && sum[3] == 0.0f;
#endif
    if (unmodulated)
    {
        // Uses the same gain as the single-value path, copied to all four lanes.
        const float gain = base > silentTenths ? std::exp(base * lnTenthsToAmplitude) : 0.0f;
        return {gain, gain, gain, gain};
    }

    const ParameterDescriptor& descriptor = *parameter.GetParameterDescriptor();
    const float magnitude = Magnitude(descriptor);
    const float minimum = static_cast<float>(descriptor.GetMinInt());
    const float maximum = static_cast<float>(descriptor.GetMaxInt());
    const bool silent = base <= silentTenths;
    FloatLanes result;
#if defined(__SSE2__)
    const __m128 offset = _mm_mul_ps(_mm_set1_ps(magnitude), sums);
    __m128 bases = _mm_set1_ps(base);
    // Chooses per lane without branching: lanes with a positive offset take modulatedSilence, and
    // the others keep the base.
    if (silent)
        bases = _mm_or_ps(_mm_and_ps(_mm_cmpgt_ps(offset, _mm_setzero_ps()), _mm_set1_ps(modulatedSilence)),
                          _mm_andnot_ps(_mm_cmpgt_ps(offset, _mm_setzero_ps()), bases));
    const __m128 v =
        _mm_min_ps(_mm_max_ps(_mm_add_ps(bases, offset), _mm_set1_ps(minimum)), _mm_set1_ps(maximum));
    // Since 2^(v * log2(10)/200) equals 10^(v/200), this matches the exp formula above, here
    // computed through FastExp2.
    const __m128 gains = FastExp2::Exp2(_mm_mul_ps(v, _mm_set1_ps(log2TenthsToAmplitude)));
    // ANDing with the comparison mask zeroes the lanes whose clamped value is at or below
    // silentTenths.
    _mm_storeu_ps(result.data(),
                  _mm_and_ps(_mm_cmpgt_ps(v, _mm_set1_ps(static_cast<float>(silentTenths))), gains));
#else
    FloatLanes v;
    for (size_t lane = 0; lane < v.size(); ++lane)
    {
        const float offset = magnitude * sum[lane];
        const float laneBase = silent && offset > 0.0f ? modulatedSilence : base;
        // The scalar fallback scales to the base-2 exponent before Exp2x4, so the silence test
        // below compares against silentTenths scaled the same way.
        v[lane] = std::clamp(laneBase + offset, minimum, maximum) * log2TenthsToAmplitude;
    }
    const FloatLanes gains = FastExp2::Exp2x4(v);
    for (size_t lane = 0; lane < v.size(); ++lane)
        result[lane] = v[lane] > silentTenths * log2TenthsToAmplitude ? gains[lane] : 0.0f;
#endif
    return result;
}

} // namespace Corvane
