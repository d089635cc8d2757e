/*
 * Returns the stored flag and counts every call; both fields are atomic.
 */
#include "Platform/SimulatedElevation.h"

namespace Corvane::Platform
{

SimulatedElevation::SimulatedElevation(bool isElevated)
    : elevated(isElevated)
{
}

bool SimulatedElevation::IsElevated()
{
    ++queries;
    return elevated;
}

} // namespace Corvane::Platform
