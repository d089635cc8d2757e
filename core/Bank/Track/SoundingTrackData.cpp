/*
 * Gives each sound of a track its own live and block-start controller banks and manages the two
 * mixer resources it needs: a fixed-cost share and one mixer channel. Start reserves the cost and
 * counts a pending channel reservation under the global cost mutex, then activates at once or
 * requests delayed activation. AllocateMixerSlot commits the cost and takes a channel, both on
 * Activate and whenever IsActivationDue is polled. GiveBackMixerResources returns everything on
 * deactivation and destruction. mixerSlot holds the channel index or -1, and slotCounted is 1
 * while a reservation is counted but no channel has been taken yet.
 */
#include "Bank/Track/SoundingTrackData.h"

#include "Bank/Mixer/MixerDsp.h"
#include "Bank/Mixer/MixerSignalSources.h"
#include "Bank/Mixer/MixerSlots.h"
#include "Bank/ModelServices.h"
#include "Bank/Performance/ZqjTransitions.h"
#include "Bank/Track/SoundingDataEffectRack.h"
#include "Bank/Track/Track.h"
#include "Engine/EngineContext.h"
#include "SubRate/Modulation/ChannelValues/ChannelValuesPrototype.h"

#include <mutex>

namespace Corvane
{

namespace
{

EngineContext* EngineOf(Track* track)
{
    return track != nullptr ? EngineContextOf(track->GetObjectTree()) : nullptr;
}

MixerSlots* MixerOf(Track* track)
{
    EngineContext* context = EngineOf(track);
    return MixerSlotsOf(context);
}

} // namespace

//==============================================================================
SoundingTrackData::SoundingTrackDataChannelValuesBase::SoundingTrackDataChannelValuesBase(
    SoundingTrackData& owner, Track& owningTrack, int32_t bank)
    : ChannelValues(EngineContextOf(owningTrack.GetObjectTree()), bank)
    , data(owner)
    , track(owningTrack)
{
    // Each bank starts from the prototype's default state, passed through the track's receive
    // filter with the track's channel values as the source.
    InitializeWithReceiveFilter(track.GetReceiveFilter(), ChannelValuesPrototype::GetInstance()->GetState(),
                                track.GetTrackChannelValues());
}

const ModulationSourceData::PerformanceData*
SoundingTrackData::SoundingTrackDataChannelValuesBase::GetPerformanceData() const
{
    return dynamic_cast<const PerformanceData*>(track.GetPerformance());
}

int32_t SoundingTrackData::SoundingTrackDataChannelValuesBase::GetTrackSoundingNoteCount() const
{
    return data.GetNoteCount(false);
}

void SoundingTrackData::SoundingTrackDataChannelValuesBase::RefreshReceiveFilter()
{
    SetReceiveFilter(track.GetReceiveFilter(), track.GetTrackChannelValues());
}

//==============================================================================
SoundingTrackData::SoundingTrackData(Track& owner, SoundingDataEffectRack* rack, int32_t initMode)
    : ZqjStateMachine(EngineOf(&owner), initMode)
    , DelayedActivationBase(EngineOf(&owner) != nullptr ? EngineOf(&owner)->GetBlockCounter() : nullptr)
    , live(*this, owner, 0)
    , blockStart(*this, owner, 1)
    , track(&owner)
    , effectRack(rack)
    , costTracker(this)
{
}

SoundingTrackData::~SoundingTrackData()
{
    GiveBackMixerResources();
}

//==============================================================================
void SoundingTrackData::GetResourceUsage(CostRecord& record)
{
    std::lock_guard lock(FixedCostAllocationTrackerBase::GetGlobalCostMutex());
    costTracker.GetCost(record);
}

int32_t SoundingTrackData::IsHoldingMixerSlot()
{
    // Also returns 1 while the data holds only a counted reservation, before a channel is actually
    // taken.
    return mixerSlot.load() != -1 || slotCounted.load() != 0 ? 1 : 0;
}

int32_t SoundingTrackData::GetNumActiveInsertEffects()
{
    return effectRack != nullptr ? effectRack->CountActiveInsertEffects() : 0;
}

int32_t SoundingTrackData::GetNoteCount(bool)
{
    return 0;
}

float SoundingTrackData::GetMixerGain()
{
    return 1.0f;
}

bool SoundingTrackData::IsActiveOrDeactivating() const
{
    const int32_t state = GetActivationState();
    return state == DelayedActivationBase::active || state == deactivationPending;
}

MixerChannelRecord* SoundingTrackData::GetChannelRecord()
{
    MixerSlots* mixer = MixerOf(track);
    const int32_t slot = mixerSlot.load();
    // A slot of -1, meaning no channel, or any index outside the mixer's range gives null.
    return mixer != nullptr && slot >= 0 && slot < MixerSlots::maxChannelSlots
               ? &mixer->GetChannelRecord(slot)
               : nullptr;
}

void SoundingTrackData::SetRoutingDirty()
{
    ServerObject* performance = track != nullptr ? track->GetPerformance() : nullptr;
    // A performance that is not a MixerSignalSources, or no performance at all, is left alone.
    if (auto* sources = dynamic_cast<MixerSignalSources*>(performance))
        sources->SetRoutingDirty();
}

const InputOutputLevels* SoundingTrackData::GetMixerChannelLevels()
{
    EngineContext* context = EngineOf(track);
    MixerDsp* mixer = MixerDspOf(context);
    // The returned pointer is to the member channelLevels, which the next call overwrites.
    return mixer != nullptr && mixer->GetChannelLevels(mixerSlot.load(), channelLevels) ? &channelLevels
                                                                                        : nullptr;
}

//==============================================================================
void SoundingTrackData::Start(uint8_t flag)
{
    EngineContext* context = EngineOf(track);
    FixedCostBudgets* cost = context != nullptr ? context->GetSystemCost() : nullptr;
    MixerSlots* mixer = MixerOf(track);
    // Without a cost budget or a mixer, the flag is not stored and the sound neither activates nor
    // waits.
    if (cost == nullptr || mixer == nullptr)
        return;

    bool costDelayed = false;
    bool granted = false;
    {
        std::lock_guard lock(FixedCostAllocationTrackerBase::GetGlobalCostMutex());
        // A data started twice keeps what it holds: a second reservation would be forgotten.
        if (costTracker.GetState() == FixedCostAllocationTrackerBase::none)
        {
            // Reserve can grant the cost yet set costDelayed, which later makes the sound wait.
            granted = costTracker.Reserve(*cost, fixedMixerCost, costDelayed);
            if (granted)
                costSource = cost;
        }
        else
        {
            granted = true;
        }
    }
    if (!granted)
    {
        if (track != nullptr)
            track->ReportResourceWarning(insufficientCostWarning);
        // A refused cost ends Start here: no channel is counted and no activation is requested.
        return;
    }

    bool wait = false;
    {
        std::lock_guard lock(FixedCostAllocationTrackerBase::GetGlobalCostMutex());
        auto& slots = mixer->channelSlots;
        // Counts this data only once: data already counted, or already holding a channel, adds
        // nothing.
        if (slotCounted.load() == 0 && mixerSlot.load() < 0)
        {
            // With every free channel and every channel on its way back already claimed, held sounds
            // give theirs up early.
            if (slots.reservationCount >= slots.capacity - slots.usedCount + slots.pendingReleaseCount)
                if (ZqjTransitions* transitions = ZqjTransitionsOf(context))
                    transitions->ReleaseHeldResources(0, 0, 1);
            ++slots.reservationCount;
            slotCounted.store(1);
        }
        // Waits while reservations exceed the free channels: with capacity 16, 14 used and 3
        // reservations, 3 > 2 means wait. A delayed cost also means wait.
        wait = slots.reservationCount > slots.capacity - slots.usedCount || costDelayed;
    }

    // The flag is stored before activating, since activation may read it at once.
    startFlag = flag;
    if (wait)
        RequestActivation();
    else
        ActivateNow();
}

bool SoundingTrackData::AllocateMixerSlot()
{
    MixerSlots* mixer = MixerOf(track);
    if (mixer == nullptr)
        return false;
    std::lock_guard lock(FixedCostAllocationTrackerBase::GetGlobalCostMutex());
    // Commits only a reservation still pending; a cost already allocated is left as it is.
    if (costSource != nullptr && costTracker.GetState() == FixedCostAllocationTrackerBase::reserved)
        costTracker.Commit(*costSource);
    if (mixerSlot.load() == -1)
    {
        // A negative result leaves mixerSlot at -1 and the reservation still counted, so the next
        // poll tries again.
        const int32_t slot = mixer->AllocateMixerChannel();
        if (slot >= 0)
        {
            mixerSlot.store(slot);
            slotCounted.store(0);
        }
    }
    // True only when the cost is allocated and a channel is held; IsActivationDue returns this as
    // its answer.
    return costTracker.GetState() == FixedCostAllocationTrackerBase::allocated && mixerSlot.load() != -1;
}

bool SoundingTrackData::GiveBackMixerResources()
{
    MixerSlots* mixer = MixerOf(track);
    if (mixer == nullptr)
        return false;
    std::lock_guard lock(FixedCostAllocationTrackerBase::GetGlobalCostMutex());
    bool released = false;
    // The exchange makes a second call, such as Deactivate followed by the destructor, find -1 and
    // release nothing.
    if (const int32_t slot = mixerSlot.exchange(-1); slot != -1)
    {
        mixer->ReleaseMixerChannel(slot);
        released = true;
    }
    if (slotCounted.exchange(0) != 0)
    {
        auto& slots = mixer->channelSlots;
        // Both counters stop at zero instead of going below it.
        if (slots.pendingReleaseCount > 0)
            --slots.pendingReleaseCount;
        if (slots.reservationCount > 0)
            --slots.reservationCount;
    }
    if (costSource != nullptr)
        costTracker.Release(*costSource);
    return released;
}

void SoundingTrackData::ReleaseMixerSlot()
{
    // Routing is marked dirty only if a channel was actually returned.
    if (GiveBackMixerResources())
        SetRoutingDirty();
    FinishDeactivation();
    ZqjStateMachine::Reset();
}

//==============================================================================
void SoundingTrackData::Activate()
{
    AllocateMixerSlot();
    // Routing is marked dirty even when no channel could be taken.
    SetRoutingDirty();
}

void SoundingTrackData::Deactivate()
{
    ReleaseMixerSlot();
}

bool SoundingTrackData::IsActivationDue()
{
    return AllocateMixerSlot();
}

void SoundingTrackData::RefreshReceiveFilter()
{
    live.RefreshReceiveFilter();
    blockStart.RefreshReceiveFilter();
}

void SoundingTrackData::BeginBlock()
{
    // Takes the snapshot that is read during the block while live keeps taking MIDI.
    blockStart = live;
}

void SoundingTrackData::ResetPlayState()
{
    const ChannelValuesBase& defaults = ChannelValuesPrototype::GetInstance()->GetState();
    live.CopyFrom(defaults);
    blockStart.CopyFrom(defaults);
}

void SoundingTrackData::ClearPolyPressure()
{
    live.polyPressure.fill(0);
    blockStart.polyPressure.fill(0);
}

void SoundingTrackData::ForgetHeldNotes()
{
    live.ForgetHeldNotes();
    blockStart.ForgetHeldNotes();
}

bool SoundingTrackData::AreKeysAndPedalsUp() const
{
    // Only the live bank is checked, so a key released during this block already shows as up.
    return live.heldNotes.empty() && !live.IsDamperDown() && !live.IsSostenutoDown();
}

void SoundingTrackData::ProcessBlock()
{
    const int32_t transition = GetTransitionState();
    // Ended before it ever started: nothing to fade, give everything back.
    if (GetActivationState() == activationPending &&
        (transition == waitingForRelease || transition == holding || transition == fading))
        Deactivate();
    // Activation is checked before the state machine advances and before live is smoothed for the
    // block.
    CheckActivation();
    ZqjStateMachine::ProcessBlock();
    live.SmoothBlock();
}

void SoundingTrackData::HandleMidiMessage(const MidiMessageContext&, const MidiMessage& message)
{
    live.HandleMidiMessage(message);
    // Any message that leaves a release-waiting sound able to end, such as the last key up with
    // the pedals up, starts its hold at once.
    if (IsActiveOrDeactivating() && GetTransitionState() == waitingForRelease && CanEnd())
        StartHold();
}

} // namespace Corvane
