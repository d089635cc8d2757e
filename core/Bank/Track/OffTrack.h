#pragma once

#include "Bank/Track/Track.h"

namespace Corvane
{

/** What an "Off" slot holds: a track that cannot play, is always released, sounds nothing and has
    no parameters of its own.
*/
class OffTrack : public Track
{
public:
    explicit OffTrack(DynamicTrack* slot);

    bool CanPlay() override { return false; }
    bool IsReleased() override { return true; }
    void CreateSoundingData(std::unique_ptr<SoundingTrackData>&, int32_t) override {}
    bool SmoothControllerBlock() override { return false; }
    bool ComputeMixerOutputs() override { return false; }
    void HandleMidiHook(const MidiMessage&) override {}
    void SoundingDataAttached() override {}
    void SoundingDataDetached() override {}
    void BeginBlockHook() override {}
    void ProcessBlockHook() override {}
    void MixBlockHook() override {}
    void ResetPlayStateHook() override {}
    void ReceiveFilterChanged() override {}
    void ClearPolyPressureHook() override {}
};

} // namespace Corvane
