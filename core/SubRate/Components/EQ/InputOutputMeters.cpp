/*
 * Gathers per-block peak levels into four atomic cells, one per meter, which the audio side raises
 * with UpdatePeaks and a publisher drains with TakePeaks; StartUpdates and StopUpdates gate the
 * gathering and reset the cells.
 */
#include "SubRate/Components/EQ/InputOutputMeters.h"

#include "Parameter/Static/MeterDescriptors.h"

#include <algorithm>
#include <cmath>

namespace Corvane
{

InputOutputMeters::InputOutputMeters()
    : ServerObject("I/O Meters")
{
    static const char* const names[numMeters] = {"Input L", "Input R", "Output L", "Output R"};
    for (size_t i = 0; i < meters.size(); ++i)
    {
        peaks[i].store(silence);
        AddParameter(meters[i], names[i], &MeterDescriptors::Get().peakLevelMeter, Value(silence));
    }
}

void InputOutputMeters::StartUpdates()
{
    // The cells are cleared before the flag is set, so a run never starts from an old peak.
    for (auto& peak : peaks)
        peak.store(silence);
    updating.store(1);
}

void InputOutputMeters::StopUpdates()
{
    updating.store(0);
    for (auto& peak : peaks)
        peak.store(silence);
}

void InputOutputMeters::UpdatePeaks(const InputOutputLevels& levels)
{
    if (updating.load() == 0)
        return;
    const float amplitudes[numMeters] = {levels.inputLeft, levels.inputRight, levels.outputLeft,
                                         levels.outputRight};
    for (size_t i = 0; i < peaks.size(); ++i)
    {
        const int32_t level = ToMeterValue(amplitudes[i]);
        int32_t current = peaks[i].load();
        // A failed compare-exchange reloads current, so the loop ends once the cell already holds
        // this level or more; the cell never falls here.
        while (level > current && !peaks[i].compare_exchange_weak(current, level))
        {
        }
    }
}

std::array<int32_t, InputOutputMeters::numMeters> InputOutputMeters::TakePeaks()
{
    std::array<int32_t, numMeters> taken{};
    for (size_t i = 0; i < peaks.size(); ++i)
        taken[i] = peaks[i].exchange(silence);
    return taken;
}

int32_t InputOutputMeters::ToMeterValue(float amplitude)
{
    const float magnitude = std::fabs(amplitude);
    // Silence, and anything that is no level at all, reads as the bottom of the range.
    if (!(magnitude > 0.0f))
        return silence;
    const float decibels = std::clamp(20.0f * std::log10(magnitude), -96.0f, 12.0f);
    // 0.5 gives -6.02 dB, so -602; 4.0 gives 12.04 dB, clamped to 1200.
    return static_cast<int32_t>(std::lround(decibels * 100.0f));
}

} // namespace Corvane
