#pragma once

#include "Bank/PCM/MultiSampleSet.h"
#include "Object/Storable/StorableServerObject.h"
#include "SubRate/Components/XvdDamperNoiseOsc/XvdDamperNoiseOsc.pb.h"

#include <array>
#include <cstdint>

namespace Corvane
{

class ChannelValuesBase;

/** What the piano's voice code plays of a damper noise, one record per voice lane: the sample's data
    at its start frame, how to decode it and its gain. Kind 0 (and null data) when none sounds.
*/
struct DamperNoiseTrigger
{
    enum Kind : int32_t
    {
        none = 0,
        damperDown = 1,
        damperUp = 2
    };

    int32_t kind = none;
    const uint8_t* sampleData = nullptr;
    uint32_t startFrame = 0;
    uint8_t channelCount = 0;
    /** The sample's data is of encoding kind 1. */
    uint8_t kindOne = 0;
    /** 27053, or 0. */
    uint16_t stereoCoefficient = 0;
    /** Per channel, with kind one: the data's two decoder values, then the start's two. */
    std::array<std::array<int16_t, 4>, 2> decoderValues{};
    float gain = 0.0f;
};

/** "Damper Noise Osc": the piano's damper noises, a sample from "MultiSample Set On" when the damper
    pedal goes down past the threshold and one from "MultiSample Set Off" when it comes back up. The
    distance the pedal travelled in that block picks the velocity layer. The damper state it keeps is
    the oscillator's own: the voice code initialises it when a voice starts and updates it once per
    block while the voice sounds, on the synthesis thread.
*/
class XvdDamperNoiseOsc
    : public StorableServerObject<ZelmProtocolMessage::XvdDamperNoiseOsc, ServerObject, false>
{
public:
    XvdDamperNoiseOsc();

    void WriteToMessage(ZelmProtocolMessage::XvdDamperNoiseOsc& message) override;

    /** An absent set reads as the empty set. */
    void ReadFromMessage(const ZelmProtocolMessage::XvdDamperNoiseOsc& message) override;

    /** The damper is down from this value of controller 64 on. */
    static constexpr uint8_t damperDownValue = 80;

    /** The key whose zone holds a noise sample. */
    static constexpr int32_t noiseKey = 64;

    //==============================================================================
    void InitialiseDamperState(const ChannelValuesBase& channel);

    /** InitialiseDamperState, and the record cleared. */
    void ResetDamperState(const ChannelValuesBase& channel, DamperNoiseTrigger& trigger);

    /** When the damper crossed the threshold since the last look, fills the record with the noise
        of that direction (downGain or upGain applied), the distance it moved picking the layer.
    */
    void UpdateDamper(const ChannelValuesBase& channel, DamperNoiseTrigger& trigger, float downGain,
                      float upGain);

    /** Fills the record with the noise of the direction for the pedal's travel, or leaves it
        cleared when no layer, zone or sample data serves.
    */
    void TriggerDamperNoise(DamperNoiseTrigger& trigger, bool down, uint8_t delta, float gain);

    bool IsDamperDown() const { return damperDown; }
    uint8_t GetLastDamperValue() const { return lastDamperValue; }
    MultiSampleSet& GetDamperDownSet() { return onSet; }
    MultiSampleSet& GetDamperUpSet() { return offSet; }

private:
    MultiSampleSet onSet;
    MultiSampleSet offSet;
    bool damperDown = false;
    uint8_t lastDamperValue = 0;
};

} // namespace Corvane
