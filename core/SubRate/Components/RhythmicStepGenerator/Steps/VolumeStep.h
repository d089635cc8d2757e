#pragma once

#include "Object/Storable/StorableServerObject.h"
#include "SubRate/Components/RhythmicStepGenerator/RhythmicStepGenerator.pb.h"
#include "SubRate/Components/RhythmicStepGenerator/Steps/RhythmicStepGeneratorStepBase.h"

namespace Corvane
{

class ModulationSourceData;

/** A step of the volume lane: a level in tenths of a decibel, -85.0 dB (silence) to +6.0 dB. */
class VolumeStep
    : public StorableServerObject<ZelmProtocolMessage::VolumeStep, RhythmicStepGeneratorStepBase, false>
{
public:
    explicit VolumeStep(const char* name);
    ~VolumeStep() override;

    void WriteToMessage(ZelmProtocolMessage::VolumeStep& message) override;
    void ReadFromMessage(const ZelmProtocolMessage::VolumeStep& message) override;

    /** The step's linear gain for one voice lane (0 to 3) of the voices, with that voice's
        modulation; 0 at or below silence. Allocates nothing.
    */
    float GetGain(const ModulationSourceData* voices, int32_t lane);

    IntParameter& GetVolume() { return volume; }

private:
    IntParameter volume;
};

} // namespace Corvane
