/*
 * Gives audio and aux tracks their shared behaviour. The constructor ties the effect rack and the
 * modulators to the slot's engine and to its performance's modulation scope. The sounding-data
 * hooks then tie the modulators' fixed costs and the rack's activation to the life of the track's
 * current data. The rack is bound late: when data attaches, or in a later mix block once the data
 * has a mixer channel.
 */
#include "Bank/Track/AudioTrackBase.h"

#include "Bank/Track/DynamicTrack.h"
#include "Bank/Track/SoundingAudioTrackData.h"
#include "Engine/EngineContext.h"
#include "Object/Product/ProductBase.h"
#include "SubRate/Modulation/Routing/ModulationMatrix.h"

namespace Corvane
{

namespace
{

// A null slot gives a null engine to both the modulator owner and the rack.
EngineContext* EngineOf(DynamicTrack* slot)
{
    return slot != nullptr ? EngineContextOf(slot->GetObjectTree()) : nullptr;
}

// The track's modulation context hangs below its performance's scope; with no slot or no
// performance it has no parent.
ModulationContext* PerformanceContextOf(DynamicTrack* slot)
{
    ServerObject* performance = slot != nullptr ? slot->GetPerformance() : nullptr;
    return performance != nullptr ? performance->GetModulationScope() : nullptr;
}

} // namespace

AudioTrackBase::AudioTrackBase(DynamicTrack* slot, bool withSolo)
    : SingleSoundingTrack(slot)
    , DynamicModulatorOwner(EngineOf(slot), PerformanceContextOf(slot), "Modulation Source Track",
                            "Modulation Target Track", "Track", firstModulatorSourceId)
    , effectRack(EngineOf(slot), "Effect Rack", this, this)
{
    // These are added before InitialiseParameters, so these four come first among the children.
    AddChild(&effectRack);
    AddChild(&GetModulatorList());
    AddChild(&GetModulationMatrix());
    AddChild(&mixerMidiControl);
    InitialiseParameters(withSolo);
}

AudioTrackBase::~AudioTrackBase()
{
    // The matrix is emptied first, and then every modulator from index 0 over the current count is
    // deleted in one call.
    ClearModulationMatrix();
    GetModulatorList().DeleteChild(0, GetModulatorList().GetNumChildren(), directChangeMode);
}

//==============================================================================
int32_t AudioTrackBase::GetNumInsertEffects()
{
    return effectRack.GetInsertEffects().GetNumChildren();
}

void AudioTrackBase::CreateSoundingData(std::unique_ptr<SoundingTrackData>& result, int32_t mode)
{
    result = std::make_unique<SoundingAudioTrackData>(*this, *this, mode);
}

void AudioTrackBase::SoundingDataAttached()
{
    SoundingTrackData* data = GetCurrentData();
    if (data == nullptr)
        return;
    // If the data has no mixer slot yet, BindEffectRack does nothing here, and MixBlockHook
    // retries on each block.
    GetModulatorList().AllocateFixedCosts(data->GetLiveChannelValues(), this);
    BindEffectRack(*data);
}

void AudioTrackBase::SoundingDataDetached()
{
    // The rack is released only if it is bound, and always before the modulators give back their
    // costs.
    if (effectRack.GetSoundingData() != nullptr)
        effectRack.Deactivate();
    GetModulatorList().ReleaseFixedCosts();
}

void AudioTrackBase::ProcessBlockHook()
{
    GetModulatorList().ProcessDelayedActivations();
}

void AudioTrackBase::MixBlockHook()
{
    SoundingTrackData* data = GetCurrentData();
    if (data == nullptr || !data->IsActiveOrDeactivating())
        return;
    // Suppose data attached with mixer slot -1 and was not bound; on the first mix block after it
    // gets slot 3, the rack binds here under channel 3.
    BindEffectRack(*data);
    effectRack.ProcessBlock(data->GetChannelValues());
}

void AudioTrackBase::BindEffectRack(SoundingTrackData& data)
{
    EffectRackSoundingData* bound = effectRack.GetSoundingData();
    // Nothing to do when the rack already has this data or the data has no channel yet.
    if (bound == &data || data.GetMixerSlot() < 0)
        return;
    // Effects that hold their DSP slots keep them on a second activation, under the old channel.
    if (bound != nullptr)
        effectRack.Deactivate();
    effectRack.Activate(&data);
}

int32_t AudioTrackBase::GetModulatorsFixedCost()
{
    return GetModulatorList().GetHeldFixedCost();
}

void AudioTrackBase::ApplyStoredModulatorOrder()
{
    // This applies only when there is a current product and it stores modulator ids.
    if (ProductBase* product = ProductBase::GetCurrentProduct();
        product != nullptr && product->UsesStoredModulatorIds())
        GetModulatorList().ApplyStoredIdOrder();
}

} // namespace Corvane
