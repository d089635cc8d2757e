/*
 * Implements the analog-style ADSR for four voice lanes at a time. Each lane has a stage (idle,
 * attack, hold, decay, release), a delay counter that runs before the attack and a level follower.
 * Each update, the follower moves toward the stage's target with a curve ratio and a time. The
 * voice hooks set the gate, the retrigger window and the per-voice random rows in the sub-rate
 * block. ProcessEnvelope then detects trigger edges, decides which lanes start or release, steps
 * the follower and advances stages. The curve and random tables are built once at start-up.
 */
#include "SubRate/Components/Modulator/EG/AnalogAdsr.h"

#include "Engine/Voices/SoundingVoiceVector.h"
#include "Engine/Voices/VariationHash.h"
#include "Parameter/Descriptors/MultiplicativelyModulatedTimeParameterDescriptor.h"
#include "Parameter/ModulationIntensityParameterDescriptor.h"
#include "Parameter/Signal/RandomSeed.h"
#include "Parameter/Static/ModulatorDescriptors.h"
#include "Parameter/Static/SharedDescriptors.h"
#include "Parameter/Static/StaticParameterDescriptors.h"

#include <algorithm>
#include <cmath>
#include <iterator>

namespace Corvane
{

namespace
{

using Params = AnalogAdsrSubRateParams;

// An all-zero lane mask, so stepping a counter with it restarts no lane.
constexpr IntLanes noLanes{};

int32_t Mask(bool on)
{
    // -1 sets every bit, so masks can be combined with &= as ProcessEnvelope does.
    return on ? -1 : 0;
}

IntLanes AllStages(int32_t stage)
{
    // Puts all four lanes in one stage, so a parameter row can be fetched whatever stage the lanes
    // are really in.
    return {stage, stage, stage, stage};
}

// Lets callers skip computing a parameter row that no lane needs.
bool AnyInStage(const IntLanes& stages, int32_t stage, int32_t otherStage = -1)
{
    return std::any_of(stages.begin(), stages.end(),
                       [stage, otherStage](int32_t s) { return s == stage || s == otherStage; });
}

/** Per lane the row of its stage: attack (also for the hold), decay or release; 0 otherwise. */
FloatLanes SelectByStage(const IntLanes& stages, const FloatLanes& attackRow, const FloatLanes& decayRow,
                         const FloatLanes& releaseRow)
{
    FloatLanes selected{};
    for (size_t lane = 0; lane < selected.size(); ++lane)
    {
        switch (stages[lane])
        {
        case AnalogAdsr::attack:
        case AnalogAdsr::hold:
            selected[lane] = attackRow[lane];
            break;
        case AnalogAdsr::decay:
            selected[lane] = decayRow[lane];
            break;
        case AnalogAdsr::release:
            selected[lane] = releaseRow[lane];
            break;
        // Any other stage, idle among them, keeps 0, so an idle lane's target, curve ratio and
        // time are all 0.
        default:
            break;
        }
    }
    return selected;
}

/** A parameter's value per lane in its own units, modulations applied (not made whole). */
FloatLanes ModulatedUnits(ModulatableIntParameterBase& parameter, const ModulationSourceData* data)
{
    // With no modulations or no intensity descriptor, the stored integer is spread over all lanes.
    // Otherwise the scaled modulated values are multiplied by the intensity's magnitude to bring
    // them back to units.
    const ModulationIntensityParameterDescriptor* intensity =
        parameter.GetParameterDescriptor()->GetModulationIntensityDescriptor();
    if (parameter.GetNumChildren() == 0 || intensity == nullptr)
        return AllLanes(static_cast<float>(parameter.GetValue().GetInt()));
    FloatLanes values = parameter.GetScaledModulatedValues(data, unitLaneScales);
    for (float& value : values)
        value *= static_cast<float>(intensity->GetMagnitude());
    return values;
}

/** Curves of the presets 1 to 7 (attack; decay and release are 10.0); 6 differs when unipolar. */
constexpr std::array<float, 7> presetAttackCurves{1.3f, 10.0f, 1.2f, 3.0f, 10.0f, 1.2f, 2.2f};
constexpr float unipolarPreset6AttackCurve = 1.8f;

struct Tables
{
    Tables()
    {
        // Index 0 is a fixed 40. Indices 1 to 99 hold 1 / (2^(i/10) - 1), so i 10 gives 1 and i 20
        // gives 1/3. Indices 100 and 101 are 0; 101 lets the interpolation at x 100 still read
        // table[j + 1].
        curveRatios[0] = 40.0f;
        for (size_t i = 1; i < 100; ++i)
            curveRatios[i] = static_cast<float>(1.0 / (std::exp2(static_cast<double>(i) / 10.0) - 1.0));
        curveRatios[100] = 0.0f;
        curveRatios[101] = 0.0f;

        // The first values are the measured ones; the rest spread evenly over the same range from a
        // fixed generator, so that a voice varies the same way every time it plays.
        constexpr float measured[] = {-0.4234f, -0.6306f, -0.6091f, -0.2308f, 0.1927f};
        constexpr float lowest = -0.945f;
        constexpr float highest = 0.915f;
        uint32_t state = 0xA0A5u;
        for (size_t i = 0; i < voiceRandoms.size(); ++i)
        {
            state = RandomSeed::Advance(state);
            const float unit = 0.5f * (RandomSeed::ToBipolar(state) + 1.0f); // 0 up to 1
            // Entries past the measured five are spread between lowest and highest; for example,
            // unit 0.5 gives -0.015.
            voiceRandoms[i] = i < std::size(measured) ? measured[i] : lowest + (highest - lowest) * unit;
        }
    }

    // Sized by AnalogAdsr's counts; the curve table must hold at least the 102 entries written
    // above.
    std::array<float, AnalogAdsr::numCurveRatios> curveRatios{};
    std::array<float, AnalogAdsr::numVoiceRandoms> voiceRandoms{};
};

// Built at start-up, so that no update pays for it.
const Tables tables;

} // namespace

const std::array<float, AnalogAdsr::numCurveRatios>& AnalogAdsr::GetCurveRatioTable()
{
    return tables.curveRatios;
}

const std::array<float, AnalogAdsr::numVoiceRandoms>& AnalogAdsr::GetVoiceRandomTable()
{
    return tables.voiceRandoms;
}

const AnalogAdsr::Descriptors& AnalogAdsr::DefaultDescriptors()
{
    // Built once on the first call; it holds pointers into the shared descriptor singletons.
    static const Descriptors descriptors = []
    {
        StaticParameterDescriptors& statics = StaticParameterDescriptors::Get();
        ModulatorDescriptors& modulators = statics.GetModulators();
        Descriptors shared;
        shared.trigger = {&statics.GetShared().boolFixed, &statics.GetShared().percentSigned};
        shared.preset = &modulators.egPreset;
        shared.loop = &statics.GetShared().boolModulatable;
        shared.startFrom = &modulators.egStartFrom;
        shared.time = &modulators.analogAdsrTime;
        shared.segmentTime = &modulators.analogAdsrTimeFromOneMillisecond;
        shared.curve = &modulators.curveTenths;
        shared.overshoot = &modulators.attackOvershoot;
        shared.bipolarLevel = &modulators.bipolarLevel;
        shared.unipolarLevel = &modulators.unipolarLevel;
        return shared;
    }();
    return descriptors;
}

AnalogAdsr::AnalogAdsr(bool withNoteOnSwitch, const char* objectName, bool unipolar,
                       const Descriptors& descriptors)
    : StorableServerObject(objectName, 1, withNoteOnSwitch, descriptors.trigger)
    , unipolarLevels(unipolar)
{
    ParameterDescriptor* level = unipolar ? descriptors.unipolarLevel : descriptors.bipolarLevel;
    // Preset starts at custom, so a new envelope uses its own curve parameters.
    AddParameter(preset, "Preset", descriptors.preset, Value(custom));
    AddParameter(loop, "Loop", descriptors.loop, Value(0));
    AddParameter(startFrom, "Start From", descriptors.startFrom, Value(1));
    AddParameter(delayTime, "Delay Time", descriptors.time, Value(0));
    AddParameter(attackTime, "Attack Time", descriptors.segmentTime, Value(1));
    AddParameter(holdTime, "Hold Time", descriptors.time, Value(0));
    AddParameter(decayTime, "Decay Time", descriptors.segmentTime, Value(1));
    AddParameter(sustainLevel, "Sustain Level", level, Value(100));
    AddParameter(releaseTime, "Release Time", descriptors.segmentTime, Value(1));
    // When unipolar, the release level is only initialised and not added with AddParameter like
    // the other parameters.
    if (unipolar)
        releaseLevel.Initialise("Release Level", level, Value(0), 1);
    else
        AddParameter(releaseLevel, "Release Level", level, Value(0));
    AddParameter(attackCurve, "Attack Curve", descriptors.curve, Value(30));
    AddParameter(decayCurve, "Decay Curve", descriptors.curve, Value(100));
    AddParameter(releaseCurve, "Release Curve", descriptors.curve, Value(100));
    AddParameter(attackOvershoot, "Attack Overshoot", descriptors.overshoot, Value(0));
    // The curves are enabled here only when the preset is custom; later preset changes reach
    // UpdateCurvesEnabled through ChildValueChanged.
    UpdateCurvesEnabled();
}

std::string AnalogAdsr::GetTypeName()
{
    return "Analog ADSR";
}

int32_t AnalogAdsr::GetCategory()
{
    return CategoryIndex(ModulatorCategory::EG);
}

int32_t AnalogAdsr::GetFixedCost()
{
    return standardFixedCost;
}

bool AnalogAdsr::AcceptsSourceTriggerAfterRelease()
{
    return true;
}

void AnalogAdsr::ChildValueChanged(Object* child, ChangeMode changeMode)
{
    // The base handling runs first; only a change of preset re-evaluates which curve parameters
    // can be edited.
    StorableServerObject::ChildValueChanged(child, changeMode);
    if (child == &preset)
        UpdateCurvesEnabled();
}

void AnalogAdsr::UpdateCurvesEnabled()
{
    const bool isEnabled = preset.GetValue().GetInt() == custom;
    attackCurve.SetEnabled(isEnabled);
    decayCurve.SetEnabled(isEnabled);
    releaseCurve.SetEnabled(isEnabled);
}

bool AnalogAdsr::IsNoteOnTriggering()
{
    ModulatorTrigger& modulatorTrigger = GetTrigger();
    // Without a note-on switch, notes always trigger; with one, the switch's value decides.
    return !modulatorTrigger.HasNoteOnSwitch() ||
           modulatorTrigger.GetNoteOnParameter().GetValue().GetInt() != 0;
}

IntLanes AnalogAdsr::GetLoopLanes(const ModulationSourceData* data)
{
    const IntLanes values = loop.GetModulatedValues(data);
    IntLanes lanes{};
    for (size_t lane = 0; lane < lanes.size(); ++lane)
        lanes[lane] = Mask(values[lane] != 0);
    return lanes;
}

//==============================================================================
AnalogAdsr::Curves AnalogAdsr::GetCurves(const ModulationSourceData* data)
{
    Curves curves;
    const int32_t entry = preset.GetValue().GetInt();
    // Custom curves come from the curve parameters in tenths: a stored 30 becomes 3.0 after the
    // 0.1 factor.
    if (entry == custom)
    {
        curves.attack = ModulatedUnits(attackCurve, data);
        curves.decay = ModulatedUnits(decayCurve, data);
        curves.release = ModulatedUnits(releaseCurve, data);
        for (size_t lane = 0; lane < 4; ++lane)
        {
            curves.attack[lane] *= 0.1f;
            curves.decay[lane] *= 0.1f;
            curves.release[lane] *= 0.1f;
        }
        return curves;
    }
    // Linear and any entry outside the presets return without a preset being applied.
    if (entry == linear || entry < custom || entry > linear)
        return curves;
    // Presets between custom and linear index the table with entry - 1. For example, entry 4 gives
    // an attack curve of 3.0, while decay and release are always 10.0.
    float attackValue = presetAttackCurves[static_cast<size_t>(entry - 1)];
    if (entry == 6 && unipolarLevels)
        attackValue = unipolarPreset6AttackCurve;
    curves.attack = AllLanes(attackValue);
    curves.decay = AllLanes(10.0f);
    curves.release = AllLanes(10.0f);
    return curves;
}

FloatLanes AnalogAdsr::GetCurveRatios(const ModulationSourceData* data, const IntLanes& stages,
                                      const IntLanes& sustaining)
{
    const Curves curves = GetCurves(data);
    const FloatLanes laneCurves = SelectByStage(stages, curves.attack, curves.decay, curves.release);
    const std::array<float, numCurveRatios>& table = GetCurveRatioTable();
    FloatLanes ratios{};
    for (size_t lane = 0; lane < ratios.size(); ++lane)
    {
        const float curve = laneCurves[lane];
        // Kept inside the table whatever a modulation asks for.
        const float x = std::clamp(10.0f * curve, 0.0f, 100.0f);
        // Linear interpolation between neighbours: curve 1.25 gives x 12.5 and j 12, so the ratio
        // lies halfway from table[12] to table[13]. At x 100, j is 100 and table[101] keeps the
        // read inside the table.
        const auto j = static_cast<size_t>(x);
        const float ratio = table[j] + (x - static_cast<float>(j)) * (table[j + 1] - table[j]);
        // Only a sustaining lane's decay keeps the exact ratio, down to 0 at curve 10; every other
        // lane is floored at 0.001.
        const bool exact = stages[lane] == decay && sustaining[lane] != 0;
        ratios[lane] = exact ? ratio : std::max(ratio, 0.001f);
    }
    return ratios;
}

FloatLanes AnalogAdsr::GetStageTargets(const ModulationSourceData* data, const IntLanes& stages)
{
    FloatLanes peaks{};
    // Attack and hold aim at 1 plus the overshoot percent, so an overshoot of 5 gives a peak of
    // 1.05.
    if (AnyInStage(stages, attack, hold))
    {
        peaks = ModulatedUnits(attackOvershoot, data);
        for (float& peak : peaks)
            peak = 1.0f + 0.01f * peak;
    }
    // Each row is computed only when some lane is in its stage; otherwise it stays all 0. Without
    // a release level, the release aims at 0.
    FloatLanes sustain = AnyInStage(stages, decay) ? ModulatedUnits(sustainLevel, data) : FloatLanes{};
    FloatLanes end =
        AnyInStage(stages, release) && HasReleaseLevel() ? ModulatedUnits(releaseLevel, data) : FloatLanes{};
    for (size_t lane = 0; lane < 4; ++lane)
    {
        // Percent to a fraction: a sustain level of 100 becomes 1.0, and the release level is
        // converted the same way.
        sustain[lane] *= 0.01f;
        end[lane] *= 0.01f;
    }
    return SelectByStage(stages, peaks, sustain, end);
}

FloatLanes AnalogAdsr::GetVariedTimes(IntParameter& time, const ModulationSourceData* data,
                                      const FloatLanes& randoms)
{
    auto* descriptor =
        static_cast<MultiplicativelyModulatedTimeParameterDescriptor*>(time.GetParameterDescriptor());
    // The descriptor evaluates the time per lane in milliseconds, modulations included.
    const FloatLanes milliseconds = descriptor->EvaluateForLanes(&time, data);
    const float variation = data != nullptr ? data->GetEnvelopeVariationAmount() : 0.0f;
    FloatLanes seconds{};
    for (size_t lane = 0; lane < seconds.size(); ++lane)
        seconds[lane] = (0.2f * variation * randoms[lane] + 1.0f) * (milliseconds[lane] * 0.001f);
    return seconds;
}

FloatLanes AnalogAdsr::GetStageTimes(const ModulationSourceData* data, const AnalogAdsrSubRateParams* params,
                                     const IntLanes& stages)
{
    // Hold lanes take the attack row, so a holding lane keeps following its peak with the attack
    // time.
    const FloatLanes attackTimes = AnyInStage(stages, attack, hold)
                                       ? GetVariedTimes(attackTime, data, params->attackRandom)
                                       : FloatLanes{};
    const FloatLanes decayTimes =
        AnyInStage(stages, decay) ? GetVariedTimes(decayTime, data, params->decayRandom) : FloatLanes{};
    const FloatLanes releaseTimes =
        AnyInStage(stages, release) ? GetVariedTimes(releaseTime, data, params->releaseRandom) : FloatLanes{};
    return SelectByStage(stages, attackTimes, decayTimes, releaseTimes);
}

//==============================================================================
void AnalogAdsr::StartDelay(const ModulationSourceData* data, AnalogAdsrSubRateParams* params, int32_t lane)
{
    OnTrigger(data, params, lane);
    const size_t i = LaneIndex(lane);
    // The whole row is evaluated, but only this lane's delay is used.
    const float delay = GetVariedTimes(delayTime, data, params->delayRandom)[i];
    // A delay under half an update step counts as none, and the lane goes straight into attack.
    // Otherwise the counter starts at 1 and ProcessEnvelope moves the lane to attack when the
    // counter expires.
    if (delay >= 0.5f * params->delay.dt)
    {
        params->delay.c[i] = 1.0f;
        return;
    }
    params->delay.c[i] = 0.0f;
    params->stage[i] = attack;
}

void AnalogAdsr::Trigger(const ModulationSourceData* data, AnalogAdsrSubRateParams* params, int32_t lane,
                         bool)
{
    StartDelay(data, params, lane);
    const size_t i = LaneIndex(lane);
    // The output starts from the follower's present level, capped at 1, so a new trigger continues
    // from where the envelope stands.
    params->outputs[0].values[i] = std::min(static_cast<float>(params->follower.level[i]), 1.0f);
    params->outputs[0].auxiliary[i] = 0.0f;
}

void AnalogAdsr::ResetLane(const ModulationSourceData* data, ModulatorBaseSubRateParams* params, int32_t lane)
{
    // Active, every row cleared (the block's own ClearLane), the trigger primed and, when a starting
    // lane triggers, Trigger.
    ModulatorWithTriggerBase::ResetLane(data, params, lane);
    auto* block = static_cast<Params*>(params);
    const size_t i = LaneIndex(lane);
    if (const SoundingVoiceVector* voices = SoundingVoiceVector::From(data))
    {
        // lane & 3 keeps the voice index within the four lanes.
        const Voice* voice = voices->GetVoice(lane & 3);
        // A voice with start mode 2 whose note lies outside its key zone is marked as released at
        // start, so ProcessEnvelope never sustains it.
        block->releasedAtStart[i] =
            Mask(voice != nullptr && voice->GetStartMode() == 2 && !voice->IsNoteInKeyZone());
        // Only voice lanes start held here, with a full retrigger window; common slots get their
        // gate from source edges in ProcessEnvelope.
        block->gate[i] = -1;
        block->retriggerWindow.c[i] = 1.0f;
    }
    // Storing the present note-on and Loop state means the first update sees no change, so the
    // lane is not restarted.
    block->previousNoteOnTriggering[i] = Mask(IsNoteOnTriggering());
    block->previousLoop[i] = GetLoopLanes(data)[i];
}

void AnalogAdsr::PrepareVoice(Voice* voice, ModulatorBaseSubRateParams* params, int32_t modulatorIndex)
{
    if (voice == nullptr || params == nullptr)
        return;
    auto* block = static_cast<Params*>(params);
    const size_t i = LaneIndex(voice->GetLane());
    // Hashing the voice's variation key with the modulator index gives each modulator of a voice
    // its own key. Hashing that key with each row number picks one table entry for each of the
    // five times.
    const uint8_t key = VariationHash::Of({voice->GetVariationKey(), static_cast<uint8_t>(modulatorIndex)});
    const std::array<float, numVoiceRandoms>& randoms = GetVoiceRandomTable();
    FloatLanes* rows[] = {&block->delayRandom, &block->attackRandom, &block->holdRandom, &block->decayRandom,
                          &block->releaseRandom};
    for (uint8_t row = 0; row < std::size(rows); ++row)
        (*rows[row])[i] = randoms[VariationHash::Of({key, row})];
}

void AnalogAdsr::NoteOff(Voice* voice, ModulatorBaseSubRateParams* params)
{
    if (voice == nullptr || params == nullptr)
        return;
    // Only the gate drops. ProcessEnvelope releases a sustaining lane once its retrigger window
    // has also run out.
    static_cast<Params*>(params)->gate[LaneIndex(voice->GetLane())] = 0;
}

void AnalogAdsr::RetriggerVoice(Voice* voice, ModulatorBaseSubRateParams* params, bool skip)
{
    if (voice == nullptr || params == nullptr)
        return;
    auto* block = static_cast<Params*>(params);
    const int32_t lane = voice->GetLane();
    const size_t i = LaneIndex(lane);
    if (!skip)
    {
        const ModulationSourceData* data = voice->GetVoiceVector();
        // Unless skipped, the lane's triggered flag is cleared before the trigger is asked, and a
        // lane it reports as triggered restarts through Trigger.
        block->trigger.triggered[i] = 0;
        if (GetTrigger().IsTriggered(data, lane))
            Trigger(data, block, lane, true);
    }
    // Skipped or not, the voice is held again with a full retrigger window.
    block->gate[i] = -1;
    block->retriggerWindow.c[i] = 1.0f;
}

//==============================================================================
void AnalogAdsr::Process(const ModulationSourceData* data, ModulatorBaseSubRateParams* params,
                         const IntLanes& laneMask)
{
    ProcessEnvelope(data, static_cast<Params*>(params), laneMask);
}

void AnalogAdsr::ProcessEnvelope(const ModulationSourceData* data, AnalogAdsrSubRateParams* p,
                                 const IntLanes& m)
{
    // Which lanes sustain: a looping one, one whose notes do not trigger it or one whose note was
    // released before it started runs on to its release.
    const IntLanes loops = GetLoopLanes(data);
    const bool noteOnTriggering = IsNoteOnTriggering();
    IntLanes sustaining{};
    for (size_t lane = 0; lane < 4; ++lane)
        sustaining[lane] = Mask(loops[lane] == 0 && noteOnTriggering && p->releasedAtStart[lane] == 0);

    // Source crossings. A voice's gate belongs to its note; a common slot's gate follows the source.
    IntLanes on{};
    IntLanes off{};
    GetTrigger().DetectEdges(data, p->trigger, on, off, m);
    // On voice lanes the gate comes from NoteOff and RetriggerVoice, so source falls are dropped.
    // Source rises count only while the lane is held, unless AcceptsSourceTriggerAfterRelease
    // allows them; this class's override returns true.
    if (SoundingVoiceVector::From(data) != nullptr)
    {
        const bool afterRelease = AcceptsSourceTriggerAfterRelease();
        for (size_t lane = 0; lane < 4; ++lane)
        {
            off[lane] = 0;
            if (!afterRelease)
                on[lane] &= Mask(p->gate[lane] != 0 || p->retriggerWindow.c[lane] > 0.0f);
        }
    }
    else
    {
        for (size_t lane = 0; lane < 4; ++lane)
        {
            if (on[lane] != 0)
            {
                // On a common slot, a rise opens the gate and the retrigger window, and a fall
                // closes only the gate.
                p->gate[lane] = -1;
                p->retriggerWindow.c[lane] = 1.0f;
            }
            if (off[lane] != 0)
                p->gate[lane] = 0;
        }
    }

    IntLanes held{};
    for (size_t lane = 0; lane < 4; ++lane)
        held[lane] = Mask(p->gate[lane] != 0 || p->retriggerWindow.c[lane] > 0.0f);

    // A held note restarts when Loop was just switched off or note-on triggering just switched on;
    // a sustaining lane whose note is no longer held releases unless it is idle or already released.
    for (size_t lane = 0; lane < 4; ++lane)
    {
        if (m[lane] == 0)
            continue;
        const bool loopEnded = p->previousLoop[lane] != 0 && loops[lane] == 0;
        if (held[lane] != 0 && p->releasedAtStart[lane] == 0 && noteOnTriggering &&
            (loopEnded || p->previousNoteOnTriggering[lane] == 0))
            on[lane] = -1;
        const bool resting =
            (p->stage[lane] == idle || p->stage[lane] == release) && p->delay.c[lane] == 0.0f;
        if (sustaining[lane] != 0 && held[lane] == 0 && !resting)
            off[lane] = -1;
    }
    for (size_t lane = 0; lane < 4; ++lane)
    {
        // These are stored after the checks above, so the next update compares against this one.
        p->previousNoteOnTriggering[lane] = Mask(noteOnTriggering);
        p->previousLoop[lane] = loops[lane];
    }

    // Loop: a held, looping lane starts again once its release has arrived.
    if (std::any_of(loops.begin(), loops.end(), [](int32_t word) { return word != 0; }))
    {
        // A looping lane restarts only when its follower level equals this release target exactly.
        const FloatLanes releaseTargets = GetStageTargets(data, AllStages(release));
        for (size_t lane = 0; lane < 4; ++lane)
            if (m[lane] != 0 && held[lane] != 0 && loops[lane] != 0 && p->trigger.triggered[lane] != 0 &&
                p->stage[lane] == release && p->delay.c[lane] == 0.0f &&
                static_cast<float>(p->follower.level[lane]) == releaseTargets[lane])
                on[lane] = -1;
    }

    // Starts run before releases, so a lane asked to do both ends in release with no pending
    // delay.
    for (int32_t lane = 0; lane < 4; ++lane)
        if (on[LaneIndex(lane)] != 0)
            StartDelay(data, p, lane);
    for (size_t lane = 0; lane < 4; ++lane)
        if (off[lane] != 0)
        {
            p->delay.c[lane] = 0.0f;
            p->stage[lane] = release;
        }

    // The level: lanes outside the mask count as idle and so fall to 0 at once.
    IntLanes stages{};
    for (size_t lane = 0; lane < 4; ++lane)
        stages[lane] = m[lane] != 0 ? p->stage[lane] : idle;
    const FloatLanes targets = GetStageTargets(data, stages);
    // Targets, curve ratios and times are all chosen by the same stage per lane, so each lane
    // moves toward its stage's target along that stage's curve over that stage's time.
    p->follower.Step(targets, GetCurveRatios(data, stages, sustaining), GetStageTimes(data, p, stages));
    for (size_t lane = 0; lane < 4; ++lane)
    {
        // Capped at 1, so an overshoot peak such as 1.05 leaves the output at 1.
        p->outputs[0].values[lane] = std::min(static_cast<float>(p->follower.level[lane]), 1.0f);
        p->outputs[0].auxiliary[lane] = 0.0f;
    }

    p->retriggerWindow.Step(noLanes, AllLanes(0.001f));
    // The delay counter counts down from the 1 set in StartDelay, and each lane it reports as
    // expired moves to attack below.
    const IntLanes delayExpired = p->delay.Step(noLanes, GetVariedTimes(delayTime, data, p->delayRandom));

    IntLanes attackDone{};
    for (size_t lane = 0; lane < 4; ++lane)
        attackDone[lane] =
            Mask(stages[lane] == attack && p->follower.level[lane] == static_cast<double>(targets[lane]));
    // Lanes that have just finished their attack start the hold counter.
    const IntLanes holdExpired = p->hold.Step(attackDone, GetVariedTimes(holdTime, data, p->holdRandom));
    for (size_t lane = 0; lane < 4; ++lane)
    {
        // holdDone also accepts a lane that finished its attack in this update, so if its hold
        // counter already reports expiry, the lane skips the hold stage.
        const bool holdDone = (stages[lane] == hold || attackDone[lane] != 0) && holdExpired[lane] != 0;
        // A sustaining lane never leaves decay by reaching its level; it stays there until a
        // release is forced above.
        const bool decayDone = sustaining[lane] == 0 && stages[lane] == decay &&
                               p->follower.level[lane] == static_cast<double>(targets[lane]);
        // At most one transition per lane per update, checked in the order decay end, hold end,
        // attack end, delay end.
        if (decayDone)
            p->stage[lane] = release;
        else if (holdDone)
            p->stage[lane] = decay;
        else if (attackDone[lane] != 0)
            p->stage[lane] = hold;
        else if (delayExpired[lane] != 0)
            p->stage[lane] = attack;
    }
}

//==============================================================================
void AnalogAdsr::WriteToMessage(ZelmProtocolMessage::ADSR& message)
{
    GetTrigger().WriteToMessage(*message.mutable_trigger());
    preset.CopyToIntParameterMessage(*message.mutable_preset());
    loop.CopyToBoolParameterMessage(*message.mutable_loop());
    startFrom.CopyToIntParameterMessage(*message.mutable_start_from());
    delayTime.CopyToFloatParameterMessage(*message.mutable_delay_time_secs());
    attackTime.CopyToFloatParameterMessage(*message.mutable_attack_time_secs());
    holdTime.CopyToFloatParameterMessage(*message.mutable_hold_time_secs());
    decayTime.CopyToFloatParameterMessage(*message.mutable_decay_time_secs());
    sustainLevel.CopyToFloatParameterMessage(*message.mutable_sustain_level_percent());
    releaseTime.CopyToFloatParameterMessage(*message.mutable_release_time_secs());
    // The release level is written, and read back below, only when HasReleaseLevel is true.
    if (HasReleaseLevel())
        releaseLevel.CopyToFloatParameterMessage(*message.mutable_release_level_percent());
    attackCurve.CopyToFloatParameterMessage(*message.mutable_attack_curve());
    decayCurve.CopyToFloatParameterMessage(*message.mutable_decay_curve());
    releaseCurve.CopyToFloatParameterMessage(*message.mutable_release_curve());
    attackOvershoot.CopyToFloatParameterMessage(*message.mutable_attack_overshoot_percent());
}

void AnalogAdsr::ReadFromMessage(const ZelmProtocolMessage::ADSR& message)
{
    GetTrigger().ReadFromMessage(message.trigger());
    preset.CopyFromIntParameterMessage(message.preset());
    loop.CopyFromBoolParameterMessage(message.loop());
    // Both the default instance and a message without start_from take this branch.
    if (&message == &ZelmProtocolMessage::ADSR::default_instance() || !message.has_start_from())
    {
        // "Current Value" is what the envelope always does: a trigger never resets the level.
        startFrom.SetNumChildren(0);
        startFrom.SetValue(Value(1), directChangeMode);
    }
    else
        startFrom.CopyFromIntParameterMessage(message.start_from());
    delayTime.CopyFromFloatParameterMessage(message.delay_time_secs());
    attackTime.CopyFromFloatParameterMessage(message.attack_time_secs());
    holdTime.CopyFromFloatParameterMessage(message.hold_time_secs());
    decayTime.CopyFromFloatParameterMessage(message.decay_time_secs());
    sustainLevel.CopyFromFloatParameterMessage(message.sustain_level_percent());
    releaseTime.CopyFromFloatParameterMessage(message.release_time_secs());
    if (HasReleaseLevel())
        releaseLevel.CopyFromFloatParameterMessage(message.release_level_percent());
    attackCurve.CopyFromFloatParameterMessage(message.attack_curve());
    decayCurve.CopyFromFloatParameterMessage(message.decay_curve());
    releaseCurve.CopyFromFloatParameterMessage(message.release_curve());
    attackOvershoot.CopyFromFloatParameterMessage(message.attack_overshoot_percent());
}

} // namespace Corvane
