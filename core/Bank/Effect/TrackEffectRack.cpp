/*
 * Builds a track's effect rack from an insert-effect group that warns its owner and a track EQ.
 * Both are added as children in that order. Storage, activation, block processing and cost queries
 * are passed on to them. The sounding data given to Activate is the shared state. ProcessBlock
 * reads it atomically and does nothing while it, or its mixer channel, is absent, and Deactivate
 * clears it after the effects and the EQ have let go.
 */
#include "Bank/Effect/TrackEffectRack.h"

#include "Bank/Effect/EffectRackOwner.h"
#include "Bank/Effect/EffectRackSoundingData.h"
#include "Engine/Mixer/MixerChannelRecord.h"

#include <tuple>

namespace Corvane
{

namespace
{

// A rack's insert effects warn their owner instead of switching themselves off.
constexpr bool racksWarnOnShortCost = true;

// The rack's EQ is the track's own: it reserves only while the track can play.
constexpr bool trackIsTrackEq = true;
constexpr bool trackEqModulatable = true;
constexpr bool trackEqShowsMidFreq = true;

// The group writes straight into the channel's insert positions, so both arrays must have the same
// length.
static_assert(std::tuple_size_v<InsertEffectGroup::OutputSlots> ==
                  std::tuple_size_v<decltype(MixerChannelRecord::insertEffectSlots)>,
              "the group fills the channel's insert positions directly");

} // namespace

// The insert effects take the owner's performance at construction, so the performance's effect
// limit bounds the very first slots created.
TrackEffectRack::TrackEffectRack(EngineContext* context, const char* name, EffectRackOwner* owner,
                                 ThreeBandEQTrack* eqTrack)
    : StorableServerObject(name)
    , engineContext(context)
    , insertEffects("Insert Effects", context, owner, racksWarnOnShortCost,
                    owner != nullptr ? owner->GetEffectRackPerformance() : nullptr)
    , eq("EQ", trackIsTrackEq, eqTrack, trackEqModulatable, trackEqShowsMidFreq, lowShelfHz, midFreqDefaultHz,
         highShelfHz, eqGainRangeDb)
{
    AddChild(&insertEffects);
    AddChild(&eq);
}

ObjectTree* TrackEffectRack::GetObjectTree()
{
    return engineContext;
}

//==============================================================================
void TrackEffectRack::WriteToMessage(ZelmProtocolMessage::TrackEffectRack& message)
{
    insertEffects.WriteToMessages(*message.mutable_effect());
    eq.WriteToMessage(*message.mutable_eq());
}

void TrackEffectRack::ReadFromMessage(const ZelmProtocolMessage::TrackEffectRack& message)
{
    insertEffects.ReadFromMessages(message.effect());
    eq.ReadFromMessage(message.eq());
}

//==============================================================================
void TrackEffectRack::Activate(EffectRackSoundingData* data)
{
    // Without sounding data the rack stays inactive and nothing is claimed.
    if (data == nullptr)
        return;
    soundingData.store(data);
    insertEffects.Activate(data->GetEffectRackId());
    eq.Prepare();
}

void TrackEffectRack::Deactivate()
{
    insertEffects.Deactivate();
    eq.Release();
    soundingData.store(nullptr);
}

void TrackEffectRack::ProcessBlock(const ModulationSourceData* voices)
{
    EffectRackSoundingData* data = soundingData.load();
    // The data is loaded once, so the channel and the levels come from the same sounding data.
    MixerChannelRecord* channel = data != nullptr ? data->GetChannelRecord() : nullptr;
    if (channel == nullptr)
        return;
    insertEffects.ProcessBlock(voices, channel->insertEffectSlots);
    eq.ProcessBlock(voices, channel->eq, data->GetMixerChannelLevels());
}

CostRecord TrackEffectRack::GetFixedCost()
{
    CostRecord cost = insertEffects.SumFixedCosts();
    // The EQ's held cost counts toward the mixer cost alone.
    cost.mixerCost += eq.GetHeldMixerCost();
    return cost;
}

void TrackEffectRack::SetOwner(EffectRackOwner* owner, ThreeBandEQTrack* eqTrack)
{
    insertEffects.SetOwner(owner);
    eq.SetOwnerTrack(eqTrack);
}

} // namespace Corvane
