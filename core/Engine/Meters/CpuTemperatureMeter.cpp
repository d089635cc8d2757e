/*
 * Runs the temperature meter on a 250 ms tick and turns a negative reading into 0 before the
 * shared tick shows and resets the cell.
 */
#include "Engine/Meters/CpuTemperatureMeter.h"

namespace Corvane
{

CpuTemperatureMeter::CpuTemperatureMeter()
    : TimedMeterValue(updateIntervalMilliseconds)
{
}

CpuTemperatureMeter::~CpuTemperatureMeter()
{
    StopTicks();
}

void CpuTemperatureMeter::TimerCallback()
{
    const int32_t reading = GetCell();
    if (reading < 0)
        ReplaceCell(reading, 0);
    TimedMeterValue::TimerCallback();
}

} // namespace Corvane
