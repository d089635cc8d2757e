/*
 * Describes a patch's voice model as an index into the VoiceModelManager list, asking the list at
 * every call for its range, texts and stored key. Writing maps the index to that model's key, and
 * reading maps the key back to whatever index that model has now.
 */
#include "Parameter/Descriptors/Voice/ParameterDescriptorPatchVoiceType.h"

#include "Parameter/Descriptors/Voice/VoiceModelManager.h"

namespace Corvane
{

namespace
{

Value StoreModelKey(const Value& value)
{
    Value stored;
    // An index outside the list gets the null UUID, which FindVoiceModel resolves to the first
    // entry with a null key, or to 0.
    stored.SetUuid(VoiceModelManager::GetInstance()->GetVoiceModelKey(value.GetInt()));
    return stored;
}

Value ReadModelKey(const Value& storedValue)
{
    return Value(VoiceModelManager::GetInstance()->FindVoiceModel(storedValue.ToUuid()));
}

// One for every descriptor of the kind, ready before any static descriptor is built.
constinit const ParameterDescriptorPatchVoiceType::StorageConverter modelKeyConverter(&StoreModelKey,
                                                                                      &ReadModelKey);

} // namespace

//==============================================================================
ParameterDescriptorPatchVoiceType::ParameterDescriptorPatchVoiceType(const char* descriptorName)
    : IntegerParameterDescriptor(descriptorName, 0, 0, false, false, nullptr, &modelKeyConverter)
{
}

int32_t ParameterDescriptorPatchVoiceType::GetMaxInt() const
{
    // Count minus one, so -1 while the list is empty.
    return VoiceModelManager::GetInstance()->GetNumVoiceModels() - 1;
}

std::string ParameterDescriptorPatchVoiceType::ConvertValueToText(const Value& value) const
{
    const char* voiceModelName = VoiceModelManager::GetInstance()->GetVoiceModelName(value.GetInt());
    return voiceModelName != nullptr ? voiceModelName : "";
}

Value ParameterDescriptorPatchVoiceType::ConvertTextToValue(const std::string& text) const
{
    return Value(VoiceModelManager::GetInstance()->FindIndexByDisplayName(text));
}

} // namespace Corvane
