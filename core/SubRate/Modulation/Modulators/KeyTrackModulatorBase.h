#pragma once

#include "Object/Storable/StorableServerObject.h"
#include "SubRate/Modulation/Modulators/ModulatorBase.h"

#include <new>
#include <string>
#include <type_traits>

namespace Corvane
{

/** The base of the modulators of the "KeyTrack" source category ("Key Track", "Note Table"): a stored
    modulator, updated every sub-rate block, whose type name is its object name, whose block is P and
    which reserves the standard fixed cost.
*/
template <typename Message, typename P>
class KeyTrackModulatorBase : public StorableServerObject<Message, ModulatorBase, false>
{
    static_assert(std::is_base_of_v<ModulatorBaseSubRateParams, P>, "P must be a modulator block");
    static_assert(sizeof(P) <= ModulatorBaseSubRateParams::bufferSize, "the block must fit its buffer");

public:
    explicit KeyTrackModulatorBase(const char* typeName)
        : StorableServerObject<Message, ModulatorBase, false>(typeName, 1)
        , name(typeName)
    {
    }

    ModulatorBaseSubRateParams* ConstructSubRateParams(void* buffer) override { return new (buffer) P(); }
    std::string GetTypeName() override { return name; }
    int32_t GetCategory() override { return CategoryIndex(ModulatorCategory::KeyTrack); }
    int32_t GetFixedCost() override { return ModulatorBase::standardFixedCost; }

private:
    const char* name;
};

} // namespace Corvane
