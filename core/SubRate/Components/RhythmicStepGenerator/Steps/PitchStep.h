#pragma once

#include "Object/Storable/StorableServerObject.h"
#include "SubRate/Components/RhythmicStepGenerator/RhythmicStepGenerator.pb.h"
#include "SubRate/Components/RhythmicStepGenerator/Steps/PitchStepValues.h"
#include "SubRate/Components/RhythmicStepGenerator/Steps/RhythmicStepGeneratorStepBase.h"

namespace Corvane
{

/** A step of the pitch lanes: semitone and cent offsets that the lane adds to the voice's pitch. */
class PitchStep
    : public StorableServerObject<ZelmProtocolMessage::PitchStep, RhythmicStepGeneratorStepBase, false>
{
public:
    explicit PitchStep(const char* name);
    ~PitchStep() override;

    /** The defaults file of the kind when there is one, else the initial values without the
        modulations of "Transpose", "Tune" and "Probability". Always true.
    */
    bool RecallDefaultSettings() override;

    void WriteToMessage(ZelmProtocolMessage::PitchStep& message) override;
    void ReadFromMessage(const ZelmProtocolMessage::PitchStep& message) override;

    IntParameter& GetTranspose() { return values.transpose; }
    IntParameter& GetTune() { return values.tune; }
    IntParameter& GetStepTransitionType() { return values.stepTransitionType; }

private:
    PitchStepValues values;
};

} // namespace Corvane
