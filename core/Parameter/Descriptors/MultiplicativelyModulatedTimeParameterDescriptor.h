#pragma once

#include "Parameter/PiecewiseLinearParameterControlTaper.h"
#include "Parameter/QuantizedValueParameterDescriptor.h"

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

    /** The parameter's time with its modulation for one voice lane (0 to 3) applied in the
        logarithmic domain, in the descriptor's steps; the plain value without modulation or voices.
    */
    float GetModulatedFloatForLane(ServerObject* parameter, const ModulationSourceData* voices, int32_t lane);

    /** The same rounded to whole steps, for quantised sub-rate times. */
    int32_t GetModulatedValueForLane(ServerObject* parameter, const ModulationSourceData* voices,
                                     int32_t lane);

    /** The position of the lane's modulated time, cut to whole steps. */
    float GetVoiceControlPosition(ServerObject* parameter, const ModulationSourceData* voices,
                                  int32_t lane) override;

    float GetTimeScale() const { return scale; }
    float GetLogMinimum() const { return logMinimum; }
    float GetLogMaximum() const { return logMaximum; }
    float GetMinimumTime() const { return minimumTime; }
    float GetMinimumTimeSteps() const { return minimumTimeSteps; }

private:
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
