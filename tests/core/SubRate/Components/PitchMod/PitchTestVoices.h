/*
 * Provides fakes for the pitch tests. PitchVoice returns its lane, note, pair note, variation key,
 * scale offset, random pitch offset and unison curve from public fields. PitchVoices holds up to
 * four voices by lane, along with channel values, tune and variation values, unison spread and LFO
 * macros. Constructing a PitchVoice registers it in its owner's voices array, so the vector must
 * exist first and must outlive its voices.
 */
#pragma once

// A voice vector and its voices whose track, patch and program answers the pitch tests set.

#include "ModulationDataTesting.h"

#include "Engine/Voices/SoundingVoiceVector.h"
#include "SubRate/Modulation/Modulators/Voice.h"

#include <functional>

namespace PitchTesting
{

using namespace Corvane;

class PitchVoices;

class PitchVoice : public Voice
{
public:
    PitchVoice(PitchVoices& owner, int32_t voiceLane);

    ModulationSourceData* GetVoiceVector() override;
    int32_t GetLane() const override { return lane; }
    uint8_t GetVariationKey() const override { return variationKey; }
    int32_t GetNoteNumber() const override { return note; }
    int32_t GetPairNoteNumber() const override { return pairNote; }
    // With no scale function set, every key's offset is 0.
    float GetScaleOffset(int32_t key) const override { return scale ? scale(key) : 0.0f; }
    float GetRandomPitchOffset() const override { return randomOffset; }
    const int16_t* GetUnisonCurve() const override { return curve; }

    PitchVoices& vector;
    int32_t lane;
    uint8_t variationKey = 0;
    int32_t note = 60;
    int32_t pairNote = 60;
    std::function<float(int32_t)> scale;
    float randomOffset = 0.0f;
    const int16_t* curve = nullptr;
};

class PitchVoices : public SoundingVoiceVector
{
public:
    Voice* GetVoice(int32_t lane) const override { return voices[LaneIndex(lane)]; }
    const ChannelValues* GetChannelValues() const override { return &channel; }
    float GetTuneOffset() const override { return tuneOffset; }
    float GetPitchVariationProduct() const override { return variationProduct; }
    // The outputs are filled even when hasTrack is false, so only the return value tells whether a
    // track is present.
    bool GetUnisonSpread(int32_t& cents, float& position) const override
    {
        cents = spreadCents;
        position = spreadPosition;
        return hasTrack;
    }
    bool GetLfoMacroValues(float& first, float& second) const override
    {
        first = macros[0];
        second = macros[1];
        return hasTrack;
    }

    std::array<PitchVoice*, 4> voices{};
    ModulationDataTesting::TestChannelValues channel;
    float tuneOffset = 0.0f;
    float variationProduct = 0.0f;
    bool hasTrack = false;
    int32_t spreadCents = 0;
    float spreadPosition = 0.0f;
    std::array<float, 2> macros{};
};

inline PitchVoice::PitchVoice(PitchVoices& owner, int32_t voiceLane)
    : vector(owner)
    , lane(voiceLane)
{
    // Stores this voice at the slot LaneIndex gives for its lane, replacing any voice already
    // there.
    owner.voices[LaneIndex(voiceLane)] = this;
}

inline ModulationSourceData* PitchVoice::GetVoiceVector()
{
    return &vector;
}

} // namespace PitchTesting
