#pragma once

#include "PatchTesting.h"
#include "TestEngine.h"

#include "Bank/Performance/Performance.h"
#include "Bank/Program/Program.h"
#include "SubRate/Components/RhythmicStepGenerator/RhythmicStepGenerator.h"

#include <memory>
#include <vector>

/*
    The sound model as a user's files and a peer's uploads reach it: performances, programs with their
    patches, step generators and modulator slots on one engine of the process's own (the engine
    services' test double, its calls run on the thread that first asks for it), with the voice model
    "Off" and one whose patches have every shared child. The seeds of the corpus are built here too,
    so that the project's own writers make them.
*/
namespace HostileInputs
{

using namespace Corvane;

/** The process's engine and voice models, made at first use on the calling thread. */
EngineTesting::TestEngine& SoundModelEngine();

/** A step generator that offers every value-lane kind, as many lanes of each as the list holds. */
class EveryLaneGenerator : public RhythmicStepGenerator
{
public:
    EveryLaneGenerator();

    std::string GetTypeName() override { return "Every Lane"; }
    int32_t GetDataType() override { return 9; }
    int32_t GetGeneratorKind() override { return 0; }
};

/** The value-lane kinds that a generator adds (3 to 13), in two groups of at most six lanes. */
std::vector<std::vector<int32_t>> GetLaneKindGroups();

/** Value lanes of the kinds, each with a few steps, and a few timing steps. */
void AddLanesAndSteps(RhythmicStepGenerator& generator, const std::vector<int32_t>& kinds);

/** Slots of every modulator kind, a step sequencer with its lanes and steps, and modulation
    processors that hold every process kind between them.
*/
void AddEveryModulator(CommonModulatorList& list);

/** Patches of both voice models, modulators, macros, scales, an insert effect and edited settings. */
void FillProgram(Program& program);

/** Tracks of every kind (the instrument tracks' programs filled as above), buses, modulators of
    every kind, macros, scales and edited settings.
*/
void FillPerformance(Performance& performance);

} // namespace HostileInputs
