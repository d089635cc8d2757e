#include "Runtime/RuntimeServices.h"

#include "SubRate/Components/Arpeggiator/ArpEventPool.h"
#include "SubRate/Components/RhythmicStepGenerator/SequenceRowPool.h"
#include "SubRate/Components/WaveSequencer/WaveSequencerSubRateParamsPool.h"

namespace Corvane
{

RuntimeServices::RuntimeServices(ObjectTree& owningTree)
    : tree(owningTree)
{
    tree.SetPort<ComponentPools>(this);
}

RuntimeServices::~RuntimeServices()
{
    tree.SetPort<ComponentPools>(nullptr);
}

} // namespace Corvane
