#pragma once

#include "Bank/Effect/InsertEffectGroup.h"
#include "Bank/Track/SoundingDataEffectRack.h"
#include "Bank/TrackEffectRack.pb.h"
#include "Object/Storable/StorableServerObject.h"
#include "SubRate/Components/EQ/EffectRackThreeBandEQ.h"
#include "SubRate/Modulation/Costs/FixedCostBudgets.h"

#include <atomic>

namespace Corvane
{

class EffectRackOwner;
class EffectRackSoundingData;
class ModulationSourceData;
class ThreeBandEQTrack;

/** The effect rack of a program or an audio or aux track: its "Insert Effects", then its "EQ", stored
    as one TrackEffectRack message.

    The insert effects warn their owner when they cannot get their mixer cost; the EQ is a track EQ of
    the owner. While the track sounds, Activate hands the rack the track's sounding data, the effects
    claim their DSP slots under its rack id and ProcessBlock feeds the track's mixer channel; Deactivate
    gives everything back. Activate, ProcessBlock and Deactivate run on the engine thread.
*/
class TrackEffectRack
    : public StorableServerObject<ZelmProtocolMessage::TrackEffectRack, ServerObject, false>,
      public SoundingDataEffectRack
{
public:
    /** owner: where the insert effects' warnings go and whose performance bounds their number;
        eqTrack: the track the EQ belongs to (usually the same object). Either may be null.
    */
    TrackEffectRack(EngineContext* engineContext, const char* name, EffectRackOwner* owner,
                    ThreeBandEQTrack* eqTrack);

    ObjectTree* GetObjectTree() override;

    //==============================================================================
    /** One effect per slot in slot order, then the EQ. */
    void WriteToMessage(ZelmProtocolMessage::TrackEffectRack& message) override;

    /** As many slots as stored, up to the rack's and the performance's limits, slot i from effect i;
        the EQ from its field (its defaults when absent).
    */
    void ReadFromMessage(const ZelmProtocolMessage::TrackEffectRack& message) override;

    //==============================================================================
    /** The track starts sounding: the effects claim their DSP slots under its rack id and the EQ
        requests its cost. Engine thread.
    */
    void Activate(EffectRackSoundingData* soundingData);

    /** The track stops sounding: effects and EQ give their resources back. Engine thread. */
    void Deactivate();

    /** One block of the effects and the EQ into the track's mixer channel; nothing while inactive or
        without a channel. Engine thread.
    */
    void ProcessBlock(const ModulationSourceData* voices) override;

    /** The effects' held costs with the EQ's added to the mixer cost. */
    CostRecord GetFixedCost() override;

    /** The insert effects that hold or wait for an effect DSP slot. */
    int32_t CountActiveInsertEffects() override { return insertEffects.CountActiveEffects(); }

    /** The rack changes hands (null: it has none): its insert effects warn the new owner and count
        against its performance, and its EQ becomes the track EQ of eqTrack. Not while it is active.
    */
    void SetOwner(EffectRackOwner* owner, ThreeBandEQTrack* eqTrack);

    InsertEffectGroup& GetInsertEffects() { return insertEffects; }
    EffectRackThreeBandEQ& GetEQ() { return eq; }
    EffectRackSoundingData* GetSoundingData() const { return soundingData.load(); }

    /** The EQ of a track rack: 80 Hz and 10 kHz shelves, the mid band at 3.2 kHz, plus and minus 18 dB. */
    static constexpr float lowShelfHz = 80.0f;
    static constexpr float midFreqDefaultHz = 3200.0f;
    static constexpr float highShelfHz = 10000.0f;
    static constexpr float eqGainRangeDb = 18.0f;

private:
    EngineContext* engineContext;
    InsertEffectGroup insertEffects;
    EffectRackThreeBandEQ eq;
    std::atomic<EffectRackSoundingData*> soundingData{nullptr};
};

} // namespace Corvane
