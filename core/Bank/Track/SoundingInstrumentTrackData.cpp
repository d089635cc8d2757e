/*
 * Plays a program through a voice allocator for one sound of an instrument track, layering program
 * and allocator calls over the base's mixer-slot and controller handling. Either member may be
 * null, and every use checks for that. Activate runs the base first and then attaches the program
 * and starts the allocator; Deactivate stops them before the base gives the slot back. Most
 * per-block and MIDI work reaches the allocator or program only while the activation state is
 * active or deactivation pending.
 */
#include "Bank/Track/SoundingInstrumentTrackData.h"

#include "Bank/Track/SoundingDataEffectRack.h"
#include "Bank/Track/Track.h"
#include "Object/EditLockIfAny.h"
#include "Parameter/Descriptors/Gain/MinusInfinityGainDecibelParameterDescriptor.h"

#include <cmath>

namespace Corvane
{

SoundingInstrumentTrackData::SoundingInstrumentTrackData(Track& owningTrack,
                                                         std::shared_ptr<SoundingProgram> playedProgram,
                                                         std::unique_ptr<TrackVoiceAllocator> voiceAllocator,
                                                         int32_t initMode)
    : SoundingTrackData(owningTrack,
                        playedProgram != nullptr ? playedProgram->GetSoundingEffectRack() : nullptr, initMode)
    , program(std::move(playedProgram))
    , allocator(std::move(voiceAllocator))
{
    if (allocator != nullptr)
        allocator->BindToSoundingData(this);
}

SoundingInstrumentTrackData::~SoundingInstrumentTrackData()
{
    const EditLockIfAny lock(GetTrack() != nullptr ? EngineContextOf(GetTrack()->GetObjectTree()) : nullptr);
    // The allocator goes first: it lets go of the program's patches and voices.
    allocator.reset();
    // Drops only this data's share of the program; any other holder keeps it alive.
    program.reset();
}

//==============================================================================
void SoundingInstrumentTrackData::AttachVoiceVector(SoundingVoiceVector* vector)
{
    if (allocator != nullptr)
        allocator->AttachVoiceVector(vector);
}

void SoundingInstrumentTrackData::GiveUpVoices(StealRequest& request)
{
    if (allocator != nullptr)
        allocator->StealAll(request);
}

void SoundingInstrumentTrackData::GetResourceUsage(CostRecord& record)
{
    SoundingTrackData::GetResourceUsage(record);
    // The count is the voices, which a held sound ended for want of voices gives back.
    if (allocator != nullptr)
        record.count += allocator->GetVoiceCount();
    if (program == nullptr)
        return;
    CostRecord usage;
    // The program's cost is gathered into a fresh record and then added, so GetCost never sees the
    // figures the base already put in record.
    program->GetCost(usage);
    record += usage;
}

int32_t SoundingInstrumentTrackData::GetNumActivePatches()
{
    return program != nullptr ? program->CountEngagedPatches() : 0;
}

bool SoundingInstrumentTrackData::CanEnd()
{
    // With no allocator or no sounding voice, the sound can end whatever the keys and pedals do.
    if (allocator == nullptr || allocator->GetVoiceCount() == 0)
        return true;
    return AreKeysAndPedalsUp();
}

bool SoundingInstrumentTrackData::WantsHold()
{
    return allocator != nullptr && allocator->AreVoicesReleasing();
}

int32_t SoundingInstrumentTrackData::GetNoteCount(bool all)
{
    if (allocator == nullptr)
        return 0;
    // Example: 5 voices sounding, 3 of them counted in the patches' total, gives 2 when all is
    // false.
    return all ? allocator->GetVoiceCount() : allocator->GetVoiceCount() - allocator->GetVoiceTotal();
}

//==============================================================================
void SoundingInstrumentTrackData::Start(uint8_t newStartFlag)
{
    if (allocator != nullptr)
        allocator->Refresh();
    // The allocator is refreshed first because the base may activate at once, and activation
    // starts the allocator.
    SoundingTrackData::Start(newStartFlag);
}

void SoundingInstrumentTrackData::Activate()
{
    // The base runs first, so the mixer slot is taken and the routing marked dirty before the
    // program attaches with the flag that Start stored.
    SoundingTrackData::Activate();
    if (program != nullptr)
        program->AttachToSoundingData(this, GetStartFlag());
    if (allocator != nullptr)
        allocator->Start();
}

void SoundingInstrumentTrackData::Deactivate()
{
    // Only a sound that became active has a running allocator and an attached program.
    if (IsActiveOrDeactivating())
    {
        if (allocator != nullptr)
            allocator->Stop();
        if (program != nullptr)
            program->DetachFromSoundingData();
    }
    SoundingTrackData::Deactivate();
}

void SoundingInstrumentTrackData::PrepareForDeletion()
{
    if (program != nullptr)
        program->ReleaseVoiceModelResources();
}

void SoundingInstrumentTrackData::RefreshReceiveFilter()
{
    SoundingTrackData::RefreshReceiveFilter();
    // The base refreshes both banks in any state; the allocator is refreshed only while active or
    // deactivating.
    if (IsActiveOrDeactivating() && allocator != nullptr)
        allocator->RefreshControllers();
}

void SoundingInstrumentTrackData::ProcessBlock()
{
    SoundingTrackData::ProcessBlock();
    // The base goes first: it may deactivate a sound that ended before starting, or activate one
    // that is due, and the program runs only on the state that results.
    if (IsActiveOrDeactivating() && program != nullptr)
        program->ProcessBlock();
}

void SoundingInstrumentTrackData::MixBlock()
{
    if (!IsActiveOrDeactivating())
        return;
    if (SoundingDataEffectRack* rack = GetEffectRack())
        rack->ProcessBlock(&blockStart);
}

void SoundingInstrumentTrackData::HandleMidiMessage(const MidiMessageContext& context,
                                                    const MidiMessage& message)
{
    SoundingTrackData::HandleMidiMessage(context, message);
    // Unlike the other allocator calls, this one also runs while activation is pending, so notes
    // received before the mixer slot arrives still reach the allocator.
    if (GetActivationState() != DelayedActivationBase::inactive && allocator != nullptr)
        allocator->HandleMidiMessage(context, message);
}

void SoundingInstrumentTrackData::ResetPlayState()
{
    SoundingTrackData::ResetPlayState();
    if (IsActiveOrDeactivating() && allocator != nullptr)
        allocator->Reset();
}

void SoundingInstrumentTrackData::AllSoundOff()
{
    // The base's controller banks are left as they are; only voices go into quick release.
    if (IsActiveOrDeactivating() && allocator != nullptr)
        allocator->QuickReleaseAllVoices();
}

MixerMidiControl* SoundingInstrumentTrackData::GetMixerMidiControl()
{
    return program != nullptr ? program->GetMixerMidiControl() : nullptr;
}

float SoundingInstrumentTrackData::GetMixerGain()
{
    if (program == nullptr)
        return 1.0f;
    const int32_t tenths = program->GetVolumeTenths();
    if (tenths <= MinusInfinityGainDecibelParameterDescriptor::silentTenths)
        return 0.0f;
    // Converts tenths of a decibel to amplitude as 10^(tenths/10/20). Example: -60 tenths is -6.0
    // dB, giving about 0.501; 0 tenths gives 1.
    return std::pow(10.0f, static_cast<float>(tenths) / 200.0f);
}

//==============================================================================
void SoundingInstrumentTrackData::StartZqjHold()
{
    // In any other transition state the call does nothing.
    if (GetTransitionState() == waitingForRelease)
        StartHold();
}

void SoundingInstrumentTrackData::ReleaseAllVoices()
{
    if (allocator != nullptr)
        allocator->QuickReleaseAllVoices();
}

} // namespace Corvane
