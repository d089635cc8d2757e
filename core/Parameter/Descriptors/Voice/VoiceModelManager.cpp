#include "Parameter/Descriptors/Voice/VoiceModelManager.h"

#include "Object/Threads/ShutdownSingleton.h"

#include <cstring>

namespace Corvane
{

namespace
{

ShutdownSingleton<VoiceModelManager> voiceModelManagerSingleton;

} // namespace

VoiceModelManager* VoiceModelManager::GetInstance()
{
    return voiceModelManagerSingleton.Get([] { return new VoiceModelManager(); });
}

VoiceModelManager::~VoiceModelManager()
{
    voiceModelManagerSingleton.Forget(this);
}

int32_t VoiceModelManager::RegisterVoiceModel(const char* name, const Poco::UUID& key,
                                              const PatchMultiSampleRemapper* remapper, VoiceModelBase* model)
{
    models.push_back(Model{name, key, remapper, model});
    return GetNumVoiceModels() - 1;
}

const char* VoiceModelManager::GetVoiceModelName(int32_t index) const
{
    return index >= 0 && index < GetNumVoiceModels() ? models[static_cast<size_t>(index)].name : nullptr;
}

Poco::UUID VoiceModelManager::GetVoiceModelKey(int32_t index) const
{
    return index >= 0 && index < GetNumVoiceModels() ? models[static_cast<size_t>(index)].key
                                                     : Poco::UUID::null();
}

int32_t VoiceModelManager::FindVoiceModelByName(const std::string& name) const
{
    for (size_t i = 0; i < models.size(); ++i)
        if (name == models[i].name)
            return static_cast<int32_t>(i);
    return -1;
}

int32_t VoiceModelManager::FindVoiceModelByKey(const Poco::UUID& key) const
{
    for (size_t i = 0; i < models.size(); ++i)
        if (models[i].key == key)
            return static_cast<int32_t>(i);
    return -1;
}

VoiceModelBase* VoiceModelManager::GetVoiceModel(int32_t index) const
{
    return index >= 0 && index < GetNumVoiceModels() ? models[static_cast<size_t>(index)].model : nullptr;
}

const PatchMultiSampleRemapper* VoiceModelManager::GetPatchMultiSampleRemapper(int32_t index) const
{
    return index >= 0 && index < GetNumVoiceModels() ? models[static_cast<size_t>(index)].remapper : nullptr;
}

} // namespace Corvane
