#pragma once

#include "Object/DynamicSizeObjectGroup.h"

namespace ZelmProtocolMessage
{
class BoolParameter;
class FloatParameter;
class IntParameter;
class ModulationList;
class StringParameter;
class UuidParameter;
} // namespace ZelmProtocolMessage

namespace Corvane
{

class Modulation;

/** A leaf of the object tree that holds one typed value described by a parameter descriptor.

    Parameters are usually members of the model object that owns them, which initialises each one
    and appends it as a child (ServerObject::AddParameter). A parameter's own children are its
    modulations: at most 31, and none when its descriptor cannot be modulated, named by their
    positions.

    Parameters store themselves inside their owner's message as the parameter-value messages;
    the integer, on/off and float forms carry the modulations as a ModulationList. Stored values go
    through the descriptor's storage conversion, and are read back in direct mode.
*/
class ParameterBase : public DynamicSizeObjectGroupBase
{
public:
    ParameterBase();

    /** Tells the listeners that the parameter goes, then deletes its modulations. */
    ~ParameterBase() override;

    /** Stores the name and descriptor (the shared dummy for null), sets the enabled state to
        (enabled == 1) and stores the initial value, without notification.
    */
    void Initialise(const char* parameterName, ParameterDescriptor* newDescriptor, const Value& initialValue,
                    int32_t enabledState);

    /** Replaces the descriptor: tells the listeners, clips and sets the value again directly, and
        gives every modulation the new target descriptor.
    */
    void SetParameterDescriptor(ParameterDescriptor* newDescriptor);

    /** "Modulation": the children a parameter creates. */
    const char* GetChildStorageTypeName() override;
    ParameterDescriptor* GetParameterDescriptor() override;

    /** Takes a source parameter's value directly, then its number of modulations and their values. */
    void CopyValuesFrom(ServerObject* source) override;

    /** 0 when the descriptor cannot be modulated, else what fits under the limit. */
    int32_t ClampCreateCount(int32_t requestedCount) override;

    /** 31. */
    int32_t GetMaxNumChildren() override;

    /** A new modulation of this parameter, named by its index. */
    ServerObject* CreateNewChild(int32_t index) override;

    //==============================================================================
    // The parameter-value messages. The writers of the integer, on/off and float forms always
    // create the modulation list, so that an empty list is still present.
    void CopyToBoolParameterMessage(ZelmProtocolMessage::BoolParameter& message);
    void CopyToIntParameterMessage(ZelmProtocolMessage::IntParameter& message);
    void CopyToFloatParameterMessage(ZelmProtocolMessage::FloatParameter& message);
    void CopyToStringParameterMessage(ZelmProtocolMessage::StringParameter& message);
    void CopyToUuidParameterMessage(ZelmProtocolMessage::UuidParameter& message);

    /** The readers set the value from its stored form and replace the modulations; an absent list
        reads as an empty one.
    */
    void CopyFromBoolParameterMessage(const ZelmProtocolMessage::BoolParameter& message);
    void CopyFromIntParameterMessage(const ZelmProtocolMessage::IntParameter& message);
    void CopyFromFloatParameterMessage(const ZelmProtocolMessage::FloatParameter& message);
    void CopyFromStringParameterMessage(const ZelmProtocolMessage::StringParameter& message);
    void CopyFromUuidParameterMessage(const ZelmProtocolMessage::UuidParameter& message);

    /** One entry per modulation, in order; nothing when the parameter cannot be modulated. */
    void CopyModulationListToMessage(ZelmProtocolMessage::ModulationList& list);

    /** As many modulations as the list has entries (at most 31), each read from its entry; ignored
        when the parameter cannot be modulated.
    */
    void CopyModulationListFromMessage(const ZelmProtocolMessage::ModulationList& list);

    /** True when a modulation's source or intensity-modulation source is one of the internal ids
        312 to 316 or 714 to 969.
    */
    bool HasModulationFromSourceRanges();

    /** The modulation child at an index, or null. */
    Modulation* GetModulation(int32_t index);

protected:
    /** The child as a modulation, or null. */
    static Modulation* AsModulation(ServerObject* child);

    ParameterDescriptor* descriptor;
};

} // namespace Corvane
