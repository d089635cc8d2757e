#include "Parameter/Descriptors/Voice/ParameterDescriptorPatchVoiceType.h"

#include "Parameter/Descriptors/Voice/VoiceModelManager.h"

namespace Corvane
{

Value ParameterDescriptorPatchVoiceType::StorageConverter::ConvertValueToStorage(const ParameterDescriptor&,
                                                                                 const Value& value) const
{
    Value stored;
    stored.SetUuid(VoiceModelManager::GetInstance()->GetVoiceModelKey(value.GetInt()));
    return stored;
}

Value ParameterDescriptorPatchVoiceType::StorageConverter::ConvertValueFromStorage(
    const ParameterDescriptor&, const Value& storedValue) const
{
    const int32_t index = VoiceModelManager::GetInstance()->FindVoiceModelByKey(storedValue.ToUuid());
    return Value(index < 0 ? 0 : index);
}

const ParameterDescriptorPatchVoiceType::StorageConverter&
ParameterDescriptorPatchVoiceType::StorageConverter::GetInstance()
{
    static const StorageConverter instance;
    return instance;
}

//==============================================================================
ParameterDescriptorPatchVoiceType::ParameterDescriptorPatchVoiceType(const char* descriptorName)
    : IntegerParameterDescriptor(descriptorName, 0, 0, false, false, nullptr,
                                 &StorageConverter::GetInstance())
{
}

int32_t ParameterDescriptorPatchVoiceType::GetMaxInt() const
{
    return VoiceModelManager::GetInstance()->GetNumVoiceModels() - 1;
}

std::string ParameterDescriptorPatchVoiceType::ConvertValueToText(const Value& value) const
{
    const char* voiceModelName = VoiceModelManager::GetInstance()->GetVoiceModelName(value.GetInt());
    return voiceModelName != nullptr ? voiceModelName : "";
}

Value ParameterDescriptorPatchVoiceType::ConvertTextToValue(const std::string& text) const
{
    const int32_t index = VoiceModelManager::GetInstance()->FindVoiceModelByName(text);
    return Value(index < 0 ? 0 : index);
}

} // namespace Corvane
