#pragma once

#include "Bank/Track/SoundingTrackData.h"

#include <cstdint>
#include <memory>

namespace Corvane
{

class SoundingInstrumentTrackData;
class SoundingVoiceVector;

/** The program an instrument track plays, as the track's sounding data drives it. The program
    implements it; the data shares it with the track's program container.
*/
class SoundingProgram
{
public:
    virtual ~SoundingProgram() = default;

    /** The usage of the program's patches, effect rack and modulators. */
    virtual void GetCost(CostRecord& record) = 0;

    /** The patches that hold or wait for a patch slot. */
    virtual int32_t CountEngagedPatches() = 0;

    /** The program's block while its sound is active. */
    virtual void ProcessBlock() = 0;

    /** The program starts playing for the data, or stops. */
    virtual void AttachToSoundingData(SoundingInstrumentTrackData* data, uint8_t startFlag) = 0;
    virtual void DetachFromSoundingData() = 0;

    /** Before the data goes: the voice models give back what they hold. */
    virtual void ReleaseVoiceModelResources() = 0;

    /** The program's "Effect Rack"; null for none. */
    virtual SoundingDataEffectRack* GetSoundingEffectRack() = 0;

    /** The program's "Mixer MIDI Control"; null for none. */
    virtual MixerMidiControl* GetMixerMidiControl() = 0;

    /** The program's "Volume" in tenths of a decibel. */
    virtual int32_t GetVolumeTenths() = 0;
};

/** The voice allocator of an instrument sound, as its sounding data drives it. The engine's voice
    allocator implements it.
*/
class TrackVoiceAllocator
{
public:
    virtual ~TrackVoiceAllocator() = default;

    virtual void BindToSoundingData(SoundingInstrumentTrackData* data) = 0;

    /** Takes the program's voice settings again, before the sound starts. */
    virtual void Refresh() = 0;

    /** Takes the sound's controllers again after a receive filter change. */
    virtual void RefreshControllers() = 0;

    virtual void Start() = 0;
    virtual void Stop() = 0;
    virtual void Reset() = 0;
    virtual void QuickReleaseAllVoices() = 0;

    /** A message for the sound's voices. */
    virtual void HandleMidiMessage(const MidiMessageContext& context, const MidiMessage& message) = 0;

    /** Voices of the sound are still releasing. */
    virtual bool AreVoicesReleasing() = 0;

    /** Hands every voice of the sound over to the vector. */
    virtual void AttachVoiceVector(SoundingVoiceVector* vector) = 0;

    /** Voices started for notes and not yet freed. */
    virtual int32_t GetVoiceCount() = 0;

    /** The total the patches adjust (0 unless they do). */
    virtual int32_t GetVoiceTotal() = 0;
};

//==============================================================================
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

private:
    std::shared_ptr<SoundingProgram> program;
    std::unique_ptr<TrackVoiceAllocator> allocator;
};

} // namespace Corvane
