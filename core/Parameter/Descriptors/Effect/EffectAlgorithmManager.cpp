#include "Parameter/Descriptors/Effect/EffectAlgorithmManager.h"

#include "Bank/Effect/EffectAlgorithmBypass.h"
#include "Object/Threads/ShutdownSingleton.h"
#include "Object/Uuid.h"

#include <cstring>
#include <stdexcept>

namespace Corvane
{

namespace
{

ShutdownSingleton<EffectAlgorithmManager> effectAlgorithmManagerSingleton;

EffectAlgorithmBase::IdBytes IdBytesOf(const Poco::UUID& uuid)
{
    const std::string bytes = Uuid::BytesOf(uuid);
    EffectAlgorithmBase::IdBytes id;
    std::memcpy(id.data(), bytes.data(), id.size());
    return id;
}

} // namespace

EffectAlgorithmManager* EffectAlgorithmManager::GetInstance()
{
    return effectAlgorithmManagerSingleton.Get([] { return new EffectAlgorithmManager(); });
}

EffectAlgorithmManager::EffectAlgorithmManager()
{
    RegisterAlgorithm(std::make_unique<EffectAlgorithmBypass>());
}

EffectAlgorithmManager::~EffectAlgorithmManager()
{
    effectAlgorithmManagerSingleton.Forget(this);
}

int32_t EffectAlgorithmManager::RegisterAlgorithm(std::unique_ptr<EffectAlgorithmBase> algorithm,
                                                  bool unavailable)
{
    const auto index = static_cast<int32_t>(entries.size());
    algorithm->SetListIndex(index);
    indexById.emplace(algorithm->GetIdBytes(), index);
    entries.push_back(Entry{std::move(algorithm), unavailable});
    return index;
}

const EffectAlgorithmManager::Entry& EffectAlgorithmManager::GetEntry(int32_t index) const
{
    if (index < 0)
        throw std::out_of_range("effect algorithm index");
    return entries.at(static_cast<size_t>(index));
}

EffectAlgorithmBase* EffectAlgorithmManager::FindAlgorithmByUuid(const Poco::UUID& uuid) const
{
    if (entries.empty())
        throw std::out_of_range("no effect algorithms");
    const auto found = indexById.find(IdBytesOf(uuid));
    const int32_t index = found != indexById.end() ? found->second : 0;
    return entries[static_cast<size_t>(index)].algorithm.get();
}

} // namespace Corvane
