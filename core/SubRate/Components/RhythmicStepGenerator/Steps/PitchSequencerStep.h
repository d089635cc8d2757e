#pragma once

#include "Object/Storable/StorableServerObject.h"
#include "SubRate/Components/RhythmicStepGenerator/RhythmicStepGenerator.pb.h"
#include "SubRate/Components/RhythmicStepGenerator/Steps/PitchStepValues.h"
#include "SubRate/Components/RhythmicStepGenerator/Steps/RhythmicStepGeneratorStepBase.h"

#include <atomic>

namespace Corvane
{

/** A step of the fixed-modulation pitch sequence lane: a pitch step that also carries a step type
    (note, rest or tie). The step type is no parameter of the tree: it only travels with the stored
    step, and a step keeps whatever number it read, so that a stored step is written back unchanged.
*/
class PitchSequencerStep : public StorableServerObject<ZelmProtocolMessage::PitchSequencerStep,
                                                       RhythmicStepGeneratorStepBase, false>
{
public:
    explicit PitchSequencerStep(const char* name);
    ~PitchSequencerStep() override;

    /** As for a pitch step; the step type stays as it is. */
    bool RecallDefaultSettings() override;

    void WriteToMessage(ZelmProtocolMessage::PitchSequencerStep& message) override;
    void ReadFromMessage(const ZelmProtocolMessage::PitchSequencerStep& message) override;

    IntParameter& GetTranspose() { return values.transpose; }
    IntParameter& GetTune() { return values.tune; }
    IntParameter& GetStepTransitionType() { return values.stepTransitionType; }

    /** A PitchSequencerStepType number as stored; new steps hold 0, a note. */
    int32_t GetStepType() const { return stepType.load(std::memory_order_relaxed); }

private:
    PitchStepValues values;
    // The lanes read it on the audio side while a recall may write it.
    std::atomic<int32_t> stepType{ZelmProtocolMessage::PITCH_SEQUENCER_STEP_TYPE_NOTE};
};

} // namespace Corvane
