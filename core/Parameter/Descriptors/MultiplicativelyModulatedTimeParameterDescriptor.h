#pragma once

#include "Parameter/QuantizedValueParameterDescriptor.h"
#include "Parameter/Range/PiecewiseLinearParameterControlTaper.h"
#include "Parameter/Signal/ModulationSourceData.h"

#include <memory>

namespace Corvane
{

/** The text converters of times: quantised numbers with the unit "sec" or "ms". */
struct MultiplicativelyModulatedTimeParameterDescriptorSupport
{
    class SecondsTextConverter
        : public QuantizedValueParameterDescriptorSupport::DefaultParameterTextConverter
    {
    public:
        using DefaultParameterTextConverter::DefaultParameterTextConverter;
        std::string GetUnitText() const override { return "sec"; }
    };

    class MillisecondsTextConverter
        : public QuantizedValueParameterDescriptorSupport::DefaultParameterTextConverter
    {
    public:
        using DefaultParameterTextConverter::DefaultParameterTextConverter;
        std::string GetUnitText() const override { return "ms"; }
    };
};

//==============================================================================
/** A time that modulation multiplies: the value counts 1/scale seconds, and modulation amounts add
    in a logarithmic domain of 100 units per doubling of the time. Times below the minimum time enter
    the logarithm as the minimum time.

    Ranges reaching 1 s or more are shown in seconds, shorter ones in milliseconds.
*/
class MultiplicativelyModulatedTimeParameterDescriptor : public QuantizedValueParameterDescriptor
{
public:
    /** Times in seconds; scale in steps per second. */
    MultiplicativelyModulatedTimeParameterDescriptor(const char* descriptorName, float minimumTime,
                                                     float maximumTime, float modulationMinimum,
                                                     float modulationMaximum, float smallestTime,
                                                     float timeScale, bool modulatable);
    ~MultiplicativelyModulatedTimeParameterDescriptor() override;

    int32_t GetRelativeStepSize() const override;
    bool IsLinearNumeric() const override;

    /** floor of ln(max(minimum / scale, minimum time)) in units of 1/100 octave. */
    int32_t GetModulatedMin() const override;

    /** ceil of ln(max(maximum / scale, minimum time)) in units of 1/100 octave. */
    int32_t GetModulatedMax() const override;

    /** The parameter's time for one voice lane (0 to 3), in the descriptor's steps: multiplied by 2
        to the power of its modulation amount / 100 and clamped to the range; the plain value, even
        outside the range, when the modulation sums to 0 or there are no voices. A growing time
        starts from at least the minimum modulated time, so that 0 can still be lengthened.
    */
    float GetModulatedFloatForLane(ServerObject* parameter, const ModulationSourceData* voices, int32_t lane);

    /** The same rounded to whole steps (halves away from zero), for quantised sub-rate times. */
    int32_t GetModulatedValueForLane(ServerObject* parameter, const ModulationSourceData* voices,
                                     int32_t lane);

    /** The four lanes' times at once, with the fast four-lane power of two. */
    FloatLanes EvaluateForLanes(ServerObject* parameter, const ModulationSourceData* voices);

    /** The four lanes' times rounded to whole steps. */
    IntLanes GetModulatedValuesForLanes(ServerObject* parameter, const ModulationSourceData* voices);

    /** One lane's time in whole steps, first moved in the logarithmic domain by a shift of -1 to 1
        (1 reaches the modulated maximum, -1 reaches 0.001 steps), then modulated. With reduce set,
        the modulation fades out as the shift rises from 0 to 0.25 and has no effect beyond.
    */
    int32_t GetShiftedValueForLane(ServerObject* parameter, const ModulationSourceData* voices, int32_t lane,
                                   float shift, bool reduce);

    /** The four lanes' shifted times, with the fast four-lane logarithm and power of two. */
    IntLanes GetShiftedValuesForLanes(ServerObject* parameter, const ModulationSourceData* voices,
                                      const FloatLanes& shifts, bool reduce);

    /** The position of the lane's modulated time, cut to whole steps. */
    float GetVoiceControlPosition(ServerObject* parameter, const ModulationSourceData* voices,
                                  int32_t lane) override;

    float GetTimeScale() const { return scale; }
    float GetLogMinimum() const { return logMinimum; }
    float GetLogMaximum() const { return logMaximum; }
    float GetMinimumTime() const { return minimumTime; }
    float GetMinimumTimeSteps() const { return minimumTimeSteps; }

private:
    /** The value and the modulation sums of a parameter; no sums without modulations or voices. */
    struct Inputs
    {
        float value = 0.0f;
        FloatLanes sums{};
        bool modulated = false;
    };
    Inputs ReadInputs(ServerObject* parameter, const ModulationSourceData* voices);

    /** Steps 2 to 5 of the modulation of one value by one sum (not 0). */
    float Modulate(float value, float sum) const;

    /** The four-lane form of Modulate; lanes whose sum is 0 keep their value. */
    FloatLanes ModulateLanes(const FloatLanes& values, const FloatLanes& sums) const;

    /** The log-domain move of a value by a shift. */
    float Shift(float value, float shift) const;

    std::unique_ptr<ParameterTextConverter> timeTextConverter;
    float minimumTime;
    float minimumTimeSteps;
    float logMinimum;
    float logMaximum;
};

/** The sub-rate components' form of the time descriptor, whose times are whole steps. */
class SubRateMultiplicativelyModulatedQuantizedTimeParameterDescriptor
    : public MultiplicativelyModulatedTimeParameterDescriptor
{
public:
    using MultiplicativelyModulatedTimeParameterDescriptor::MultiplicativelyModulatedTimeParameterDescriptor;

    /** The position of the lane's modulated time, rounded to whole steps. */
    float GetVoiceControlPosition(ServerObject* parameter, const ModulationSourceData* voices,
                                  int32_t lane) override;
};

//==============================================================================
/** Envelope times whose control spends half its travel below one second: 0.1 s at a quarter,
    1 s at the middle and 5 s at three quarters.
*/
class AnalogAdsrTimeParameterDescriptor : public MultiplicativelyModulatedTimeParameterDescriptor
{
public:
    class ControlTaper : public PiecewiseLinearParameterControlTaper
    {
    public:
        explicit ControlTaper(const MultiplicativelyModulatedTimeParameterDescriptor& descriptor);
    };

    AnalogAdsrTimeParameterDescriptor(const char* descriptorName, float minimumTime, float maximumTime,
                                      float modulationMinimum, float modulationMaximum, float smallestTime,
                                      float timeScale, bool modulatable);

    ParameterControlTaper* GetControlTaper() const override;

private:
    mutable ControlTaper taper;
};

//==============================================================================
/** Durations of the rhythmic step generators, with a taper that spends most of its travel on short
    durations.
*/
class RhythmicStepGeneratorDurationParameterDescriptor
    : public MultiplicativelyModulatedTimeParameterDescriptor
{
public:
    class DurationTaper : public PiecewiseLinearParameterControlTaper
    {
    public:
        /** maximumSeconds: the longest duration in whole seconds. */
        DurationTaper(const MultiplicativelyModulatedTimeParameterDescriptor& descriptor,
                      int32_t maximumSeconds);
    };

    RhythmicStepGeneratorDurationParameterDescriptor(const char* descriptorName, float minimumTime,
                                                     int32_t maximumSeconds, float modulationMinimum,
                                                     float modulationMaximum, float smallestTime,
                                                     float timeScale, bool modulatable);

    ParameterControlTaper* GetControlTaper() const override;

private:
    mutable DurationTaper taper;
};

} // namespace Corvane
