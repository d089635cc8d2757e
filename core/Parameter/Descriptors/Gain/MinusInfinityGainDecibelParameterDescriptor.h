#pragma once

#include "Parameter/Conversion/ParameterStorageConverter.h"
#include "Parameter/Descriptors/Gain/GainDecibelParameterDescriptor.h"
#include "Parameter/ModulationIntensityParameterDescriptor.h"
#include "Parameter/Signal/ModulationSourceData.h"

namespace Corvane
{

class ModulatableIntParameterBase;

/** A level in tenths of a decibel whose lowest value, -85.0 dB, means silence.

    The silent end shows as "-Inf" and is stored as -1000.0 dB; the control spreads the useful part
    of the range over its travel; modulation works over -100.0 dB .. maximum, so that a silent level
    modulated upward fades in from far below the range.
*/
class MinusInfinityGainDecibelParameterDescriptor : public GainDecibelParameterDescriptorBase
{
public:
    /** -850 and below: silence. */
    static constexpr int32_t silentTenths = -850;

    class GainControlTaper : public PiecewiseLinearParameterControlTaper
    {
    public:
        GainControlTaper(const ParameterDescriptor& descriptor, float maximumDecibels);
    };

    /** Tenths of a decibel with one decimal, "-Inf" for silence; "-inf" in any case reads as silence. */
    class GainParameterTextConverter : public DecimalNumberParameterTextConverter
    {
    public:
        GainParameterTextConverter();

        std::string ConvertValueToText(int32_t value) const override;
        int32_t ConvertTextToValue(const std::string& text) const override;
    };

    /** Decibels as a float, -1000.0 for silence. */
    class GainStorageConverter : public ScaledFloatParameterStorageConverter<10>
    {
    public:
        Value ConvertValueToStorage(const ParameterDescriptor& descriptor, const Value& value) const override;
        Value ConvertValueFromStorage(const ParameterDescriptor& descriptor,
                                      const Value& storedValue) const override;
    };

    /** Shows intensities as signed decibels and stores them as plain scaled decibels (the gain's own
        silence rule would turn a large negative intensity into another number on reading).
    */
    class GainModulationIntensityParameterDescriptor : public ModulationIntensityParameterDescriptor
    {
    public:
        explicit GainModulationIntensityParameterDescriptor(ParameterDescriptor* target);

    private:
        ScaledValueParameterDescriptorSupport<10>::DefaultParameterTextConverter intensityTextConverter;
    };

    /** The maximum in dB. */
    MinusInfinityGainDecibelParameterDescriptor(const char* descriptorName, float maximumDecibels,
                                                bool modulatable);
    ~MinusInfinityGainDecibelParameterDescriptor() override;

    ParameterControlTaper* GetControlTaper() const override;

    /** -1000: modulation reaches down to -100.0 dB. */
    int32_t GetModulatedMin() const override;

    //==============================================================================
    /** The linear amplitude of a gain parameter with its modulation for the first voice lane;
        0.0 for silence. Allocates nothing.
    */
    static float ParameterToLinearGain(ModulatableIntParameterBase& parameter,
                                       const ModulationSourceData* voices);

    /** The same for each of the four voice lanes, four at once. */
    static FloatLanes ParameterToLinearGainPerVoice(ModulatableIntParameterBase& parameter,
                                                    const ModulationSourceData* voices);

private:
    GainParameterTextConverter gainTextConverter;
    GainStorageConverter gainStorageConverter;
    mutable GainControlTaper taper;
};

//==============================================================================
/** The class of the step generators' "Volume Decibel". */
class VolumeParameterDescriptor : public MinusInfinityGainDecibelParameterDescriptor
{
public:
    using MinusInfinityGainDecibelParameterDescriptor::MinusInfinityGainDecibelParameterDescriptor;
};

} // namespace Corvane
