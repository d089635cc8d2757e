#pragma once

#include "Object/Storable/StorableServerObject.h"
#include "Parameter/Descriptors/Pitch/PitchModParamDescriptors.h"
#include "Parameter/Objects/IntParameter.h"
#include "SubRate/Components/PitchMod/Pitch.pb.h"

namespace Corvane
{

class Voice;

/** A voice lane's pitch, kept by the voice's patch: nine four-lane arrays, one lane per voice. */
struct VoicePitchState
{
    FloatLanes random{};
    FloatLanes currentPitch{};
    FloatLanes currentSlope{};
    FloatLanes keyPitch{};
    /** The key pitch with octave and transpose: the pitch the oscillators look their samples up by. */
    FloatLanes lookupPitch{};
    FloatLanes legatoDifference{};
    FloatLanes legatoOffset{};
    FloatLanes pairDistance{};
    FloatLanes extraOffset{};
};

/** A pitch and its per-block slope, four lanes. */
struct PitchLanes
{
    FloatLanes pitch{};
    FloatLanes slope{};
};

/** Octave, transpose and tune of a pitch section: what every pitch of a voice model adds to the
    pitch it is given, within a lower and an upper limit.
*/
class PitchModBase : public StorableServerObject<ZelmProtocolMessage::Pitch, ServerObject, false>
{
public:
    /** The two values are the tune descriptor's; every pitch section passes 0 and 0. */
    PitchModBase(const char* name, int32_t tuneFirst = 0, int32_t tuneSecond = 0);

    void WriteToMessage(ZelmProtocolMessage::Pitch& message) override;
    void ReadFromMessage(const ZelmProtocolMessage::Pitch& message) override;

    /** The input plus octave, transpose and tune, limited; the slope passes through. F scales the
        tune's modulations per lane.
    */
    virtual PitchLanes ComputePitch(const ModulationSourceData* voices, const VoicePitchState& state,
                                    const PitchLanes& input);

    /** The voice's random pitch value, from its variation key; the index chooses among values, one
        here.
    */
    virtual float GetRandomPitchValue(const Voice& voice, const VoicePitchState& state, int32_t index);

    /** Octave, transpose and tune back to 0, without their modulations, directly. */
    void ResetPitch();

    /** Modulated octave x 12 + transpose per lane. */
    FloatLanes GetOctaveTransposeSemitones(const ModulationSourceData* voices);

    /** What one unit of the tune's modulation domain is worth, in cents. */
    float GetTuneIntensityUnit() const;

    IntParameter& GetOctaveParameter() { return octave; }
    IntParameter& GetTransposeParameter() { return transpose; }
    IntParameter& GetTuneParameter() { return tune; }
    float GetUpperPitchLimit() const { return upperPitchLimit; }

    static constexpr float lowerPitchLimit = -59.0f;
    static constexpr float defaultUpperPitchLimit = 138.0f;

    /** Per lane, how far the voice's random value stretches the pitch modulations: 1 + k x R, k from
        the patch's voice variation; 1 without voices or variation.
    */
    static FloatLanes GetVariationFactors(const ModulationSourceData* voices, const VoicePitchState& state);

    /** From the percentages of "Master" and "Pitch" to the share of the random value. */
    static constexpr float variationScale = 0.0002f;

protected:
    /** The tune in cents per lane, its modulations scaled per lane. */
    FloatLanes GetTuneCents(const ModulationSourceData* voices, const FloatLanes& scales);

    float upperPitchLimit = defaultUpperPitchLimit;

private:
    PitchModParamDescriptors::TuneParameterDescriptor tuneDescriptor;
    IntParameter octave;
    IntParameter transpose;
    IntParameter tune;
};

} // namespace Corvane
