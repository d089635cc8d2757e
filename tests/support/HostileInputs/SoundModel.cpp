/*
 * Makes the process's shared test engine and fills sound-model objects with many kinds of
 * children, which the corpus seeds are then written from. SoundModelEngine creates one Model on
 * its first call; the patch-limit and voice-model scopes in the Model stay in effect for as long
 * as its engine exists. FillPerformance creates tracks and, when the first one is an instrument
 * track, hands that track's program to FillProgram; both functions call AddEveryModulator, which
 * passes each step sequencer to AddLanesAndSteps. Every edit is applied in the direct change mode.
 */
#include "SoundModel.h"

#include "ModulationDataTesting.h"

#include "Bank/Track/InstrumentTrack.h"
#include "SubRate/Components/Modulator/ModulationProcessor/ModulationProcessor.h"
#include "SubRate/Components/Modulator/StepSequencer/StepSequencer.h"
#include "SubRate/Components/RhythmicStepGenerator/Lanes/DynamicRhythmicStepGeneratorLane.h"
#include "SubRate/Components/RhythmicStepGenerator/Lanes/RhythmicStepGeneratorLaneList.h"
#include "SubRate/Components/RhythmicStepGenerator/RhythmicStepGeneratorLaneBase.h"
#include "SubRate/Components/RhythmicStepGenerator/TimingLane.h"
#include "SubRate/Modulation/Modulators/DynamicCommonModulator.h"

namespace HostileInputs
{
namespace
{
constexpr ChangeMode direct = ServerObject::directChangeMode;
// Four steps go both into the timing lane and into each value lane that has a step list.
constexpr int32_t stepsPerLane = 4;
// AddEveryModulator counts modulator types from 0 and process types from 1, up to these values
// inclusive.
constexpr int32_t lastModulatorType = static_cast<int32_t>(ModulatorType::VectorEG);
constexpr int32_t lastProcessType = static_cast<int32_t>(ModulationProcessType::Quantize);

void Set(ServerObject& parameter, int32_t value)
{
    parameter.SetValue(Value(value), direct);
}

void Rename(ServerObject& nameParameter, const char* name)
{
    nameParameter.SetValue(Value(std::string(name)), direct);
}

// Members are built in declaration order and destroyed in reverse, so both scopes are already in
// effect when the engine is made and are still in effect when it goes.
struct Model
{
    // Room for a program of several patches, as the rich seeds hold.
    PatchTesting::ScopedPatchLimits limits{4, 16};
    PatchTesting::ScopedVoiceModels models{true};
    EngineTesting::TestEngine engine;
};
} // namespace

EngineTesting::TestEngine& SoundModelEngine()
{
    // A function-local static: built once, on the first call, and kept until the program exits.
    static Model model;
    return model.engine;
}

//==============================================================================
EveryLaneGenerator::EveryLaneGenerator()
    : RhythmicStepGenerator("Generator", 1, true, ModulationDataTesting::TriggerDescriptors())
{
    // Starts at kind 1, so kind 0 keeps its default limit.
    for (int32_t kind = 1; kind < numLaneKinds; ++kind)
        SetLaneKindLimit(kind, maxValueLanes);
}

std::vector<std::vector<int32_t>> GetLaneKindGroups()
{
    // The first group has six kinds (3 to 8) and the second has five (9 to 13).
    return {{3, 4, 5, 6, 7, 8}, {9, 10, 11, 12, 13}};
}

void AddLanesAndSteps(RhythmicStepGenerator& generator, const std::vector<int32_t>& kinds)
{
    // Appends four steps to the timing lane before any value lane is added.
    generator.GetTimingLane().GetSteps().CreateChild(-1, stepsPerLane, direct);
    for (const int32_t kind : kinds)
    {
        // AddValueLane may add nothing; the count is compared to tell. When a lane is added, it is
        // at the old count, e.g. with 2 lanes the new one is slot 2.
        const int32_t before = generator.GetNumValueLanes();
        generator.AddValueLane(kind);
        if (generator.GetNumValueLanes() == before)
            continue;
        RhythmicStepGeneratorLaneBase* lane = generator.GetValueLanes().GetSlot(before)->GetLane();
        // A lane without a step-list object gets no steps.
        if (ServerObject* steps = lane != nullptr ? lane->GetStepListObject() : nullptr)
            steps->CreateChild(-1, stepsPerLane, direct);
    }
}

void AddEveryModulator(CommonModulatorList& list)
{
    // Every kind once, then a second processor for the process kinds the first has no room for.
    const int32_t first = list.GetNumChildren();
    // One slot for each type from 0 up to the last, plus one more that the loop sets to
    // ModulationProcessor.
    list.CreateChild(-1, lastModulatorType + 2, direct);
    // Slot first + t gets type t; the final extra slot gets ModulationProcessor; a slot that
    // GetSlot cannot give is skipped.
    for (int32_t type = 0; type <= lastModulatorType + 1; ++type)
        if (DynamicCommonModulator* slot = list.GetSlot(first + type))
            Set(slot->GetTypeParameter(),
                type <= lastModulatorType ? type : static_cast<int32_t>(ModulatorType::ModulationProcessor));

    // Shared across every processor in the list: the first takes kinds 1, 2, … until its
    // maxProcesses slots are full, the next processor continues from there, and assigning stops
    // after the last kind. Kind 0 is never set here.
    int32_t processType = 1;
    for (int32_t i = first; i < list.GetNumChildren(); ++i)
    {
        ModulatorBase* modulator = list.GetSlot(i)->GetTypedObject();
        if (auto* sequencer = dynamic_cast<StepSequencer*>(modulator))
            AddLanesAndSteps(*sequencer, {StepSequencer::gateLane, StepSequencer::shapeLane});
        else if (auto* processor = dynamic_cast<ModulationProcessor*>(modulator))
        {
            ModulationProcessor::ProcessList& processes = processor->GetProcessors();
            processes.CreateChild(-1, ModulationProcessorSubRateParams::maxProcesses, direct);
            for (int32_t p = 0; p < processes.GetNumChildren() && processType <= lastProcessType; ++p)
                Set(processes.GetProcessSlot(p)->GetTypeParameter(), processType++);
        }
    }
    // Renames the slot of type 1 and disables the slot of type 2. Both slots are used without a
    // null check.
    Rename(list.GetSlot(first + 1)->GetNameParameter(), "Wobble");
    Set(list.GetSlot(first + 2)->GetEnableParameter(), 0);
}

void FillProgram(Program& program)
{
    Rename(program.GetNameParameter(), "Rich Program");
    Program::PatchList& patches = program.GetPatches();
    // A patch of the model with every shared child, and one of "Off".
    patches.CreateChild(-1, 2, direct);
    if (patches.GetNumChildren() > 0)
        Set(patches.GetEntry(0)->GetTypeParameter(),
            VoiceModelManager::GetInstance()->GetNumVoiceModels() - 1);
    AddEveryModulator(program.GetModulatorList());
    program.GetScaleList().SetNumChildren(2);
    program.GetEffectRack().GetInsertEffects().SetNumChildren(1);
    Set(program.GetOctave(), -2);
    Set(program.GetTranspose(), 5);
    Set(program.GetRandomPitchRangeParameter(), 120);
    Set(program.GetVolume(), -60);
}

void FillPerformance(Performance& performance)
{
    Rename(performance.GetNameParameter(), "Rich Performance");
    TrackList& tracks = performance.GetTrackList();
    // Track i gets kinds[i]: five tracks, with instrument at places 0 and 4.
    const int32_t kinds[] = {DynamicTrack::instrumentType, DynamicTrack::audioType, DynamicTrack::auxType,
                             DynamicTrack::offType, DynamicTrack::instrumentType};
    tracks.CreateChild(-1, static_cast<int32_t>(std::size(kinds)), direct);
    for (int32_t i = 0; i < tracks.GetNumChildren(); ++i)
        Set(tracks.GetEntry(i)->GetTypeParameter(), kinds[i]);
    // Only the program of track 0 is filled, and only when that track turns out to be an
    // instrument track; the instrument track at place 4 keeps its default program.
    if (auto* instrument = dynamic_cast<InstrumentTrack*>(tracks.GetEntry(0)->GetTrack()))
        FillProgram(instrument->GetContainer().GetProgram());

    // Four buses; the second is named "Reverb".
    performance.GetBusList().CreateChild(-1, 4, direct);
    Rename(performance.GetBusList().GetEntry(1)->GetNameParameter(), "Reverb");
    AddEveryModulator(performance.GetModulatorList());
    performance.GetMacroModifiers().SetNumChildren(3);
    performance.GetScaleList().SetNumChildren(2);
    Set(performance.GetUseScaleParameter(), 1);
    Set(performance.GetScaleParameter(), 1);
    Set(performance.GetTempoParameter(), 9050);
    Set(performance.GetOctaveShiftParameter(), -1);
    Set(performance.GetTransposeParameter(), 3);
    Set(performance.GetRandomPitchRangeParameter(), 125);
    Set(performance.GetCommonFxLfo(1).GetTimesParameter(), 3);
    performance.GetChordProcessor().GetChords().SetNumChildren(2);
    Set(performance.GetArpeggiator().GetTypeParameter(), 1);
    // A performance may give no layer rotate; then this setting is skipped.
    if (LayerRotate* rotate = performance.GetLayerRotate())
        Set(rotate->GetEnableParameter(), 1);
}

} // namespace HostileInputs
