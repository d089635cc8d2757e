/*
 * Builds, names, stores and serves a modulator slot. Built-in kinds are created here and the rest
 * come from an installed factory. The slot's "Type" parameter holds the protobuf one-of case
 * number, so the same value picks the typed child and its message member. The engine side works
 * only through the engine modulator pointer, which TypedObjectChanged swaps on the engine thread.
 * Values are read from the block that a subclass's GetSubRateParams returns.
 */
#include "SubRate/Modulation/Modulators/DynamicModulator.h"

#include "Object/ObjectTree.h"
#include "Object/Threads/EngineThread.h"
#include "Parameter/Static/ModulatorDescriptors.h"
#include "Parameter/Static/SharedDescriptors.h"
#include "SubRate/Modulation/Modulators/DynamicModulatorList.h"
#include "SubRate/Modulation/Modulators/KeyTrack.h"
#include "SubRate/Modulation/Modulators/ModulatorFactory.h"
#include "SubRate/Modulation/Modulators/NoteTable.h"
#include "SubRate/Modulation/Modulators/NumberGenerator.h"
#include "SubRate/Modulation/Routing/ModulationContext.h"

#include <google/protobuf/descriptor.h>

namespace Corvane
{

namespace
{

const KeyTrack::Descriptors& SlotKeyTrackDescriptors()
{
    static const KeyTrack::Descriptors descriptors{&ModulatorDescriptors::Get().keyTrackSlope,
                                                   &SharedDescriptors::Get().standardMidiKeyFixed};
    return descriptors;
}

const NumberGenerator::Descriptors& SlotNumberGeneratorDescriptors()
{
    static const NumberGenerator::Descriptors descriptors{&ModulatorDescriptors::Get().numberGeneratorValue,
                                                          &SharedDescriptors::Get().boolFixed,
                                                          DynamicModulator::SlotTriggerDescriptors()};
    return descriptors;
}

} // namespace

//==============================================================================
const ModulatorTrigger::Descriptors& DynamicModulator::SlotTriggerDescriptors()
{
    static const ModulatorTrigger::Descriptors descriptors{&SharedDescriptors::Get().boolFixed,
                                                           &SharedDescriptors::Get().percentSigned};
    return descriptors;
}

DynamicModulator::DynamicModulator(const char* objectName, ModulationContext* context, int32_t interval,
                                   bool voice)
    : StorableServerObject(objectName)
    , ModulationSource("Modulator")
    , modulationContext(context)
    , updateInterval(interval)
    , voiceSlot(voice)
{
    // New slots start enabled; ReadFromMessage also turns "Enable" on when a message has no enable
    // field.
    AddParameter(enable, "Enable", &SharedDescriptors::Get().boolFixed, Value(1));
}

DynamicModulator::~DynamicModulator()
{
    // Runs before the bases are destroyed, so no selector is left pointing at a slot that is going
    // away.
    ClearSelectors();
}

ModulatorBase* DynamicModulator::CreateObjectForType(ModulatorType type)
{
    switch (type)
    {
    case ModulatorType::KeyTrack:
        return new KeyTrack(SlotKeyTrackDescriptors());
    case ModulatorType::NoteTable:
        return new NoteTable(&SharedDescriptors::Get().percentHundredthsSigned);
    case ModulatorType::NumberGenerator:
        return new NumberGenerator(SlotNumberGeneratorDescriptors());
    case ModulatorType::Off:
        return new ModulatorOff();
    default:
        break;
    }
    // The other types are the components', which lie above this area.
    if (ModulatorFactory* factory = InstalledModulatorFactory())
        if (ModulatorBase* modulator = factory->CreateModulator(type, this, updateInterval, voiceSlot))
            return modulator;
    // Used when no factory is installed or the factory returns null, so this never returns null.
    return new ModulatorOff();
}

std::string DynamicModulator::GetDefaultName()
{
    const ModulatorType type = GetType();
    ModulatorBase* modulator = GetTypedObject();
    if (type == ModulatorType::Off || modulator == nullptr)
        return "Off";

    // Every slot of the same kind in the list counts, including later ones. With three slots of a
    // kind, each of their default names ends in 3, not 1, 2 and 3.
    int32_t sameType = 0;
    std::string prefix;
    if (DynamicModulatorListBase* list = GetList())
    {
        prefix = list->GetNamePrefix();
        for (int32_t i = 0; i < list->GetNumChildren(); ++i)
            if (auto* slot = dynamic_cast<DynamicModulator*>(list->GetChild(i));
                slot != nullptr && slot->GetType() == type)
                ++sameType;
    }
    // A slot outside any list counts 0, and max makes it 1, so the stem ends in "1" and has no
    // prefix.
    const std::string stem = modulator->GetDefaultNameStem() + " " + std::to_string(std::max(sameType, 1));
    return prefix.empty() ? stem : prefix + " " + stem;
}

void DynamicModulator::ChildValueChanged(Object* child, ChangeMode changeMode)
{
    StorableServerObject::ChildValueChanged(child, changeMode);
    // A new type may offer other outputs, so the selectors are checked again; "Enable" changes go
    // only to the subclass hook.
    if (child == &typeParameter)
        selectors.Revalidate();
    else if (child == &enable)
        EnableChanged();
}

void DynamicModulator::PlacedInTree()
{
    StorableServerObject::PlacedInTree();
    if (ModulatorBase* modulator = GetTypedObject())
        modulator->PlacedInTree();
}

const google::protobuf::FieldDescriptor* DynamicModulator::GetTypedMember()
{
    Value storedType;
    typeParameter.GetValueForStorage(storedType);
    const int32_t fieldNumber = storedType.GetInt();
    // A protobuf one-of case number equals its member's field number, and 0 is the unset case,
    // which the type list uses for "Off".
    return fieldNumber != 0 ? ZelmProtocolMessage::Modulator::descriptor()->FindFieldByNumber(fieldNumber)
                            : nullptr;
}

void DynamicModulator::WriteToMessage(ZelmProtocolMessage::Modulator& message)
{
    message.set_name(nameParameter.GetValue().ToText());
    enable.CopyToBoolParameterMessage(*message.mutable_enable());

    const google::protobuf::FieldDescriptor* member = GetTypedMember();
    ModulatorBase* modulator = GetTypedObject();
    if (member == nullptr || modulator == nullptr)
        return;
    // Selecting the member through reflection stores the kind even when WriteToBuffer fails; the
    // member then holds only its defaults.
    google::protobuf::Message* typed = message.GetReflection()->MutableMessage(&message, member);
    std::string buffer;
    if (modulator->WriteToBuffer(buffer))
        typed->ParseFromString(buffer);
}

void DynamicModulator::ReadFromMessage(const ZelmProtocolMessage::Modulator& message)
{
    // A member that no type stores (vector_eg among them) reads as "Off".
    typeParameter.SetValueFromStorage(Value(static_cast<int32_t>(message.modulator_type_case())));

    // Only a modulator stored without a name keeps its default one: a name that reads as empty is
    // stored as "" and stays empty on the next read.
    if (message.has_name())
        nameParameter.SetValue(Value(message.name()), directChangeMode);
    // An enable field that is absent counts as on, which matches the constructor's default.
    if (message.has_enable())
        enable.CopyFromBoolParameterMessage(message.enable());
    else
        enable.SetValue(Value(1), directChangeMode);

    const google::protobuf::FieldDescriptor* member = GetTypedMember();
    ModulatorBase* modulator = GetTypedObject();
    if (member == nullptr || modulator == nullptr)
        return;
    // Another member than the type's gives the member's defaults.
    modulator->ReadFromBuffer(message.GetReflection()->GetMessage(message, member).SerializeAsString());
}

//==============================================================================
FloatLanes DynamicModulator::GetValue(const ModulationSourceData* data, int32_t outputIndex)
{
    // Element 0 of the pair is the value row; the auxiliary row is dropped.
    return GetValueBlock(data, outputIndex)[0];
}

std::array<FloatLanes, 2> DynamicModulator::GetValueBlock(const ModulationSourceData* data,
                                                          int32_t outputIndex)
{
    // A subclass with no block for the data gives null, which OutputOf turns into zeros.
    return OutputOf(GetSubRateParams(data), outputIndex);
}

bool DynamicModulator::HasValue(const ModulationSourceData* data)
{
    // This asks the engine modulator, not the typed child; it is null until the first
    // TypedObjectChanged has run on the engine thread.
    ModulatorBase* modulator = GetEngineModulator();
    return modulator != nullptr && modulator->HasValue(data);
}

bool DynamicModulator::IsValidOutput(int32_t outputIndex)
{
    ModulatorBase* modulator = GetEngineModulator();
    return modulator != nullptr && modulator->IsValidOutput(outputIndex);
}

std::string DynamicModulator::GetSourceName(int32_t sourceId)
{
    const int32_t output = sourceId > 318 ? (sourceId - 2) % numOutputs : 0;
    ModulatorBase* modulator = GetEngineModulator();
    return nameParameter.GetValue().ToText() + (modulator != nullptr ? modulator->GetOutputName(output) : "");
}

int32_t DynamicModulator::GetCategory()
{
    ModulatorBase* modulator = GetEngineModulator();
    // Without an engine modulator the slot reports the "Off" category.
    return modulator != nullptr ? modulator->GetCategory() : CategoryIndex(ModulatorCategory::Off);
}

ServerObject* DynamicModulator::GetSourceObject()
{
    // The slot itself is the source object, so selectors keep pointing at it when its type and
    // modulator change.
    return this;
}

void DynamicModulator::AddSelector(ModulationSourceSelector* selector)
{
    selectors.Add(selector);
}

void DynamicModulator::RemoveSelector(ModulationSourceSelector* selector)
{
    selectors.Remove(selector);
}

void DynamicModulator::AddSourceUser()
{
    // Does nothing when no engine modulator is set yet.
    if (ModulatorBase* modulator = GetEngineModulator())
        modulator->AddSourceUser();
}

void DynamicModulator::RemoveSourceUser()
{
    if (ModulatorBase* modulator = GetEngineModulator())
        modulator->RemoveSourceUser();
}

//==============================================================================
void DynamicModulator::ClearSelectors()
{
    if (selectors.IsEmpty())
        return;
    // Without an object tree there is no edit lock to take, so the selectors are cleared directly.
    ObjectTree* tree = modulationContext != nullptr ? modulationContext->GetObjectTree() : nullptr;
    if (tree == nullptr)
    {
        selectors.ClearAll();
        return;
    }
    ObjectTree::EditLock lock(*tree);
    selectors.ClearAll();
}

void DynamicModulator::RenumberSelectors(int32_t firstSourceId, int32_t index)
{
    // Each slot owns numOutputs (4) consecutive ids starting at firstSourceId plus index times 4.
    selectors.Renumber(firstSourceId, index, numOutputs);
}

DynamicModulatorListBase* DynamicModulator::GetList()
{
    // Null when the parent is not a modulator list, for example before the slot is placed.
    return dynamic_cast<DynamicModulatorListBase*>(GetParentObject());
}

int32_t DynamicModulator::GetIndexInList()
{
    DynamicModulatorListBase* list = GetList();
    return list != nullptr ? list->IndexOfChild(this) : -1;
}

void DynamicModulator::TypedObjectChanged(ModulatorBase* newModulator)
{
    // The type is read on the calling thread and captured, so the engine stores the type that
    // matches newModulator.
    const int32_t type = typeParameter.GetValue().GetInt();
    RunOnEngineThread(
        [this, newModulator, type]
        {
            // The subclass drops state tied to the old modulator while that modulator is still the
            // engine's.
            EngineModulatorReplacing();
            engineModulator.store(newModulator);
            engineType.store(type);
        });
}

void DynamicModulator::RunOnEngineThread(const std::function<void()>& closure)
{
    RunOnEngineThread(*this, closure);
}

void DynamicModulator::RunOnEngineThread(ServerObject& object, const std::function<void()>& closure)
{
    ObjectTree* tree = object.GetObjectTree();
    EngineThread* calls = tree != nullptr ? tree->GetEngineThread() : nullptr;
    // Without an engine thread the closure runs at once on the calling thread.
    if (calls != nullptr)
        calls->CallOnEngineThread(closure);
    else
        closure();
}

std::array<FloatLanes, 2> DynamicModulator::OutputOf(const ModulatorBaseSubRateParams* block,
                                                     int32_t outputIndex)
{
    // A null block or an index outside 0 to 3 gives a zero pair.
    if (block == nullptr || outputIndex < 0 || outputIndex >= numOutputs)
        return {};
    const ModulatorBaseSubRateParams::Output& output = block->outputs[static_cast<size_t>(outputIndex)];
    return {output.values, output.auxiliary};
}

void DynamicModulator::SpreadLaneZero(ModulatorBaseSubRateParams& block)
{
    // Lanes 1 to 3 are copied from lane 0, which assumes four lanes per row.
    for (ModulatorBaseSubRateParams::Output& output : block.outputs)
        for (size_t lane = 1; lane < 4; ++lane)
        {
            output.values[lane] = output.values[0];
            output.auxiliary[lane] = output.auxiliary[0];
        }
}

void DynamicModulator::ZeroOutputs(ModulatorBaseSubRateParams& block)
{
    for (ModulatorBaseSubRateParams::Output& output : block.outputs)
        output = {};
}

} // namespace Corvane
