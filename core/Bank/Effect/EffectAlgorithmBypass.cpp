/*
 * Defines "Off", the bypass algorithm, and installs its factory into EffectAlgorithmManager during
 * static initialisation, so that algorithm lists start with it. The algorithm builds an
 * EffectBypass as its effect and constructs its DSP and parameter objects in memory that the
 * caller supplies.
 */
#include "Bank/Effect/EffectAlgorithmBypass.h"

#include "Bank/Effect/EffectBypass.h"
#include "Object/Storable/Uuid.h"
#include "Parameter/Descriptors/Effect/EffectAlgorithmManager.h"

#include <algorithm>
#include <cstring>
#include <memory>
#include <new>
#include <string>

namespace Corvane
{

namespace
{

EffectAlgorithmBase::IdBytes FactoryEffectId(int32_t number)
{
    const std::string bytes = Uuid::MakeFactoryEffectUuid(number);
    EffectAlgorithmBase::IdBytes id{};
    // A string shorter than the identifier leaves the rest zero; a longer one is cut to the
    // identifier's size.
    std::memcpy(id.data(), bytes.data(), std::min(bytes.size(), id.size()));
    return id;
}

std::unique_ptr<EffectAlgorithmBase> MakeBypassAlgorithm()
{
    return std::make_unique<EffectAlgorithmBypass>();
}

// Before main, so that a list made without the composition root (a test's) starts with "Off" too.
const bool bypassAlgorithmInstalled = (EffectAlgorithmBypass::Install(), true);

} // namespace

void EffectAlgorithmBypass::Install()
{
    EffectAlgorithmManager::SetBypassFactory(&MakeBypassAlgorithm);
}

EffectAlgorithmBypass::EffectAlgorithmBypass()
    : EffectAlgorithmBase("Off", FactoryEffectId(typeNumber))
{
}

EffectBase* EffectAlgorithmBypass::CreateEffect(const EffectSlotConfiguration& configuration,
                                                DynamicInsertEffect*)
{
    return new EffectBypass(configuration);
}

EffectDspBase* EffectAlgorithmBypass::ConstructDsp(void* memory)
{
    // Placement new: the caller owns the memory and must give it room and alignment for the
    // object.
    return new (memory) BypassEffectDsp();
}

EffectBaseAudioRateParams* EffectAlgorithmBypass::ConstructAudioRateParams(void* memory)
{
    return new (memory) BypassEffectAudioRateParams();
}

EffectBaseAudioRateParams* BypassEffectAudioRateParams::CopyTo(void* memory) const
{
    // The copy is built in the caller's memory, as in ConstructAudioRateParams.
    return new (memory) BypassEffectAudioRateParams(*this);
}

} // namespace Corvane
