/*
 * By default, source data does not ask for the alternate value set.
 */
#include "SubRate/Modulation/ModulationSourceData.h"

namespace Corvane
{

ModulationSourceData::~ModulationSourceData() = default;

bool ModulationSourceData::UsesAlternateValues() const
{
    return false;
}

} // namespace Corvane
