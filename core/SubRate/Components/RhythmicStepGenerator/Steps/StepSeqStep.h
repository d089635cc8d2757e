#pragma once

#include "Object/Storable/StorableServerObject.h"
#include "SubRate/Components/RhythmicStepGenerator/RhythmicStepGenerator.pb.h"
#include "SubRate/Components/RhythmicStepGenerator/Steps/RhythmicStepGeneratorStepBase.h"

namespace Corvane
{

/** A step of the step-sequence lanes: a signed value in percent, how random or sampled modulation
    combines with it ("Value Mode") and how the lane moves on to the next step.
*/
class StepSeqStep
    : public StorableServerObject<ZelmProtocolMessage::StepSeqStep, RhythmicStepGeneratorStepBase, false>
{
public:
    explicit StepSeqStep(const char* name);
    ~StepSeqStep() override;

    /** The defaults file of the kind when there is one, else the initial values without the
        modulations of "Step Value" and "Probability". Always true.
    */
    bool RecallDefaultSettings() override;

    void WriteToMessage(ZelmProtocolMessage::StepSeqStep& message) override;
    void ReadFromMessage(const ZelmProtocolMessage::StepSeqStep& message) override;

    IntParameter& GetValueMode() { return valueMode; }
    IntParameter& GetStepValue() { return stepValue; }
    IntParameter& GetStepTransitionType() { return stepTransitionType; }

private:
    IntParameter valueMode;
    IntParameter stepValue;
    IntParameter stepTransitionType;
};

} // namespace Corvane
