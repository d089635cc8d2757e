#pragma once

#include <atomic>
#include <cstdint>

namespace Corvane
{

/** What the engine knows of its processor: the cycle figure against which the CPU usage meter
    counts. A product that measures its processor sets the figure; until then a default serves.
*/
class CpuInfo
{
public:
    /** The process-wide instance, created on first use. */
    static CpuInfo& GetInstance();

    /** Processor cycles per meter period. */
    int32_t GetProcessorFigure() const { return processorFigure.load(); }

    /** Negative figures count as 0. */
    void SetProcessorFigure(int32_t figure);

    static constexpr int32_t defaultProcessorFigure = 1000000;

private:
    CpuInfo() = default;

    std::atomic<int32_t> processorFigure{defaultProcessorFigure};
};

} // namespace Corvane
