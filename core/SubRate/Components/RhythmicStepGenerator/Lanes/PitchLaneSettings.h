#pragma once

#include "Object/ServerObject.h"
#include "Parameter/Objects/IntParameter.h"
#include "SubRate/Components/RhythmicStepGenerator/Lanes/PitchScaleCorrection.h"
#include "SubRate/Components/RhythmicStepGenerator/VoiceValue.h"

#include <cstdint>

namespace Corvane
{

struct RhythmicStepGeneratorSubRateParams;

/** The settings that the pitch lanes share: whether the step pitch follows the voice's shape value,
    and the scale it snaps to ("Use Scale", "Base Key", "Scale Type"), with the computation of a
    step's pitch from them. Each lane adds the parameters where its own children list them.
*/
class PitchLaneSettings
{
public:
    /** "Use Shape", off. */
    void AddUseShape(ServerObject& lane);

    /** "Use Scale" (off), "Base Key" (0) and "Scale Type" (0, of the lane's own scale list). */
    void AddScale(ServerObject& lane, ParameterDescriptor* scaleTypes);

    bool UsesShape() { return useShape.GetValue().GetInt() != 0; }

    /** A step's pitch offset for the voice in 1/65536 semitone: its "Transpose" plus its "Tune" in
        cents, truncated toward zero.
    */
    template <typename Step>
    static double GetStepPitch(Step& step, const ModulationSourceData* voices, int32_t lane)
    {
        const double cents = GetVoiceValue(step.GetTune(), voices, lane);
        return GetVoiceValue(step.GetTranspose(), voices, lane) * PitchScaleCorrection::unitsPerSemitone +
               static_cast<int32_t>(cents * 0.01 * PitchScaleCorrection::unitsPerSemitone);
    }

    /** The pitch scaled by the voice's shape value (when asked) and snapped to the scale (when "Use
        Scale" is on) for the voice's note.
    */
    double Shape(double pitch, bool withShape, const ModulationSourceData* voices, int32_t lane,
                 const RhythmicStepGeneratorSubRateParams& state);

    /** A pitch offset as the voices take it: truncated, in semitones. */
    static float ToSemitones(double pitch)
    {
        return static_cast<float>(static_cast<int64_t>(pitch) / PitchScaleCorrection::unitsPerSemitone);
    }

    BoolParameter useShape;
    BoolParameter useScale;
    IntParameter baseKey;
    IntParameter scaleType;
};

} // namespace Corvane
