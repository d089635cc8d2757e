#pragma once

#include "Parameter/Objects/IntParameter.h"
#include "SubRate/Components/Modulator/ModulationProcessor/ModulationProcess/ModulationProcessShape.pb.h"
#include "SubRate/Components/Modulator/ModulationProcessor/ModulationProcess/TypedModulationProcess.h"

namespace Corvane
{

/** "Shape": bends the input. "Symmetric" bends both halves alike, (1 + k) x - k x |x|, so that
    -1, 0 and 1 stay; "Asymmetric" lifts or lowers the middle, x + k / 2 (1 - x^2).
*/
class ModulationProcessShape : public TypedModulationProcess<ZelmProtocolMessage::ModulationProcessShape>
{
public:
    enum Mode
    {
        modeSymmetric = 0,
        modeAsymmetric = 1
    };

    ModulationProcessShape();

    void Process(FloatLanes& output, const FloatLanes& input, const ModulationSourceData* data,
                 ModulationProcessBaseSubRateParams* state, const IntLanes& laneMask) override;

    /** Writes the shape, and the older field with the sign it had there: inverted when symmetric. */
    using TypedModulationProcess::ReadFromMessage;
    using TypedModulationProcess::WriteToMessage;
    void WriteToMessage(ZelmProtocolMessage::ModulationProcessShape& message) override;

    /** Reads the mode, then the shape, from the older field when the newer one is absent. */
    void ReadFromMessage(const ZelmProtocolMessage::ModulationProcessShape& message) override;

    IntParameter& GetShapeParameter() { return shape; }
    IntParameter& GetModeParameter() { return mode; }

private:
    IntParameter shape;
    IntParameter mode;
};

} // namespace Corvane
