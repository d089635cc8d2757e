#pragma once

#include "Bank/Effect/EffectRackSoundingData.h"
#include "Bank/Performance/ZqjStateMachine.h"
#include "Engine/Meters/StereoInputOutputSignalMeter.h"
#include "SubRate/Modulation/ChannelValues/ChannelValues.h"
#include "SubRate/Modulation/Costs/FixedMixerCostAllocationTracker.h"
#include "SubRate/Modulation/Modulators/DelayedActivationBase.h"

#include <atomic>
#include <cstdint>

namespace Corvane
{

class MidiMessage;
class MixerMidiControl;
class SoundingDataEffectRack;
class Track;
struct MidiMessageContext;
struct MixerChannelRecord;

/** The engine-facing state of one sound of a track: what the engine's block phases, voice
    allocation and mixer read, while the model objects never sound themselves.

    It takes part in smooth transitions (a ZqjStateMachine), is activated with a delay until it holds
    its fixed mixer cost and a mixer channel (a DelayedActivationBase), keeps the sound's controller
    state in two channel-value banks (bank 0 live, bank 1 the copy at the start of the block), and
    answers the note and voice counts that the performance reads.

    Start, the block phases and MIDI run on the engine threads; every change of the cost and of the
    slot counts runs under the process-wide fixed-cost mutex.

    Both bases have a state; GetTransitionState and GetActivationState tell them apart. The banks
    and their handling are the same for every kind of sound, so they live here.
*/
class SoundingTrackData : public ZqjStateMachine, public DelayedActivationBase, public EffectRackSoundingData
{
public:
    /** The mixer cost of a sounding track. */
    static constexpr int32_t fixedMixerCost = 4000;

    static constexpr const char* insufficientCostWarning = "Insufficient Fixed Cost For Track";

    /** A channel-value bank of a sounding data: it starts with the controllers the track has
        received, as far as the track accepts them.
    */
    class SoundingTrackDataChannelValuesBase : public ChannelValues
    {
    public:
        SoundingTrackDataChannelValuesBase(SoundingTrackData& owner, Track& track, int32_t valueBankIndex);

        /** Copies the channel state (bank 1 taking bank 0), not the track or the bank index. */
        SoundingTrackDataChannelValuesBase& operator=(const SoundingTrackDataChannelValuesBase& other)
        {
            ChannelValues::operator=(other);
            return *this;
        }

        /** The track's performance. */
        const PerformanceData* GetPerformanceData() const override;

        /** The sounding data's notes not yet released (GetNoteCount). */
        int32_t GetTrackSoundingNoteCount() const override;

        /** The track's "Enable Damper" and "Enable Other Controllers" again. */
        void RefreshReceiveFilter();

        SoundingTrackData& GetSoundingData() const { return data; }

    private:
        SoundingTrackData& data;
        Track& track;
    };

    /** initMode 0: the transition machine starts idle; 1: active at full level. */
    SoundingTrackData(Track& track, SoundingDataEffectRack* rack, int32_t initMode);

    /** Gives back a mixer channel and cost still held. */
    ~SoundingTrackData() override;

    //==============================================================================
    // As a transition machine.
    void GetResourceUsage(CostRecord& record) override;
    int32_t IsHoldingMixerSlot() override;
    int32_t GetNumActiveInsertEffects() override;
    int32_t GetNumActivePatches() override { return 0; }

    //==============================================================================
    /** Reserves the cost and a mixer channel, then activates at once or two blocks later. Without
        the cost the track is warned and the data stays inactive.
    */
    virtual void Start(uint8_t startFlag);

    /** Called just before the data is deleted. */
    virtual void PrepareForDeletion() {}

    /** Both banks take the track's receive filter again. */
    virtual void RefreshReceiveFilter();

    /** Bank 1 takes bank 0. */
    virtual void BeginBlock();

    /** Due activation steps, the transition machine's block, and bank 0's smoothing. */
    virtual void ProcessBlock();

    virtual void MixBlock() {}

    /** Bank 0. */
    const ChannelValues* GetLiveChannelValues() const { return &live; }

    /** Bank 1, the state at the start of the block. */
    const ChannelValues* GetChannelValues() const { return &blockStart; }

    /** The sounding notes (all) or those not yet released; 0 here. */
    virtual int32_t GetNoteCount(bool all);

    /** Bank 0 takes the message; then a sound in transition whose last note was released starts
        its hold.
    */
    virtual void HandleMidiMessage(const MidiMessageContext& context, const MidiMessage& message);

    /** Both banks back to the prototype's state. */
    virtual void ResetPlayState();

    /** Both banks' poly pressures to 0. */
    virtual void ClearPolyPressure();

    /** Both banks forget the keys they hold, as the performance's hold latch does when it lets a
        latched chord go; the gates close as on the last release.
    */
    void ForgetHeldNotes();

    /** Nothing here. */
    virtual void AllSoundOff() {}

    /** The switches that let CC 7, 10 and 11 act on the routing; null for none. */
    virtual MixerMidiControl* GetMixerMidiControl() = 0;

    /** The sound's own level on top of the track's; 1 here. */
    virtual float GetMixerGain();

    //==============================================================================
    // As a delayed activation.

    /** Takes the mixer channel and marks the routing dirty. */
    void Activate() override;

    /** Gives back the channel and the cost, and resets the transition machine. */
    void Deactivate() override;

    /** Due once the cost is committed and a channel is held; tries both. */
    bool IsActivationDue() override;

    /** Commits the cost and takes a channel when it has none; true when both are held. */
    bool AllocateMixerSlot();

    void ReleaseMixerSlot();

    //==============================================================================
    int32_t GetTransitionState() const { return ZqjStateMachine::GetState(); }
    int32_t GetActivationState() const { return DelayedActivationBase::GetState(); }

    /** Activation active or deactivating. */
    bool IsActiveOrDeactivating() const;

    /** Whether the data's output has faded to nothing. */
    bool IsSilent() const { return GetLevel() == 0; }

    int32_t GetMixerSlot() const { return mixerSlot.load(); }
    bool IsSlotCounted() const { return slotCounted.load() != 0; }
    uint8_t GetStartFlag() const { return startFlag; }
    int32_t GetCostState() const { return costTracker.GetState(); }

    /** The routing record of the data's channel; null without one. */
    MixerChannelRecord* GetChannelRecord() override;

    /** The mixer channel: the effects' DSP slots are claimed per channel. */
    int32_t GetEffectRackId() override { return mixerSlot.load(); }

    /** The peaks of the EQ of the data's mixer channel in the last block; null without a channel. */
    const InputOutputLevels* GetMixerChannelLevels() override;

    Track* GetTrack() const { return track; }
    SoundingDataEffectRack* GetEffectRack() const { return effectRack; }

protected:
    /** The track's performance's routing changed. */
    void SetRoutingDirty();

    /** No key held in bank 0, the damper below 80 and sostenuto below 64. */
    bool AreKeysAndPedalsUp() const;

    SoundingTrackDataChannelValuesBase live;
    SoundingTrackDataChannelValuesBase blockStart;

private:
    /** Frees the channel, uncounts a reservation and releases the cost; true when a channel was held. */
    bool GiveBackMixerResources();

    Track* track;
    SoundingDataEffectRack* effectRack;
    FixedMixerCostAllocationTracker costTracker;
    std::atomic<uint8_t> slotCounted{0};
    std::atomic<int32_t> mixerSlot{-1};
    InputOutputLevels channelLevels; // what GetMixerChannelLevels read last, on the audio side
    uint8_t startFlag = 0;

    /** The budgets the cost was reserved against, so that it goes back to them. */
    FixedCostBudgets* costSource = nullptr;
};

} // namespace Corvane
