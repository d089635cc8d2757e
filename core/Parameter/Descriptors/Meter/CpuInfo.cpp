#include "Parameter/Descriptors/Meter/CpuInfo.h"

#include <algorithm>

namespace Corvane
{

CpuInfo& CpuInfo::GetInstance()
{
    static CpuInfo instance;
    return instance;
}

void CpuInfo::SetProcessorFigure(int32_t figure)
{
    processorFigure.store(std::max(0, figure));
}

} // namespace Corvane
