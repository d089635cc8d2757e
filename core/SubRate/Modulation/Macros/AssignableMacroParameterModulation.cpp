/*
 * Implements an assignable macro: its three child parameters, its default naming, selector cleanup
 * and message round trip. A change of type picks the signed or unsigned descriptor for the value
 * and may clamp or snap the value. A change of value snaps it while the type is a switch. The
 * performance and program subclasses differ only in their name prefix.
 */
#include "SubRate/Modulation/Macros/AssignableMacroParameterModulation.h"

#include "Object/ObjectTree.h"
#include "Parameter/Static/ModulatorDescriptors.h"
#include "Parameter/Static/SharedDescriptors.h"

#include <optional>

namespace Corvane
{

AssignableMacroParameterModulation::AssignableMacroParameterModulation(const char* newMacroName,
                                                                       ServerObject* ownerList,
                                                                       const Descriptors& macroDescriptors)
    : StorableServerObject(newMacroName)
    , MacroModulationSource(valueParameter, nameParameter)
    , owner(ownerList)
    , descriptors(macroDescriptors)
{
    AddParameter(valueParameter, "Value", descriptors.signedValue, Value(0));
    AddParameter(nameParameter, "Name", descriptors.name, Value(std::string()));
    // Starts as continuous -/+, which matches the signed descriptor given to Value above.
    AddParameter(typeParameter, "Type", descriptors.type, Value(continuousMinusPlus));
}

const AssignableMacroParameterModulation::Descriptors&
AssignableMacroParameterModulation::GetStandardDescriptors()
{
    // Built on the first call and then shared by every list that asks for it.
    static const Descriptors standard{
        &SharedDescriptors::Get().percentTenthsSigned, &SharedDescriptors::Get().percentTenthsUnsigned,
        &ModulatorDescriptors::Get().assignableMacroType, &SharedDescriptors::Get().nameString};
    return standard;
}

AssignableMacroParameterModulation::~AssignableMacroParameterModulation()
{
    // Clearing here means no selector is left pointing at a macro that is being destroyed.
    ClearSelectors();
}

const char* AssignableMacroParameterModulation::GetNamePrefix() const
{
    return "Assignable";
}

void AssignableMacroParameterModulation::SetDefaultName(int32_t index)
{
    // The index is zero-based: index 2 on a program macro gives "Program Assignable 3". The
    // virtual prefix resolves to the subclass because this runs after construction.
    nameParameter.SetValue(Value(std::string(GetNamePrefix()) + " " + std::to_string(index + 1)),
                           directChangeMode);
}

void AssignableMacroParameterModulation::ClearSelectors()
{
    // Returns before taking the edit lock when there is nothing to clear.
    if (GetSelectorList().IsEmpty())
        return;
    ObjectTree* tree = GetObjectTree();
    // The lock is taken only when the macro sits in a tree. The optional releases it at the end of
    // the scope, after ClearAll.
    std::optional<ObjectTree::EditLock> lock;
    if (tree != nullptr)
        lock.emplace(*tree);
    GetSelectorList().ClearAll();
}

void AssignableMacroParameterModulation::RenumberSource(int32_t firstId, int32_t newIndex)
{
    GetSelectorList().Renumber(firstId, newIndex, 1);
}

void AssignableMacroParameterModulation::ChildValueChanged(Object* child, ChangeMode changeMode)
{
    // The base handles the change first. A change to Name needs no follow-up here.
    StorableServerObject::ChildValueChanged(child, changeMode);
    if (child == &typeParameter)
        ApplyType();
    else if (child == &valueParameter)
        SnapSwitchValue();
}

void AssignableMacroParameterModulation::ApplyType()
{
    const int32_t type = typeParameter.GetValue().GetInt();
    // A switch to continuous 0/+ clamps a negative value to 0 before the unsigned descriptor is
    // applied, so the value never sits below its new range.
    if (type == continuousZeroPlus && valueParameter.GetValue().GetInt() < 0)
        valueParameter.SetValue(Value(0), directChangeMode);
    const bool unsignedRange = type == continuousZeroPlus || type == switchZeroPlus;
    ParameterDescriptor* descriptor = unsignedRange ? descriptors.unsignedValue : descriptors.signedValue;
    // A null descriptor leaves the current descriptor in place.
    if (descriptor != nullptr)
        valueParameter.SetParameterDescriptor(descriptor);
    // Also snaps when the new type is a switch. For example, 300 becomes -1000 under switch -/+.
    SnapSwitchValue();
}

void AssignableMacroParameterModulation::SnapSwitchValue()
{
    const int32_t type = typeParameter.GetValue().GetInt();
    if (type != switchMinusPlus && type != switchZeroPlus)
        return;
    const int32_t low = type == switchMinusPlus ? -1000 : 0;
    // Threshold 500: under switch 0/+, 499 goes to 0 and 500 goes to 1000. Under switch -/+, -200
    // goes to -1000.
    const int32_t snapped = valueParameter.GetValue().GetInt() < 500 ? low : 1000;
    // If SetValue reports back through ChildValueChanged, the second pass finds the value already
    // snapped and writes nothing.
    if (snapped != valueParameter.GetValue().GetInt())
        valueParameter.SetValue(Value(snapped), directChangeMode);
}

void AssignableMacroParameterModulation::WriteToMessage(ZelmProtocolMessage::AssignableMacroModifier& message)
{
    message.set_name(nameParameter.GetValue().GetText());
    valueParameter.CopyToFloatParameterMessage(*message.mutable_value_signed_percent());
    typeParameter.CopyToIntParameterMessage(*message.mutable_type());
}

void AssignableMacroParameterModulation::ReadFromMessage(
    const ZelmProtocolMessage::AssignableMacroModifier& message)
{
    nameParameter.SetValue(Value(message.name()), directChangeMode);
    // Type is read before value, so the value is judged against the new type's range and snapping
    // rule rather than the old type's.
    typeParameter.CopyFromIntParameterMessage(message.type());
    valueParameter.CopyFromFloatParameterMessage(message.value_signed_percent());
}

//==============================================================================
const char* PerformanceAssignableMacroParameterModulation::GetNamePrefix() const
{
    return "Performance Assignable";
}

const char* ProgramAssignableMacroParameterModulation::GetNamePrefix() const
{
    return "Program Assignable";
}

} // namespace Corvane
