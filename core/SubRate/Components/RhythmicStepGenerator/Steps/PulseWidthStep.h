#pragma once

#include "Object/Storable/StorableServerObject.h"
#include "SubRate/Components/RhythmicStepGenerator/RhythmicStepGenerator.pb.h"
#include "SubRate/Components/RhythmicStepGenerator/Steps/RhythmicStepGeneratorStepBase.h"

namespace Corvane
{

/** A step of the gate lane: "Step Value" is the gate time of the step in percent of the step's
    length, 0 keeping the gate shut for the step.
*/
class PulseWidthStep
    : public StorableServerObject<ZelmProtocolMessage::PulseWidthStep, RhythmicStepGeneratorStepBase, false>
{
public:
    explicit PulseWidthStep(const char* name);
    ~PulseWidthStep() override;

    void WriteToMessage(ZelmProtocolMessage::PulseWidthStep& message) override;
    void ReadFromMessage(const ZelmProtocolMessage::PulseWidthStep& message) override;

    IntParameter& GetStepValue() { return stepValue; }

private:
    IntParameter stepValue;
};

} // namespace Corvane
