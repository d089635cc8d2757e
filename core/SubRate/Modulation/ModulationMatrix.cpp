/*
 * Keeps the rows of a modulation matrix as child server objects, each named after its position, so
 * removing a row renames every row behind it. A RowModulation routes one modulation through two
 * parameters: a target selector and an alias holding the modulation's id. It listens to the
 * modulation, and when the modulation is deleted it clears the alias and takes itself out of the
 * matrix. RowDynamic also listens to the modulation's source selectors and, when one of them
 * changes, fetches the target descriptor again from the modulation's current evaluation context.
 */
#include "SubRate/Modulation/ModulationMatrix.h"

#include "Object/IndexNames.h"
#include "Parameter/ModulationTargetParameterDescriptor.h"
#include "SubRate/Modulation/Modulation.h"
#include "SubRate/Modulation/ModulationContext.h"

namespace Corvane
{

namespace
{

// The object's id as an Int64 value, or 0 for a null object.
Value ObjectIdValue(ServerObject* object)
{
    Value id;
    id.SetInt64(object != nullptr ? object->GetID() : 0);
    return id;
}

// The context's target descriptor, or null when there is no context, so the parameter gets no
// descriptor.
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
    // Deletes every row, so rows never outlive their matrix.
    DeleteChild(0, GetNumChildren(), directChangeMode);
}

void ModulationMatrix::AddRow(Row* row)
{
    // The name is taken before AddChild, while the count still excludes the new row, so the row is
    // named after its own index; e.g. with two rows present the new one gets index name 2.
    row->SetName(GetIndexName(GetNumChildren()));
    AddChild(row);
}

void ModulationMatrix::RemoveRow(Row* row)
{
    // A row that is not a child of this matrix gives a negative index and is ignored.
    const int32_t index = IndexOfChild(row);
    if (index < 0)
        return;
    DeleteChild(index, 1, directChangeMode);
    const int32_t count = GetNumChildren();
    // Each row behind the removed one moves down a place and is renamed to match; e.g. removing
    // row 1 of four renames the old rows 2 and 3 to 1 and 2.
    for (int32_t i = index; i < count; ++i)
        if (ServerObject* following = GetChild(i))
            following->SetNameIfChanged(GetIndexName(i));
}

void ModulationMatrix::AddRowForModulation(ModulationBase* modulation)
{
    // A null modulation adds nothing; otherwise the matrix takes the new dynamic row as its child.
    if (modulation != nullptr)
        AddRow(new RowDynamic(*this, *modulation));
}

//==============================================================================
ModulationMatrix::Row::Row()
    : ServerObject("")
{
}

ServerObject* ModulationMatrix::Row::GetModulation()
{
    // A plain row routes no modulation.
    return nullptr;
}

//==============================================================================
ModulationMatrix::RowModulation::RowModulation(ModulationMatrix& owner, ModulationBase& routed,
                                               ModulationContext* targetContext, bool targetEnabled)
    : matrix(owner)
    , modulation(&routed)
{
    // The target starts as the id of the modulation's parent object, and the last argument passes
    // the enabled flag as 1 or 0.
    AddParameter(targetSelector, "Modulation Target", TargetDescriptorOf(targetContext),
                 ObjectIdValue(routed.GetParentObject()), targetEnabled ? 1 : 0);
    AddParameter(modulationAlias, "Modulation", ObjectAlias::GetObjectIdDescriptor(), ObjectIdValue(&routed));
    // Registers for ObjectDeleted and value-change notifications from the modulation.
    routed.AddListener(this);
}

ModulationMatrix::RowModulation::~RowModulation()
{
    // Null once the modulation has been deleted, and then there is nothing left to deregister
    // from.
    if (modulation != nullptr)
        modulation->RemoveListener(this);
}

ServerObject* ModulationMatrix::RowModulation::GetModulation()
{
    // Resolved through the alias parameter, not through the stored pointer.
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
    // Runs last, after the pointer and the alias are cleared, so nothing later reads the deleted
    // modulation.
    matrix.RemoveRow(this);
}

//==============================================================================
ModulationMatrix::RowDynamic::RowDynamic(ModulationMatrix& owner, ModulationBase& routed)
    : RowModulation(owner, routed, routed.GetEvaluationContext(), true)
    , sourceSelector(&routed.GetSourceSelector())
    , intensityModSourceSelector(routed.GetIntensityModSourceSelector())
{
    // The source selector is taken from a reference and is always present; the
    // intensity-modulation selector may be null.
    sourceSelector->AddListener(this);
    if (intensityModSourceSelector != nullptr)
        intensityModSourceSelector->AddListener(this);
}

ModulationMatrix::RowDynamic::~RowDynamic()
{
    // Each pointer is null when its selector was deleted before the row, so no listener is removed
    // from a deleted object.
    if (sourceSelector != nullptr)
        sourceSelector->RemoveListener(this);
    if (intensityModSourceSelector != nullptr)
        intensityModSourceSelector->RemoveListener(this);
}

// A deleted selector only clears its own pointer; any other object is handled by the base, which
// removes the row when the modulation goes.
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

void ModulationMatrix::RowDynamic::ObjectValueChanged(Object* object, int32_t)
{
    // The changed-value index is unused; changes after the modulation is gone, or from other
    // objects, are ignored.
    if (modulation == nullptr || (object != sourceSelector && object != intensityModSourceSelector))
        return;
    // A new source can change the evaluation context, so the descriptor is fetched again instead
    // of kept.
    targetSelector.SetParameterDescriptor(TargetDescriptorOf(modulation->GetEvaluationContext()));
}

} // namespace Corvane
