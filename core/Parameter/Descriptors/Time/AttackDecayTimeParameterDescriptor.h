#pragma once

#include "Parameter/Descriptors/MultiplicativelyModulatedTimeParameterDescriptor.h"

namespace Corvane
{

/** "Time": the attack and decay of a smoothing process, 0 to 10 seconds held in whole update ticks
    and stored in seconds. It cannot be modulated. Its control spends half its travel below a fifth
    of a second: 0.023 s at a quarter, 0.195 s at the middle and 1.57 s at three quarters.
*/
class AttackDecayTimeParameterDescriptor
    : public SubRateMultiplicativelyModulatedQuantizedTimeParameterDescriptor
{
public:
    /** ticksPerSecond: the updates per second of the owner (750 divided by its update interval). */
    explicit AttackDecayTimeParameterDescriptor(float ticksPerSecond);

    ParameterControlTaper* GetControlTaper() const override;

    static constexpr float maximumSeconds = 10.0f;

private:
    mutable PiecewiseLinearParameterControlTaper taper;
};

} // namespace Corvane
