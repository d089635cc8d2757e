#pragma once

#include <cstdint>

namespace Corvane
{

class ModulationSourceData;
struct RhythmicStepGeneratorSubRateParams;

/** One voice as a generator hands it to a lane that it evaluates directly: the voice vector, the
    voice's lane 0 to 3 in it, its running state, and how the generator sequences it.
*/
struct RhythmicStepGeneratorVoiceContext
{
    /** The mode in which a lane asked for the voice's step chooses it itself (with the steps'
        probabilities); in the others it takes the step that the voice's record holds.
    */
    static constexpr int32_t chooseStepMode = 1;

    const ModulationSourceData* voices = nullptr;
    int32_t lane = 0;
    RhythmicStepGeneratorSubRateParams* state = nullptr;
    int32_t sequencingMode = 0;
};

} // namespace Corvane
