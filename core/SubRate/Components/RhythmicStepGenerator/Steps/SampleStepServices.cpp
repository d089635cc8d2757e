/*
 * Holds the one installed services pointer in an atomic. GetInstance returns whatever SetInstance
 * stored last, and null before the first store.
 */
#include "SubRate/Components/RhythmicStepGenerator/Steps/SampleStepServices.h"

#include <atomic>

namespace Corvane
{

namespace
{
std::atomic<SampleStepServices*> installedSampleStepServices{nullptr};
}

SampleStepServices* SampleStepServices::GetInstance()
{
    return installedSampleStepServices.load();
}

void SampleStepServices::SetInstance(SampleStepServices* services)
{
    installedSampleStepServices.store(services);
}

} // namespace Corvane
