#pragma once

#include "Object/Storable/StorableServerObject.h"
#include "SubRate/Components/RhythmicStepGenerator/RhythmicStepGenerator.pb.h"
#include "SubRate/Components/RhythmicStepGenerator/Steps/RhythmicStepGeneratorStepBase.h"

namespace Corvane
{

/** A step of the vector envelope's lane: a point of the X/Y plane, each axis -127 to 127. */
class VectorEGStep
    : public StorableServerObject<ZelmProtocolMessage::VectorEGStep, RhythmicStepGeneratorStepBase, false>
{
public:
    explicit VectorEGStep(const char* name);
    ~VectorEGStep() override;

    void WriteToMessage(ZelmProtocolMessage::VectorEGStep& message) override;
    void ReadFromMessage(const ZelmProtocolMessage::VectorEGStep& message) override;

    IntParameter& GetXPosition() { return xPosition; }
    IntParameter& GetYPosition() { return yPosition; }

private:
    IntParameter xPosition;
    IntParameter yPosition;
};

} // namespace Corvane
