/*
 * Finds the component pools installed as a port of an object tree and hands out each pool, passing
 * null along when the tree or the pools are absent.
 */
#include "SubRate/ComponentPools.h"

#include "Object/ObjectTree.h"

namespace Corvane
{

ComponentPools* ComponentPoolsOf(ObjectTree* tree)
{
    return tree != nullptr ? tree->GetPort<ComponentPools>() : nullptr;
}

ArpEventPool* ArpEventPoolOf(ObjectTree* tree)
{
    // A missing tree and missing pools both arrive here as null.
    const ComponentPools* pools = ComponentPoolsOf(tree);
    return pools != nullptr ? pools->GetArpEventPool() : nullptr;
}

SequenceRowPool* SequenceRowPoolOf(ObjectTree* tree)
{
    const ComponentPools* pools = ComponentPoolsOf(tree);
    return pools != nullptr ? pools->GetSequenceRowPool() : nullptr;
}

WaveSequencerSubRateParamsPool* WaveSequencerSubRateParamsPoolOf(ObjectTree* tree)
{
    const ComponentPools* pools = ComponentPoolsOf(tree);
    return pools != nullptr ? pools->GetWaveSequencerSubRateParamsPool() : nullptr;
}

} // namespace Corvane
