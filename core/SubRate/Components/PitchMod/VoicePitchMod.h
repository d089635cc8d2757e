#pragma once

#include "SubRate/Components/PitchMod/PitchModBase.h"
#include "SubRate/Modulation/Routing/BuiltInMacroControlledModulation.h"

#include <memory>

namespace Corvane
{

class ModulationContext;

/** The pitch section of a voice model: from a played note to the pitch its oscillators follow, four
    voice lanes at a time. It spreads the keys around middle C by "Slope", adds the scale, tunes,
    unison spread, the tune LFO and EG and pitch bend, and stretches every modulation by the voice's
    random variation.

    Only a section built with pitch bend has the bend ranges and the two tune modulations as
    children; without it, bend and the tune modulations do not act. The per-voice state lives with
    the voice (VoicePitchState); the computations change nothing else and allocate nothing.
*/
class VoicePitchMod : public PitchModBase
{
public:
    VoicePitchMod(ModulationContext* context, float upperPitchLimit, bool withPitchBend, const char* name);

    void WriteToMessage(ZelmProtocolMessage::Pitch& message) override;
    void ReadFromMessage(const ZelmProtocolMessage::Pitch& message) override;

    PitchLanes ComputePitch(const ModulationSourceData* voices, const VoicePitchState& state,
                            const PitchLanes& input) override;

    /** The voice's note number as a float in the first lane. */
    virtual FloatLanes GetNoteValue(const Voice& voice);

    //==============================================================================
    /** A note-on: clears the voice's lane and computes its key and first pitch. */
    void StartVoice(Voice& voice, VoicePitchState& state);

    /** A legato note change of a playing voice. */
    void UpdateKeyPitch(Voice& voice, VoicePitchState& state);

    /** Recomputes pitch and slope of the lanes set in the mask (-1). */
    void ComputePitchMasked(const ModulationSourceData* voices, VoicePitchState& state, const IntLanes& mask);

    /** Adds F x extra offset to the current pitch of the masked lanes. */
    void ApplyExtraOffset(const ModulationSourceData* voices, VoicePitchState& state, const IntLanes& mask);

    /** The key pitch of a note for the voice's lane: sloped around middle C, in its scale, with the
        note's random pitch.
    */
    float GetKeyPitch(Voice& voice, int32_t note);

    /** The control position (0 to 1) of the lane's modulated tune, with both tune modulations; for
        any other target, the target's own position.
    */
    float UpdateSoundingVoices(ServerObject* target, const ModulationSourceData* voices, int32_t lane);

    //==============================================================================
    bool HasPitchBend() const { return tuneLfoModulation != nullptr; }
    IntParameter& GetSlopeParameter() { return slope; }
    IntParameter& GetPitchBendRangeUp() { return pitchBendRangeUp; }
    IntParameter& GetPitchBendRangeDown() { return pitchBendRangeDown; }
    BuiltInTuneLfoModulation* GetTuneLfoModulation() { return tuneLfoModulation.get(); }
    BuiltInModulation* GetTuneEgModulation() { return tuneEgModulation.get(); }

    /** The note that a slope of any size keeps where it is. */
    static constexpr int32_t slopeCentre = 60;
    static constexpr int32_t defaultSlope = 100;

private:
    IntParameter slope;
    IntParameter pitchBendRangeUp;
    IntParameter pitchBendRangeDown;
    std::unique_ptr<BuiltInTuneLfoModulation> tuneLfoModulation;
    std::unique_ptr<BuiltInModulation> tuneEgModulation;
};

} // namespace Corvane
