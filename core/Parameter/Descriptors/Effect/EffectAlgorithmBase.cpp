#include "Parameter/Descriptors/Effect/EffectAlgorithmBase.h"

namespace Corvane
{

EffectAlgorithmBase::EffectAlgorithmBase(const char* algorithmName, const IdBytes& id)
    : name(algorithmName)
    , idBytes(id)
{
}

EffectAlgorithmBase::~EffectAlgorithmBase() = default;

} // namespace Corvane
