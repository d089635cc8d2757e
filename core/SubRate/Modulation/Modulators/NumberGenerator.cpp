/*
 * Outputs one of two things: the modulated "Value" on every lane each block, or, with "Random" on,
 * a bipolar random number per lane drawn at each trigger and held until the next. Changing
 * "Random" flips which of the value and the trigger is enabled, through ChildValueChanged. Random
 * draws share one seed in the block, so lanes firing in the same block take successive numbers
 * from it.
 */
#include "SubRate/Modulation/Modulators/NumberGenerator.h"

#include "Parameter/Signal/RandomSeed.h"

namespace Corvane
{

NumberGenerator::NumberGenerator(const Descriptors& descriptors, int32_t updateInterval)
    : StorableServerObject("Number Generator", updateInterval, false, descriptors.trigger)
{
    AddParameter(value, "Value", descriptors.value, Value(0));
    AddParameter(random, "Random", descriptors.random, Value(0));
    UpdateEnablement();
}

std::string NumberGenerator::GetTypeName()
{
    return "Number Generator";
}

std::string NumberGenerator::GetDefaultNameStem()
{
    return "Num Generator";
}

int32_t NumberGenerator::GetFixedCost()
{
    return standardFixedCost;
}

float NumberGenerator::NextRandom(uint32_t& seed)
{
    // The seed is advanced before it is read, so the value never reflects the seed as it was
    // passed in.
    seed = RandomSeed::Advance(seed);
    return RandomSeed::ToBipolar(seed);
}

bool NumberGenerator::IsRandom()
{
    return random.GetValue().GetInt() != 0;
}

void NumberGenerator::UpdateEnablement()
{
    const bool randomOn = IsRandom();
    value.SetEnabled(!randomOn);
    GetTrigger().SetEnabled(randomOn);
}

void NumberGenerator::ChildValueChanged(Object* child, ChangeMode changeMode)
{
    StorableServerObject::ChildValueChanged(child, changeMode);
    // The base handles the change first; only "Random" alters enablement.
    if (child == &random)
        UpdateEnablement();
}

void NumberGenerator::Process(const ModulationSourceData* data, ModulatorBaseSubRateParams* params,
                              const IntLanes& laneMask)
{
    auto* block = static_cast<NumberGeneratorSubRateParams*>(params);
    ModulatorBaseSubRateParams::Output& output = block->outputs[0];
    if (IsRandom())
    {
        // Lanes are visited in order 0 to 3, so when several fire together, lane 0 takes the first
        // draw from the seed.
        const IntLanes fired = GetTrigger().DetectTriggers(data, block->trigger, laneMask);
        for (size_t lane = 0; lane < 4; ++lane)
            if (fired[lane] != 0)
            {
                block->trigger.triggered[lane] = -1;
                output.values[lane] = NextRandom(block->blockSeed);
                output.auxiliary[lane] = 0.0f;
            }
        return;
    }
    // Unit lane scales pass the modulated value through unscaled. It is recomputed every block, so
    // modulation of it follows continuously.
    output.values = value.GetScaledModulatedValues(data, {1.0f, 1.0f, 1.0f, 1.0f});
    output.auxiliary = {};
}

void NumberGenerator::OnTrigger(const ModulationSourceData* data, NumberGeneratorSubRateParams* params,
                                int32_t lane)
{
    const auto index = static_cast<size_t>(lane & 3);
    params->trigger.triggered[index] = -1;
    params->outputs[0].values[index] =
        IsRandom() ? NextRandom(params->blockSeed)
                   : value.GetScaledModulatedValues(data, {1.0f, 1.0f, 1.0f, 1.0f})[index];
    params->outputs[0].auxiliary[index] = 0.0f;
}

void NumberGenerator::WriteToMessage(ZelmProtocolMessage::NumberGenerator& message)
{
    value.CopyToFloatParameterMessage(*message.mutable_value_percent());
    random.CopyToBoolParameterMessage(*message.mutable_random());
    GetTrigger().WriteToMessage(*message.mutable_trigger());
}

void NumberGenerator::ReadFromMessage(const ZelmProtocolMessage::NumberGenerator& message)
{
    value.CopyFromFloatParameterMessage(message.value_percent());
    random.CopyFromBoolParameterMessage(message.random());
    GetTrigger().ReadFromMessage(message.trigger());
}

} // namespace Corvane
