#include "Bank/Track/DynamicTrack.h"

#include "Bank/Track/TrackList.h"
#include "Object/DynamicTypedObject.h"
#include "Parameter/Static/PerformanceDescriptors.h"

namespace Corvane
{

DynamicTrack::DynamicTrack(const char* name, ServerObject* owningPerformance)
    : ServerObject(name)
    , performance(owningPerformance)
{
    AddParameter(nameParameter, "Name", &GetNameStringParameterDescriptor(), Value(std::string("Unnamed")));
    AddParameter(typeParameter, "Type", &PerformanceDescriptors::Get().trackType, Value(0));
    UpdateDefaultName();
}

DynamicTrack::~DynamicTrack()
{
    DetachAll();
}

int32_t DynamicTrack::GetType()
{
    return typeParameter.GetValue().GetInt();
}

std::string DynamicTrack::GetDefaultName()
{
    std::string name = typeParameter.GetValueAsText(typeParameter.GetValue()) + " Track";
    auto* list = dynamic_cast<TrackList*>(GetParent());
    const int32_t position = list != nullptr ? list->IndexOfChild(this) : -1;
    if (position < 0)
        return name;

    const int32_t type = GetType();
    int32_t number = 0;
    for (int32_t i = 0; i <= position; ++i)
        if (DynamicTrack* slot = list->GetEntry(i); slot != nullptr && slot->GetType() == type)
            ++number;
    return name + " " + std::to_string(number);
}

void DynamicTrack::UpdateDefaultName()
{
    if (customName)
        return;
    nameParameter.SetValue(Value(GetDefaultName()), directChangeMode);
    customName = false;
}

void DynamicTrack::DetachAll()
{
    DetachAllSelectors(attachedSelectors);
}

void DynamicTrack::ChildValueChanged(Object* child, int32_t changeMode)
{
    if (child == &typeParameter)
        UpdateDefaultName();
    else if (child == &nameParameter)
        customName = true;
    ServerObject::ChildValueChanged(child, changeMode);
}

void DynamicTrack::PerformEdit(const std::function<void()>& edit)
{
    if (performance != nullptr)
        performance->PerformEdit(edit);
    else
        ServerObject::PerformEdit(edit);
}

} // namespace Corvane
