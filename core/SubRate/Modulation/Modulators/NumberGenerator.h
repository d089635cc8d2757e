#pragma once

#include "Object/Storable/StorableServerObject.h"
#include "Parameter/Objects/IntParameter.h"
#include "SubRate/Components/Modulator/NumberGenerator/NumberGenerator.pb.h"
#include "SubRate/Modulation/Modulators/ModulatorWithTriggerBase.h"

namespace Corvane
{

/** The block of a number generator: the trigger block; its block seed drives the random numbers. */
struct NumberGeneratorSubRateParams : ModulatorWithTriggerBaseSubRateParams
{
};

/** "Number Generator": a fixed, modulatable value, or with "Random" on a random number drawn anew
    on every trigger (every voice start among them) and held in between.
*/
class NumberGenerator
    : public StorableServerObject<ZelmProtocolMessage::NumberGenerator,
                                  ModulatorWithTriggerBase<NumberGeneratorSubRateParams>, false>
{
public:
    /** The static descriptors of the parameters; the owners pass the shared ones. */
    struct Descriptors
    {
        ParameterDescriptor* value = nullptr;  // "NumberGenerator Value", -10000 to 10000
        ParameterDescriptor* random = nullptr; // "Bool Non-Modulatable"
        ModulatorTrigger::Descriptors trigger;
    };

    NumberGenerator(const Descriptors& descriptors, int32_t updateInterval = 1);

    std::string GetTypeName() override;
    std::string GetDefaultNameStem() override;
    int32_t GetFixedCost() override;
    void Process(const ModulationSourceData* data, ModulatorBaseSubRateParams* params,
                 const IntLanes& laneMask) override;
    void OnTrigger(const ModulationSourceData* data, NumberGeneratorSubRateParams* params,
                   int32_t lane) override;

    void WriteToMessage(ZelmProtocolMessage::NumberGenerator& message) override;
    void ReadFromMessage(const ZelmProtocolMessage::NumberGenerator& message) override;

    IntParameter& GetValueParameter() { return value; }
    BoolParameter& GetRandomParameter() { return random; }

    /** Advances the seed (x <- x * 196314165 + 907633515) and reads it as -1.0 to just below 1.0. */
    static float NextRandom(uint32_t& seed);

protected:
    void ChildValueChanged(Object* child, ChangeMode changeMode) override;

private:
    bool IsRandom();
    void UpdateEnablement();

    IntParameter value;
    BoolParameter random;
};

} // namespace Corvane
