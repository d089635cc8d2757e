#pragma once

#include "Object/DatabaseObject.h"
#include "Object/Storable/StorableServerObject.h"
#include "Parameter/Objects/StringParameter.h"
#include "SubRate/Components/Modulator/VectorEG/ClassicVectorEG.pb.h"
#include "SubRate/Components/RhythmicStepGenerator/RhythmicStepGenerator.h"

namespace Corvane
{

class SequenceControl;

/** "Vector EG": a point that moves over an X/Y plane through four positions in time, looping over
    them while the note is held and moving to a fifth when it is released. Its outputs X+, X-, Y+
    and Y- modulate like any modulator's, and the performance's one also blends four sound layers.

    It is a rhythmic step generator of five timing steps and one "Vector EG" lane whose steps hold
    the positions; its own parameters choose time or tempo steps, which steps loop and how often,
    and how the layers are blended. It is also a sound-database object of data type 11.
*/
class ClassicVectorEG : public StorableServerObject<ZelmProtocolMessage::ClassicVectorEG,
                                                    DatabaseObject<RhythmicStepGenerator>, false>
{
public:
    static constexpr int32_t vectorEGLane = 6;
    static constexpr int32_t gateLane = 8;
    static constexpr int32_t shapeLane = 9;

    /** Steps 0 to 3 loop; step 4 is where a release goes. */
    static constexpr int32_t numSteps = 5;
    static constexpr int32_t loopEndStep = 3;
    static constexpr int32_t releaseStep = 4;

    /** owner: whose modulation scope serves the trigger's source (the envelope itself when null);
        triggerAtNoteOn: false for the performance's and common slots' envelopes, true for voice
        modulators.
    */
    ClassicVectorEG(ServerObject* owner, int32_t updateInterval, bool triggerAtNoteOn);

    std::string GetTypeName() override;
    std::string GetDefaultNameStem() override;

    /** Outputs 0 to 3: X+, X-, Y+, Y-. */
    bool IsValidOutput(int32_t outputIndex) override;
    std::string GetOutputName(int32_t outputIndex) override;

    /** {11, 0}. */
    const int32_t* GetDatabaseTypes() override;
    int32_t GetStorageVersion() const override;

    int32_t GetDataType() override;
    int32_t GetGeneratorKind() override;

    /** The envelope's own "RSG Step Time", up to 60 s. */
    MultiplicativelyModulatedTimeParameterDescriptor* GetStepTimeDescriptor() override;

    /** The voice's note is released: every lane goes to the release step. */
    void NoteOff(Voice* voice, ModulatorBaseSubRateParams* params) override;

    /** The same for one lane of a block that follows no voice (the performance's envelopes). */
    void ReleaseLane(const ModulationSourceData* data, ModulatorBaseSubRateParams* params, int32_t lane);

    /** Keeps the timing lane and the Vector EG lane in step with the mode, loop type and loop
        repeat count.
    */
    void ChildValueChanged(Object* child, ChangeMode changeMode) override;

    /** The trigger settings travel inside the generator's message; the message's own trigger fields
        are neither written nor read.
    */
    void WriteToMessage(ZelmProtocolMessage::ClassicVectorEG& message) override;
    void ReadFromMessage(const ZelmProtocolMessage::ClassicVectorEG& message) override;

    StringParameter& GetNameParameter() { return name; }
    IntParameter& GetModeParameter() { return mode; }
    IntParameter& GetLoopTypeParameter() { return loopType; }
    IntParameter& GetLoopRepeatCountParameter() { return loopRepeatCount; }
    BoolParameter& GetVolumeControlParameter() { return volumeControl; }
    IntParameter& GetVolumeModeParameter() { return volumeMode; }

    /** "Volume Mode": 0 "Loud", 1 "Smooth". */
    int32_t GetVolumeMode() { return volumeMode.GetIntValue(); }
    bool IsVolumeControlOn() { return volumeControl.GetIntValue() != 0; }

private:
    /** Calls apply with the timing lane's sequence control and, while there is one, the Vector EG
        lane's.
    */
    template <typename Apply> void ForBothSequenceControls(Apply&& apply);

    void ApplyLoopType(int32_t type);

    StringParameter name;
    IntParameter mode;
    IntParameter loopType;
    IntParameter loopRepeatCount;
    BoolParameter volumeControl;
    IntParameter volumeMode;
};

} // namespace Corvane
