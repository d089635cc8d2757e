#pragma once

#include "SubRate/Modulation/Modulators/ModulatorFactory.h"

namespace Corvane
{

/** Makes the modulator slots' modulators that the voice components implement; one for the process. */
class ComponentModulatorFactory final : public ModulatorFactory
{
public:
    static ComponentModulatorFactory& GetInstance();

    ModulatorBase* CreateModulator(ModulatorType type, ServerObject* owner, int32_t updateInterval,
                                   bool voiceSlot) override;

private:
    ComponentModulatorFactory() = default;
};

} // namespace Corvane
