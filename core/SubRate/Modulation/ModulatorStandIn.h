#pragma once

#include "SubRate/Modulation/ModulatorBase.h"

#include <string>

namespace Corvane
{

/** Stands in, in the modulator slots, for a modulator type whose computation does not exist yet
    (the vector envelope, and the step sequencer until the step generator steps): it has the type's
    name, category, cost and selectable outputs, computes nothing and outputs 0. It has no settings
    of its own: it keeps the stored form it was read from as it was and writes it back, so that a
    slot read and written again loses nothing.
*/
class ModulatorStandIn : public ModulatorBase
{
public:
    /** numOutputs: the outputs selectable as sources (1 to 4). The name is not copied. */
    ModulatorStandIn(const char* typeName, int32_t category, int32_t fixedCost, int32_t numOutputs,
                     int32_t updateInterval);

    ModulatorBaseSubRateParams* ConstructSubRateParams(void* buffer) override;
    std::string GetTypeName() override;
    int32_t GetCategory() override;
    bool IsValidOutput(int32_t outputIndex) override;

    /** Zeroes the lanes of the mask. */
    void Process(const ModulationSourceData* data, ModulatorBaseSubRateParams* params,
                 const IntLanes& laneMask) override;

    int32_t GetFixedCost() override;

    /** Keeps the stored form. */
    bool ReadFromBuffer(const std::string& buffer) override;

    /** The stored form last read; empty before. */
    bool WriteToBuffer(std::string& buffer) override;

private:
    const char* typeName;
    int32_t category;
    int32_t fixedCost;
    int32_t numOutputs;
    std::string storedForm;
};

} // namespace Corvane
