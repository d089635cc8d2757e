/*
 * Keeps the rows of a modulation matrix, each a child named after its index, and each linking a
 * modulation or a bare source selector to a "Modulation Target" parameter. Rows listen to what
 * they route and take themselves out of the matrix when it is deleted; the rows after them are
 * renamed. Choosing a new target in a row's target selector produces an undoable action. The
 * action recreates the modulation at the end of the new target, with its intensity rescaled and
 * its sources copied, and deletes the old one. Undo recreates it at its old index with the saved
 * intensity. The action keeps paths and indices, not pointers, so it can find the objects again
 * each time it runs.
 */
#include "SubRate/Modulation/Routing/ModulationMatrix.h"

#include "Object/CurrentObjectMap.h"
#include "Object/IndexNames.h"
#include "Parameter/ModulationIntensityParameterDescriptor.h"
#include "SubRate/Modulation/Routing/Modulation.h"
#include "SubRate/Modulation/Routing/ModulationContext.h"
#include "SubRate/Modulation/Routing/ModulationTargetParameterDescriptor.h"

#include <cmath>

namespace Corvane
{

namespace
{

Value ObjectIdValue(ServerObject* object)
{
    Value id;
    // A null object gives id 0, the value rows also store once their object is deleted.
    id.SetInt64(object != nullptr ? object->GetID() : 0);
    return id;
}

ParameterDescriptor* TargetDescriptorOf(ModulationContext* context)
{
    return context != nullptr ? &context->GetTargetDescriptor() : nullptr;
}

} // namespace

ModulationMatrix::ModulationMatrix(const char* matrixName)
    : ServerObject(matrixName)
{
}

ModulationMatrix::~ModulationMatrix()
{
    // Every remaining row is deleted when the matrix goes.
    DeleteChild(0, GetNumChildren(), directChangeMode);
}

void ModulationMatrix::AddRow(Row* row)
{
    // The name is taken from the count before the row is added, so it matches the row's index;
    // with two rows, the new one is named for index 2.
    row->SetName(GetIndexName(GetNumChildren()));
    AddChild(row);
}

void ModulationMatrix::RemoveRow(Row* row)
{
    const int32_t index = IndexOfChild(row);
    // A row that is not in the matrix is ignored.
    if (index < 0)
        return;
    DeleteChild(index, 1, directChangeMode);
    const int32_t count = GetNumChildren();
    // After the deletion, the rows after the removed one have moved down one place and are renamed
    // for their new index. For example, removing row 1 of four renames the old rows 2 and 3 as 1
    // and 2.
    for (int32_t i = index; i < count; ++i)
        if (ServerObject* following = GetChild(i))
            following->SetNameIfChanged(GetIndexName(i));
}

void ModulationMatrix::AddRowForModulation(ModulationBase* modulation)
{
    // A null modulation adds nothing.
    if (modulation != nullptr)
        AddRow(new RowDynamic(*this, *modulation));
}

void ModulationMatrix::AddRowModulation(ModulationBase* modulation, ServerObject* target,
                                        ModulationContext* context)
{
    if (modulation != nullptr)
        AddRow(new RowModulation(*this, *modulation, target, context, false));
}

void ModulationMatrix::AddRowSource(ModulationSourceSelector* selector, ModulationContext* context)
{
    if (selector != nullptr)
        AddRow(new RowSource(*this, *selector, context));
}

//==============================================================================
ModulationMatrix::Row::Row()
    : ServerObject("")
{
}

ServerObject* ModulationMatrix::Row::GetModulation()
{
    // Rows route no modulation by default; the derived rows return the modulation through the
    // alias, or the source holder.
    return nullptr;
}

//==============================================================================
ModulationMatrix::RowModulation::RowModulation(ModulationMatrix& owner, ModulationBase& routed,
                                               ServerObject* target, ModulationContext* targetContext,
                                               bool targetEnabled)
    : matrix(owner)
    , modulation(&routed)
{
    // The target's id is the initial value, and targetEnabled gives the last argument as 1 or 0.
    AddParameter(targetSelector, "Modulation Target", TargetDescriptorOf(targetContext),
                 ObjectIdValue(target), targetEnabled ? 1 : 0);
    AddParameter(modulationAlias, "Modulation", ObjectAlias::GetObjectIdDescriptor(), ObjectIdValue(&routed));
    // The row listens to the modulation so that it learns of its deletion.
    routed.AddListener(this);
}

ModulationMatrix::RowModulation::~RowModulation()
{
    // The pointer is null once ObjectDeleted has run, so the listener is not removed twice.
    if (modulation != nullptr)
        modulation->RemoveListener(this);
}

ServerObject* ModulationMatrix::RowModulation::GetModulation()
{
    // Found through the alias's id rather than the stored pointer; after deletion the alias holds
    // 0.
    return modulationAlias.GetReferencedObject();
}

void ModulationMatrix::RowModulation::ObjectDeleted(Object* object)
{
    if (object != modulation)
        return;
    // The modulation drops its listeners itself once it has told them.
    modulation = nullptr;
    Value none;
    none.SetInt64(0);
    modulationAlias.SetValue(none, directChangeMode);
    matrix.RemoveRow(this);
}

//==============================================================================
ModulationMatrix::RowDynamic::RowDynamic(ModulationMatrix& owner, ModulationBase& routed)
    : RowModulation(owner, routed, routed.GetParentObject(), routed.GetEvaluationContext(), true)
    , sourceSelector(&routed.GetSourceSelector())
    , intensityModSourceSelector(routed.GetIntensityModSourceSelector())
{
    // The row listens to both selectors, since a change of either can change the evaluation
    // context.
    sourceSelector->AddListener(this);
    if (intensityModSourceSelector != nullptr)
        intensityModSourceSelector->AddListener(this);
}

ModulationMatrix::RowDynamic::~RowDynamic()
{
    if (sourceSelector != nullptr)
        sourceSelector->RemoveListener(this);
    if (intensityModSourceSelector != nullptr)
        intensityModSourceSelector->RemoveListener(this);
}

void ModulationMatrix::RowDynamic::ObjectDeleted(Object* object)
{
    // The selectors are parts of the modulation and go before it.
    if (object == sourceSelector)
        sourceSelector = nullptr;
    else if (object == intensityModSourceSelector)
        intensityModSourceSelector = nullptr;
    else
        RowModulation::ObjectDeleted(object);
}

void ModulationMatrix::RowDynamic::ObjectValueChanged(Object* object, ChangeMode)
{
    // Changes arriving after the modulation is gone, or from other objects, are ignored.
    if (modulation == nullptr || (object != sourceSelector && object != intensityModSourceSelector))
        return;
    // A new source may be served by a different context, so the selectable targets follow the
    // evaluation context's target descriptor.
    targetSelector.SetParameterDescriptor(TargetDescriptorOf(modulation->GetEvaluationContext()));
}

} // namespace Corvane

namespace Corvane
{

ModulationMatrix::RowSource::RowSource(ModulationMatrix& owner, ModulationSourceSelector& routed,
                                       ModulationContext* context)
    : matrix(owner)
    , selector(&routed)
{
    // The target selector starts at the selector's own id, with its last argument 0.
    AddParameter(targetSelector, "Modulation Target", TargetDescriptorOf(context), ObjectIdValue(&routed), 0);
    // The holder is a child of the row carrying the "Source" alias, and it is what GetModulation
    // returns.
    AddChild(&modulationHolder);
    modulationHolder.AddParameter(sourceAlias, "Source", ObjectAlias::GetObjectIdDescriptor(),
                                  ObjectIdValue(&routed));
    routed.AddListener(this);
}

ModulationMatrix::RowSource::~RowSource()
{
    if (selector != nullptr)
        selector->RemoveListener(this);
}

ServerObject* ModulationMatrix::RowSource::GetModulation()
{
    return &modulationHolder;
}

void ModulationMatrix::RowSource::ObjectDeleted(Object* object)
{
    if (object != selector)
        return;
    // As in RowModulation: pointer cleared, alias reset to 0, then the row taken out of the matrix
    // last.
    selector = nullptr;
    Value none;
    none.SetInt64(0);
    sourceAlias.SetValue(none, directChangeMode);
    matrix.RemoveRow(this);
}

//==============================================================================
std::unique_ptr<UndoableAction>
ModulationMatrix::Row::TargetSelector::CreateValueChangeAction(const Value& newValue)
{
    // The objects found by id (the modulation through the row's alias, the new target) are used under
    // the current-object map's lock, which keeps them from going meanwhile.
    CurrentObjectMap& map = *CurrentObjectMap::GetInstance();
    // The lock is held for the rest of the function, across every lookup by id and the building of
    // the action.
    const auto lock = map.Lock();
    auto* row = dynamic_cast<Row*>(GetParentObject());
    auto* modulation = row != nullptr ? dynamic_cast<ModulationBase*>(row->GetModulation()) : nullptr;
    ServerObject* oldTarget = modulation != nullptr ? modulation->GetParentObject() : nullptr;
    ServerObject* newTarget = map.FindObject(newValue.GetInt64());
    // When either target is missing, the value is changed as a plain object id with no move of the
    // modulation.
    if (oldTarget == nullptr || newTarget == nullptr)
        return ObjectIdParameter::CreateValueChangeAction(newValue);
    // The action keeps full paths and the modulation's index under its old target, not pointers.
    return std::make_unique<TargetChangeAction>(GetObjectTree(), oldTarget->GetFullPath(),
                                                newTarget->GetFullPath(),
                                                oldTarget->IndexOfChild(modulation));
}

ModulationMatrix::Row::TargetSelector::TargetChangeAction::TargetChangeAction(ObjectTree* objectTree,
                                                                              std::string oldPath,
                                                                              std::string newPath,
                                                                              int32_t modulationIndex)
    : context(objectTree)
    , oldTargetPath(std::move(oldPath))
    , newTargetPath(std::move(newPath))
    , oldIndex(modulationIndex)
{
}

namespace
{

ModulationBase* ModulationAt(ServerObject* target, int32_t index)
{
    // A null target, an index out of range or a child that is not a ModulationBase gives null.
    if (target == nullptr || index < 0 || index >= target->GetNumChildren())
        return nullptr;
    return dynamic_cast<ModulationBase*>(target->GetChild(index));
}

const ParameterDescriptor* IntensityDescriptorOfTarget(ServerObject* target)
{
    // The target must not be null; Perform checks the new target before calling.
    const ParameterDescriptor* descriptor = target->GetParameterDescriptor();
    return descriptor != nullptr ? descriptor->GetModulationIntensityDescriptor() : nullptr;
}

// The intensity in the new target's terms: the same share of the intensity range, each sign with
// its own end. An end of 0 gives 0 rather than a division by zero.
Value RescaledIntensity(ModulationBase& modulation, ServerObject* newTarget)
{
    const ParameterDescriptor* oldDescriptor = modulation.GetIntensityParameter().GetParameterDescriptor();
    const ParameterDescriptor* newDescriptor = IntensityDescriptorOfTarget(newTarget);
    const Value current = modulation.GetIntensityParameter().GetValue();
    // A float intensity is read as float, any other kind as an integer, both as double.
    double x = current.GetKind() == Value::Float ? current.GetFloat() : current.GetInt();
    // A missing descriptor on either side gives an intensity of 0.
    if (oldDescriptor == nullptr || newDescriptor == nullptr)
        return Value(0);
    // The sign chooses the end on each side. With an old range of -100 to 100 and a new one of -50
    // to 200, 40 becomes 40 / 100 × 200 = 80 and -40 becomes -40 / -100 × -50 = -20.
    const double oldEnd = x >= 0.0 ? oldDescriptor->GetMaxInt() : oldDescriptor->GetMinInt();
    const double newEnd = x >= 0.0 ? newDescriptor->GetMaxInt() : newDescriptor->GetMinInt();
    x = oldEnd != 0.0 ? x / oldEnd * newEnd : 0.0;
    // A float descriptor keeps the fraction; otherwise the value is rounded to the nearest
    // integer.
    if (newDescriptor->GetType() == ParameterDescriptor::NumericFloat)
    {
        Value rescaled;
        rescaled.SetFloat(static_cast<float>(x));
        return rescaled;
    }
    return Value(static_cast<int32_t>(std::lround(x)));
}

// Builds a modulation at the index of the target from the given sources and intensity.
bool CreateModulation(ServerObject* target, int32_t index, int32_t sourceId, const Value& intensity,
                      int32_t intensityModSourceId)
{
    // Anything other than exactly one created child counts as failure.
    if (target->CreateChild(index, 1, ServerObject::automationChangeMode) != 1)
        return false;
    ModulationBase* created = ModulationAt(target, index);
    if (created == nullptr)
        return false;
    created->GetSourceSelector().SetValue(Value(sourceId), ServerObject::automationChangeMode);
    created->GetIntensityParameter().SetValue(intensity, ServerObject::automationChangeMode);
    // The intensity-modulation id is applied only when the created modulation has a second
    // selector; otherwise it is dropped.
    if (ModulationSourceSelector* second = created->GetIntensityModSourceSelector())
        second->SetValue(Value(intensityModSourceId), ServerObject::automationChangeMode);
    return true;
}

int32_t IntensityModSourceOf(ModulationBase& modulation)
{
    const ModulationSourceSelector* second = modulation.GetIntensityModSourceSelector();
    // A modulation without a second selector reports 0.
    return second != nullptr ? second->GetSourceId() : 0;
}

} // namespace

bool ModulationMatrix::Row::TargetSelector::TargetChangeAction::Perform()
{
    ServerObject* oldTarget = FindObject(context, oldTargetPath);
    ServerObject* newTarget = FindObject(context, newTargetPath);
    ModulationBase* moved = ModulationAt(oldTarget, oldIndex);
    if (newTarget == nullptr || moved == nullptr)
        return false;

    // The unscaled intensity is saved before the move, so Undo restores it exactly instead of
    // rescaling back and losing precision to rounding.
    savedIntensity = moved->GetIntensityParameter().GetValue();
    const Value intensity = RescaledIntensity(*moved, newTarget);
    const int32_t sourceId = moved->GetSourceId();
    const int32_t intensityModSourceId = IntensityModSourceOf(*moved);
    // The moved modulation is appended after the new target's existing children.
    newIndex = newTarget->GetNumChildren();

    bool created = false;
    // Creation and deletion run in one edit on the new target; the old modulation is deleted only
    // when the new one was created.
    newTarget->PerformEdit(
        [&]
        {
            created = CreateModulation(newTarget, newIndex, sourceId, intensity, intensityModSourceId);
            if (created)
                oldTarget->DeleteChild(oldIndex, 1, ServerObject::automationChangeMode);
        });
    return created;
}

bool ModulationMatrix::Row::TargetSelector::TargetChangeAction::Undo()
{
    ServerObject* oldTarget = FindObject(context, oldTargetPath);
    ServerObject* newTarget = FindObject(context, newTargetPath);
    // The moved modulation is looked up at the index Perform appended it at.
    ModulationBase* moved = ModulationAt(newTarget, newIndex);
    if (oldTarget == nullptr || moved == nullptr)
        return false;

    const int32_t sourceId = moved->GetSourceId();
    const int32_t intensityModSourceId = IntensityModSourceOf(*moved);
    bool created = false;
    newTarget->PerformEdit(
        [&]
        {
            // The modulation is recreated at its old index with the saved intensity, not a
            // rescaled one; the new copy is deleted only after that succeeds.
            created = CreateModulation(oldTarget, oldIndex, sourceId, savedIntensity, intensityModSourceId);
            if (created)
                newTarget->DeleteChild(newIndex, 1, ServerObject::automationChangeMode);
        });
    return created;
}

int32_t ModulationMatrix::Row::TargetSelector::TargetChangeAction::GetSizeInUnits()
{
    // Every target change counts as a fixed 10 units.
    return 10;
}

} // namespace Corvane
