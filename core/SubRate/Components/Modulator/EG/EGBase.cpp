/*
 * Runs a phase-driven envelope through attack, decay, slope, sustain and release for the four
 * lanes of a vector, one tick per evaluation interval. Each stage takes its time, curve and level
 * from one of four stage records; slope and sustain share one record. Envelope macro modifiers
 * shift times and levels only inside a voice vector that has them, and only while at least one
 * source user is registered. StartEnvelope, StartRelease and AdvanceStage set up a lane's segment
 * through RetargetSegment. Each tick, ProcessBlock then handles trigger edges, re-aims or
 * stretches the moving segments, steps their phase through the shared curve table and moves each
 * completed segment on to the next stage.
 */
#include "SubRate/Components/Modulator/EG/EGBase.h"

#include "Engine/EngineCallQueue.h"
#include "Engine/EngineContext.h"
#include "Engine/Voices/SoundingVoiceVector.h"
#include "Parameter/Static/ModulatorDescriptors.h"
#include "Parameter/Static/SharedDescriptors.h"
#include "Parameter/Static/StaticParameterDescriptors.h"

#include <algorithm>
#include <cmath>

namespace Corvane
{

namespace
{

// Keeps levels and jumps inside the bipolar unit range.
float ClampLevel(float level)
{
    return std::clamp(level, -1.0f, 1.0f);
}

// The phase's top bits pick the curve segment, the bits below them interpolate within it.
constexpr int32_t curveIndexShift = EGBase::phaseBits - EGBase::curveSegmentBits;
// With the static checks below, a phase of exactly fullPhase lands on the last curve point with a
// fraction of 0.
constexpr uint32_t curveFractionMask = (1u << curveIndexShift) - 1u;
constexpr float curveFractionScale = 1.0f / static_cast<float>(1u << curveIndexShift);
static_assert(EGBase::fullPhase >> curveIndexShift == EGBase::curveSegments,
              "a full phase ends on the last curve point");
static_assert(curveFractionMask + 1u == EGBase::fullPhase / EGBase::curveSegments,
              "the fraction spans exactly one segment of the phase");

// A length of 0 or less is treated as 1, so the phase fills in a single tick. Because the division
// is integer, phase can stay just short of fullPhase after `length` ticks, which is why
// ProcessBlock also ends a segment on its tick count.
uint32_t IncrementFor(int32_t length)
{
    return EGBase::fullPhase / static_cast<uint32_t>(std::max(length, 1));
}

/** Curve c at x: (1 - b^-x) / (1 - 1/b), b = 2^c, or 1.5 for curve 0. */
struct CurveTable
{
    // Every row runs from 0 at x = 0 to 1 at x = 1. For example, curve 1 (b = 2) gives (1 -
    // 0.7071) / 0.5 = 0.586 at x = 0.5. Curve 0 uses b = 1.5 and stays close to a straight line.
    CurveTable()
    {
        for (int32_t c = 0; c < EGBase::numCurves; ++c)
        {
            const double b = c == 0 ? 1.5 : std::pow(2.0, c);
            for (int32_t i = 0; i <= EGBase::curveSegments; ++i)
            {
                const double x = static_cast<double>(i) / EGBase::curveSegments;
                rows[static_cast<size_t>(c)][static_cast<size_t>(i)] =
                    static_cast<float>((1.0 - std::pow(b, -x)) / (1.0 - 1.0 / b));
            }
            // A neighbour for the interpolation at the very end.
            rows[static_cast<size_t>(c)][EGBase::curveSegments + 1] = 1.0f;
        }
    }

    std::array<std::array<float, EGBase::curveLength>, EGBase::numCurves> rows{};
};

// Built at start-up, so that no tick pays for it.
const CurveTable curveTable;

} // namespace

// Built once on the first call, from the shared static descriptor sets.
const EGBase::Descriptors& EGBase::DefaultDescriptors()
{
    static const Descriptors descriptors = []
    {
        StaticParameterDescriptors& statics = StaticParameterDescriptors::Get();
        ModulatorDescriptors& modulators = statics.GetModulators();
        Descriptors shared;
        shared.trigger = {&statics.GetShared().boolFixed, &statics.GetShared().percentSigned};
        shared.curve = &modulators.curveInteger;
        shared.bipolarLevel = &modulators.bipolarLevel;
        shared.unipolarLevel = &modulators.unipolarLevel;
        return shared;
    }();
    return descriptors;
}

// The base class and both time descriptors get an interval of at least 1.
EGBase::EGBase(const char* objectName, int32_t evaluationInterval, bool bipolar, bool withNoteOnSwitch,
               const Descriptors& descriptors)
    : ModulatorWithTriggerBase(objectName, std::max(evaluationInterval, 1), withNoteOnSwitch,
                               descriptors.trigger)
    , ticksPerSecond(EGTimeParameterDescriptor::TicksPerSecond(evaluationInterval))
    , mainTime(90.0f, 90.0f, std::max(evaluationInterval, 1))
    , releaseTime(90.0f, 11.0f, std::max(evaluationInterval, 1))
{
    // All five levels use the same descriptor: the start level and one level per stage record.
    ParameterDescriptor* level = bipolar ? descriptors.bipolarLevel : descriptors.unipolarLevel;
    startLevel.Initialise("Start Level", level, Value(0), 1);
    struct Initial
    {
        const char* time;
        const char* curve;
        const char* level;
        int32_t ticks;
        int32_t levelValue;
    };
    // The defaults per record are time in ticks and level. Attack is instant, decay and slope take
    // 1 s each and release takes 0.05 s. The levels are 100, except release, which is 0.
    const std::array<Initial, 4> initial{{
        {"Attack Time", "Attack Curve", "Attack Level", 0, 100},
        {"Decay Time", "Decay Curve", "Break Level", TicksFor(1.0f), 100},
        {"Slope Time", "Slope Curve", "Sustain Level", TicksFor(1.0f), 100},
        {"Release Time", "Release Curve", "Release Level", TicksFor(0.05f), 0},
    }};
    for (size_t record = 0; record < stages.size(); ++record)
    {
        StageRecord& stage = stages[record];
        // Only the release record's time uses the release time descriptor; the other three share
        // mainTime.
        stage.time.Initialise(initial[record].time, record == releaseRecord ? &releaseTime : &mainTime,
                              Value(initial[record].ticks), 1);
        stage.curve.Initialise(initial[record].curve, descriptors.curve, Value(0), 1);
        stage.level.Initialise(initial[record].level, level, Value(initial[record].levelValue), 1);
    }
}

// Rounds to the nearest tick. For example, at 750 ticks per second, 0.05 s is 37.5 ticks and
// rounds to 38.
int32_t EGBase::TicksFor(float seconds) const
{
    return static_cast<int32_t>(std::round(seconds * ticksPerSecond));
}

// When withReleaseLevel is false, the release level is never added as a child. It still exists,
// keeps its initial 0 and is still read by EvaluateStageLevel.
void EGBase::RegisterStageParameters(bool withReleaseLevel)
{
    AddChild(&startLevel);
    for (size_t record = 0; record < stages.size(); ++record)
    {
        AddChild(&stages[record].time);
        AddChild(&stages[record].curve);
        if (record != releaseRecord || withReleaseLevel)
            AddChild(&stages[record].level);
    }
}

// Removes the parameter's modulation children before it sets the plain value.
void EGBase::SetWithoutModulation(ParameterBase& parameter, int32_t value)
{
    parameter.SetNumChildren(0);
    parameter.SetValue(Value(value), directChangeMode);
}

std::string EGBase::GetTypeName()
{
    return "EG";
}

int32_t EGBase::GetCategory()
{
    return CategoryIndex(ModulatorCategory::EG);
}

int32_t EGBase::GetFixedCost()
{
    return standardFixedCost;
}

//==============================================================================
void EGBase::ResetToDefaults()
{
    GetTrigger().RecallDefaults();
    SetWithoutModulation(startLevel, 0);
    SetWithoutModulation(stages[attackRecord].time, 0);
    SetWithoutModulation(stages[decayRecord].time, TicksFor(1.0f));
    SetWithoutModulation(stages[slopeRecord].time, TicksFor(1.0f));
    SetWithoutModulation(stages[releaseRecord].time, TicksFor(0.05f));
    SetWithoutModulation(stages[attackRecord].curve, 0);
    SetWithoutModulation(stages[decayRecord].curve, 6);
    SetWithoutModulation(stages[slopeRecord].curve, 6);
    SetWithoutModulation(stages[releaseRecord].curve, 6);
}

//==============================================================================
void EGBase::AddSourceUser()
{
    ChangeMacroModifierUsers(1);
}

void EGBase::RemoveSourceUser()
{
    ChangeMacroModifierUsers(-1);
}

// The counter changes on the engine thread whenever a call queue can be reached, and directly
// otherwise. A decrement never takes it below 0, so an unmatched RemoveSourceUser does no harm.
void EGBase::ChangeMacroModifierUsers(int32_t delta)
{
    auto change = [this, delta]
    {
        if (delta > 0)
            ++macroModifierUsers;
        else if (macroModifierUsers > 0)
            --macroModifierUsers;
    };
    EngineContext* context = EngineContextOf(GetObjectTree());
    EngineCallQueue* calls = context != nullptr ? context->GetEngineCallQueue() : nullptr;
    if (calls != nullptr)
        calls->CallOnEngineThread(change);
    else
        change();
}

bool EGBase::HasMacroModifierUsers()
{
    return macroModifierUsers != 0;
}

// MacroValue relies on all three conditions, so every caller checks this first.
bool EGBase::MacrosActive(const ModulationSourceData* data)
{
    const SoundingVoiceVector* voices = SoundingVoiceVector::From(data);
    return voices != nullptr && voices->GetMacroModifiers() != nullptr && HasMacroModifierUsers();
}

float EGBase::MacroValue(const ModulationSourceData* data, EnvelopeMacroModifiers::Macro macro)
{
    const SoundingVoiceVector* voices = SoundingVoiceVector::From(data);
    return voices->GetMacroModifiers()->GetEnvelopeMacroValue(macro, voices->UsesPreviousMacroValues());
}

// Returns 0 when there is no engine context.
uint32_t EGBase::GetCurrentBlock()
{
    EngineContext* context = EngineContextOf(GetObjectTree());
    return context != nullptr ? context->GetCurrentBlock() : 0u;
}

// Release, and any stage that is not named here, maps to the release record.
int32_t EGBase::RecordOfStage(int32_t stage)
{
    switch (stage)
    {
    case attack:
        return attackRecord;
    case decay:
        return decayRecord;
    case slope:
    case sustain:
        return slopeRecord;
    default:
        return releaseRecord;
    }
}

//==============================================================================
int32_t EGBase::GetSegmentLength(int32_t stage, const ModulationSourceData* data, EGSubRateParams* state,
                                 int32_t lane)
{
    const bool macros = MacrosActive(data);
    float shift = 0.0f;
    bool reduce = false;
    if (stage == attack)
    {
        if (macros)
        {
            shift = MacroValue(data, EnvelopeMacroModifiers::Macro::attack);
            reduce = ReducesAttackModulation();
        }
    }
    else if (stage == decay || stage == slope || stage == sustain)
    {
        if (macros)
            shift = MacroValue(data, EnvelopeMacroModifiers::Macro::decay);
    }
    else
    {
        shift = state->releaseShift[LaneIndex(lane)];
        if (macros)
            shift = std::clamp(shift + MacroValue(data, EnvelopeMacroModifiers::Macro::release), -1.0f, 1.0f);
    }

    EGTimeParameter& time = stages[static_cast<size_t>(RecordOfStage(stage))].time;
    auto* descriptor = static_cast<EGTimeParameterDescriptor*>(time.GetParameterDescriptor());
    const int32_t length = descriptor->GetShiftedValueForLane(&time, data, lane, shift, reduce);
    // Release lengths go through the AdjustReleaseLength hook, which returns the length unchanged
    // in this class.
    if (RecordOfStage(stage) == releaseRecord)
        return AdjustReleaseLength(data, state, length, lane);
    return length;
}

// Without macros, every stage reads its level with unit scaling. With macros, attack goes through
// the GetAttackLevel hook, slope and sustain are evaluated at the sustain macro value, and all
// other stages are evaluated at phase 0.
float EGBase::EvaluateStageLevel(int32_t stage, const ModulationSourceData* data, int32_t lane)
{
    IntParameter& level = stages[static_cast<size_t>(RecordOfStage(stage))].level;
    if (!MacrosActive(data))
        return level.GetScaledModulatedValues(data, unitLaneScales)[LaneIndex(lane)];
    if (stage == attack)
        return GetAttackLevel(data, lane);
    if (stage == slope || stage == sustain)
        return level.GetModulatedValueAtPhase(
            data, MacroValue(data, EnvelopeMacroModifiers::Macro::sustain))[LaneIndex(lane)];
    return level.GetModulatedValueAtPhase(data, 0.0f)[LaneIndex(lane)];
}

// When an override returns false, ProcessBlock drops on-edges for lanes that are in release or any
// later stage.
bool EGBase::CanRetriggerInRelease()
{
    return true;
}

int32_t EGBase::AdjustReleaseLength(const ModulationSourceData*, EGSubRateParams*, int32_t length, int32_t)
{
    return length;
}

float EGBase::GetStartLevel(const ModulationSourceData* data, int32_t lane)
{
    return startLevel.GetScaledModulatedValues(data, unitLaneScales)[LaneIndex(lane)];
}

float EGBase::GetAttackLevel(const ModulationSourceData* data, int32_t lane)
{
    return stages[attackRecord].level.GetScaledModulatedValues(data, unitLaneScales)[LaneIndex(lane)];
}

bool EGBase::ReducesAttackModulation()
{
    return false;
}

//==============================================================================
void EGBase::OnTrigger(const ModulationSourceData* data, EGSubRateParams* params, int32_t lane)
{
    ModulatorWithTriggerBase::OnTrigger(data, params, lane);
    StartEnvelope(data, params, lane);
}

// Stages from attack through slope whose length is 0 are skipped. If all three are 0, the stage
// ends up one past slope and the lane goes straight to EndSlope.
void EGBase::StartEnvelope(const ModulationSourceData* data, EGSubRateParams* state, int32_t lane)
{
    const size_t i = LaneIndex(lane);
    state->running[i] = -1;
    int32_t length = 0;
    int32_t stage = attack;
    for (; stage <= slope; ++stage)
    {
        state->stage[i] = stage;
        length = GetSegmentLength(stage, data, state, lane);
        if (length != 0)
            break;
    }
    state->stage[i] = stage;

    // A skipped stage keeps the level continuous: the envelope starts at the target of the stage
    // just before the first one with a length. For example, with an attack time of 0, decay starts
    // at the attack level. The stored target is not clamped, so ProcessBlock compares it with the
    // unclamped aim.
    const float levelAtStart =
        stage == attack ? GetStartLevel(data, lane) : EvaluateStageLevel(stage - 1, data, lane);
    state->Level()[i] = ClampLevel(levelAtStart);
    state->Jump()[i] = 0.0f;
    state->target[i] = levelAtStart;
    if (stage == sustain)
    {
        EndSlope(data, state, lane);
        return;
    }

    const int32_t curve = stages[static_cast<size_t>(RecordOfStage(stage))].curve.GetModulatedValues(data)[i];
    RetargetSegment(data, state, length, length, EvaluateStageLevel(stage, data, lane), curve, lane);
}

// The caller sets the lane's stage first, because the target and length are taken from that stage.
// The mask `& 3` keeps the record inside the four records.
void EGBase::StartSegment(const ModulationSourceData* data, EGSubRateParams* state, int32_t record,
                          int32_t lane)
{
    const int32_t stage = state->stage[LaneIndex(lane)];
    const float target = EvaluateStageLevel(stage, data, lane);
    const int32_t length = GetSegmentLength(stage, data, state, lane);
    const int32_t curve =
        stages[static_cast<size_t>(record & 3)].curve.GetModulatedValues(data)[LaneIndex(lane)];
    RetargetSegment(data, state, length, length, target, curve, lane);
}

// Each segment starts from the lane's current level. runLength can be shorter than nominalLength:
// when ProcessBlock re-aims at position 40 of a 100-tick segment, the new run lasts the 60
// remaining ticks. zeroLength marks a segment that was meant to take no time.
void EGBase::RetargetSegment(const ModulationSourceData*, EGSubRateParams* state, int32_t nominalLength,
                             int32_t runLength, float target, int32_t curve, int32_t lane)
{
    const size_t i = LaneIndex(lane);
    state->position[i] = 0;
    state->runLength[i] = runLength;
    state->increment[i] = IncrementFor(runLength);
    state->zeroLength[i] = nominalLength == 0 ? -1 : 0;
    state->phase[i] = 0;
    state->start[i] = state->Level()[i];
    state->delta[i] = target - state->start[i];
    state->target[i] = target;
    state->nominalLength[i] = nominalLength;
    state->curve[i] = curve;
}

// Calling this again once a lane is in release or later does nothing, so a note-off and an
// off-edge cannot restart the release.
void EGBase::StartRelease(const ModulationSourceData* data, EGSubRateParams* state, int32_t lane)
{
    const size_t i = LaneIndex(lane);
    if (state->stage[i] >= release)
        return;
    state->stage[i] = release;
    StartSegment(data, state, releaseRecord, lane);
}

// The end stamp is one update interval ahead, and IsLaneFinished returns true only after it. For
// example, a lane that finishes at block 1000 with interval 4 is stamped 1004: it is not finished
// at block 1004 but is finished at 1005. Because the difference is taken unsigned and then read as
// signed, this still works when the block counter wraps around.
void EGBase::FinishLane(const ModulationSourceData*, EGSubRateParams* state, int32_t lane)
{
    const size_t i = LaneIndex(lane);
    state->stage[i] = finished;
    state->endStamp[i] = static_cast<int32_t>(GetCurrentBlock() + static_cast<uint32_t>(GetUpdateInterval()));
    state->running[i] = 0;
}

bool EGBase::IsLaneFinished(Voice* voice, EGSubRateParams* state)
{
    const size_t i = LaneIndex(voice->GetLane());
    if (state->stage[i] != finished)
        return false;
    const auto elapsed = static_cast<int32_t>(GetCurrentBlock() - static_cast<uint32_t>(state->endStamp[i]));
    return elapsed > 0;
}

void EGBase::AdvanceStage(const ModulationSourceData* data, EGSubRateParams* state, int32_t lane)
{
    const size_t i = LaneIndex(lane);
    // Sets the level to the exact end of the segment, so rounding in the curve table does not
    // carry over into the next stage.
    state->Level()[i] = ClampLevel(state->start[i] + state->delta[i]);
    switch (state->stage[i])
    {
    case attack:
        state->stage[i] = decay;
        StartSegment(data, state, decayRecord, lane);
        break;
    case decay:
        state->stage[i] = slope;
        StartSegment(data, state, slopeRecord, lane);
        break;
    case slope:
        EndSlope(data, state, lane);
        break;
    case release:
        FinishLane(data, state, lane);
        break;
    default:
        break;
    }
}

// Without a voice, the lane sustains. A voice with start mode 2 whose note lies outside the key
// zone, or a trigger whose note-on switch is present but off, gets no note-off that would end a
// sustain, so it goes straight to release.
void EGBase::EndSlope(const ModulationSourceData* data, EGSubRateParams* state, int32_t lane)
{
    const size_t i = LaneIndex(lane);
    const SoundingVoiceVector* vector = SoundingVoiceVector::From(data);
    Voice* voice = vector != nullptr ? vector->GetVoice(lane & 3) : nullptr;
    if (voice == nullptr)
    {
        state->stage[i] = sustain;
        return;
    }
    const bool keyOffVoice = voice->GetStartMode() == 2 && !voice->IsNoteInKeyZone();
    ModulatorTrigger& modulatorTrigger = GetTrigger();
    const bool sourceDriven =
        modulatorTrigger.HasNoteOnSwitch() && modulatorTrigger.GetNoteOnParameter().GetValue().GetInt() == 0;
    if (keyOffVoice || sourceDriven)
        StartRelease(data, state, lane);
    else
        state->stage[i] = sustain;
}

// When the note-on switch is present and off, note-offs are ignored and the release comes from
// EndSlope instead.
void EGBase::NoteOff(Voice* voice, ModulatorBaseSubRateParams* params)
{
    if (voice == nullptr || params == nullptr)
        return;
    ModulatorTrigger& modulatorTrigger = GetTrigger();
    if (modulatorTrigger.HasNoteOnSwitch() && modulatorTrigger.GetNoteOnParameter().GetValue().GetInt() == 0)
        return;
    StartRelease(voice->GetVoiceVector(), static_cast<EGSubRateParams*>(params), voice->GetLane());
}

//==============================================================================
const float* EGBase::GetCurve(int32_t curve)
{
    return curveTable.rows[static_cast<size_t>(std::clamp(curve, 0, numCurves - 1))].data();
}

// Lanes outside the mask read phase 0, which is the curve's value 0. At fullPhase the index is
// curveSegments and the fraction is 0, which reads the padding point placed after the last curve
// point.
FloatLanes EGBase::LookUpCurve(const EGSubRateParams* state, const IntLanes& laneMask) const
{
    FloatLanes values{};
    for (size_t lane = 0; lane < values.size(); ++lane)
    {
        const uint32_t phase = laneMask[lane] != 0 ? state->phase[lane] : 0u;
        const float* row = GetCurve(state->curve[lane]);
        const uint32_t index = phase >> curveIndexShift;
        const float fraction = static_cast<float>(phase & curveFractionMask) * curveFractionScale;
        values[lane] = row[index] + (row[index + 1] - row[index]) * fraction;
    }
    return values;
}

void EGBase::Process(const ModulationSourceData* data, ModulatorBaseSubRateParams* params,
                     const IntLanes& laneMask)
{
    ProcessBlock(data, static_cast<EGSubRateParams*>(params), laneMask);
}

// The mask is taken by value so that this tick can clear lanes from it. A lane that was restarted
// or released here keeps its new start for this tick without moving.
IntLanes EGBase::ProcessBlock(const ModulationSourceData* data, EGSubRateParams* state, IntLanes mask)
{
    // Trigger edges: an on-edge restarts an accepting lane; an off-edge releases only outside a voice,
    // where no note-off comes.
    IntLanes on{};
    IntLanes off{};
    GetTrigger().DetectEdges(data, state->trigger, on, off, mask);
    const bool retriggerInRelease = CanRetriggerInRelease();
    for (size_t lane = 0; lane < 4; ++lane)
        if (!retriggerInRelease && state->stage[lane] >= release)
            on[lane] = 0;
    const bool inVoices = SoundingVoiceVector::From(data) != nullptr;
    for (int32_t lane = 0; lane < 4; ++lane)
    {
        const size_t i = LaneIndex(lane);
        if (on[i] != 0)
        {
            StartEnvelope(data, state, lane);
            mask[i] = 0;
        }
        else if (off[i] != 0 && !inVoices)
        {
            StartRelease(data, state, lane);
            mask[i] = 0;
        }
    }

    IntLanes moving{};
    FloatLanes& level = state->Level();
    FloatLanes& jump = state->Jump();
    for (size_t lane = 0; lane < 4; ++lane)
    {
        // Lanes that are not running do not move, and their jump is set back to 0.
        mask[lane] &= state->running[lane];
        if (mask[lane] == 0)
            jump[lane] = 0.0f;
    }
    if (std::all_of(mask.begin(), mask.end(), [](int32_t word) { return word == 0; }))
        return moving;

    // The aims: a static lane (sustain, finished) sits at it; a moving one re-aims or stretches when
    // its level or time changed since the last tick.
    FloatLanes aims{};
    for (int32_t lane = 0; lane < 4; ++lane)
    {
        const size_t i = LaneIndex(lane);
        if (mask[i] == 0)
            continue;
        const int32_t stage = state->stage[i];
        aims[i] = stage == finished ? state->target[i] : EvaluateStageLevel(stage, data, lane);
        // Sustaining and finished lanes sit on their aim, so a change to the sustain level shows
        // up at once, without a curve.
        if (stage == sustain || stage == finished)
        {
            level[i] = aims[i];
            jump[i] = 0.0f;
        }
        else
            moving[i] = -1;
    }
    if (std::all_of(moving.begin(), moving.end(), [](int32_t word) { return word == 0; }))
        return moving;

    for (int32_t lane = 0; lane < 4; ++lane)
    {
        const size_t i = LaneIndex(lane);
        if (moving[i] == 0)
            continue;
        // A changed aim restarts the segment from the current level over the ticks that remain, so
        // it still ends on time. The new length is stored, but it does not change that run during
        // this tick.
        const bool aimChanged = aims[i] != state->target[i];
        const int32_t length = GetSegmentLength(state->stage[i], data, state, lane);
        const bool lengthChanged = length != state->nominalLength[i];
        state->nominalLength[i] = length;
        if (aimChanged)
            RetargetSegment(data, state, length, state->runLength[i] - state->position[i], aims[i],
                            state->curve[i], lane);
        else if (lengthChanged)
        {
            const int32_t oldRun = state->runLength[i];
            state->increment[i] = IncrementFor(length);
            state->zeroLength[i] = length == 0 ? -1 : 0;
            state->position[i] = oldRun == 0 ? 0
                                             : static_cast<int32_t>(static_cast<float>(length) *
                                                                    (static_cast<float>(state->position[i]) /
                                                                     static_cast<float>(oldRun)));
            state->runLength[i] = length;
        }
        // The sum is done in 64 bits and capped at fullPhase, so a large increment cannot wrap the
        // phase back toward 0.
        state->phase[i] = static_cast<uint32_t>(
            std::min<uint64_t>(static_cast<uint64_t>(state->phase[i]) + state->increment[i], fullPhase));
    }

    const FloatLanes curve = LookUpCurve(state, moving);
    for (size_t lane = 0; lane < 4; ++lane)
    {
        if (moving[lane] == 0)
            continue;
        const float next = state->start[lane] + curve[lane] * state->delta[lane];
        // A jump is reported only for a segment meant to take no time, which arrives in this one
        // tick.
        jump[lane] = state->zeroLength[lane] != 0 ? ClampLevel(next - level[lane]) : 0.0f;
        level[lane] = next;
        ++state->position[lane];
    }
    for (size_t lane = 0; lane < 4; ++lane)
    {
        // zeroLength lasts for one tick only, so each jump is reported once. The stored target
        // becomes the aim that the next tick compares against.
        state->zeroLength[lane] = 0;
        if (moving[lane] != 0)
            state->target[lane] = aims[lane];
    }

    for (int32_t lane = 0; lane < 4; ++lane)
    {
        const size_t i = LaneIndex(lane);
        // Either condition ends the segment, because integer increments may add up to slightly
        // less than fullPhase after runLength ticks.
        if (moving[i] != 0 && (state->position[i] >= state->runLength[i] || state->phase[i] >= fullPhase))
            AdvanceStage(data, state, lane);
    }
    return moving;
}

} // namespace Corvane
