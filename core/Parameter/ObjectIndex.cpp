/*
 * Index parameter that is its own descriptor and listens to its target. Each child notification
 * first broadcasts the range change and refreshes the modulations, then moves the value through
 * SetIndex, a direct change clipped by the range now in force. The nullable classes lower the
 * minimum to -1, and the dynamic one switches that minimum from the child count. Destruction
 * notifies, detaches, deletes the modulations, drops the intensity descriptor and falls back to
 * the dummy descriptor.
 */
#include "Parameter/ObjectIndex.h"

#include "Parameter/DummyParameterDescriptor.h"
#include "Parameter/ModulationIntensityParameterDescriptor.h"
#include "SubRate/Modulation/Routing/Modulation.h"

#include <Poco/NumberParser.h>

#include <algorithm>

namespace Corvane
{

ObjectIndex::ObjectIndex(const char* objectName, Object* targetObject)
    : IntParameterDescriptor("Object Index", nullptr, nullptr)
    , target(targetObject)
{
    // Registers this object as its own descriptor, with 0 as the starting value.
    Initialise(objectName, static_cast<IntParameterDescriptor*>(this), Value(0), 1);
    if (target != nullptr)
        target->AddListener(this);
}

ObjectIndex::~ObjectIndex()
{
    // The parts of this class go first, the descriptor among them: nothing may reach the parameter
    // through it from here on, so the listeners hear of the deletion now and the modulations, which
    // refer to the intensity descriptor, go before it.
    PrepareForDestruction();
    NotifyDeleted();
    if (target != nullptr)
        target->RemoveListener(this);
    DeleteChild(0, GetNumChildren(), directChangeMode);
    intensityDescriptor.reset();
    // From here the object reports no value, as the dummy instance marks.
    descriptor = &DummyParameterDescriptor::GetInstance();
}

void ObjectIndex::SetTarget(Object* newTarget)
{
    // For the same target nothing happens: the listener is not re-added and TargetChanged does not
    // run.
    if (newTarget == target)
        return;
    if (target != nullptr)
        target->RemoveListener(this);
    target = newTarget;
    if (target != nullptr)
        target->AddListener(this);
    TargetChanged();
}

void ObjectIndex::EnableModulation()
{
    // Its target is this descriptor. Null converters therefore take this descriptor's own
    // converters, the default is 0 and a limit of 0 means no limit.
    intensityDescriptor = std::make_unique<ModulationIntensityParameterDescriptor>(
        static_cast<IntParameterDescriptor*>(this), nullptr, nullptr, 0, 0);

    // Modulations made before keep no pointer to a replaced descriptor.
    for (int32_t i = 0; i < GetNumChildren(); ++i)
        if (Modulation* modulation = GetModulation(i))
            modulation->SetIntensityDescriptor(intensityDescriptor.get());
}

void ObjectIndex::TargetChanged() {}

//==============================================================================
std::string ObjectIndex::GetValueAsText(const Value& valueToShow)
{
    return ConvertValueToText(valueToShow);
}

int32_t ObjectIndex::GetMaxInt() const
{
    const int32_t minimum = GetMinInt();
    // The maximum is count - 1 but never below the minimum. Five children give 0..4, and an empty
    // target with minimum 0 gives 0..0.
    return target != nullptr ? std::max(GetTargetChildCount() - 1, minimum) : minimum;
}

bool ObjectIndex::IsLinearNumeric() const
{
    return false;
}

bool ObjectIndex::CanModulate() const
{
    return intensityDescriptor != nullptr;
}

ModulationIntensityParameterDescriptor* ObjectIndex::GetModulationIntensityDescriptor() const
{
    return intensityDescriptor.get();
}

Value ObjectIndex::ConvertTextToValue(const std::string& text) const
{
    int number = 0;
    // Poco parses with "," as the thousands separator, so "1,024" gives 1024. A text that is not a
    // number, such as "abc", gives GetMinInt, which is -1 for a nullable index.
    return Value(Poco::NumberParser::tryParse(text, number, ',') ? number : GetMinInt());
}

std::string ObjectIndex::ConvertValueToText(const Value& valueToShow) const
{
    return IntParameterDescriptor::ConvertValueToText(valueToShow);
}

//==============================================================================
void ObjectIndex::ObjectDeleted(Object*)
{
    // The target is going: it is forgotten, not left.
    target = nullptr;
    // Once the target is null, GetMaxInt returns the minimum, so the broadcast announces a
    // one-value range.
    TargetRangeChanged();
}

void ObjectIndex::ObjectChildAdded(Object*, int32_t firstIndex, int32_t count)
{
    // The range is widened first, so the shifted index is not clipped against the old maximum.
    TargetRangeChanged();
    const int32_t index = GetIndex();
    // Example: selection 3 with two children added at 1 becomes 5, while two added at 4 leave it
    // at 3.
    if (index >= firstIndex)
        SetIndex(index + count);
}

void ObjectIndex::ObjectChildRemoved(Object*, int32_t firstIndex, int32_t count)
{
    TargetRangeChanged();
    const int32_t index = GetIndex();
    // Example: removing two children at 1 moves selection 5 to 3, clips selection 2 (which was
    // removed) into the new range, and leaves selection 0 alone.
    if (index >= firstIndex + count)
        SetIndex(index - count);
    else if (index >= firstIndex)
        SetIndex(index); // the selection went: clipped into the new range
}

void ObjectIndex::ObjectChildRearranged(Object*, const std::vector<int32_t>& newPositions)
{
    TargetRangeChanged();
    const int32_t index = GetIndex();
    // newPositions is indexed by old position. A selection outside it, such as -1, is left as it
    // is.
    if (index >= 0 && static_cast<size_t>(index) < newPositions.size())
        SetIndex(newPositions[static_cast<size_t>(index)]);
}

//==============================================================================
int32_t ObjectIndex::GetIndex()
{
    return GetValue().GetInt();
}

void ObjectIndex::SetIndex(int32_t index)
{
    SetValue(Value(index), directChangeMode);
}

int32_t ObjectIndex::GetTargetChildCount() const
{
    return target != nullptr ? target->GetNumChildren() : 0;
}

void ObjectIndex::TargetRangeChanged()
{
    NotifyListeners([](ParameterDescriptor::Listener& listener, ParameterDescriptor& changed)
                    { listener.DescriptorChanged(&changed); });
    // Descriptor listeners hear of the change before the modulations take the new range.
    RefreshModulationRange();
}

void ObjectIndex::RefreshModulationRange()
{
    if (intensityDescriptor == nullptr)
        return;
    intensityDescriptor->UpdateRange();
    // Each modulation is handed the descriptor again, so it picks up the range UpdateRange has
    // just computed.
    for (int32_t i = 0; i < GetNumChildren(); ++i)
        if (Modulation* modulation = GetModulation(i))
            modulation->SetIntensityDescriptor(intensityDescriptor.get());
}

//==============================================================================
NullableObjectIndex::NullableObjectIndex(const char* objectName, Object* targetObject)
    : ObjectIndex(objectName, targetObject)
{
    // Overrides the base start of 0. Within this constructor, GetMinInt already returns -1, so -1
    // survives the clipping.
    SetIndex(-1);
}

int32_t NullableObjectIndex::GetMinInt() const
{
    return -1;
}

std::string NullableObjectIndex::ConvertValueToText(const Value& valueToShow) const
{
    Value clipped(valueToShow);
    IntParameterDescriptor::ClipValue(clipped);
    // Clipping first makes any value below -1, such as -5, show as "None" too.
    return clipped.GetInt() == -1 ? "None" : ObjectIndex::ConvertValueToText(clipped);
}

//==============================================================================
DynamicallyNullableObjectIndex::DynamicallyNullableObjectIndex(const char* objectName, Object* targetObject)
    : NullableObjectIndex(objectName, targetObject)
{
    UpdateNullable();
}

int32_t DynamicallyNullableObjectIndex::GetMinInt() const
{
    // Only while nullable does the range reach down to -1.
    return nullable ? -1 : 0;
}

void DynamicallyNullableObjectIndex::TargetChanged()
{
    UpdateNullable();
}

void DynamicallyNullableObjectIndex::UpdateNullable()
{
    nullable = GetTargetChildCount() == 0;
    // Setting the value again applies the new range. A target with 3 children turns a value of -1
    // into 0.
    SetIndex(GetIndex());
}

void DynamicallyNullableObjectIndex::ObjectChildAdded(Object* object, int32_t firstIndex, int32_t count)
{
    const bool wasNullable = nullable;
    // Nullable is cleared before the base handler runs, so the base clips with a minimum of 0. An
    // empty index at -1 is below firstIndex and is not shifted there, so the explicit 0 then
    // selects the first child.
    nullable = false;
    ObjectIndex::ObjectChildAdded(object, firstIndex, count);
    if (wasNullable)
        SetIndex(0); // the first child is selected
}

void DynamicallyNullableObjectIndex::ObjectChildRemoved(Object* object, int32_t firstIndex, int32_t count)
{
    // The count is read after the removal. With no children left and nullable set before the base
    // handler, the range is -1..-1, and -1 is then set explicitly whatever the base did.
    const bool emptied = GetTargetChildCount() == 0;
    if (emptied)
        nullable = true;
    ObjectIndex::ObjectChildRemoved(object, firstIndex, count);
    if (emptied)
        SetIndex(-1);
}

} // namespace Corvane
