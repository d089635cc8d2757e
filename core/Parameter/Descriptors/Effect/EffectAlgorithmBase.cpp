/*
 * Gives the defaults every effect algorithm inherits: no effect object or DSP, plain wet and dry
 * parameters, zero cost and work memory, and both memory areas cleared. The identity is the name
 * pointer and the 16 id bytes stored at construction.
 */
#include "Parameter/Descriptors/Effect/EffectAlgorithmBase.h"

#include "Parameter/Descriptors/Effect/EffectBaseAudioRateParams.h"

#include <new>

namespace Corvane
{

EffectAlgorithmBase::EffectAlgorithmBase(const char* algorithmName, const IdBytes& id)
    : name(algorithmName)
    , idBytes(id)
{
}

EffectAlgorithmBase::~EffectAlgorithmBase() = default;

EffectBase* EffectAlgorithmBase::CreateEffect(const EffectSlotConfiguration&, DynamicInsertEffect*)
{
    return nullptr;
}

EffectDspBase* EffectAlgorithmBase::ConstructDsp(void*)
{
    return nullptr;
}

EffectBaseAudioRateParams* EffectAlgorithmBase::ConstructAudioRateParams(void* memory)
{
    // Placement new builds the object in the slot's memory, so it must be ended by calling its
    // destructor rather than by delete.
    return new (memory) EffectBaseAudioRateParams();
}

int32_t EffectAlgorithmBase::GetTypeNumber() const
{
    return 0;
}

const char* EffectAlgorithmBase::GetCategoryName() const
{
    return nullptr;
}

Poco::UUID EffectAlgorithmBase::GetTypeUuid() const
{
    Poco::UUID uuid;
    uuid.copyFrom(reinterpret_cast<const char*>(idBytes.data()));
    return uuid;
}

int32_t EffectAlgorithmBase::GetFixedMixerCost() const
{
    return 0;
}

int32_t EffectAlgorithmBase::GetRequiredWorkMemory() const
{
    return 0;
}

bool EffectAlgorithmBase::ClearsStateArea() const
{
    return true;
}

bool EffectAlgorithmBase::ClearsDelayMemory() const
{
    return true;
}

} // namespace Corvane
