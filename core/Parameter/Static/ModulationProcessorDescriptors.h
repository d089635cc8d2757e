#pragma once

#include "Parameter/BasicParameterDescriptor.h"
#include "Parameter/Descriptors/GateControlSourceModeParameterDescriptor.h"
#include "Parameter/Descriptors/GateOutputModeParameterDescriptor.h"
#include "Parameter/Descriptors/Modulation/ModulationProcessTypeParameterDescriptor.h"
#include "Parameter/Descriptors/ShapeModeParameterDescriptor.h"
#include "Parameter/ScaledValueParameterDescriptor.h"

namespace Corvane
{

/** The descriptors of the modulation processor: the kind of each process and the parameters of
    the gate, offset, scale, shape, sum and quantize processes.
*/
struct ModulationProcessorDescriptors
{
    /** The group among the static descriptors. */
    static ModulationProcessorDescriptors& Get();

    ModulationProcessorDescriptors();

    // Declaration order is construction order, and so id order.
    ModulationProcessTypeParameterDescriptor processType{"Modulation Process Type"};
    GateControlSourceModeParameterDescriptor gateControlSourceMode;
    GateOutputModeParameterDescriptor gateOutputMode;
    ShapeModeParameterDescriptor shapeMode;
    PercentHundredthsParameterDescriptor offsetOffset{"Modulation Process Offset Offset", -200.0f, 200.0f,
                                                      false};
    PercentHundredthsParameterDescriptor offsetLevel{"Modulation Process Offset Level", -200.0f, 200.0f,
                                                     false};
    PercentHundredthsParameterDescriptor scaleAmount{"Modulation Process Scale Amount", -100.0f, 100.0f,
                                                     false};
    PercentHundredthsParameterDescriptor sumAmount{"Modulation Process Sum Amount", -100.0f, 100.0f, false};
    IntegerParameterDescriptor quantizeSteps{"Modulation Process Quantize Steps", 1, 32, false, false};
};

} // namespace Corvane
