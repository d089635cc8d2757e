/*
 * Builds the modulation processor group. Only the three mode descriptors are constructed here,
 * each given a shared identity table; every other member is built in place in the header. Get
 * returns the single instance held by the static descriptors.
 */
#include "Parameter/Static/ModulationProcessorDescriptors.h"

#include "Parameter/Conversion/ParameterStorageConverter.h"
#include "Parameter/Static/StaticParameterDescriptors.h"

namespace Corvane
{

namespace
{

// The modes store their own wire values, which are their indices.
const TableMappingStorageConverter<2>& TwoModeTable()
{
    // One static instance serves both two-mode descriptors, gateControlSourceMode and shapeMode;
    // it is built on first call, so it exists before either keeps its address.
    static const TableMappingStorageConverter<2> table;
    return table;
}

// Three entries, for gateOutputMode's three modes.
const TableMappingStorageConverter<3>& ThreeModeTable()
{
    static const TableMappingStorageConverter<3> table;
    return table;
}

} // namespace

ModulationProcessorDescriptors& ModulationProcessorDescriptors::Get()
{
    return StaticParameterDescriptors::Get().GetModulationProcessor();
}

// Declaration order sets construction order, so processType is built in place before these three,
// whatever order this list uses.
ModulationProcessorDescriptors::ModulationProcessorDescriptors()
    : gateControlSourceMode("Modulation Process Gate Control Source Mode", &TwoModeTable())
    , gateOutputMode("Modulation Process Gate Output Mode", &ThreeModeTable())
    , shapeMode("Modulation Process Shape Mode", &TwoModeTable())
{
}

} // namespace Corvane
