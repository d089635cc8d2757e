/*
 * Ties an effect-type parameter's integer index to the shared effect algorithm list, so its range,
 * validity and text are read from the list on every call. Saving and loading go through the two
 * free functions below. Saving turns the index into the chosen algorithm's identifier bytes,
 * stored as a UUID. Loading looks that UUID up and falls back to index 0 when nothing is found. A
 * saved choice therefore follows its algorithm even if the list order changes.
 */
#include "Parameter/Descriptors/Effect/ParameterDescriptorEffectType.h"

#include "Parameter/Descriptors/Effect/EffectAlgorithmManager.h"

namespace Corvane
{

namespace
{

// Checks the bounds before calling GetEntry, which throws outside the list, so callers get nullptr
// instead of an exception.
const EffectAlgorithmManager::Entry* EntryAt(int32_t index)
{
    const EffectAlgorithmManager& manager = *EffectAlgorithmManager::GetInstance();
    if (index < 0 || index >= manager.GetNumAlgorithms())
        return nullptr;
    return &manager.GetEntry(index);
}

Value StoreAlgorithmId(const Value& value)
{
    // The UUID stays default-constructed when the index has no entry or the entry has no
    // algorithm.
    Poco::UUID uuid;
    const EffectAlgorithmManager::Entry* entry = EntryAt(value.GetInt());
    if (entry != nullptr && entry->algorithm != nullptr)
        uuid.copyFrom(reinterpret_cast<const char*>(entry->algorithm->GetIdBytes().data()));
    Value stored;
    stored.SetUuid(uuid);
    return stored;
}

Value ReadAlgorithmId(const Value& storedValue)
{
    // FindAlgorithmByUuid already maps unknown identifiers to entry 0, and the null check maps a
    // null result to 0 as well.
    const EffectAlgorithmBase* algorithm =
        EffectAlgorithmManager::GetInstance()->FindAlgorithmByUuid(storedValue.ToUuid());
    return Value(algorithm != nullptr ? algorithm->GetListIndex() : 0);
}

} // namespace

//==============================================================================
ParameterDescriptorEffectType::ParameterDescriptorEffectType(const char* descriptorName)
    : IntParameterDescriptor(descriptorName, nullptr, nullptr)
    , effectStorageConverter(&StoreAlgorithmId, &ReadAlgorithmId)
{
    SetConverters(nullptr, &effectStorageConverter);
}

int32_t ParameterDescriptorEffectType::GetMaxInt() const
{
    // Follows the current list size: with three algorithms the maximum index is 2, and an empty
    // list gives -1.
    return EffectAlgorithmManager::GetInstance()->GetNumAlgorithms() - 1;
}

bool ParameterDescriptorEffectType::IsValidValue(const Value& value) const
{
    if (!IntParameterDescriptor::IsValidValue(value))
        return false;
    // Unavailable entries pass the integer range check but are rejected here, so they stay listed
    // but cannot be chosen.
    const EffectAlgorithmManager::Entry* entry = EntryAt(value.GetInt());
    return entry != nullptr && !entry->unavailable;
}

ParameterDescriptor::ValueType ParameterDescriptorEffectType::GetType() const
{
    return StringList;
}

std::string ParameterDescriptorEffectType::ConvertValueToText(const Value& value) const
{
    const EffectAlgorithmManager::Entry* entry = EntryAt(value.GetInt());
    if (entry == nullptr || entry->algorithm == nullptr)
        return {};
    return entry->algorithm->GetName();
}

} // namespace Corvane
