#pragma once

#include "Parameter/Descriptors/MultiplicativelyModulatedTimeParameterDescriptor.h"

namespace Corvane
{

/** "EG Time": an envelope stage's time in ticks of its envelope (48000 / (64 x N) per second for an
    envelope evaluated every N blocks), from 0 to a maximum, with modulation able to reach a modulated
    maximum. Each envelope owns its own, as the tick rate is the envelope's.
*/
class EGTimeParameterDescriptor : public SubRateMultiplicativelyModulatedQuantizedTimeParameterDescriptor
{
public:
    /** A tenth of a second at a quarter of the travel (half a second for slow envelopes, N of 8 or
        more), one second at the middle and five at three quarters.
    */
    class ControlTaper : public PiecewiseLinearParameterControlTaper
    {
    public:
        ControlTaper(const EGTimeParameterDescriptor& descriptor, int32_t evaluationInterval);
    };

    /** Seconds; evaluationInterval: N, at least 1. */
    EGTimeParameterDescriptor(float maximumSeconds, float modulatedMaximumSeconds,
                              int32_t evaluationInterval);

    ParameterControlTaper* GetControlTaper() const override;

    /** Ticks per second for an evaluation interval: 750 for 1, 93.75 for 8. */
    static float TicksPerSecond(int32_t evaluationInterval);

private:
    mutable ControlTaper taper;
};

} // namespace Corvane
