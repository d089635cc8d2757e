/*
 * Times each voice's steps on the timing lane of the rhythmic step generator and turns that timing
 * into per-block gate, crossfade and tail gains kept in the voice's state. In Tempo mode durations
 * count tempo clocks; in Time mode one unit passes per block. StartVoice or ResyncStep begins a
 * step through BeginStep, which picks the next step (skipping steps that fail their probability),
 * applies swing in Tempo mode, plans the crossfades and adds the step's length to the countdown.
 * ProcessBlock, called each block, runs down the master, step and gate countdowns and advances the
 * sequence through SequenceControl when a step runs out. All per-voice values live in the state's
 * timing block and its timing SequenceRecord; the lane's own parameters set mode, swing, speed and
 * crossfade type and are read from and written to ZelmProtocolMessage::TimingLane.
 */
#include "SubRate/Components/RhythmicStepGenerator/TimingLane.h"

#include "Object/DynamicTypedObject.h"
#include "Parameter/Conversion/ParameterStorageConverter.h"
#include "Parameter/Descriptors/Tempo/NoteLengthParameterDescriptor.h"
#include "Parameter/Signal/ModulationSourceIds.h"
#include "Parameter/Static/StaticParameterDescriptors.h"
#include "Parameter/Static/StepGeneratorDescriptors.h"
#include "Parameter/Static/TempoDescriptors.h"
#include "SubRate/Components/RhythmicStepGenerator/RhythmicStepGenerator.h"
#include "SubRate/Components/RhythmicStepGenerator/RhythmicStepGeneratorMasterControl.h"
#include "SubRate/Components/RhythmicStepGenerator/SequenceControl.h"
#include "SubRate/Components/RhythmicStepGenerator/SequenceRandom.h"
#include "SubRate/Components/RhythmicStepGenerator/VoiceValue.h"
#include "SubRate/Modulation/Routing/Modulation.h"
#include "SubRate/Modulation/Routing/ModulationSource.h"
#include "SubRate/Modulation/Routing/ModulationSourceSelector.h"

#include <algorithm>
#include <cmath>
#include <complex>
#include <cstdio>
#include <iterator>

namespace Corvane
{

//==============================================================================
namespace
{

using State = RhythmicStepGeneratorSubRateParams;

/** Clocks of the swing resolutions, by index. */
constexpr int16_t swingClocks[] = {2, 3, 4, 6, 8, 12, 16, 24};

// Indexed by "Speed Ratio" in Tempo mode; GetSpeedMultiplier divides by the entry, so index 8
// (2.0) halves every step and index 0 (0.25) makes them four times as long.
constexpr double speedRatioFactors[] = {0.25,      1.0 / 3.0, 0.5, 2.0 / 3.0, 0.75, 1.0,
                                        4.0 / 3.0, 1.5,       2.0, 3.0,       4.0};
// Index of the 1.0 entry: the constructor's default, and the value ReadFromMessage falls back to
// when a message has no speed ratio.
constexpr int32_t normalLaneSpeedRatio = 5;

// GetSpeedScale clamps to these bounds, so the Time-mode multiplier 1/scale stays between 0.01 and
// 100 and never divides by zero.
constexpr double minimumSpeed = 0.01;
constexpr double maximumLaneSpeed = 100.0;

/** A master end closer than this (in clocks) restarts the lanes in Tempo mode. */
constexpr double masterEndTolerance = 0.017;

/** The clock must have moved this far within a step before the gate progress follows it. */
constexpr double gateClockThreshold = 1.0 / 48000.0;

/** Gains fall by this much per block after the gate, and after a sequence has played out. */
constexpr float tailStep = 0.34f;
constexpr float tailStart = 0.67f;

/** Crossfades leave this many blocks of each step unfaded. */
constexpr double crossfadeMargin = 12.0;

// Length, in clocks, of the grid ContinuePartner aligns a continued voice to.
constexpr int32_t eighthClockCount = 12;
constexpr double eighthClocks = eighthClockCount;

// The tempo clock's position is fixed point, 32.32.
constexpr int clockFractionBits = 32;
// Low 32 bits hold the clock fraction: a position of (3 << 32) + (1 << 31) is 3.5 clocks.
constexpr int64_t clockFractionMask = (int64_t{1} << clockFractionBits) - 1;
constexpr double fixedPointOne = static_cast<double>(int64_t{1} << clockFractionBits);

/** A gate of 100 % lasts the whole step. */
constexpr int32_t fullGateLength = 100;

// The tempo clock position in clocks, fraction included.
double ClockPosition(const State& state)
{
    return static_cast<double>(state.GetTempoClock().position) / fixedPointOne;
}

// Converts a note-length item to its duration in clocks through the note-length descriptor.
double NoteClocks(int32_t item)
{
    return static_cast<double>(NoteLengthParameterDescriptor::GetDurationInClocks(item));
}

/** Blocks per clock at the given rate; a clock that stands still counts one clock per block, so
    that no length becomes endless.
*/
double PerRate(double clocks, double rate)
{
    // Converts clocks to blocks: 24 clocks at 0.5 clocks per block give 48 blocks.
    return rate > 0.0 ? clocks / rate : clocks;
}

} // namespace

// Parameters start in Tempo mode, so enablement is set for it at once rather than waiting for a
// change.
TimingLane::TimingLane(const char* objectName, RhythmicStepGenerator* owner, bool loopOnly)
    : StorableServerObject(objectName, SequenceControl::timingLaneIndex, loopOnly)
    , generator(owner)
{
    TempoDescriptors& tempo = StaticParameterDescriptors::Get().GetTempo();
    AddParameter(name, "Name", &GetNameStringParameterDescriptor(), Value(std::string()));
    AddParameter(mode, "Mode", &tempo.sequenceMode, Value(tempoMode));
    AddParameter(swing, "Swing", &tempo.swingPercent, Value(0));
    // Default index 5 selects a 12-clock swing grid in ApplySwing.
    AddParameter(swingResolution, "Swing Resolution", &tempo.swingResolution, Value(5));
    AddParameter(xfadeType, "XFade Type", &tempo.crossfadeType, Value(xfadeTime));
    AddParameter(speed, "Speed", &tempo.speedScaling, Value(100));
    AddParameter(speedRatio, "Speed Ratio", &tempo.speedRatio, Value(normalLaneSpeedRatio));
    UpdateParameterEnablement(tempoMode);
}

TimingLane::~TimingLane() = default;

// The list ends at the 0 entry.
const int32_t* TimingLane::GetDatabaseTypes()
{
    static const int32_t types[] = {databaseType, 0};
    return types;
}

int32_t TimingLane::GetStorageVersion() const
{
    return ZelmProtocolMessage::TimingLane::CURRENT_VERSION;
}

std::string TimingLane::GetLaneName()
{
    return "Timing Lane ";
}

TimingStep* TimingLane::GetStep(int32_t index)
{
    // Out-of-range indexes give null; callers in this file check for it instead of bounds.
    if (index < 0 || index >= stepList.GetNumChildren())
        return nullptr;
    return static_cast<TimingStep*>(stepList.GetChild(index));
}

MultiplicativelyModulatedTimeParameterDescriptor* TimingLane::GetStepTimeDescriptor()
{
    // The generator's shared descriptor when there is one, else the static step-time default.
    if (generator != nullptr)
        return generator->GetStepTimeDescriptor();
    return &StepGeneratorDescriptors::Get().stepTime;
}

//==============================================================================
double TimingLane::GetSpeedScale(const ModulationSourceData* voices, int32_t lane)
{
    // "Speed" is a percentage: 100 gives a factor of 1.0 before modulation.
    double factor = static_cast<double>(speed.GetIntValue()) * 0.01;
    if (voices != nullptr)
    {
        // Each modulation with a non-neutral intensity multiplies the factor by intensity raised
        // to the source's value: intensity 2 with value 1 doubles it, with value -1 halves it,
        // with 0.5 multiplies it by about 1.414.
        for (int32_t i = 0; i < speed.GetNumChildren(); ++i)
        {
            Modulation* modulation = speed.GetModulation(i);
            if (modulation == nullptr)
                continue;
            // In single precision, as the multiplier is kept, so that 1.00x gives exactly 1.
            const auto c = static_cast<double>(
                modulation->GetIntensity(&speed, voices)[static_cast<size_t>(lane & 3)] * 100.0f);
            // Intensity and source values are read per lane from four-wide arrays, hence lane & 3.
            if (c == 1.0)
                continue; // 1.00x: the modulation is off
            ModulationSourceSelector& selector = modulation->GetSourceSelector();
            ModulationSource* source = selector.GetCachedSource();
            // Falls back to resolving the source when none is cached.
            if (source == nullptr)
                source = selector.ResolveSource();
            const int32_t currentId = selector.GetSourceId();
            // Without a source the value is 0, so a non-zero intensity contributes c^0 = 1.
            const double value =
                source != nullptr
                    ? static_cast<double>(source->GetValue(
                          voices,
                          ModulationSourceIds::GetOutputIndex(currentId))[static_cast<size_t>(lane & 3)])
                    : 0.0;
            // A negative factor raised to a fractional power: the real part of the complex power.
            factor *= c == 0.0 ? value : std::pow(std::complex<double>(c, 0.0), value).real();
        }
    }
    // Clamping also covers the zero a modulation can produce, keeping the inverse finite.
    return std::clamp(factor, minimumSpeed, maximumLaneSpeed);
}

double TimingLane::GetSpeedRatioFactor(const ModulationSourceData* voices, int32_t lane)
{
    // Out-of-range or modulated values are clamped to the table's 11 entries.
    const int32_t index = std::clamp(GetVoiceValue(speedRatio, voices, lane), 0,
                                     static_cast<int32_t>(std::size(speedRatioFactors)) - 1);
    return speedRatioFactors[index];
}

double TimingLane::GetSpeedMultiplier(const ModulationSourceData* voices, int32_t lane)
{
    // Time mode divides by the speed scale and Tempo mode by the speed ratio, matching which of
    // the two UpdateParameterEnablement enables.
    return GetMode() == timeMode ? 1.0 / GetSpeedScale(voices, lane)
                                 : 1.0 / GetSpeedRatioFactor(voices, lane);
}

double TimingLane::GetStepDuration(TimingStep& step, const ModulationSourceData* voices, int32_t lane)
{
    // Tempo mode: the note's clocks times the step's multiplier, e.g. a 24-clock note at 1.5 gives
    // 36 clocks; Time mode returns the step's duration time unscaled.
    if (GetMode() == tempoMode)
        return NoteClocks(step.GetDurationNote(voices, lane)) * step.GetDurationMultiplier(voices, lane);
    return static_cast<double>(step.GetDurationTime(voices, lane));
}

int32_t TimingLane::GetGateLength(const ModulationSourceData* voices, int32_t lane, State& state)
{
    // A percentage of the step; without a generator every gate lasts the whole step.
    return generator != nullptr ? generator->GetGateLength(voices, lane, state) : fullGateLength;
}

bool TimingLane::IsRestStep(int32_t index)
{
    // A missing step is never a rest.
    TimingStep* step = GetStep(index);
    return step != nullptr && step->GetStepType() == TimingStep::rest;
}

//==============================================================================
void TimingLane::InitialiseVoiceSequence(const ModulationSourceData* voices, int32_t lane, State& state)
{
    // Runs once per voice, until something clears sequencePrepared.
    if (state.timing.sequencePrepared)
        return;
    // The note-on advance is prepared before the current step is chosen, so the choice sees the
    // prepared sequence.
    GetSequenceControl().PrepareNoteOnAdvance(voices, lane, state);
    stepList.GetCurrentStep(voices, lane, state);
    state.timing.sequencePrepared = true;
}

void TimingLane::StartVoice(const ModulationSourceData* voices, int32_t lane, State& state, bool restart)
{
    State::Timing& timing = state.timing;
    RhythmicStepGeneratorMasterControl* master =
        generator != nullptr ? generator->GetMasterControl() : nullptr;
    double masterDuration = 0.0;
    // In Tempo mode the master duration is a note in clocks times its multiplier, and the start
    // clock is kept so that ApplySwing and ContinuePartner measure positions from it.
    if (GetMode() == tempoMode)
    {
        if (master != nullptr)
            masterDuration =
                GetVoiceValue(master->GetMasterDurationNoteMultiplierParameter(), voices, lane) *
                NoteClocks(GetVoiceValue(master->GetMasterDurationNoteParameter(), voices, lane));
        // Split into integer clocks and the fraction below one clock.
        const int64_t position = state.GetTempoClock().position;
        timing.startClockInteger = static_cast<int32_t>(position >> clockFractionBits);
        timing.startClockFraction =
            static_cast<float>(static_cast<double>(position & clockFractionMask) / fixedPointOne);
    }
    else if (master != nullptr)
        masterDuration = master->GetMasterDurationForVoice(voices, lane);
    // Added, so master time left from an earlier run carries over; the total restarts from the
    // sum.
    timing.masterRemaining += masterDuration;
    timing.masterTotal = timing.masterRemaining;

    const State* partner = state.partner;
    // A voice continues its partner only on a fresh start with a partner of another owner that has
    // started and is a different identity.
    const bool continuation = !restart && partner != nullptr && partner->owner != state.owner &&
                              partner->started && partner->identity != state.identity;

    SequenceRecord& sequenceRecord = state.GetTimingRecord();
    // Begins at the record's mapped position; BeginStep must run before ResetGate, which reads the
    // step length it sets.
    BeginStep(voices, lane, state,
              GetSequenceControl().MapRandomizedStep(sequenceRecord.position, voices, lane, state,
                                                     &sequenceRecord.permutationRow),
              continuation);
    ResetGate(voices, lane, state);
}

// Nothing needs doing when a voice continues.
void TimingLane::ContinueVoice(const ModulationSourceData*, int32_t, State&) {}

void TimingLane::SetStepForVoice(const ModulationSourceData* voices, int32_t lane, State& state,
                                 int32_t stepIndex)
{
    // The step list moves the record first; ResyncStep then times that step.
    GetStepList()->SetStepForVoice(voices, lane, state, stepIndex);
    ResyncStep(voices, lane, state);
}

void TimingLane::ResyncStep(const ModulationSourceData* voices, int32_t lane, State& state)
{
    // Like StartVoice without the master countdown, gate reset or partner continuation.
    SequenceRecord& sequenceRecord = state.GetTimingRecord();
    BeginStep(voices, lane, state,
              GetSequenceControl().MapRandomizedStep(sequenceRecord.position, voices, lane, state,
                                                     &sequenceRecord.permutationRow),
              false);
}

void TimingLane::ResetGate(const ModulationSourceData* voices, int32_t lane, State& state)
{
    State::Timing& timing = state.timing;
    // The gate is a percentage of the remaining step, carry-over included: 50 % of 96 gives 48.
    timing.gateTotal = static_cast<float>(GetGateLength(voices, lane, state) * 0.01 * timing.stepRemaining);
    timing.gateRemaining = timing.gateTotal;
    timing.gateProgress = 0.0f;
    timing.tailGain = 0.0f;
}

//==============================================================================
void TimingLane::BeginStep(const ModulationSourceData* voices, int32_t lane, State& state, int32_t stepIndex,
                           bool continuation)
{
    // Counted even when the index finds no step.
    ++state.stepCounter;
    TimingStep* step = GetStep(stepIndex);
    // A missing step leaves all timing as it was.
    if (step == nullptr)
        return;
    state.timing.playingStep = stepIndex;
    // A held gate step that ran out is cleared so the new step starts fresh.
    state.timing.heldStepRanOut = false;

    double skipped = 0.0;
    // Picking may advance the record past skipped steps and returns their summed duration in
    // skipped.
    TimingStep* next = GetStep(PickNextStep(voices, lane, state, skipped));
    if (next == nullptr)
        return;

    // Swing runs before timing, which reads the swing offset and pending values it sets.
    if (GetMode() == tempoMode)
        ApplySwing(voices, lane, state, *step, skipped);
    BeginStepTiming(voices, lane, state, *step, *next, skipped);
    // Runs after timing because it shifts the step length just computed.
    if (GetMode() == tempoMode && continuation)
        ContinuePartner(state);
    // Cached so ApplyDurationEdits can tell when the current step's duration is edited.
    CacheStepValues(state);
}

int32_t TimingLane::PickNextStep(const ModulationSourceData* voices, int32_t lane, State& state,
                                 double& skipped)
{
    SequenceControl& control = GetSequenceControl();
    SequenceRecord& sequenceRecord = state.GetTimingRecord();
    constexpr int32_t maxSkipped = 2;
    // At most two steps are skipped; a step with probability 0 or a failed draw adds its duration
    // and advances the record, and after two skips the following step is taken without a draw.
    for (int32_t attempt = 0; attempt < maxSkipped; ++attempt)
    {
        const int32_t next = control.GetNextStep(sequenceRecord.position, voices, lane, state,
                                                 &sequenceRecord.permutationRow, sequenceRecord);
        const int32_t probability = stepList.GetStepProbability(next, voices, lane);
        if (probability != 0 && PassesProbability(probability, DrawProbability(state.GetRandom())))
        {
            // Skipped time is scaled like the steps, so a 2x speed halves it too.
            skipped *= GetSpeedMultiplier(voices, lane);
            return next;
        }
        // Skipped durations are clocks in Tempo mode and step time units in Time mode.
        if (TimingStep* skippedStep = GetStep(next))
            skipped += GetStepDuration(*skippedStep, voices, lane);
        control.AdvanceStep(voices, lane, state, sequenceRecord, &sequenceRecord.permutationRow);
    }
    skipped *= GetSpeedMultiplier(voices, lane);
    return control.GetNextStep(sequenceRecord.position, voices, lane, state, &sequenceRecord.permutationRow,
                               sequenceRecord);
}

void TimingLane::ApplySwing(const ModulationSourceData* voices, int32_t lane, State& state, TimingStep& step,
                            double skipped)
{
    State::Timing& timing = state.timing;
    // The offset is the negative of what the previous swung step added, so a delayed step's
    // successor is shortened by the same amount and the grid holds.
    timing.swingOffset = timing.swingPending;
    timing.swingPending = 0.0f;
    timing.lastClock = ClockPosition(state);

    const double rate = state.GetTempoClock().clocksPerBlockValue;
    // The step's start relative to the voice's start clock, shifted by half the planned crossfade
    // converted from blocks to clocks.
    const double position = std::round(timing.nextCrossfadeLength * 0.5 * rate) + timing.lastClock +
                            timing.swingOffset - timing.startClockInteger - timing.startClockFraction;
    // Clamped to the eight entries of swingClocks.
    const int32_t resolution = std::clamp(GetVoiceValue(swingResolution, voices, lane), 0, 7);
    const int32_t s = swingClocks[resolution];
    const double length = GetStepDuration(step, voices, lane);
    // The multiple-of-8s test holds when end plus s is a multiple of 2s, i.e. the end is an odd
    // multiple of s: with s = 12 a step ending at clock 12 gives 96 (swung), one ending at 24
    // gives 144 (not).
    const auto grid = static_cast<int64_t>((length + skipped + position + s) * 4.0);
    // The step ends on an odd subdivision of the swing grid.
    if (grid % (8 * s) == 0)
    {
        // Swing times s / 300 clocks: swing 50 on a 12-clock grid delays the boundary by 2 clocks
        // and takes 2 from the next step.
        const float w = static_cast<float>(GetVoiceValue(swing, voices, lane) * s) * 0.0033333334f;
        timing.swingOffset += w;
        timing.swingPending = -w;
    }
}

void TimingLane::BeginStepTiming(const ModulationSourceData* voices, int32_t lane, State& state,
                                 TimingStep& step, TimingStep& next, double skipped)
{
    State::Timing& timing = state.timing;
    const bool tempo = GetMode() == tempoMode;
    const double e = GetSpeedMultiplier(voices, lane);

    // The crossfade planned when the previous step began runs now.
    timing.crossfadeLength = timing.nextCrossfadeLength;
    timing.fadeOutShape = timing.nextFadeOutShape;
    timing.fadeInShape = timing.nextFadeInShape;
    // The step that was fading in now fades out from full gain, but only if it had started to
    // sound; the new step fades in from zero.
    if (timing.fadeInGain > 0.0f)
        timing.fadeOutGain = 1.0f;
    timing.fadeInGain = 0.0f;
    const double rate = state.GetTempoClock().clocksPerBlockValue;
    // Kept so RunCrossfade can rescale the counter when the clock rate changes.
    timing.clockRate = rate;

    double stepClocks = 0.0;
    double g = 0.0;
    double h = 0.0;
    if (tempo)
    {
        // Example: a 3-clock step with swing offset -4 has shortfall 2, so the offset becomes -2
        // and the pending offset falls by 2, leaving the step one clock long.
        stepClocks = GetStepDuration(step, voices, lane);
        const double nextClocks = GetStepDuration(next, voices, lane);
        // Every step spans at least a clock; swing gives way where it would not.
        if (stepClocks + timing.swingOffset < 1.0)
        {
            const auto shortfall = static_cast<float>(1.0 - (stepClocks + timing.swingOffset));
            timing.swingOffset += shortfall;
            timing.swingPending -= shortfall;
        }
        if (nextClocks + timing.swingPending < 1.0)
        {
            const auto shortfall = static_cast<float>(1.0 - (nextClocks + timing.swingPending));
            timing.swingPending += shortfall;
            timing.swingOffset -= shortfall;
        }
        // g and h are the lengths of this and the next step in blocks.
        g = PerRate(stepClocks + timing.swingOffset, rate);
        h = PerRate(nextClocks + timing.swingPending, rate);
    }
    else
    {
        g = step.GetDurationTime(voices, lane);
        h = next.GetDurationTime(voices, lane);
    }
    // Both lengths and, below, the crossfade limit follow the speed multiplier.
    g *= e;
    h *= e;

    double limit = 0.0;
    const int32_t type = GetXFadeType();
    // Crossfade types other than Time and Tempo leave the limit at 0, so no crossfade is planned.
    if (type == xfadeTime)
        limit = step.GetXFadeDurationTime(voices, lane);
    else if (type == xfadeTempo)
        limit = PerRate(NoteClocks(step.GetXFadeDurationNote(voices, lane)), rate) *
                step.GetXFadeDurationMultiplier(voices, lane);
    limit *= e;

    // A crossfade is cut to what the shorter of the two steps it joins allows. The crossfade out of
    // this step is planned within that cut too, and the step's length counts from the crossfade
    // planned into it, so that each step lasts its duration and a cut here moves no later step.
    const double cut = std::max(2.0 * std::min(g, h) - crossfadeMargin, 0.0);
    // Example: g = 20 and h = 30 blocks give cut = 2 * 20 - 12 = 28, so neither crossfade exceeds
    // 28 blocks.
    const int32_t plannedIn = timing.crossfadeLength;
    timing.crossfadeLength = static_cast<int32_t>(std::min<double>(timing.crossfadeLength, cut));
    // The outgoing crossfade is the smallest of the room left after the incoming one, the limit
    // and the cut: with a limit of 16 it is 16 blocks.
    const double planned = std::min({std::max(h + g - timing.crossfadeLength, 0.0), limit, cut});
    timing.nextCrossfadeLength = static_cast<int32_t>(planned);

    // Without a crossfade the new step takes over at once at full gain.
    if (timing.crossfadeLength != 0)
    {
        timing.crossfadeActive = true;
        timing.crossfadeCounter = timing.crossfadeLength;
    }
    else
    {
        timing.fadeOutGain = 0.0f;
        timing.fadeInGain = 1.0f;
    }

    // Both modes time the step with the whole blocks of the crossfade planned out of it, which the
    // next step counts from: with the fraction here, a step would drift by up to half a block.
    double length = 0.0;
    // Half the incoming crossfade is added and half the outgoing one removed: rate 0.5, 10 blocks
    // in, 6 out and a 24-clock step give 25 clocks; skipped is already scaled.
    if (tempo)
        length = std::max(
            ((plannedIn - timing.nextCrossfadeLength) * rate * 0.5 + stepClocks + timing.swingOffset) * e +
                skipped,
            0.0);
    else
        length = std::max((plannedIn - timing.nextCrossfadeLength) * 0.5 + g + skipped, 0.0);
    timing.stepRemaining += length; // what was left of the previous step carries over
    timing.stepTotal = timing.stepRemaining;
    if (tempo)
    {
        // The crossfade counts blocks, so it is capped at the blocks the step lasts: 20 clocks at
        // 0.5 per block allow 40.
        if (rate > 0.0 && timing.crossfadeCounter * rate > timing.stepRemaining)
            timing.crossfadeCounter = static_cast<int32_t>(timing.stepRemaining / rate);
    }
    else if (timing.crossfadeCounter > timing.stepRemaining)
        timing.crossfadeCounter = static_cast<int32_t>(timing.stepRemaining);

    // Percent to a 0-1 shape; these govern the crossfade that starts with the next step.
    timing.nextFadeOutShape = static_cast<float>(step.GetFadeOutShapeParameter().GetIntValue()) * 0.01f;
    timing.nextFadeInShape = static_cast<float>(step.GetFadeInShapeParameter().GetIntValue()) * 0.01f;
}

void TimingLane::ContinuePartner(State& state)
{
    State::Timing& timing = state.timing;
    const State& partner = *state.partner;
    // The partner's master countdown is taken over so the continued voice ends with it.
    timing.masterRemaining = partner.timing.masterRemaining;
    timing.masterTotal = partner.timing.masterTotal;

    const double partnerStart =
        partner.timing.startClockInteger + static_cast<double>(partner.timing.startClockFraction);
    // Clocks since the partner started, rounded back to 32.32 fixed point.
    const auto fixed = static_cast<int64_t>(std::llround((timing.lastClock - partnerStart) * fixedPointOne));
    // Position within the 12-clock grid: 30.5 clocks since start give 6.5, so r = 5.5.
    const double sinceEighth = static_cast<double>((fixed >> clockFractionBits) % eighthClockCount) +
                               static_cast<double>(fixed & clockFractionMask) / fixedPointOne;
    // With r = 5.5 (not over 6) the step waits 5.5 clocks for the coming boundary; with
    // sinceEighth = 2, r = 10 and, if the step is longer than that, it is shortened by 2 to the
    // passed boundary.
    const double r = eighthClocks - sinceEighth;
    // The nearer eighth-note boundary wins: the one passed when the next is more than half an eighth away.
    if (r > eighthClocks / 2 && r < timing.stepRemaining)
    {
        timing.swingDelay = 0.0;
        timing.stepRemaining -= eighthClocks - r;
        timing.stepTotal -= eighthClocks - r;
    }
    else
    {
        // ProcessBlock keeps both gains at zero until this delay runs out, then lets the step fade
        // in.
        timing.swingDelay = r;
        timing.stepRemaining += r;
        timing.stepTotal += r;
        // Only the delayed case hands on to the generator's sample lane.
        if (generator != nullptr)
            generator->ContinueSampleLane(state);
    }
}

void TimingLane::CacheStepValues(State& state)
{
    // Cached from the record's position, as ApplyDurationEdits compares against the same step.
    TimingStep* step = GetStep(state.GetTimingRecord().position);
    if (step == nullptr)
        return;
    state.timing.cachedDuration = GetMode() == tempoMode ? step->GetDurationNoteParameter().GetIntValue()
                                                         : step->GetDurationTimeParameter().GetIntValue();
    state.timing.cachedMultiplier = step->GetDurationNoteMultiplierParameter().GetIntValue();
}

//==============================================================================
void TimingLane::ProcessBlock(const ModulationSourceData* voices, int32_t lane, State& state)
{
    const int32_t numSteps = stepList.GetNumChildren();
    // Nothing runs before the voice starts or with no steps.
    if (!state.started || numSteps == 0)
        return;
    State::Timing& timing = state.timing;
    SequenceRecord& sequenceRecord = state.GetTimingRecord();
    const bool tempo = GetMode() == tempoMode;
    // Tempo mode counts the clocks of this block; Time mode counts one per block.
    const double elapsed = tempo ? state.GetTempoClock().clocksPerBlockValue : 1.0;

    if (tempo)
    {
        // Both gains stay silent through a partner's swing delay; the block that ends it restores
        // the fade-in.
        if (timing.swingDelay > 0.0)
        {
            timing.swingDelay -= elapsed;
            if (timing.swingDelay > 0.0)
            {
                timing.fadeOutGain = 0.0f;
                timing.fadeInGain = 0.0f;
            }
            else
                timing.fadeInGain = 1.0f;
        }
        const double clock = ClockPosition(state);
        // A clock that went back resets lastClock, so RunGate's movement test measures from the
        // new position.
        if (clock < timing.lastClock)
            timing.lastClock = clock;
    }

    if (sequenceRecord.position >= numSteps)
    {
        // Steps were removed under the voice: it chooses its step afresh, so that its timing (and
        // the master countdown) go on instead of waiting for the next note.
        sequenceRecord.chosen = false;
        // A step chosen afresh begins like a note start, gate included, and the block ends there.
        const int32_t step = stepList.ChooseStep(voices, lane, state);
        BeginStep(voices, lane, state, step, false);
        ResetGate(voices, lane, state);
        return;
    }

    ApplyDurationEdits(voices, lane, state);

    timing.masterRemaining -= elapsed;
    bool masterEndsInBlock = false;
    if (generator != nullptr && generator->IsUsingMaster())
    {
        // Time mode restarts from the master when its countdown runs out and goes on with the
        // block; Tempo mode restarts within the tolerance and ends the block.
        if (!tempo && timing.masterRemaining <= 0.0)
            generator->RestartFromMaster(voices, lane, state);
        else if (tempo)
        {
            if (timing.masterRemaining <= masterEndTolerance)
            {
                generator->RestartFromMaster(voices, lane, state);
                return;
            }
            // A master that ends inside this block keeps the step running even if its own time is
            // up, so no step starts just before the restart.
            masterEndsInBlock = timing.masterRemaining < elapsed;
        }
    }

    timing.stepRemaining -= elapsed;
    // Still within the step: run the gate, and the crossfade only when the gate is not held.
    if (timing.stepRemaining > 0.0 || masterEndsInBlock)
    {
        // False means a held gate step ran out its gate; the block ends without advancing the
        // crossfade.
        if (!RunGate(voices, lane, state, elapsed))
            return;
        RunCrossfade(state);
    }
    else if (IsHeldGateStep(voices, lane, state))
    {
        // Tempo mode lends the held step another full length; Time mode pins it at 0 so the hold
        // is checked each block.
        timing.heldStepRanOut = true;
        if (tempo)
            timing.stepRemaining += timing.stepTotal;
        else
            timing.stepRemaining = 0.0;
        return;
    }
    else if (!sequenceRecord.running)
    {
        // The sequence has played out: the last step fades away.
        timing.fadeOutGain = 0.0f;
        // The last step falls from 1 to 0.66, 0.32 and then 0 over three blocks.
        timing.fadeInGain = std::max(timing.fadeInGain - tailStep, 0.0f);
        return;
    }
    else
    {
        SequenceControl& control = GetSequenceControl();
        int32_t step = 0;
        // A solo index other than -1 replaces advancing, clamped to the last step.
        if (control.GetSoloStepIndexParameter().GetIntValue() != -1)
        {
            sequenceRecord.position =
                std::min(control.GetSoloStepIndexParameter().GetIntValue(), numSteps - 1);
            step = sequenceRecord.position;
        }
        else
            step = control.AdvanceStep(voices, lane, state, sequenceRecord, &sequenceRecord.permutationRow);
        // The master sequence advances before the step begins; listeners hear of it after, and the
        // gate resets last because it reads the new step length.
        if (generator != nullptr)
            generator->AdvanceMasterSequence(voices, lane, state);
        BeginStep(voices, lane, state, step, false);
        if (generator != nullptr)
            generator->NotifyStepAdvanced(voices, lane, state);
        ResetGate(voices, lane, state);
    }

    // Example: 12 of 48 left gives 0.75; a zero total counts as complete.
    timing.stepProgress =
        timing.stepTotal > 0.0 ? static_cast<float>(1.0 - timing.stepRemaining / timing.stepTotal) : 1.0f;
    // Rest steps never sound, whatever the crossfade set.
    if (IsRestStep(timing.playingStep))
        timing.fadeInGain = 0.0f;
}

void TimingLane::ApplyDurationEdits(const ModulationSourceData* voices, int32_t lane, State& state)
{
    // Only edits to the record's current step are followed.
    TimingStep* step = GetStep(state.GetTimingRecord().position);
    if (step == nullptr)
        return;
    State::Timing& timing = state.timing;
    const int32_t duration = GetMode() == tempoMode ? step->GetDurationNoteParameter().GetIntValue()
                                                    : step->GetDurationTimeParameter().GetIntValue();
    const int32_t multiplier = step->GetDurationNoteMultiplierParameter().GetIntValue();
    // Unchanged values leave the running countdown alone.
    if (duration == timing.cachedDuration && multiplier == timing.cachedMultiplier)
        return;
    // The countdown restarts from the step's whole new duration as GetStepDuration gives it, and
    // the gate is rebuilt from it.
    timing.stepRemaining = GetStepDuration(*step, voices, lane);
    timing.gateTotal = static_cast<float>(GetGateLength(voices, lane, state) * 0.01 * timing.stepRemaining);
    timing.gateRemaining = timing.gateTotal;
    timing.cachedDuration = duration;
    timing.cachedMultiplier = multiplier;
}

bool TimingLane::IsHeldGateStep(const ModulationSourceData* voices, int32_t lane, State& state)
{
    // Only gate-type steps hold.
    TimingStep* step = GetStep(state.timing.playingStep);
    if (step == nullptr || step->GetStepType() != TimingStep::gate)
        return false;
    // While the note is held, or without a generator, a gate step always holds.
    if (generator == nullptr || !generator->IsNoteReleased(state))
        return true;
    // After release it holds only while the next step would be this same step.
    SequenceRecord& sequenceRecord = state.GetTimingRecord();
    return GetSequenceControl().GetNextStep(sequenceRecord.position, voices, lane, state, nullptr,
                                            sequenceRecord) == sequenceRecord.position;
}

bool TimingLane::RunGate(const ModulationSourceData* voices, int32_t lane, State& state, double elapsed)
{
    State::Timing& timing = state.timing;
    // While the gate runs; after it, only the tail decays.
    if (timing.gateProgress < 1.0f)
    {
        timing.gateRemaining -= static_cast<float>(elapsed);
        if (timing.gateRemaining > 0.0f)
        {
            // In Tempo mode progress waits until the clock has moved past the threshold since the
            // step began.
            const bool clockMoved =
                GetMode() != tempoMode || ClockPosition(state) - timing.lastClock > gateClockThreshold;
            if (clockMoved && timing.gateTotal > 0.0f)
                timing.gateProgress = 1.0f - timing.gateRemaining / timing.gateTotal;
            return true;
        }
        // A held gate step stops the block before the gate closes.
        if (IsHeldGateStep(voices, lane, state))
        {
            // Time mode pins the gate at zero so it re-checks the hold next block.
            if (GetMode() == timeMode)
                timing.gateRemaining = 0.0f;
            return false;
        }
        timing.gateProgress = 1.0f;
        // A 100 % gate lasts the whole step, so only shorter gates end early and start the tail.
        if (GetGateLength(voices, lane, state) < fullGateLength)
        {
            if (generator != nullptr)
                generator->NotifyGateEnd(voices, lane, state);
            timing.crossfadeActive = false;
            timing.tailGain = tailStart;
            timing.fadeOutGain *= tailStart;
            timing.fadeInGain *= tailStart;
        }
        return true;
    }
    // The tail multiplies the gains block after block: 0.67, then 0.33, then zero.
    if (timing.tailGain > 0.0f)
    {
        const float tail = timing.tailGain - tailStep;
        if (tail < 0.0f)
        {
            timing.tailGain = 0.0f;
            timing.fadeOutGain = 0.0f;
            timing.fadeInGain = 0.0f;
        }
        else
        {
            timing.tailGain = tail;
            timing.fadeOutGain *= tail;
            timing.fadeInGain *= tail;
        }
    }
    return true;
}

void TimingLane::RunCrossfade(State& state)
{
    State::Timing& timing = state.timing;
    // Nothing to do once a crossfade has finished or none was planned.
    if (!timing.crossfadeActive)
        return;
    // A tempo crossfade keeps its length in clocks: 20 blocks left at 0.5 clocks per block become
    // 10 at 1.0.
    if (GetXFadeType() == xfadeTempo)
    {
        const double rate = state.GetTempoClock().clocksPerBlockValue;
        if (rate > 0.0 && timing.clockRate > 0.0)
            timing.crossfadeCounter = static_cast<int32_t>(timing.crossfadeCounter * timing.clockRate / rate);
        timing.clockRate = rate;
    }
    // The fade ends when the counter falls to 1 or below.
    --timing.crossfadeCounter;
    if (timing.crossfadeCounter > 1 && timing.crossfadeLength > 0)
    {
        // t runs from near 1 toward 0; with shape 1 the curve is t squared (0.5 gives 0.25), with
        // shape 0 it is linear.
        const float t =
            static_cast<float>(timing.crossfadeCounter) / static_cast<float>(timing.crossfadeLength);
        const float u = 1.0f - t;
        // A step that was not sounding is not brought back for its fade-out.
        if (timing.fadeOutGain > 0.0f)
            timing.fadeOutGain = (timing.fadeOutShape * t + 1.0f - timing.fadeOutShape) * t;
        timing.fadeInGain = (timing.fadeInShape * u + 1.0f - timing.fadeInShape) * u;
    }
    else
    {
        // At the end the new step holds alone at full gain.
        timing.crossfadeActive = false;
        timing.fadeOutGain = 0.0f;
        timing.fadeInGain = 1.0f;
    }
}

//==============================================================================
bool TimingLane::IsCurrentStepType1(const ModulationSourceData*, int32_t, State& state)
{
    // Reads the step that is playing, not the record's position.
    return IsRestStep(state.timing.playingStep);
}

bool TimingLane::IsPositionStepRest(const ModulationSourceData* voices, int32_t lane, State& state)
{
    // The sequence is prepared first so the position is valid even before the first block.
    InitialiseVoiceSequence(voices, lane, state);
    return IsRestStep(state.GetTimingRecord().position);
}

bool TimingLane::IsStepAfterStartRest(const ModulationSourceData* voices, int32_t lane, State& state,
                                      int32_t callingLaneIndex)
{
    // Uses the calling lane's own sequence record, not this lane's timing record.
    SequenceRecord& sequenceRecord = state.GetSequence(callingLaneIndex);
    return IsRestStep(
        GetSequenceControl().GetStepAfterStart(voices, lane, state, &sequenceRecord.permutationRow));
}

//==============================================================================
void TimingLane::SetStepsTimingMode(int32_t newMode)
{
    // Each index within range has a step, so GetStep does not return null here.
    for (int32_t i = 0; i < stepList.GetNumChildren(); ++i)
        GetStep(i)->SetTimingMode(newMode);
}

void TimingLane::UpdateParameterEnablement(int32_t newMode)
{
    // Tempo mode enables swing, swing resolution and speed ratio; Time mode enables speed,
    // matching GetSpeedMultiplier.
    const bool tempo = newMode == tempoMode;
    swing.SetEnabled(tempo);
    swingResolution.SetEnabled(tempo);
    speedRatio.SetEnabled(tempo);
    speed.SetEnabled(!tempo);
}

void TimingLane::ChildValueChanged(Object* child, ChangeMode changeMode)
{
    if (child == &mode)
    {
        // A mode change updates this lane's parameters, every step and the generator's master
        // duration.
        const int32_t newMode = GetMode();
        UpdateParameterEnablement(newMode);
        SetStepsTimingMode(newMode);
        if (generator != nullptr)
            generator->SetMasterDurationEnablement(newMode);
    }
    else if (child == &xfadeType)
    {
        // Every step takes the lane's crossfade type.
        for (int32_t i = 0; i < stepList.GetNumChildren(); ++i)
            GetStep(i)->SetXFadeType(GetXFadeType());
    }
    // The base class sees the change after the steps are updated.
    StorableServerObject::ChildValueChanged(child, changeMode);
}

void TimingLane::WriteToMessage(ZelmProtocolMessage::TimingLane& message)
{
    GetSequenceControl().WriteToMessage(*message.mutable_sequence_control());
    for (int32_t i = 0; i < stepList.GetNumChildren(); ++i)
        GetStep(i)->WriteToMessage(*message.add_steps());
    mode.CopyToIntParameterMessage(*message.mutable_mode());
    swing.CopyToFloatParameterMessage(*message.mutable_swing_signed_percent());
    swingResolution.CopyToIntParameterMessage(*message.mutable_swing_resolution());
    xfadeType.CopyToIntParameterMessage(*message.mutable_crossfade_type());
    // A name without text is written as an empty string.
    const Value value = name.GetValue();
    message.set_name(value.GetText() != nullptr ? value.GetText() : "");
    GetCopiedFromUuidBytes(*message.mutable_copied_from_uuid());
    speed.CopyToFloatParameterMessage(*message.mutable_speed_multiplier());
    speedRatio.CopyToIntParameterMessage(*message.mutable_speed_ratio());
}

void TimingLane::ReadFromMessage(const ZelmProtocolMessage::TimingLane& message)
{
    // The default instance stands for a missing message; it resets speed ratio to normal.
    const bool isDefault = &message == &ZelmProtocolMessage::TimingLane::default_instance();
    name.SetValue(Value(message.name()), directChangeMode);
    UpdateRowIdFromUuid(message.copied_from_uuid());
    mode.CopyFromIntParameterMessage(message.mode());
    swing.CopyFromFloatParameterMessage(message.swing_signed_percent());
    swingResolution.CopyFromIntParameterMessage(message.swing_resolution());
    xfadeType.CopyFromIntParameterMessage(message.crossfade_type());
    // Without a stored speed multiplier the current speed stays.
    if (message.has_speed_multiplier())
        speed.CopyFromFloatParameterMessage(message.speed_multiplier());
    if (!isDefault && message.has_speed_ratio())
        speedRatio.CopyFromIntParameterMessage(message.speed_ratio());
    else
        speedRatio.SetValue(Value(normalLaneSpeedRatio), directChangeMode);
    // Enablement follows the mode just read.
    UpdateParameterEnablement(GetMode());

    // The step list is resized to the message's count before the steps are read.
    stepList.SetNumChildren(message.steps_size());
    for (int32_t i = 0; i < stepList.GetNumChildren(); ++i)
        GetStep(i)->ReadFromMessage(message.steps(i));

    // The indexes are read against the new steps.
    GetSequenceControl().SetStepList(&stepList);
    for (int32_t i = 0; i < stepList.GetNumChildren(); ++i)
    {
        TimingStep* step = GetStep(i);
        // Steps are linked to this lane and given enablement only after all of them are read.
        step->SetLane(this);
        step->UpdateEnablement(GetMode(), GetXFadeType());
    }
    // Sequence control is read last, once it points at the new step list.
    GetSequenceControl().ReadFromMessage(message.sequence_control());
}

} // namespace Corvane
