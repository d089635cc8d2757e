/*
 * Implements the shape process: a bend amount k, in hundredths of a percent, and a mode that picks
 * one of two curves, with no per-lane state. The message carries the shape twice, in a newer field
 * and an older one whose sign is flipped in symmetric mode. Reading prefers the newer field.
 */
#include "SubRate/Components/Modulator/ModulationProcessor/ModulationProcess/ModulationProcessShape.h"

#include "Parameter/Static/ModulationProcessorDescriptors.h"
#include "Parameter/Static/SharedDescriptors.h"

#include <cmath>

namespace Corvane
{

ModulationProcessShape::ModulationProcessShape()
    : TypedModulationProcess("")
{
    AddParameter(shape, "Shape", &SharedDescriptors::Get().percentHundredthsSignedFixed, Value(0));
    AddParameter(mode, "Mode", &ModulationProcessorDescriptors::Get().shapeMode, Value(modeSymmetric));
}

void ModulationProcessShape::Process(FloatLanes& output, const FloatLanes& input, const ModulationSourceData*,
                                     ModulationProcessBaseSubRateParams*, const IntLanes&)
{
    const float k = static_cast<float>(shape.GetIntValue()) * 0.0001f;
    if (mode.GetIntValue() == modeSymmetric)
    {
        // Example: k = 0.5 maps 0.5 to 1.5 x 0.5 - 0.5 x 0.25 = 0.625, while 1 stays 1.
        const auto gain = static_cast<float>(1.0 + static_cast<double>(k));
        for (size_t lane = 0; lane < 4; ++lane)
            output[lane] = gain * input[lane] - k * input[lane] * std::fabs(input[lane]);
        return;
    }
    // Any mode other than symmetric takes this curve; its ends at -1 and 1 stay put, and 0 moves
    // to k / 2.
    const float lift = k * 0.5f;
    for (size_t lane = 0; lane < 4; ++lane)
        output[lane] = input[lane] + lift * (1.0f - input[lane] * input[lane]);
}

void ModulationProcessShape::WriteToMessage(ZelmProtocolMessage::ModulationProcessShape& message)
{
    message.set_mode(static_cast<ZelmProtocolMessage::ModulationProcessShape::Mode>(GetStoredInt(mode)));
    shape.CopyToFloatParameterMessage(*message.mutable_shape_signed_percent());
    const float written = message.shape_signed_percent().value();
    // The parameter's current mode decides the sign of the older field.
    message.set_original_shape_signed_percent(mode.GetIntValue() == modeSymmetric ? -written : written);
}

void ModulationProcessShape::ReadFromMessage(const ZelmProtocolMessage::ModulationProcessShape& message)
{
    // The mode is read first because the older field's sign depends on it.
    SetFromStoredInt(mode, message.mode());
    if (message.has_shape_signed_percent())
    {
        shape.CopyFromFloatParameterMessage(message.shape_signed_percent());
        return;
    }
    const float original = message.original_shape_signed_percent();
    SetFromStoredFloat(shape, mode.GetIntValue() == modeSymmetric ? -original : original);
}

} // namespace Corvane
