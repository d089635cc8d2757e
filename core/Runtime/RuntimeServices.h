#pragma once

#include "Engine/EngineContext.h"
#include "Sample/SampleServices.h"
#include "SubRate/ComponentPools.h"

#include <memory>

namespace Corvane
{

/** The services of one engine root that belong to the layers above the engine, which the composition
    root keeps in the root as its composition and installs in the root's tree as the ports of those
    layers. The root's construction and destruction steps make and free each of them in their place
    among the engine's own services; the composition itself is made first and freed last.
*/
class RuntimeServices final : public EngineContext::Composition, public ComponentPools, public SampleServices
{
public:
    /** Installs the ports in the tree; they answer null until their services are made. */
    explicit RuntimeServices(ObjectTree& tree);

    /** Takes the ports out of the tree again. */
    ~RuntimeServices() override;

    ArpEventPool* GetArpEventPool() const override { return arpEventPool.get(); }
    SequenceRowPool* GetSequenceRowPool() const override { return sequenceRowPool.get(); }
    WaveSequencerSubRateParamsPool* GetWaveSequencerSubRateParamsPool() const override
    {
        return waveSequencerSubRateParamsPool.get();
    }

    SampleBankManager* GetSampleBankManager() const override { return sampleBankManager.get(); }
    PcmMemoryPool* GetPcmMemoryPool() const override { return pcmMemoryPool.get(); }
    StreamingManager* GetStreamingManager() const override { return streamingManager.get(); }

    // Made and freed by the root's construction and destruction steps, in their order there.
    std::unique_ptr<ArpEventPool> arpEventPool;
    std::unique_ptr<SequenceRowPool> sequenceRowPool;
    std::unique_ptr<WaveSequencerSubRateParamsPool> waveSequencerSubRateParamsPool;
    std::unique_ptr<PcmMemoryPool> pcmMemoryPool;
    std::unique_ptr<SampleBankManager> sampleBankManager;
    std::unique_ptr<StreamingManager> streamingManager;

private:
    ObjectTree& tree;

    RuntimeServices(const RuntimeServices&) = delete;
    RuntimeServices& operator=(const RuntimeServices&) = delete;
};

} // namespace Corvane
