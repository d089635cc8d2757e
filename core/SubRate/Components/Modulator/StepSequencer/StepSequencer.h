#pragma once

#include "Object/DatabaseObject.h"
#include "Object/Storable/StorableServerObject.h"
#include "Parameter/Objects/StringParameter.h"
#include "SubRate/Components/Modulator/StepSequencer/StepSequencer.pb.h"
#include "SubRate/Components/RhythmicStepGenerator/RhythmicStepGenerator.h"

namespace Corvane
{

/** "Step Sequencer": a rhythmic step generator limited to step-sequencing lanes (one "Step Seq Lane"
    at the start, and a gate and a shape lane beside it), which is also a sound-database object of
    its own: it has a name and is stored, copied and recalled as a record of data type 10.

    All stepping is the generator's; the sequencer adds its type constants, the lane kinds it
    offers and its own message, which embeds the generator's.
*/
class StepSequencer : public StorableServerObject<ZelmProtocolMessage::StepSequencer,
                                                  DatabaseObject<RhythmicStepGenerator>, false>
{
public:
    static constexpr int32_t stepSequencerLane = 5;
    static constexpr int32_t gateLane = 8;
    static constexpr int32_t shapeLane = 9;

    /** triggerAtNoteOn: false for performance modulators, true for voice modulators. Offers one lane
        each of the step-sequencing kinds and appends the first lane.
    */
    StepSequencer(int32_t updateInterval, bool triggerAtNoteOn,
                  const ModulatorTrigger::Descriptors& triggerDescriptors);

    std::string GetTypeName() override;
    std::string GetDefaultNameStem() override;

    /** 2 ("LFO"). */
    int32_t GetCategory() override;

    /** " Output", appended to the slot's name. */
    std::string GetOutputName(int32_t outputIndex) override;

    /** {10, 0}. */
    const int32_t* GetDatabaseTypes() override;

    /** The stand-alone stored form keeps version 0. */
    int32_t GetStorageVersion() const override;

    int32_t GetDataType() override;
    int32_t GetGeneratorKind() override;

    /** The trigger settings travel inside the generator's message; the message's own trigger fields
        are neither written nor read.
    */
    void WriteToMessage(ZelmProtocolMessage::StepSequencer& message) override;
    void ReadFromMessage(const ZelmProtocolMessage::StepSequencer& message) override;

    StringParameter& GetNameParameter() { return name; }

private:
    StringParameter name;
};

} // namespace Corvane
