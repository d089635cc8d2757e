/*
 * Builds and answers the process-wide list of voice models. Registration appends entries and
 * raises the five largest memory sizes; the first engine root puts the "Off" entry in front and
 * renumbers the models behind it. Every index lookup checks its bounds and returns null or the
 * null UUID outside the list, and the search functions fall back to index 0.
 */
#include "Parameter/Descriptors/Voice/VoiceModelManager.h"

#include "Object/Threads/ShutdownSingleton.h"

#include <algorithm>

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
                                              const PatchMultiSampleRemapper* remapper,
                                              RegisteredVoiceModel* model)
{
    // The index is the current count. A model registered before the first engine root is moved one
    // up when "Off" is inserted, and learns its new index through SetIndex then.
    const int32_t index = GetNumVoiceModels();
    if (model != nullptr)
    {
        model->SetIndex(index);
        const std::array<int32_t, 3> voiceSizes = model->GetVoiceMemorySizes();
        const std::array<int32_t, 2> slotSizes = model->GetPatchSlotMemorySizes();
        // The sizes only grow, each the maximum over all models registered so far; a name-only
        // entry leaves them as they are.
        modulatorBufferSize = std::max(modulatorBufferSize, voiceSizes[0]);
        voiceModelMemorySize = std::max(voiceModelMemorySize, voiceSizes[1]);
        modelStateSize = std::max(modelStateSize, voiceSizes[2]);
        slotInfoSize = std::max(slotInfoSize, slotSizes[0]);
        slotStateSize = std::max(slotStateSize, slotSizes[1]);
    }
    models.push_back(Model{name, key, remapper, model});
    return index;
}

void VoiceModelManager::NotifyEngineRootCreated(ObjectTree* objectTree)
{
    // The flag keeps later engine roots from inserting a second "Off" entry.
    if (!offRegistered)
    {
        // Its patches are made by the sound model's own off model, which needs no entry object.
        models.insert(models.begin(), Model{"Off", Poco::UUID::null(), nullptr, nullptr});
        offRegistered = true;
        // Every entry behind the new one moved up by one, so each model object is told its new
        // position.
        for (size_t i = 1; i < models.size(); ++i)
            if (models[i].model != nullptr)
                models[i].model->SetIndex(static_cast<int32_t>(i));
    }
    // Runs on every engine root, so each model is attached once per root.
    for (const Model& entry : models)
        if (entry.model != nullptr)
            entry.model->AttachToEngine(objectTree);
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

int32_t VoiceModelManager::FindIndexByDisplayName(const std::string& text) const
{
    // Starting at 1 skips the Off entry; names are compared exactly, case included.
    for (size_t i = 1; i < models.size(); ++i)
        if (text == models[i].name)
            return static_cast<int32_t>(i);
    return 0;
}

int32_t VoiceModelManager::FindIndexByType(int32_t type) const
{
    for (size_t i = 1; i < models.size(); ++i)
        if (models[i].model != nullptr && models[i].model->GetTypeNumber() == type)
            return static_cast<int32_t>(i);
    return 0;
}

int32_t VoiceModelManager::FindVoiceModel(const Poco::UUID& key) const
{
    // Starts at 0, so the null UUID finds the Off entry once it exists.
    for (size_t i = 0; i < models.size(); ++i)
        if (models[i].key == key)
            return static_cast<int32_t>(i);
    return 0;
}

RegisteredVoiceModel* VoiceModelManager::GetVoiceModel(int32_t index) const
{
    return index >= 0 && index < GetNumVoiceModels() ? models[static_cast<size_t>(index)].model : nullptr;
}

const PatchMultiSampleRemapper* VoiceModelManager::GetPatchMultiSampleRemapper(int32_t index) const
{
    return index >= 0 && index < GetNumVoiceModels() ? models[static_cast<size_t>(index)].remapper : nullptr;
}

} // namespace Corvane
