/*
 * Finds an engine root's sample services through the tree's port and hands out their members, each
 * lookup yielding null when the tree or its services are absent.
 */
#include "Sample/SampleServices.h"

#include "Object/ObjectTree.h"

namespace Corvane
{

SampleServices* SampleServicesOf(ObjectTree* tree)
{
    return tree != nullptr ? tree->GetPort<SampleServices>() : nullptr;
}

SampleBankManager* SampleBankManagerOf(ObjectTree* tree)
{
    // Each accessor repeats the port lookup instead of caching it, so services installed later are
    // found.
    const SampleServices* services = SampleServicesOf(tree);
    return services != nullptr ? services->GetSampleBankManager() : nullptr;
}

PcmMemoryPool* PcmMemoryPoolOf(ObjectTree* tree)
{
    const SampleServices* services = SampleServicesOf(tree);
    return services != nullptr ? services->GetPcmMemoryPool() : nullptr;
}

StreamingManager* StreamingManagerOf(ObjectTree* tree)
{
    const SampleServices* services = SampleServicesOf(tree);
    return services != nullptr ? services->GetStreamingManager() : nullptr;
}

} // namespace Corvane
