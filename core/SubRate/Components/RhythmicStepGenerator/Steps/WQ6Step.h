#pragma once

#include "Object/StorableServerObject.h"
#include "Parameter/BasicParameterDescriptor.h"
#include "Parameter/ServerParameterDescriptor.h"
#include "Parameter/StringParameter.h"
#include "SubRate/Components/RhythmicStepGenerator/RhythmicStepGenerator.pb.h"
#include "SubRate/Components/RhythmicStepGenerator/Steps/RhythmicStepGeneratorStepBase.h"

namespace Corvane
{

/** A step of the sample lane: which multisample plays at the step, from which start offset, in
    which direction, at which pitch and level.

    This is the step's stored form and its parameters, which the sample lane reads. Resolving the
    multisample in the sample banks and holding its sample starts come with the voice components;
    until then "MultiSample" is a plain reference, "Start Offset" offers the offsets 0 to 8 that a
    multisample can store, and "Has Reverse Sample" stays off.
*/
class WQ6Step
    : public StorableServerObject<ZelmProtocolMessage::WQ6Step, RhythmicStepGeneratorStepBase, false>
{
public:
    explicit WQ6Step(const char* name);
    ~WQ6Step() override;

    void WriteToMessage(ZelmProtocolMessage::WQ6Step& message) override;
    void ReadFromMessage(const ZelmProtocolMessage::WQ6Step& message) override;

    UuidParameter& GetMultiSample() { return multiSample; }
    IntParameter& GetChannelSelect() { return channelSelect; }
    IntParameter& GetStartOffset() { return startOffset; }
    BoolParameter& GetReverseOneShot() { return reverseOneShot; }
    IntParameter& GetOctave() { return octave; }
    IntParameter& GetTranspose() { return transpose; }
    IntParameter& GetTune() { return tune; }
    IntParameter& GetTrim() { return trim; }
    ReadOnlyIntParameter& GetHasReverseSample() { return hasReverseSample; }
    IntParameter& GetFixedPitch() { return fixedPitch; }

    /** The channel the lane passes on: "Channel Select" while it is enabled, else 0 (stereo). */
    int32_t GetEffectiveChannelSelect();

    /** The stored start offsets a multisample can offer besides 0, "Off". */
    static constexpr int32_t maxStartOffset = 8;

private:
    /** The "MultiSample" reference: a multisample's UUID, the nil UUID for none. */
    class MultiSampleReferenceDescriptor : public ServerParameterDescriptor
    {
    public:
        MultiSampleReferenceDescriptor();

        ValueType GetType() const override;
        Value ConvertTextToValue(const std::string& text) const override;
        std::string ConvertValueToText(const Value& value) const override;
        int32_t GetMaxTextLength() const override;
    };

    // The step's own descriptors come first, so that they outlive the parameters that use them.
    MultiSampleReferenceDescriptor multiSampleSelector;
    IntegerParameterDescriptor startOffsetDescriptor;

    UuidParameter multiSample;
    IntParameter channelSelect;
    IntParameter startOffset;
    BoolParameter reverseOneShot;
    IntParameter octave;
    IntParameter transpose;
    IntParameter tune;
    IntParameter trim;
    ReadOnlyIntParameter hasReverseSample;
    IntParameter fixedPitch;
};

} // namespace Corvane
