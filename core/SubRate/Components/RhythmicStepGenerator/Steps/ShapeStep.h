#pragma once

#include "Object/Storable/StorableServerObject.h"
#include "SubRate/Components/RhythmicStepGenerator/RhythmicStepGenerator.pb.h"
#include "SubRate/Components/RhythmicStepGenerator/Steps/RhythmicStepGeneratorStepBase.h"

namespace Corvane
{

/** A step of the shape lane: a contour of the shape table, moved by "Offset", scaled by "Level"
    (both in hundredths), started at "Start Phase" degrees into the contour, and optionally scaled by
    the gate.
*/
class ShapeStep
    : public StorableServerObject<ZelmProtocolMessage::ShapeStep, RhythmicStepGeneratorStepBase, false>
{
public:
    explicit ShapeStep(const char* name);
    ~ShapeStep() override;

    /** The defaults file of the kind when there is one, else the initial values without the
        modulations of "Offset", "Level", "Start Phase" and "Probability". Always true.
    */
    bool RecallDefaultSettings() override;

    void WriteToMessage(ZelmProtocolMessage::ShapeStep& message) override;
    void ReadFromMessage(const ZelmProtocolMessage::ShapeStep& message) override;

    IntParameter& GetShape() { return shape; }
    IntParameter& GetOffset() { return offset; }
    IntParameter& GetLevel() { return level; }
    IntParameter& GetStartPhase() { return startPhase; }
    BoolParameter& GetScaleByGate() { return scaleByGate; }

    static constexpr int32_t initialLevel = 100;

private:
    IntParameter shape;
    IntParameter offset;
    IntParameter level;
    IntParameter startPhase;
    BoolParameter scaleByGate;
};

} // namespace Corvane
