/*
 * Amplitude envelopes built on GeneralEG. When a voice carries over a level from an earlier note,
 * the start and attack levels are blended toward it. When the voice's release is stretched by the
 * damper, the release length is multiplied by a factor that grows with the damper controller.
 * XvdAmpEG adds secondary voices: they stay at 0 for a fixed attack time, then rise to full level
 * over a fixed decay time. It also ends a zero-sustain slope at once and uses a steeper damper
 * stretch.
 */
#include "SubRate/Components/Modulator/EG/GeneralAmpEGBase.h"

#include "Engine/Voices/SoundingVoiceVector.h"
#include "Engine/Voices/VoiceNoteRecord.h"
#include "MIDI/Message/MidiNumbers.h"
#include "Object/Product/ProductBase.h"
#include "SubRate/Modulation/ChannelValues/ChannelValues.h"
#include "SubRate/Modulation/Modulators/Voice.h"

#include <algorithm>

namespace Corvane
{

namespace
{

/** Below a carry-over of this, the level's own modulations still count, in proportion. */
constexpr float modulationFadeCarryOver = 0.25f;

/** The three segments of the release stretch: to 63, 64 to 79, from 80. */
constexpr double stretchPerStep = 0.034375;
// The segments nearly join: d = 63 gives 1 + 0.034375 x 63 = 3.165625, d = 64 starts at 3.2, d =
// 79 reaches 3.2 + 0.16875 x 15 = 5.73125, and d = 80 starts at 5.9.
constexpr double halfDamperBase = 3.2;
constexpr double halfDamperPerStep = 0.16875;
constexpr double fullDamperBase = 5.9;
constexpr double gentleFullDamperPerStep = 1.0229166666666667;
constexpr double pianoFullDamperPerStep = 20.710416666666667;

// Worked example at d = 127: the gentle slope gives 5.9 + 1.0229167 x 47, about 53.98; the piano
// slope gives 5.9 + 20.7104167 x 47, about 979.3.
double SegmentedReleaseFactor(int32_t d, double fullDamperPerStep)
{
    if (d <= 63)
        return 1.0 + stretchPerStep * d;
    if (d <= 79)
        return halfDamperBase + halfDamperPerStep * (d - 64);
    return fullDamperBase + fullDamperPerStep * (d - 80);
}

int32_t Stretch(int32_t time, double factor)
{
    // The conversion back to int truncates toward zero, so 100 ticks times 3.2 gives 320.
    return static_cast<int32_t>(static_cast<double>(time) * factor);
}

} // namespace

GeneralAmpEGBase::GeneralAmpEGBase(const char* objectName, int32_t voiceModulatorSetting)
    : GeneralEG(voiceModulatorSetting, true, objectName, false, false)
{
    // The call is qualified, so this class's defaults are applied explicitly during construction.
    GeneralAmpEGBase::ResetToDefaults();
}

void GeneralAmpEGBase::ResetToDefaults()
{
    GeneralEG::ResetToDefaults();
    // Only the attack, decay and slope levels are set to 100, with their modulations removed; the
    // release level is left as GeneralEG sets it.
    for (int32_t record : {attackRecord, decayRecord, slopeRecord})
        SetWithoutModulation(GetStageRecord(record).level, 100);
}

Voice* GeneralAmpEGBase::GetLaneVoice(const ModulationSourceData* data, int32_t lane)
{
    const SoundingVoiceVector* voices = SoundingVoiceVector::From(data);
    // Without a sounding voice vector there is no voice, and callers fall back to the plain
    // GeneralEG behaviour.
    return voices != nullptr ? voices->GetVoice(lane & 3) : nullptr;
}

float GeneralAmpEGBase::CarriedOverLevel(IntParameter& level, const ModulationSourceData* data, int32_t lane,
                                         float carryOver, bool rising)
{
    const float value = level.GetNormalisedValue();
    // A carry-over of 0.25 drives a rising level to 1 and a falling level to 0. For example, with
    // value 0.5 and carry-over 0.1, rising gives 0.5 + 0.5 x 0.4 = 0.7 and falling gives 1 - (0.2
    // + 0.5) = 0.3.
    float result = rising ? value + (1.0f - value) * 4.0f * carryOver
                          : 1.0f - (4.0f * carryOver * value + (1.0f - value));
    // The modulation weight 1 - 4c falls from full at c = 0 to nothing at 0.25. At or above 0.25
    // the modulations are skipped.
    if (carryOver < modulationFadeCarryOver)
        result += (1.0f - 4.0f * carryOver) * level.SumModulations(data)[LaneIndex(lane)];
    return level.ClampToModulationRange(result);
}

float GeneralAmpEGBase::GetStartLevel(const ModulationSourceData* data, int32_t lane)
{
    Voice* voice = GetLaneVoice(data, lane);
    const float carryOver = voice != nullptr ? voice->GetCarryOverLevel() : 0.0f;
    // Written as !(x > 0) so that zero, negative and NaN carry-overs all take the base path.
    if (!(carryOver > 0.0f))
        return GeneralEG::GetStartLevel(data, lane);
    return CarriedOverLevel(GetStartLevelParameter(), data, lane, carryOver, false);
}

float GeneralAmpEGBase::GetAttackLevel(const ModulationSourceData* data, int32_t lane)
{
    Voice* voice = GetLaneVoice(data, lane);
    const float carryOver = voice != nullptr ? voice->GetCarryOverLevel() : 0.0f;
    if (!(carryOver > 0.0f))
        return GeneralEG::GetAttackLevel(data, lane);
    return CarriedOverLevel(GetStageRecord(attackRecord).level, data, lane, carryOver, true);
}

int32_t GeneralAmpEGBase::AdjustReleaseLength(const ModulationSourceData* data, EGSubRateParams* state,
                                              int32_t length, int32_t lane)
{
    // The base adjustment comes first, and the damper stretch multiplies its result.
    const int32_t adjusted = GeneralEG::AdjustReleaseLength(data, state, length, lane);
    Voice* voice = GetLaneVoice(data, lane);
    return voice != nullptr ? ScaleReleaseTime(*voice, adjusted, lane) : adjusted;
}

int32_t GeneralAmpEGBase::GetReleaseDamperValue(Voice& voice)
{
    // A voice whose release is not stretched by the damper reads as damper 0, which leaves the
    // time unchanged. So does a voice with no vector or no channel values.
    if (!voice.IsReleaseStretchedByDamper())
        return 0;
    const ModulationSourceData* data = voice.GetVoiceVector();
    const ChannelValues* channel = data != nullptr ? data->GetChannelValues() : nullptr;
    return channel != nullptr ? channel->controllers[Midi::damperController].value : 0;
}

double GeneralAmpEGBase::GetReleaseFactor(int32_t d, bool steep)
{
    if (steep)
        return SegmentedReleaseFactor(d, gentleFullDamperPerStep);
    // The gentle curve stops at d = 64, where it reaches 1 + 0.034375 x 64 = 3.2.
    return 1.0 + stretchPerStep * std::min(d, 64);
}

int32_t GeneralAmpEGBase::ScaleReleaseTime(Voice& voice, int32_t time, int32_t lane)
{
    const int32_t d = GetReleaseDamperValue(voice);
    if (d == 0)
        return time;
    const ProductBase* product = ProductBase::GetCurrentProduct();
    // The steep curve is chosen only when the current product uses the damper release curve and
    // the sustain level evaluates to exactly 0.
    const bool steep = product != nullptr && product->UsesDamperReleaseCurve() &&
                       EvaluateStageLevel(sustain, voice.GetVoiceVector(), lane) == 0.0f;
    return Stretch(time, GetReleaseFactor(d, steep));
}

//==============================================================================
XvdAmpEG::XvdAmpEG(const char* objectName, int32_t voiceModulatorSetting)
    : GeneralAmpEGBase(objectName, voiceModulatorSetting)
{
}

bool XvdAmpEG::IsSecondaryVoice(const ModulationSourceData* data, int32_t lane)
{
    Voice* voice = GetLaneVoice(data, lane);
    const VoiceNoteRecord* record = voice != nullptr ? voice->GetNoteRecord() : nullptr;
    // True only when the voice exists and its note record is flagged secondary.
    return record != nullptr && record->secondary;
}

float XvdAmpEG::GetStartLevel(const ModulationSourceData* data, int32_t lane)
{
    return IsSecondaryVoice(data, lane) ? 0.0f : GeneralAmpEGBase::GetStartLevel(data, lane);
}

float XvdAmpEG::EvaluateStageLevel(int32_t stage, const ModulationSourceData* data, int32_t lane)
{
    if ((stage == attack || stage == decay || stage == slope) && IsSecondaryVoice(data, lane))
        return stage == attack ? 0.0f : 1.0f;
    return GeneralAmpEGBase::EvaluateStageLevel(stage, data, lane);
}

int32_t XvdAmpEG::GetSegmentLength(int32_t stage, const ModulationSourceData* data, EGSubRateParams* state,
                                   int32_t lane)
{
    if ((stage == attack || stage == decay) && IsSecondaryVoice(data, lane))
        return stage == attack ? secondaryAttackTime : secondaryDecayTime;
    return GeneralAmpEGBase::GetSegmentLength(stage, data, state, lane);
}

void XvdAmpEG::EndSlope(const ModulationSourceData* data, EGSubRateParams* state, int32_t lane)
{
    Voice* voice = GetLaneVoice(data, lane);
    ModulatorTrigger& sourceTrigger = GetTrigger();
    const bool followsNote = sourceTrigger.GetEnableParameter().GetIntValue() == 0 ||
                             sourceTrigger.GetSourceSelector().GetValue().GetInt() == 0;
    // The lane ends only when the envelope follows the note (trigger disabled, or source selector
    // 0) and sustain is exactly 0. The voice must also exist and not be mono-assigned.
    if (voice != nullptr && EvaluateStageLevel(sustain, data, lane) == 0.0f && followsNote &&
        !voice->IsMonoAssigned())
    {
        FinishLane(data, state, lane);
        // The level is written after FinishLane so that the output reads 0 in this tick.
        state->Level()[LaneIndex(lane)] = 0.0f;
        return;
    }
    GeneralAmpEGBase::EndSlope(data, state, lane);
}

double XvdAmpEG::GetPianoReleaseFactor(int32_t d)
{
    return SegmentedReleaseFactor(d, pianoFullDamperPerStep);
}

int32_t XvdAmpEG::ScaleReleaseTime(Voice& voice, int32_t time, int32_t)
{
    const int32_t d = GetReleaseDamperValue(voice);
    // Unlike the base class, this version ignores the product and the sustain level, and always
    // applies the piano curve when the damper is nonzero.
    return d == 0 ? time : Stretch(time, GetPianoReleaseFactor(d));
}

} // namespace Corvane
