/*
 * Builds the four peak meters and feeds them from block peaks: UpdatePeaks converts each linear
 * amplitude with ToMeterValue and raises the matching cell, and each meter's own tick shows the
 * highest value and resets it.
 */
#include "Engine/Meters/StereoInputOutputSignalMeter.h"

#include "Parameter/Static/MeterDescriptors.h"

#include <algorithm>
#include <cmath>

namespace Corvane
{

StereoInputOutputSignalMeter::StereoInputOutputSignalMeter()
    : ServerObject("I/O Meters")
{
    // The order matches the meters array and UpdatePeaks' arguments: inputs then outputs, left
    // before right.
    static const char* const names[numMeters] = {"Input L", "Input R", "Output L", "Output R"};
    for (size_t i = 0; i < meters.size(); ++i)
        AddParameter(meters[i], names[i], &MeterDescriptors::Get().peakLevelMeter, Value(silence));
}

StereoInputOutputSignalMeter::~StereoInputOutputSignalMeter()
{
    PrepareForDestruction();
}

void StereoInputOutputSignalMeter::StartUpdates()
{
    for (auto& meter : meters)
        meter.StartUpdates(false);
}

void StereoInputOutputSignalMeter::StopUpdates()
{
    for (auto& meter : meters)
        meter.StopUpdates();
}

void StereoInputOutputSignalMeter::UpdatePeaks(float inputLeft, float inputRight, float outputLeft,
                                               float outputRight)
{
    const float peaks[numMeters] = {inputLeft, inputRight, outputLeft, outputRight};
    for (size_t i = 0; i < meters.size(); ++i)
        meters[i].RaiseToMaximum(ToMeterValue(peaks[i]));
}

void StereoInputOutputSignalMeter::UpdatePeaks(const InputOutputLevels& levels)
{
    UpdatePeaks(levels.inputLeft, levels.inputRight, levels.outputLeft, levels.outputRight);
}

int32_t StereoInputOutputSignalMeter::ToMeterValue(float amplitude)
{
    const float magnitude = std::fabs(amplitude);
    // The negated test also sends NaN to silence, since any comparison with NaN is false.
    if (!(magnitude > 0.0f))
        return silence;
    // For example, 0.5 gives -6.02 dB and so -602; 4.0 gives 12.04 dB, clamped to 1200; 0.000001
    // gives -120 dB, clamped to -9600.
    const float decibels = std::clamp(20.0f * std::log10(magnitude), -96.0f, 12.0f);
    return static_cast<int32_t>(std::lround(decibels * 100.0f));
}

} // namespace Corvane
