#pragma once

namespace Corvane
{

class ArpEventPool;
class ObjectTree;
class SequenceRowPool;
class WaveSequencerSubRateParamsPool;

/** The pools that the voice components of one engine root share, kept by the composition root and
    installed in the root's tree, where the components find them through ComponentPoolsOf.
*/
class ComponentPools
{
public:
    virtual ~ComponentPools() = default;

    /** The one event pool that every arpeggiator of the engine thread plays through. */
    virtual ArpEventPool* GetArpEventPool() const = 0;

    /** The shuffled step orders of the sequences that play their steps in random order. */
    virtual SequenceRowPool* GetSequenceRowPool() const = 0;

    /** The per-note states of the wave sequences that the notes of both performance slots play. */
    virtual WaveSequencerSubRateParamsPool* GetWaveSequencerSubRateParamsPool() const = 0;
};

/** The component pools of the tree's engine root; null without a tree or before they are installed. */
ComponentPools* ComponentPoolsOf(ObjectTree* tree);

/** The pools' members, each null where there are no pools. */
ArpEventPool* ArpEventPoolOf(ObjectTree* tree);
SequenceRowPool* SequenceRowPoolOf(ObjectTree* tree);
WaveSequencerSubRateParamsPool* WaveSequencerSubRateParamsPoolOf(ObjectTree* tree);

} // namespace Corvane
