#include "Runtime/RuntimeServices.h"

#include "Sample/Memory/PcmMemoryPool.h"
#include "Sample/SampleBankManager.h"
#include "Sample/Streaming/StreamingManager.h"
#include "SubRate/Components/Arpeggiator/ArpEventPool.h"
#include "SubRate/Components/RhythmicStepGenerator/SequenceRowPool.h"
#include "SubRate/Components/WaveSequencer/WaveSequencerSubRateParamsPool.h"

namespace Corvane
{

RuntimeServices::RuntimeServices(ObjectTree& owningTree)
    : tree(owningTree)
{
    tree.SetPort<ComponentPools>(this);
    tree.SetPort<SampleServices>(this);
}

RuntimeServices::~RuntimeServices()
{
    tree.SetPort<SampleServices>(nullptr);
    tree.SetPort<ComponentPools>(nullptr);
}

} // namespace Corvane
