/*
 * The quantisation steps are kept in a set, so they stay sorted and distinct.
 */
#include "Parameter/Range/ParameterControlTaper.h"

namespace Corvane
{

ParameterControlTaper::~ParameterControlTaper() = default;

int32_t ParameterControlTaper::FindQuantizationStep(int32_t n) const
{
    if (quantizationSteps.empty())
        return 1;
    // With steps {1, 12}, n 5 and n 20 both give 12.
    const auto step = quantizationSteps.lower_bound(n);
    return step != quantizationSteps.end() ? *step : *quantizationSteps.rbegin();
}

void ParameterControlTaper::AddQuantizationStep(int32_t step)
{
    if (step > 0)
        quantizationSteps.insert(step);
}

} // namespace Corvane
