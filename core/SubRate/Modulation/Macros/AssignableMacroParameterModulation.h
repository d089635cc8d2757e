#pragma once

#include "Bank/AssignableMacroModifier.pb.h"
#include "Object/Storable/StorableServerObject.h"
#include "Parameter/Objects/IntParameter.h"
#include "Parameter/Objects/StringParameter.h"
#include "SubRate/Modulation/Macros/MacroModulationSource.h"

namespace Corvane
{

/** An assignable macro: a named control with a value and a behaviour type that is at the same time
    a modulation source. Its children are "Value" (tenths of a percent, signed or unsigned by type),
    "Name" and "Type": 0 "Continuous (-/+)", 1 "Continuous (+)", 2 "Switch (-/+)", 3 "Switch (0/+)".
    A switch macro only ever holds its two end values.
*/
class AssignableMacroParameterModulation
    : public StorableServerObject<ZelmProtocolMessage::AssignableMacroModifier, ServerObject, false>,
      public MacroModulationSource
{
public:
    /** The static descriptors a macro uses; the owners pass the shared ones. */
    struct Descriptors
    {
        ParameterDescriptor* signedValue = nullptr;   // "PercentTenths Signed", -1000 to 1000
        ParameterDescriptor* unsignedValue = nullptr; // "PercentTenths Unsigned", 0 to 1000
        ParameterDescriptor* type = nullptr;          // "Assignable Macro Type"
        ParameterDescriptor* name = nullptr;          // a text
    };

    /** The shared static descriptors, which the owners' macro lists hand their macros. */
    static const Descriptors& GetStandardDescriptors();

    /** The owner is the list that holds the macro. */
    AssignableMacroParameterModulation(const char* macroName, ServerObject* owner,
                                       const Descriptors& descriptors);

    /** Switches the selectors that still point at the macro off first. */
    ~AssignableMacroParameterModulation() override;

    // Both bases have a name and a value.
    using MacroModulationSource::GetValue;
    using ServerObject::GetName;
    using ServerObject::GetValue;

    /** "Assignable" here. */
    virtual const char* GetNamePrefix() const;

    /** Names the macro by its prefix and its position from 1 (change mode 2). */
    void SetDefaultName(int32_t index);

    /** Sets every selector pointing at the macro to Off, under the engine's edit lock. */
    void ClearSelectors();

    /** Points the macro's selectors at its new place: first id + new index. */
    void RenumberSource(int32_t firstId, int32_t newIndex);

    void WriteToMessage(ZelmProtocolMessage::AssignableMacroModifier& message) override;
    void ReadFromMessage(const ZelmProtocolMessage::AssignableMacroModifier& message) override;

    IntParameter& GetValueParameter() { return valueParameter; }
    StringParameter& GetNameParameter() { return nameParameter; }
    IntParameter& GetTypeParameter() { return typeParameter; }
    ServerObject* GetOwner() const { return owner; }

    static constexpr int32_t continuousMinusPlus = 0;
    static constexpr int32_t continuousZeroPlus = 1;
    static constexpr int32_t switchMinusPlus = 2;
    static constexpr int32_t switchZeroPlus = 3;

protected:
    void ChildValueChanged(Object* child, ChangeMode changeMode) override;

private:
    void ApplyType();
    void SnapSwitchValue();

    IntParameter valueParameter;
    StringParameter nameParameter;
    IntParameter typeParameter;
    ServerObject* owner;
    Descriptors descriptors;
};

//==============================================================================
/** A macro of the performance ("Performance Assignable 1" to 12, ids 259 to 270). */
class PerformanceAssignableMacroParameterModulation : public AssignableMacroParameterModulation
{
public:
    using AssignableMacroParameterModulation::AssignableMacroParameterModulation;
    const char* GetNamePrefix() const override;

    // What the performance's macro list holds.
    static constexpr int32_t maxMacros = 12;
    static constexpr int32_t firstSourceId = 259;
};

/** A macro of a program ("Program Assignable 1" to 32, ids 280 to 311). */
class ProgramAssignableMacroParameterModulation : public AssignableMacroParameterModulation
{
public:
    using AssignableMacroParameterModulation::AssignableMacroParameterModulation;
    const char* GetNamePrefix() const override;

    // What a program's macro list holds.
    static constexpr int32_t maxMacros = 32;
    static constexpr int32_t firstSourceId = 280;
};

} // namespace Corvane
