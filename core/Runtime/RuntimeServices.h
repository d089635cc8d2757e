#pragma once

#include "Bank/ModelServices.h"
#include "Engine/EngineContext.h"
#include "Sample/SampleServices.h"
#include "SubRate/ComponentPools.h"

#include <atomic>
#include <memory>

namespace Corvane
{

class EngineProgressItemSource;
struct MidiCiManagers;
class PoolManagerLibraryListener;
class SampleBankLibraryAccess;
class SampleCollectionPreloader;
class SystemPreferencesFactory;
class SystemPreferencesHost;
class ZqjMidiPort;

/** The services of one engine root that belong to the layers above the engine, which the composition
    root keeps in the root as its composition and installs in the root's tree as the ports of those
    layers. The root's construction and destruction steps make and free each of them in their place
    among the engine's own services; the composition itself is made first and freed last.
*/
class RuntimeServices final : public EngineContext::Composition,
                              public ComponentPools,
                              public SampleServices,
                              public ModelServices
{
public:
    /** Installs the ports in the tree; they answer null until their services are made. */
    explicit RuntimeServices(ObjectTree& tree);

    /** Takes the ports out of the tree again. */
    ~RuntimeServices() override;

    void DestroyOwnedObjects(EngineContext& root) noexcept override { DestroyOwnedObjectsOf(root); }

    ArpEventPool* GetArpEventPool() const override { return arpEventPool.get(); }
    SequenceRowPool* GetSequenceRowPool() const override { return sequenceRowPool.get(); }
    WaveSequencerSubRateParamsPool* GetWaveSequencerSubRateParamsPool() const override
    {
        return waveSequencerSubRateParamsPool.get();
    }

    SampleBankManager* GetSampleBankManager() const override { return sampleBankManager.get(); }
    PcmMemoryPool* GetPcmMemoryPool() const override { return pcmMemoryPool.get(); }
    StreamingManager* GetStreamingManager() const override { return streamingManager.get(); }

    PerformancePool* GetPerformancePool() const override { return performancePool.get(); }
    ScalePool* GetScalePool() const override { return scalePool.get(); }
    MixerSlots* GetMixerSlots() const override { return mixerSlots.get(); }
    MixerDsp* GetMixerDsp() const override { return mixerDsp.get(); }
    VoicePool* GetVoicePool() const override { return voicePool.get(); }
    ProgramVoicePool* GetProgramVoicePool() const override { return programVoicePool.load(); }
    void SetProgramVoicePool(ProgramVoicePool* pool) override { programVoicePool.store(pool); }
    VectorEGPool* GetVectorEGPool() const override { return vectorEGPool.get(); }
    ZqjTransitionManager* GetZqjTransitionManager() const override { return zqjTransitionManager.get(); }
    ZqjTransitions* GetZqjTransitions() const override { return zqjTransitions.load(); }
    void SetZqjTransitions(ZqjTransitions* transitions) override;

    // Made and freed by the root's construction and destruction steps, in their order there.
    std::unique_ptr<ArpEventPool> arpEventPool;
    std::unique_ptr<SequenceRowPool> sequenceRowPool;
    std::unique_ptr<WaveSequencerSubRateParamsPool> waveSequencerSubRateParamsPool;
    std::unique_ptr<PcmMemoryPool> pcmMemoryPool;
    std::unique_ptr<SampleBankManager> sampleBankManager;
    std::unique_ptr<StreamingManager> streamingManager;
    std::unique_ptr<ScalePool> scalePool;
    std::unique_ptr<PerformancePool> performancePool;
    std::unique_ptr<ZqjTransitionManager> zqjTransitionManager;
    std::unique_ptr<MixerSlots> mixerSlots;
    std::unique_ptr<VectorEGPool> vectorEGPool;
    std::unique_ptr<VoicePool> voicePool;
    std::unique_ptr<MixerDsp> mixerDsp;
    std::atomic<ProgramVoicePool*> programVoicePool{nullptr};
    // The installed transitions; SetZqjTransitions installs them as the root's Zqj manager too.
    std::atomic<ZqjTransitions*> zqjTransitions{nullptr};

    // The root's private parts, made and freed by its steps too.
    std::unique_ptr<PoolManagerLibraryListener> poolManagerLibraryListener;
    // The engine's MIDI input reaches the manager's performances through it.
    std::unique_ptr<ZqjMidiPort> zqjMidiPort;
    std::unique_ptr<SampleBankLibraryAccess> sampleBankLibraryAccess;
    std::unique_ptr<EngineProgressItemSource> progressItemSource;
    // What the engine's system preferences ask of the root, and their factory, which hands it to them.
    std::unique_ptr<SystemPreferencesHost> preferencesHost;
    std::unique_ptr<SystemPreferencesFactory> preferencesFactory;
    // The MIDI-CI device and subscription managers with the engine's responder; none unless the
    // product offers Property Exchange resources.
    std::unique_ptr<MidiCiManagers> midiCiManagers;
    // Tells the engine of collections the sound library adds for preload.
    std::unique_ptr<SampleCollectionPreloader> sampleCollectionPreloader;

private:
    ObjectTree& tree;

    RuntimeServices(const RuntimeServices&) = delete;
    RuntimeServices& operator=(const RuntimeServices&) = delete;
};

} // namespace Corvane
