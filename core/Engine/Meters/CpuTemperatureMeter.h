#pragma once

#include "Engine/Meters/TimedMeterValue.h"

namespace Corvane
{

/** "CPU Temperature": thousandths of a degree Celsius, which a platform's temperature producer stores
    in the cell ("Cpu Temperature Meter", 0 .. 90000). A negative reading, which no sensor means,
    shows 0.
*/
class CpuTemperatureMeter : public TimedMeterValue
{
public:
    static constexpr const char* meterName = "CPU Temperature";
    static constexpr int32_t updateIntervalMilliseconds = 250;

    CpuTemperatureMeter();
    ~CpuTemperatureMeter() override;

    void TimerCallback() override;
};

} // namespace Corvane
