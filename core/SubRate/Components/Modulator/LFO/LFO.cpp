/*
 * Runs the low-frequency oscillator for four lanes. StartLane seeds a lane's delay, fade, phase
 * and first output, either afresh or by copying a continued lane. Process then restarts fired
 * lanes, counts down delays, raises fade gains, advances the phase through AdvancePhase
 * (free-running or tempo-synced through AdvanceTempo) and shapes the result in EvaluateOutputs.
 * The trigger and retrigger entry points all funnel into StartLane. The per-voice random factors
 * come from PrepareVoice, and the macro follower count gates the frequency shift.
 */
#include "SubRate/Components/Modulator/LFO/LFO.h"

#include "Engine/Voices/VariationHash.h"
#include "Parameter/Descriptors/Tempo/NoteLengthParameterDescriptor.h"
#include "Parameter/Signal/RandomSeed.h"
#include "Parameter/Static/ModulatorDescriptors.h"
#include "Parameter/Static/SharedDescriptors.h"
#include "SubRate/Components/MidiSync/MidiSync.pb.h"
#include "SubRate/Components/MidiSync/MidiSyncSettings.h"
#include "SubRate/Components/Modulator/LFO/LfoWaveformTables.h"
#include "SubRate/Components/Modulator/LFO/LfoWaveforms.h"
#include "SubRate/Modulation/Modulators/TempoSyncedPhase.h"

#include <algorithm>
#include <cmath>

namespace Corvane
{

namespace
{

constexpr int32_t initialLfoFrequency = 2000; // 2.000 Hz
// phaseMask keeps the bits below wrapBit. AdvancePhase reads wrapBit in the sum of phase and
// increment as the sign that the phase passed the end of the cycle.
constexpr uint32_t phaseMask = LfoWaveforms::fullCycle - 1u;
constexpr uint32_t wrapBit = LfoWaveforms::fullCycle;
// A start phase of 1, the fraction of 180 degrees, is half a cycle.
constexpr double halfCycle = LfoWaveforms::fullCycle / 2;
// The frequencies are in millihertz.
constexpr float hertzPerMillihertz = 0.001f;
// At full variation a voice's rate strays by up to 2.5 % either way.
constexpr float frequencyVariationRange = 0.025f;
// Note lengths are clamped to this range after the macro shift, so index 0 is never chosen.
constexpr int32_t firstNoteLength = 1;
constexpr int32_t lastNoteLength = NoteLengthParameterDescriptor::numItems - 1;

// The nearest integer, halves away from zero.
int32_t Nearest(float value)
{
    return static_cast<int32_t>(std::lround(value));
}

} // namespace

// The delay and fade descriptors count time in updates, converting seconds at blocksPerSecond /
// interval updates per second.
LFO::LFO(const ModulatorTrigger::Descriptors& triggerDescriptors, int32_t interval, bool isVoiceLfo,
         std::unique_ptr<MidiSyncSettings> sync)
    : StorableServerObject("LFO", interval, false, triggerDescriptors)
    , updateInterval(interval)
    , voiceLfo(isVoiceLfo)
    , delayTimeDescriptor("LFO Delay Time", 0.0f, 22.0f, 0.0f, 22.0f, 0.001f,
                          static_cast<float>(blocksPerSecond) / static_cast<float>(interval), true)
    , fadeTimeDescriptor("LFO Fade Time", 0.0f, 9.9f, 0.0f, 9.9f, 0.001f,
                         static_cast<float>(blocksPerSecond) / static_cast<float>(interval), true)
    , midiSync(std::move(sync))
{
    ModulatorDescriptors& modulator = ModulatorDescriptors::Get();
    SharedDescriptors& shared = SharedDescriptors::Get();
    AddParameter(waveform, "Waveform", &modulator.lfoWaveform, Value(LfoWaveforms::triangle));
    AddParameter(frequency, "Frequency", &modulator.lfoFrequency, Value(initialLfoFrequency));
    AddParameter(shapeMode, "Shape Mode", &modulator.lfoShapeMode, Value(shapeModeSymmetric));
    AddParameter(shape, "Shape", &modulator.lfoShape, Value(0));
    AddParameter(offset, "Offset", &modulator.lfoOffset, Value(0));
    AddParameter(fade, "Fade", &fadeTimeDescriptor, Value(0));
    AddParameter(delay, "Delay", &delayTimeDescriptor, Value(0));
    AddParameter(startPhaseRandom, "Start Phase Random", &shared.boolModulatable, Value(0));
    AddParameter(startPhase, "Start Phase", &modulator.lfoPhase, Value(0));
    // Only voice LFOs register the sync-notes parameters. IsSyncNotesOn and both message methods
    // test voiceLfo before touching them.
    if (voiceLfo)
    {
        AddParameter(syncNotes, "Sync Notes", &shared.boolFixed, Value(0));
        AddParameter(syncNotesMode, "Sync Notes Mode", &modulator.lfoSyncNotesMode,
                     Value(syncNotesModeSyncNotes));
    }
    if (midiSync != nullptr)
        AddChild(&midiSync->GetObject());
    // Sets the start-phase controls for the initial waveform. ChildValueChanged keeps them current
    // afterwards.
    UpdateEnablement();
}

LFO::~LFO() = default;

std::string LFO::GetTypeName()
{
    return "LFO";
}

int32_t LFO::GetCategory()
{
    return CategoryIndex(ModulatorCategory::LFO);
}

int32_t LFO::GetFixedCost()
{
    return oscillatorFixedCost;
}

bool LFO::SupportsSharedInstance()
{
    return true;
}

bool LFO::IsSyncNotesOn()
{
    return voiceLfo && syncNotes.GetValue().GetInt() != 0;
}

bool LFO::IsSharedInstanceActive()
{
    // A shared instance is used only when sync notes is on in free-run mode.
    return IsSyncNotesOn() && syncNotesMode.GetValue().GetInt() == syncNotesModeFreeRun;
}

bool LFO::ContinuesFromPreviousVoice(Voice* voice)
{
    return IsSyncNotesOn() || (voice != nullptr && voice->HasVoiceGroupKey());
}

int32_t LFO::ReadWaveform(const ModulationSourceData* data)
{
    // Clamping means a modulated waveform index outside the table still selects a real waveform.
    return std::clamp(waveform.GetModulatedValues(data)[0], 0, LfoWaveforms::numWaveforms - 1);
}

void LFO::UpdateEnablement()
{
    // Random waveforms ignore any start phase, so both controls go disabled. A fixed phase is also
    // disabled while random start phase is on.
    const bool random = LfoWaveforms::IsRandom(waveform.GetValue().GetInt());
    startPhaseRandom.SetEnabled(!random);
    startPhase.SetEnabled(!random && startPhaseRandom.GetValue().GetInt() == 0);
}

void LFO::ChildValueChanged(Object* child, ChangeMode changeMode)
{
    StorableServerObject::ChildValueChanged(child, changeMode);
    if (child == &waveform || child == &startPhaseRandom)
        UpdateEnablement();
}

//==============================================================================
void LFO::StartLane(const ModulationSourceData* data, LfoSubRateParams* block, int32_t lane,
                    const LfoSubRateParams* source, int32_t sourceLane)
{
    const auto index = LaneIndex(lane);
    // Setting the flag to -1 keeps the lane alive in Process, which ANDs this flag into its mask.
    block->trigger.triggered[index] = -1;
    if (data != nullptr)
        if (const ModulationSourceData::PerformanceData* performance = data->GetPerformanceData())
            clockIndex.store(performance->GetClockIndex(), std::memory_order_relaxed);
    const int32_t w = ReadWaveform(data);

    // The continuation lookup happens only when the caller gave no source and the data carries a
    // lane block. A copied lane skips all delay, fade and phase setup below.
    if (source == nullptr && data != nullptr && data->GetLaneBlock() != nullptr)
        source = dynamic_cast<const LfoSubRateParams*>(data->FindContinuedLane(lane, *this, sourceLane));
    if (source != nullptr)
    {
        block->CopyLane(lane, sourceLane, *source);
        return;
    }

    const float variation = data != nullptr ? data->GetLfoVariationAmount() : 0.0f;
    block->tempoAccumulator[index] = 0.0;
    const int32_t delayTime = delayTimeDescriptor.GetModulatedValueForLane(&delay, data, lane);
    // With variation 0.5, delayRandom 1 and a delay of 100 updates, the counter is round((0.2 ×
    // 0.5 × 1 + 1) × 100) = 110.
    block->delayCounter[index] = Nearest((0.2f * variation * block->delayRandom[index] + 1.0f) * delayTime);
    const int32_t fadeTime = fadeTimeDescriptor.GetModulatedValueForLane(&fade, data, lane);
    const int32_t fadeUpdates = Nearest((0.2f * variation * block->fadeRandom[index] + 1.0f) * fadeTime);
    // A fade of 0 updates starts at full gain. Otherwise the gain climbs by 1 / fadeUpdates per
    // running update; for example, 50 updates gives 0.02 per update.
    if (fadeUpdates > 0)
    {
        block->fadeGain[index] = 0.0f;
        block->fadeIncrement[index] = 1.0f / static_cast<float>(fadeUpdates);
    }
    else
    {
        block->fadeGain[index] = 1.0f;
        block->fadeIncrement[index] = 0.0f;
    }

    if (!LfoWaveforms::IsRandom(w))
    {
        block->level[index] = 0.0f;
        // The draw advances the block's shared seed, so lanes started one after another get
        // different phases.
        if (startPhaseRandom.GetModulatedValues(data)[index] != 0)
        {
            block->blockSeed = RandomSeed::Advance(block->blockSeed);
            block->phase[index] = block->blockSeed & phaseMask;
        }
        else
        {
            // With p = 0.5 the phase is a quarter cycle. With p = 2 the product would be a full
            // cycle, so min holds it at phaseMask, below the wrap.
            const double p = startPhase.GetScaledModulatedValues(data, unitLaneScales)[index];
            const double start = std::min(p * halfCycle, static_cast<double>(phaseMask));
            // A negative phase counts back from the end of the cycle: -90 degrees is 3/4 of it.
            block->phase[index] = static_cast<uint32_t>(
                static_cast<int64_t>(start < 0.0 ? start + LfoWaveforms::fullCycle : start));
        }
    }
    else
    {
        // Random waveforms always start at phase 0. For random4, random5 and random6 an initial
        // level is drawn from the seed's signed value: random4 spans about -1 to 1, random5 about
        // -0.5 to 0.5, and random6 gives -1 for a positive value and +1 otherwise.
        block->phase[index] = 0;
        if (w == LfoWaveforms::random4 || w == LfoWaveforms::random5 || w == LfoWaveforms::random6)
        {
            block->blockSeed = RandomSeed::Advance(block->blockSeed);
            const auto drawn = static_cast<float>(static_cast<int32_t>(block->blockSeed));
            if (w == LfoWaveforms::random4)
                block->level[index] = drawn * 0x1p-31f;
            else if (w == LfoWaveforms::random5)
                block->level[index] = drawn * 0x1p-32f;
            else
                block->level[index] = drawn * 0x1p-31f > 0.0f ? -1.0f : 1.0f;
        }
    }

    block->previousLevel[index] = 0.0f;
    block->blockSeed = RandomSeed::Advance(block->blockSeed);
    // Each start draws a fresh speed factor, which AdvancePhase applies to random-time waveforms.
    block->timeMultiplier[index] = LfoWaveforms::SpeedOf(block->blockSeed);
    // So that the first evaluation already draws a random value.
    block->wrapped[index] = -1;

    IntLanes mask{};
    mask[index] = -1;
    FloatLanes values{};
    FloatLanes jumps{};
    // The lane is evaluated alone, so its output is valid before the next Process. Only this
    // lane's slots are copied into the outputs.
    EvaluateOutputs(data, *block, w, mask, values, jumps);
    block->outputs[0].values[index] = values[index];
    block->outputs[0].auxiliary[index] = jumps[index];
}

//==============================================================================
void LFO::Process(const ModulationSourceData* data, ModulatorBaseSubRateParams* params,
                  const IntLanes& laneMask)
{
    auto* block = static_cast<LfoSubRateParams*>(params);
    const int32_t w = ReadWaveform(data);
    // The previous phase is saved before triggers or advances change any lane.
    block->previousPhase = block->phase;

    IntLanes mask = laneMask;
    // Fired lanes restart and leave the mask, so the outputs StartLane just wrote are not advanced
    // again in the same update.
    const IntLanes fired = GetTrigger().DetectTriggers(data, block->trigger, mask);
    for (size_t lane = 0; lane < 4; ++lane)
        if (fired[lane] != 0)
        {
            StartLane(data, block, static_cast<int32_t>(lane), nullptr, 0);
            mask[lane] = 0;
        }

    bool any = false;
    for (size_t lane = 0; lane < 4; ++lane)
    {
        // Lanes whose triggered flag is 0 drop out. When no lane remains, Process returns before
        // any output is rewritten.
        mask[lane] &= block->trigger.triggered[lane];
        any = any || mask[lane] != 0;
    }
    if (!any)
        return;

    for (size_t lane = 0; lane < 4; ++lane)
    {
        if (mask[lane] == 0)
            continue;
        // The counter falls once per update, and a lane runs on the update that takes it to 0. A
        // delay of 3 holds the lane for two updates, and it moves on the third. While held,
        // EvaluateOutputs writes 0 for the lane.
        if (block->delayCounter[lane] > 0)
            --block->delayCounter[lane];
        if (block->delayCounter[lane] > 0)
            mask[lane] = 0;
    }
    for (size_t lane = 0; lane < 4; ++lane)
        if (mask[lane] != 0)
            block->fadeGain[lane] = std::min(block->fadeGain[lane] + block->fadeIncrement[lane], 1.0f);

    AdvancePhase(data, *block, w, mask);
    EvaluateOutputs(data, *block, w, mask, block->outputs[0].values, block->outputs[0].auxiliary);
}

IntLanes LFO::AdvanceTempo(const ModulationSourceData* data, LfoSubRateParams& block, float shift)
{
    // AdvancePhase calls this only when midiSync exists, so the pointer is not checked here.
    const IntLanes noteLengths = midiSync->GetNoteLength(data);
    const IntLanes multipliers = midiSync->GetNoteLengthMultiplier(data);
    const ModulationSourceData::PerformanceData* performance =
        data != nullptr ? data->GetPerformanceData() : nullptr;
    // Without performance data, no clocks pass and the tempo phase stands still.
    const double clocks = performance != nullptr
                              ? TempoSyncedPhase::ClocksOf(performance->GetClockAdvance(GetClockIndex()))
                              : 0.0;

    IntLanes increments{};
    for (size_t lane = 0; lane < 4; ++lane)
    {
        // A positive shift shortens the index in proportion: 10 with shift 0.5 becomes 10 − 5 = 5.
        // A negative shift moves the index that fraction of the way towards lastNoteLength.
        int32_t note = noteLengths[lane];
        if (shift > 0.0f)
            note -= Nearest(static_cast<float>(note) * shift);
        else if (shift < 0.0f)
            note += Nearest(static_cast<float>(lastNoteLength - note) * -shift);
        note = std::clamp(note, firstNoteLength, lastNoteLength);
        const double cycleClocks =
            static_cast<double>(NoteLengthParameterDescriptor::GetDurationInClocks(note)) * multipliers[lane];
        // The accumulator of each of the four lanes moves with the clocks whether or not the lane
        // is masked. AdvancePhase uses the increments only for masked lanes.
        increments[lane] = TempoSyncedPhase::Advance(block.tempoAccumulator[lane], clocks, cycleClocks, 1.0f);
    }
    return increments;
}

void LFO::AdvancePhase(const ModulationSourceData* data, LfoSubRateParams& block, int32_t w,
                       const IntLanes& mask)
{
    // The macro shift applies only while at least one source user is registered.
    const float shift = macroFollowCount > 0 && data != nullptr ? data->GetLfoFrequencyMacroShift() : 0.0f;
    const FloatLanes frequencies =
        ModulatorDescriptors::Get().lfoFrequency.GetModulatedFrequencies(frequency, data, shift);
    const float variation = data != nullptr ? data->GetLfoVariationAmount() : 0.0f;
    const float updateSeconds = static_cast<float>(updateInterval) / static_cast<float>(blocksPerSecond);

    IntLanes tempoIncrements{};
    IntLanes tempoSync{};
    if (midiSync != nullptr)
    {
        tempoIncrements = AdvanceTempo(data, block, shift);
        tempoSync = midiSync->GetTempoSync(data);
    }

    const bool randomTime = LfoWaveforms::HasRandomTime(w);
    for (size_t lane = 0; lane < 4; ++lane)
    {
        int32_t increment = 0;
        // Masked-off lanes get an increment of 0, so their phase stays put but their wrapped flag
        // is recomputed as 0. For a free-running lane, 2000 millihertz and 0.01 s per update move
        // the phase by 0.02 of fullCycle.
        if (mask[lane] != 0)
            increment = tempoSync[lane] != 0
                            ? tempoIncrements[lane]
                            : TempoSyncedPhase::SaturatingTruncate(
                                  (1.0f + frequencyVariationRange * variation * block.frequencyRandom[lane]) *
                                  frequencies[lane] * hertzPerMillihertz * updateSeconds *
                                  static_cast<float>(LfoWaveforms::fullCycle));
        // Random-time waveforms scale the increment by timeMultiplier / speedOne. On a wrap they
        // restart at exactly 0 and drop the overshoot.
        if (randomTime)
        {
            increment = TempoSyncedPhase::SaturatingTruncate(static_cast<float>(increment) *
                                                             static_cast<float>(block.timeMultiplier[lane]) /
                                                             static_cast<float>(LfoWaveformTables::speedOne));
            const uint32_t next = block.phase[lane] + static_cast<uint32_t>(increment);
            block.wrapped[lane] = (next & wrapBit) != 0 ? -1 : 0;
            block.phase[lane] = block.wrapped[lane] != 0 ? 0 : next;
        }
        else
        {
            const uint32_t next = block.phase[lane] + static_cast<uint32_t>(increment);
            block.wrapped[lane] = (next & wrapBit) != 0 ? -1 : 0;
            // The overshoot carries into the new cycle.
            block.phase[lane] = next & phaseMask;
        }
    }
}

void LFO::EvaluateOutputs(const ModulationSourceData* data, LfoSubRateParams& block, int32_t w,
                          const IntLanes& mask, FloatLanes& values, FloatLanes& jumps)
{
    FloatLanes b{};
    FloatLanes a{};
    // Evaluate fills b with the raw waveform value and a with the jump it made this update, for
    // the masked lanes.
    LfoWaveforms::Evaluate(w, block, mask, b, a);

    const FloatLanes k = shape.GetScaledModulatedValues(data, unitLaneScales);
    const FloatLanes o = offset.GetScaledModulatedValues(data, unitLaneScales);
    const bool symmetric = shapeMode.GetValue().GetInt() == shapeModeSymmetric;
    for (size_t lane = 0; lane < 4; ++lane)
    {
        if (mask[lane] == 0)
        {
            values[lane] = 0.0f;
            jumps[lane] = 0.0f;
            continue;
        }
        // Both curves leave b = ±1 unchanged. In symmetric mode with k = 1, b = 0.5 becomes 1.0 −
        // 0.25 = 0.75. In asymmetric mode with k = 1, b = 0 becomes 0.5.
        const float v = symmetric ? (1.0f + k[lane]) * b[lane] - k[lane] * b[lane] * std::fabs(b[lane])
                                  : b[lane] + 0.5f * k[lane] * (1.0f - b[lane] * b[lane]);
        // This equals the asymmetric curve's change from b − a to b, since f(b) − f(b − a) = a −
        // 0.5k(2b − a)a. It is used in both modes.
        const float shapedJump = a[lane] - 0.5f * k[lane] * (2.0f * b[lane] - a[lane]) * a[lane];
        // The offset is added before the fade gain, so a fade scales it too. The jump carries no
        // offset.
        values[lane] = (v + o[lane]) * block.fadeGain[lane];
        jumps[lane] = shapedJump * block.fadeGain[lane];
    }
}

//==============================================================================
void LFO::OnTrigger(const ModulationSourceData* data, LfoSubRateParams* params, int32_t lane)
{
    StartLane(data, params, lane, nullptr, 0);
    // The flag records whether sync notes was on at this trigger. RetriggerVoiceFrom reads it
    // instead of the current setting.
    params->syncFlag[LaneIndex(lane)] = IsSyncNotesOn() ? 1 : 0;
}

void LFO::OnTriggerFrom(const ModulationSourceData* data, LfoSubRateParams* params, int32_t lane,
                        LfoSubRateParams* previousParams, int32_t previousLane)
{
    StartLane(data, params, lane, previousParams, previousLane);
    params->syncFlag[LaneIndex(lane)] = IsSyncNotesOn() ? 1 : 0;
}

void LFO::RetriggerVoice(Voice* voice, ModulatorBaseSubRateParams* params, bool skip)
{
    if (skip)
        return;
    // With sync notes on, a voice that fails TestVoice(1) keeps its running LFO rather than
    // restarting.
    if (IsSyncNotesOn() && !voice->TestVoice(1))
        return;
    const ModulationSourceData* data = voice->GetVoiceVector();
    if (GetTrigger().IsTriggered(data, voice->GetLane()))
        Trigger(data, static_cast<LfoSubRateParams*>(params), voice->GetLane(), true);
}

void LFO::RetriggerVoiceFrom(Voice* voice, ModulatorBaseSubRateParams* params,
                             ModulatorBaseSubRateParams* previousParams, int32_t previousLane, bool skip)
{
    if (skip)
        return;
    auto* block = static_cast<LfoSubRateParams*>(params);
    const int32_t lane = voice->GetLane();
    // Voices with a group key always pass this check. Other voices skip the restart only when
    // their lane was started with sync notes on and TestVoice(1) fails.
    if (!voice->HasVoiceGroupKey() && block->syncFlag[LaneIndex(lane)] != 0 && !voice->TestVoice(1))
        return;
    const ModulationSourceData* data = voice->GetVoiceVector();
    if (GetTrigger().IsTriggered(data, lane))
        OnTriggerFrom(data, block, lane, static_cast<LfoSubRateParams*>(previousParams), previousLane);
}

void LFO::NoteOnShared(const ModulationSourceData* data, ModulatorBaseSubRateParams* params)
{
    auto* block = static_cast<LfoSubRateParams*>(params);
    // A shared instance runs in lane 0 only, so any trigger restarts that lane.
    if (GetTrigger().AnyTriggered(data, block->trigger))
        StartLane(data, block, 0, nullptr, 0);
}

void LFO::PrepareVoice(Voice* voice, ModulatorBaseSubRateParams* params, int32_t modulatorIndex)
{
    auto* block = static_cast<LfoSubRateParams*>(params);
    const auto& random = LfoWaveformTables::Get().voiceRandom;
    // Sub-keys 0, 1 and 2 hash the same voice key into three separate table entries for frequency,
    // delay and fade.
    const uint8_t key = VariationHash::Of({voice->GetVariationKey(), static_cast<uint8_t>(modulatorIndex)});
    // Masking with 3 keeps the index inside the four lanes.
    const auto lane = static_cast<size_t>(voice->GetLane() & 3);
    block->frequencyRandom[lane] = random[VariationHash::Of({key, 0})];
    block->delayRandom[lane] = random[VariationHash::Of({key, 1})];
    block->fadeRandom[lane] = random[VariationHash::Of({key, 2})];
}

void LFO::AddSourceUser()
{
    // Both add and remove change the count through RunEngineSynchronised. AdvancePhase reads the
    // count to decide whether the macro shift applies.
    RunEngineSynchronised([this] { ++macroFollowCount; });
}

void LFO::RemoveSourceUser()
{
    RunEngineSynchronised(
        [this]
        {
            // The count stops at zero, so an extra remove cannot cancel a later add.
            if (macroFollowCount > 0)
                --macroFollowCount;
        });
}

//==============================================================================
void LFO::WriteToMessage(ZelmProtocolMessage::LFO& message)
{
    waveform.CopyToIntParameterMessage(*message.mutable_waveform());
    frequency.CopyToFloatParameterMessage(*message.mutable_frequency_hz());
    shape.CopyToFloatParameterMessage(*message.mutable_shape());
    offset.CopyToFloatParameterMessage(*message.mutable_offset());
    startPhaseRandom.CopyToBoolParameterMessage(*message.mutable_start_phase_random());
    startPhase.CopyToFloatParameterMessage(*message.mutable_start_phase_degrees());
    delay.CopyToFloatParameterMessage(*message.mutable_delay_secs());
    fade.CopyToFloatParameterMessage(*message.mutable_fade_secs());
    GetTrigger().WriteToMessage(*message.mutable_trigger());
    // The MIDI sync child is written only when it exists, and the voice-only fields only for voice
    // LFOs, mirroring ReadFromMessage.
    if (midiSync != nullptr)
        midiSync->WriteToMessage(*message.mutable_midi_sync());
    shapeMode.CopyToIntParameterMessage(*message.mutable_shape_mode());
    if (voiceLfo)
    {
        syncNotes.CopyToBoolParameterMessage(*message.mutable_sync_notes());
        syncNotesMode.CopyToIntParameterMessage(*message.mutable_sync_notes_mode());
    }
}

void LFO::ReadFromMessage(const ZelmProtocolMessage::LFO& message)
{
    waveform.CopyFromIntParameterMessage(message.waveform());
    frequency.CopyFromFloatParameterMessage(message.frequency_hz());
    shape.CopyFromFloatParameterMessage(message.shape());
    offset.CopyFromFloatParameterMessage(message.offset());
    startPhaseRandom.CopyFromBoolParameterMessage(message.start_phase_random());
    startPhase.CopyFromFloatParameterMessage(message.start_phase_degrees());
    delay.CopyFromFloatParameterMessage(message.delay_secs());
    fade.CopyFromFloatParameterMessage(message.fade_secs());
    GetTrigger().ReadFromMessage(message.trigger());
    if (midiSync != nullptr)
        midiSync->ReadFromMessage(message.midi_sync());

    // Files from before the shape mode existed were shaped asymmetrically.
    if (message.has_shape_mode())
        shapeMode.CopyFromIntParameterMessage(message.shape_mode());
    else
    {
        // A message without a shape mode gets the asymmetric mode set directly, with the
        // parameter's children count set to 0.
        shapeMode.SetNumChildren(0);
        shapeMode.SetValue(Value(shapeModeAsymmetric), directChangeMode);
    }
    if (voiceLfo)
    {
        syncNotes.CopyFromBoolParameterMessage(message.sync_notes());
        if (message.has_sync_notes_mode())
            syncNotesMode.CopyFromIntParameterMessage(message.sync_notes_mode());
        else
        {
            // A voice LFO whose message lacks a sync notes mode falls back to plain sync notes,
            // set directly in the same way.
            syncNotesMode.SetNumChildren(0);
            syncNotesMode.SetValue(Value(syncNotesModeSyncNotes), directChangeMode);
        }
    }
}

} // namespace Corvane
