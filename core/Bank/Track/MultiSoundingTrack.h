#pragma once

#include "Bank/Track/Track.h"

namespace Corvane
{

/** A track whose sounds share two mixer channel-value banks: bank 0 is live (fed by MIDI), bank 1
    is bank 0 as it was at the start of the block, which the mixer outputs are computed from.

    Both banks take "Enable Damper" and "Enable Other Controllers" as their receive filter, with the
    track's own channel values as the source.
*/
class MultiSoundingTrack : public Track
{
public:
    /** One bank; its performance data is the track's performance. */
    class MixerParameterChannelValues : public ChannelValues
    {
    public:
        MixerParameterChannelValues(EngineContext* context, Track& owner, int32_t valueBankIndex);

        const PerformanceData* GetPerformanceData() const override;

    private:
        Track& track;
    };

    explicit MultiSoundingTrack(DynamicTrack* slot);

    bool SmoothControllerBlock() override;
    bool ComputeMixerOutputs() override;
    void HandleMidiHook(const MidiMessage& message) override;
    void SoundingDataAttached() override;
    void BeginBlockHook() override;
    void ResetPlayStateHook() override;
    void ReceiveFilterChanged() override;
    void ClearPolyPressureHook() override;

    MixerParameterChannelValues& GetMixerChannelValues(int32_t bank) { return bank == 1 ? blockStart : live; }

private:
    MixerParameterChannelValues live;
    MixerParameterChannelValues blockStart;
};

} // namespace Corvane
