#pragma once

#include "Bank/Track/SoundingProgram.h"
#include "Bank/Track/SoundingTrackData.h"
#include "Bank/Track/TrackVoiceAllocator.h"

#include <atomic>
#include <cstdint>
#include <memory>

namespace Corvane
{

class SoundingVoiceVector;

/** The sound of an instrument track: a program played through a voice allocator. */
class SoundingInstrumentTrackData : public SoundingTrackData
{
public:
    /** The allocator is bound to the new data. */
    SoundingInstrumentTrackData(Track& track, std::shared_ptr<SoundingProgram> program,
                                std::unique_ptr<TrackVoiceAllocator> allocator, int32_t initMode);

    /** Lets go of the program and the allocator under the engine root's edit lock. */
    ~SoundingInstrumentTrackData() override;

    //==============================================================================
    void AttachVoiceVector(SoundingVoiceVector* vector) override;

    /** The allocator's clusters go to the request's stealing. */
    void GiveUpVoices(StealRequest& request) override;
    void GetResourceUsage(CostRecord& record) override;
    int32_t GetNumActivePatches() override;

    /** No voice sounds, or no key is held with damper and sostenuto up. */
    bool CanEnd() override;

    /** Voices are still releasing. */
    bool WantsHold() override;

    void Start(uint8_t startFlag) override;
    void PrepareForDeletion() override;

    /** The banks, then the allocator's controllers while active. */
    void RefreshReceiveFilter() override;
    void ProcessBlock() override;
    void MixBlock() override;

    /** all: the voices sounding; else those not counted in the patches' total. */
    int32_t GetNoteCount(bool all) override;

    void HandleMidiMessage(const MidiMessageContext& context, const MidiMessage& message) override;
    void ResetPlayState() override;
    void AllSoundOff() override;
    MixerMidiControl* GetMixerMidiControl() override;

    /** The program's "Volume" as a linear gain; 0 at -85.0 dB and below. */
    float GetMixerGain() override;

    void Activate() override;
    void Deactivate() override;

    //==============================================================================
    /** The allocator freed this sound's last voice: a sound waiting for its release starts its hold. */
    void StartZqjHold();

    /** Every voice into quick release. */
    void ReleaseAllVoices();

    SoundingProgram* GetProgram() const { return program.get(); }
    TrackVoiceAllocator* GetAllocator() const { return allocator.get(); }

    /** The program's unison values of the block, which the voice vectors of its patches read:
        thickness, the position (0 to 1) at which the voices' spread curves are read; detune, the
        spread in cents; stereo spread, how far a voice's spread side moves its pan.
    */
    struct UnisonValues
    {
        std::atomic<float> thickness{0.0f};
        std::atomic<int32_t> detune{0};
        std::atomic<float> stereoSpread{0.0f};
    };
    UnisonValues& GetUnisonValues() { return unisonValues; }
    const UnisonValues& GetUnisonValues() const { return unisonValues; }

private:
    UnisonValues unisonValues;
    std::shared_ptr<SoundingProgram> program;
    std::unique_ptr<TrackVoiceAllocator> allocator;
};

} // namespace Corvane
