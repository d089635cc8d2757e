/*
 * Defines an effect LFO's settings as parameters and, once per 64-sample block, turns them into a
 * 32-bit phase increment per sample and a reset flag. The Tempo Sync mode chooses among a free
 * frequency in hertz, the performance's clock and a fixed BPM, and UpdateEnablement enables only
 * the parameters that mode uses whenever Tempo Sync changes. The synced modes go through a carried
 * fraction that the caller keeps in the output between blocks. The same parameters are copied to
 * and from a protocol message.
 */
#include "SubRate/Components/CommonFxLfo/CommonFxLfo.h"

#include "Engine/Sync/MidiSyncClocks.h"
#include "Parameter/Descriptors/Tempo/NoteLengthParameterDescriptor.h"
#include "Parameter/Signal/ModulationSourceIds.h"
#include "Parameter/Static/SharedDescriptors.h"
#include "Parameter/Static/TempoDescriptors.h"
#include "SubRate/Modulation/Modulators/TempoSyncedPhase.h"
#include "SubRate/Modulation/Routing/ModulationSource.h"

#include <initializer_list>
#include <limits>

namespace Corvane
{

namespace
{

// Parameters hold scaled integers, frequency in thousandths of a hertz and BPM in hundredths,
// which ProcessBlock scales back.
constexpr int32_t initialFxLfoFrequency = 700; // 0.7 Hz
constexpr int32_t initialBpm = 4000;           // 40.00
constexpr int32_t initialBaseNote = 12;        // "1/4"
constexpr int32_t defaultBaseNote = 6;         // "1/16", what RecallDefaults gives
constexpr int32_t initialThreshold = 50;

// 2^32 / 48000: one hertz as a per-sample increment of a 32-bit phase.
constexpr float incrementPerHertz = 89478.484375f;

// A block is 64 samples, so the per-sample increment is 1/64 of a block's 2^32 x cycles; written as
// a share of 2^31 that is 2^32 / 64 / 2^31.
constexpr float perSampleShare = 0.03125f;

} // namespace

CommonFxLfo::CommonFxLfo(int32_t index, ModulationContext* context)
    : StorableServerObject("Common Effect LFO")
    , lfoIndex(index)
    , resetSource(context)
{
    TempoDescriptors& tempo = TempoDescriptors::Get();
    AddParameter(frequency, "Frequency", &tempo.commonEffectLfoFrequency, Value(initialFxLfoFrequency));
    AddParameter(tempoSync, "Tempo Sync", &tempo.bpmMidiSwitch, Value(tempoSyncOff));
    AddParameter(bpm, "BPM", &tempo.bpm, Value(initialBpm));
    AddParameter(baseNote, "Base Note", &tempo.effectLfoNoteLength, Value(initialBaseNote));
    AddParameter(times, "Times", &tempo.times, Value(1));
    AddParameter(resetSource, "Reset Trigger Source", resetSource.GetSourceDescriptor(), Value(0));
    AddParameter(resetThreshold, "Reset Trigger Threshold", &SharedDescriptors::Get().percentUnsigned,
                 Value(initialThreshold));
    // Runs after every parameter exists, so the initial Tempo Sync value, off, leaves only
    // Frequency enabled.
    UpdateEnablement();
}

void CommonFxLfo::UpdateEnablement()
{
    switch (tempoSync.GetValue().GetInt())
    {
    case tempoSyncOff:
        frequency.SetEnabled(true);
        bpm.SetEnabled(false);
        baseNote.SetEnabled(false);
        times.SetEnabled(false);
        break;
    case tempoSyncSystemTempo:
        frequency.SetEnabled(false);
        bpm.SetEnabled(false);
        baseNote.SetEnabled(true);
        times.SetEnabled(true);
        break;
    case tempoSyncBpm:
        frequency.SetEnabled(false);
        bpm.SetEnabled(true);
        baseNote.SetEnabled(true);
        times.SetEnabled(true);
        break;
    // An unknown mode leaves every enablement as it was.
    default:
        break;
    }
}

void CommonFxLfo::ChildValueChanged(Object* child, ChangeMode changeMode)
{
    StorableServerObject::ChildValueChanged(child, changeMode);
    // Only a Tempo Sync change can alter which parameters apply.
    if (child == &tempoSync)
        UpdateEnablement();
}

int32_t CommonFxLfo::ComputePhaseIncrement(const ModulationSourceData* data, double& carry, int32_t mode,
                                           float frequencyHz, float tempoBpm, int32_t noteIndex,
                                           int32_t cycleTimes)
{
    int64_t clocks = 0;
    if (mode == tempoSyncSystemTempo)
    {
        const ModulationSourceData::PerformanceData* performance =
            data != nullptr ? data->GetPerformanceData() : nullptr;
        if (performance != nullptr)
            clocks = performance->GetClockAdvance(performance->GetClockIndex());
    }
    else if (mode == tempoSyncBpm)
        clocks = MidiSyncClocks::GetIncrementForTempo(tempoBpm);
    else
    {
        // Free mode zeroes the carry so no fraction left from a synced mode reaches a later switch
        // back.
        carry = 0.0;
        // Example: 0.7 Hz x 89478.484 is about 62634.9, truncated to 62634 per sample.
        const float increment = frequencyHz * incrementPerHertz;
        // The negated range test also catches NaN; anything outside int32 returns the lowest
        // int32.
        if (!(increment >= -2147483648.0f && increment < 2147483648.0f))
            return std::numeric_limits<int32_t>::min();
        return static_cast<int32_t>(increment);
    }
    float noteClocks = NoteLengthParameterDescriptor::GetDurationInClocks(noteIndex);
    // A note of no length ("Off", or outside the list) would make a cycle of no clocks: it reads as
    // "1/32", as a stored number that names no length does.
    if (noteClocks <= 0.0f)
        noteClocks =
            NoteLengthParameterDescriptor::GetDurationInClocks(NoteLengthParameterDescriptor::fallbackItem);
    // Example: Times 2 with a note of 24 clocks makes a cycle of 48 clocks.
    const double cycleClocks = static_cast<double>(cycleTimes) * noteClocks;
    return TempoSyncedPhase::Advance(carry, TempoSyncedPhase::ClocksOf(clocks), cycleClocks, perSampleShare);
}

float CommonFxLfo::GetResetSourceValue(const ModulationSourceData* data)
{
    // The cached source is tried first; ResolveSource only runs when none is cached.
    ModulationSource* source = resetSource.GetCachedSource();
    if (source == nullptr)
        source = resetSource.ResolveSource();
    // With no source the value is 0, so a reset then needs a threshold below 0.
    if (source == nullptr)
        return 0.0f;
    // Only the first lane of the source's output is read.
    return source->GetValue(data, ModulationSourceIds::GetOutputIndex(resetSource.GetSourceId()))[0];
}

void CommonFxLfo::ProcessBlock(const ModulationSourceData* data, Output& output)
{
    // Only lane 0 of each modulated parameter is used, one value for the whole block.
    const int32_t cycleTimes = times.GetModulatedValues(data)[0];
    const int32_t noteIndex = baseNote.GetModulatedValues(data)[0];
    // Scaling back: the initial 4000 becomes 40 BPM and 700 becomes 0.7 Hz.
    const float tempoBpm = bpm.GetModulatedFloatValue(data) * 0.01f;
    const float frequencyHz = frequency.GetModulatedFloatValue(data) * 0.001f;
    // output.accumulator serves as the carry, so for the synced modes it must persist from one
    // call to the next.
    output.increment = ComputePhaseIncrement(data, output.accumulator, tempoSync.GetValue().GetInt(),
                                             frequencyHz, tempoBpm, noteIndex, cycleTimes);

    const float threshold = resetThreshold.GetScaledModulatedValues(data, unitLaneScales)[0];
    // A level, not an edge: the effects restart their phase when it turns on.
    output.reset = GetResetSourceValue(data) > threshold ? 1 : 0;
}

void CommonFxLfo::RecallDefaults()
{
    // Each parameter's children are dropped before its value is set back.
    for (ParameterBase* parameter : std::initializer_list<ParameterBase*>{
             &frequency, &tempoSync, &bpm, &baseNote, &times, &resetSource, &resetThreshold})
        parameter->SetNumChildren(0);
    frequency.SetValue(Value(initialFxLfoFrequency), directChangeMode);
    tempoSync.SetValue(Value(tempoSyncOff), directChangeMode);
    bpm.SetValue(Value(initialBpm), directChangeMode);
    baseNote.SetValue(Value(defaultBaseNote), directChangeMode);
    times.SetValue(Value(1), directChangeMode);
    resetSource.SetValue(Value(0), directChangeMode);
    resetThreshold.SetValue(Value(initialThreshold), directChangeMode);
}

void CommonFxLfo::WriteToMessage(ZelmProtocolMessage::CommonFxLfo& message)
{
    // Write and read cover the same seven parameters in the same order, so a field added to one
    // belongs in the other too.
    frequency.CopyToFloatParameterMessage(*message.mutable_lfo_speed_hz());
    tempoSync.CopyToIntParameterMessage(*message.mutable_lfo_sync());
    bpm.CopyToFloatParameterMessage(*message.mutable_lfo_bpm());
    baseNote.CopyToIntParameterMessage(*message.mutable_lfo_base_note());
    times.CopyToFloatParameterMessage(*message.mutable_lfo_times());
    resetThreshold.CopyToFloatParameterMessage(*message.mutable_reset_threshold_unsigned_percent());
    resetSource.WriteToMessage(*message.mutable_reset_trigger_source());
}

void CommonFxLfo::ReadFromMessage(const ZelmProtocolMessage::CommonFxLfo& message)
{
    frequency.CopyFromFloatParameterMessage(message.lfo_speed_hz());
    tempoSync.CopyFromIntParameterMessage(message.lfo_sync());
    bpm.CopyFromFloatParameterMessage(message.lfo_bpm());
    baseNote.CopyFromIntParameterMessage(message.lfo_base_note());
    times.CopyFromFloatParameterMessage(message.lfo_times());
    resetThreshold.CopyFromFloatParameterMessage(message.reset_threshold_unsigned_percent());
    resetSource.ReadFromMessage(message.reset_trigger_source(), 0);
}

} // namespace Corvane
