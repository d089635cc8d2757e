#pragma once

#include <cstdint>

namespace Corvane
{

class ModulatorBase;
class ModulationContext;
class ServerObject;
enum class ModulatorType : int32_t;

/** Makes the modulators that the voice components implement (LFO, EG, ADSR, Analog ADSR, Step
    Sequencer, Modulation Processor and Vector EG) for a modulator slot, which lies below them. The
    composition root implements it and installs it for the process (InstallModulatorFactory).
*/
class ModulatorFactory
{
public:
    virtual ~ModulatorFactory() = default;

    /** A new modulator of the type for the slot (owner), with the slot's update interval, built for a
        voice list or not; null for a type that no component implements.
    */
    virtual ModulatorBase* CreateModulator(ModulatorType type, ServerObject* owner, int32_t updateInterval,
                                           bool voiceSlot) = 0;
};

/** Sets the factory that every slot asks from now on; it outlives them. */
void InstallModulatorFactory(ModulatorFactory* factory);

/** The installed factory; null before the composition root installs it. */
ModulatorFactory* InstalledModulatorFactory();

} // namespace Corvane
