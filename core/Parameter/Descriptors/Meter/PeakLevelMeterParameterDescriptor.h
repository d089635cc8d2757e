#pragma once

#include "Parameter/IntParameterDescriptor.h"

#include <array>

namespace Corvane
{

/** A peak level in hundredths of a decibel, -96.00 dB .. +12.00 dB, shown as the plain number. */
class PeakLevelMeterParameterDescriptor : public IntParameterDescriptor
{
public:
    /** Hundredths of a dB for each 15-bit peak level; 8192 is 0 dB full scale. */
    using LevelTable = std::array<int32_t, 32768>;

    explicit PeakLevelMeterParameterDescriptor(const char* descriptorName);

    int32_t GetMinInt() const override;
    int32_t GetMaxInt() const override;
    std::string GetUnitText() const override;

    /** Fills a table: 20 log10(level / 8192) clamped to -96..+12 dB, in hundredths, rounded. */
    static void FillLevelTable(LevelTable& table);

    /** The shared table, computed on first use. */
    static const LevelTable& GetLevelTable();
};

} // namespace Corvane
