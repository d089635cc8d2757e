// The value operations of server objects: validation, the three change modes, suggestions, queued
// edits and the automation entry of the parameter smoother.

#include "Object/ServerObject.h"

#include "Object/ObjectServices.h"
#include "Object/ObjectTree.h"
#include "Object/Product/ProductBase.h"
#include "Object/Threads/EditTransactionQueueSet.h"
#include "Object/Threads/EngineThread.h"
#include "Object/Undo/UndoManager.h"
#include "Object/Undo/UndoableAction.h"
#include "Parameter/ParameterDescriptor.h"

namespace Corvane
{

namespace
{

ParameterSmoothing* SmootherOf(ObjectTree* context)
{
    const ObjectServices* services = ObjectServicesOf(context);
    return services != nullptr ? services->GetParameterSmoothing() : nullptr;
}

} // namespace

bool ServerObject::IsParameterSmoothingEnabled()
{
    // Without a product (the desktop utility constructs none) there is nothing to smooth for.
    const ProductBase* product = ProductBase::GetCurrentProduct();
    return product != nullptr && product->IsParameterSmoothingEnabled();
}

ParameterSmoothing* ServerObject::SmootherFor(ObjectTree* context)
{
    ParameterSmoothing* smoother = SmootherOf(context);
    const bool smoothed = smoother != nullptr && IsParameterSmoothingEnabled() &&
                          GetParameterDescriptor()->IsLinearNumeric() && RequiresEngineSync() &&
                          IsActiveInEngine();
    return smoothed ? smoother : nullptr;
}

bool ServerObject::ValidateNewValue(Value& value)
{
    const ParameterDescriptor* descriptor = GetParameterDescriptor();
    Value clipped(value);
    descriptor->ClipValue(clipped);
    if (!descriptor->IsValidValue(clipped))
        return false;
    if (clipped == GetValue())
        return false;
    value = std::move(clipped);
    return true;
}

void ServerObject::SetValue(const Value& value, ChangeMode changeMode)
{
    Value newValue(value);
    if (!ValidateNewValue(newValue))
        return;

    ChangeMode mode = changeMode;
    UndoManagerBase* manager = GetUndoManager();
    if (mode == undoableChangeMode && (!GetParameterDescriptor()->AllowUndo() || manager == nullptr ||
                                       manager == &UndoManager::GetDefaultManager()))
        mode = directChangeMode;

    if (mode == undoableChangeMode)
    {
        // Recorded while the performance that holds the object is in use by the engine. Its own
        // answer is not asked: a track slot answers whether it sounds, and an edit reaches a track
        // that does not sound (its type, its enable) as it reaches one that does.
        ServerObject* performance = GetEnclosingPerformance();
        const bool inUse = performance != nullptr ? performance->IsActiveInEngine() : IsActiveInEngine();
        // The action sets the value again, in automation mode, when the manager performs it.
        if (IsValueEditable() && inUse)
            manager->Perform(CreateValueChangeAction(newValue), {});
        return;
    }

    if (mode != automationChangeMode && mode != directChangeMode)
    {
        SetValue(value, directChangeMode);
        return;
    }

    ParameterSmoothing* smoother = mode == automationChangeMode ? SmootherFor(GetObjectTree()) : nullptr;
    if (smoother != nullptr)
        SetValueWithSmoothing(*smoother, newValue, mode);
    else
        SetValueDirect(newValue, mode);
}

void ServerObject::SetValueWithSmoothing(ParameterSmoothing& smoother, const Value& value,
                                         ChangeMode changeMode)
{
    BeginValueChange(value);
    const int32_t target = value.GetInt();
    // The smoother stores the intermediate values and tells the listeners when the ramp ends.
    CallOnEngineThread([this, &smoother, target, changeMode]
                       { smoother.StartSmoothing(this, target, changeMode); });
}

void ServerObject::SetValueDirect(const Value& value, ChangeMode changeMode)
{
    BeginValueChange(value);
    if (CanModifyDirectly() || !RequiresEngineSync())
        StoreValue(value);
    else
        CallOnEngineThread([this, &value] { StoreValue(value); });
    EndValueChange(changeMode);
}

void ServerObject::SetValueByRelativeSteps(int32_t steps, bool coarseChange, ChangeMode changeMode)
{
    SetValue(GetParameterDescriptor()->OffsetValueByRelativeSteps(GetValue(), steps, coarseChange),
             changeMode);
}

void ServerObject::SuggestValue(const Value& value)
{
    Value suggested(value);
    if (!ValidateNewValue(suggested))
        return;
    ValueSuggested(suggested);
    if (ServerObject* parentObject = GetParentObject())
        parentObject->ChildValueSuggested(this, suggested);
}

void ServerObject::SetValueAsync(const Value& value, ChangeMode changeMode)
{
    const ObjectServices* services = ObjectServicesOf(GetObjectTree());
    EditTransactionQueueSet* queueSet =
        services != nullptr ? services->GetEditTransactionQueueSet() : nullptr;
    if (queueSet == nullptr)
        return;
    // Runs later under the edit lock, and only while this object still exists. The value is compared
    // when the edit runs, not now: a value queued before this one may not have been stored yet, and a
    // value set back to the stored one must still follow it.
    queueSet->PostEditTransaction(this,
                                  [this, value, changeMode]
                                  {
                                      if (value != GetValue())
                                          SetValue(value, changeMode);
                                  });
}

void ServerObject::ApplyAutomationValue(ObjectTree* context, int32_t value)
{
    Value newValue(value);
    if (!ValidateNewValue(newValue))
        return;

    if (ParameterSmoothing* smoother = SmootherFor(context))
    {
        smoother->StartSmoothing(this, newValue.GetInt(), engineChangeMode);
        return;
    }

    StoreValue(newValue);
    const ObjectServices* services = ObjectServicesOf(context);
    EditTransactionQueueSet* queueSet =
        services != nullptr ? services->GetEditTransactionQueueSet() : nullptr;
    if (queueSet != nullptr)
        queueSet->PostEditTransaction(this, [this] { EndValueChange(engineChangeMode); });
}

void ServerObject::StoreIntValue(int32_t value)
{
    StoreValue(Value(value));
}

void ServerObject::StopParameterSmoothing(ServerObject* object, ObjectTree* context, bool jumpToTarget)
{
    const ObjectServices* services = ObjectServicesOf(context);
    if (services == nullptr || !services->IsAudioLive())
        return;
    ParameterSmoothing* smoother = services->GetParameterSmoothing();
    EngineThread* queue = context->GetEngineThread();
    if (smoother == nullptr || queue == nullptr || smoother->GetNumActiveRamps() == 0)
        return;
    queue->CallOnEngineThread([smoother, object, jumpToTarget]
                              { smoother->StopSmoothing(object, jumpToTarget); });
}

//==============================================================================
void ServerObject::GetMinValue(Value& value)
{
    value = GetParameterDescriptor()->GetMinValue();
}

void ServerObject::GetMaxValue(Value& value)
{
    value = GetParameterDescriptor()->GetMaxValue();
}

void ServerObject::ClipValue(Value& value)
{
    GetParameterDescriptor()->ClipValue(value);
}

bool ServerObject::IsValidValue(const Value& value)
{
    return GetParameterDescriptor()->IsValidValue(value);
}

int32_t ServerObject::GetValueType()
{
    return GetParameterDescriptor()->GetType();
}

int32_t ServerObject::GetMaxTextLength()
{
    return GetParameterDescriptor()->GetMaxTextLength();
}

void ServerObject::GetUnitText(std::string& text)
{
    text = GetParameterDescriptor()->GetUnitText();
}

Object* ServerObject::GetModulationSourceObject(int32_t index)
{
    return GetParameterDescriptor()->GetModulationSourceObject(index);
}

void ServerObject::ConvertTextToValue(Value& value, const std::string& text)
{
    value = GetParameterDescriptor()->ConvertTextToValue(text);
}

void ServerObject::SetValueFromText(const std::string& text, ChangeMode changeMode)
{
    SetValue(GetParameterDescriptor()->ConvertTextToValue(text), changeMode);
}

void ServerObject::GetValueForStorage(Value& value)
{
    value = GetParameterDescriptor()->ConvertValueToStorage(GetValue());
}

void ServerObject::SetValueFromStorage(const Value& storedValue)
{
    SetValue(GetParameterDescriptor()->ConvertValueFromStorage(storedValue), directChangeMode);
}

} // namespace Corvane
