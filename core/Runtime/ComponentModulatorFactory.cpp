/*
 * Turns each ModulatorType into a new modulator built on the heap and returns it without keeping a
 * pointer, so the caller owns it; an unknown type gives nullptr.
 */
#include "Runtime/ComponentModulatorFactory.h"

#include "SubRate/Components/MidiSync/MidiSync.h"
#include "SubRate/Components/Modulator/EG/AdsrEG.h"
#include "SubRate/Components/Modulator/EG/AnalogAdsr.h"
#include "SubRate/Components/Modulator/EG/GeneralEG.h"
#include "SubRate/Components/Modulator/LFO/LFO.h"
#include "SubRate/Components/Modulator/ModulationProcessor/ModulationProcessor.h"
#include "SubRate/Components/Modulator/StepSequencer/StepSequencer.h"
#include "SubRate/Modulation/Modulators/DynamicModulator.h"
#include "SubRate/Modulation/VectorEG/ClassicVectorEG.h"

#include <memory>

namespace Corvane
{

ComponentModulatorFactory& ComponentModulatorFactory::GetInstance()
{
    // A function-local static is built on the first call, and C++ makes that first construction
    // safe across threads.
    static ComponentModulatorFactory factory;
    return factory;
}

ModulatorBase* ComponentModulatorFactory::CreateModulator(ModulatorType type, ServerObject* owner,
                                                          int32_t updateInterval, bool voiceSlot)
{
    switch (type)
    {
    case ModulatorType::LFO:
        // Each LFO gets a MidiSync of its own, handed over through the unique_ptr.
        return new LFO(DynamicModulator::SlotTriggerDescriptors(), updateInterval, voiceSlot,
                       std::make_unique<MidiSync>());
    case ModulatorType::EG:
        return new GeneralEG(updateInterval, voiceSlot, "EG", true, true);
    case ModulatorType::ADSR:
        return new AdsrEG(updateInterval, voiceSlot, "ADSR", true);
    case ModulatorType::AnalogADSR:
        // The analog ADSR is the only type built without the update interval.
        return new AnalogAdsr(voiceSlot, "Analog ADSR", false);
    case ModulatorType::StepSequencer:
        return new StepSequencer(updateInterval, voiceSlot, DynamicModulator::SlotTriggerDescriptors());
    case ModulatorType::ModulationProcessor:
        // Only this type and VectorEG receive the owner; every other type ignores it.
        return new ModulationProcessor(owner, updateInterval);
    case ModulatorType::VectorEG:
        return new ClassicVectorEG(owner, updateInterval, voiceSlot);
    default:
        return nullptr;
    }
}

} // namespace Corvane
