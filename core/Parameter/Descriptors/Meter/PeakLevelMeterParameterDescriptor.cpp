/*
 * Gives the peak meter a range of -9600..1200 hundredths of a decibel. It also provides a lookup
 * table from 15-bit linear peak levels to those hundredths, built once and shared by every caller.
 */
#include "Parameter/Descriptors/Meter/PeakLevelMeterParameterDescriptor.h"

#include <algorithm>
#include <cmath>

namespace Corvane
{

PeakLevelMeterParameterDescriptor::PeakLevelMeterParameterDescriptor(const char* descriptorName)
    : IntParameterDescriptor(descriptorName, nullptr, nullptr)
{
}

int32_t PeakLevelMeterParameterDescriptor::GetMinInt() const
{
    return -9600;
}

int32_t PeakLevelMeterParameterDescriptor::GetMaxInt() const
{
    return 1200;
}

std::string PeakLevelMeterParameterDescriptor::GetUnitText() const
{
    return "dB";
}

void PeakLevelMeterParameterDescriptor::FillLevelTable(LevelTable& table)
{
    for (size_t level = 0; level < table.size(); ++level)
    {
        // Level 0 gives minus infinity, which the clamp turns into the floor.
        const float decibels = 20.0f * std::log10(static_cast<float>(level) * (1.0f / 8192.0f));
        // For example, level 4096 gives 20 log10(0.5), about -6.02 dB, stored as -602. Level 32767
        // gives about +12.04 dB, which is clamped to 1200.
        table[level] =
            static_cast<int32_t>(std::lroundf(100.0f * std::min(std::max(decibels, -96.0f), 12.0f)));
    }
}

const PeakLevelMeterParameterDescriptor::LevelTable& PeakLevelMeterParameterDescriptor::GetLevelTable()
{
    // A function-local static built by a lambda is filled on the first call only, and C++ makes
    // that initialization safe across threads.
    static const LevelTable table = []
    {
        LevelTable levels{};
        FillLevelTable(levels);
        return levels;
    }();
    return table;
}

} // namespace Corvane
