#pragma once

#include "Object/Storable/StorableServerObject.h"
#include "Parameter/Objects/IntParameter.h"
#include "SubRate/Components/Filter/XVDFilter/XVDFilter.pb.h"

namespace Corvane
{

class Voice;

/** The piano's filter: one parameter, "Filter Cutoff" (percent, modulatable), from which the voice
    code takes a one-pole coefficient per voice, moved by a bipolar input and a scale that the
    piano's own state supplies. The coefficients are computed on the synthesis threads from the
    parameter's engine values.
*/
class XVDFilter : public StorableServerObject<ZelmProtocolMessage::XVDFilter, ServerObject, false>
{
public:
    XVDFilter();

    void WriteToMessage(ZelmProtocolMessage::XVDFilter& message) override;

    /** An absent cutoff reads as the default stored value, 0. */
    void ReadFromMessage(const ZelmProtocolMessage::XVDFilter& message) override;

    /** Per lane: the modulated cutoff c (0 to 1) scaled by 0.6 + 0.4 x, opened toward 1 by a positive
        input and closed toward 0 by a negative one, as 1 - r squared.
    */
    FloatLanes ComputeCoefficients(const ModulationSourceData* voices, const FloatLanes& input, float x);

    /** The same for the voice's lane only; the other lanes keep their coefficients. */
    void ComputeCoefficients(Voice& voice, const FloatLanes& input, float x, FloatLanes& coefficients);

    /** The same for the lanes of the mask only. */
    void ComputeCoefficients(const ModulationSourceData* voices, const FloatLanes& input, float x,
                             const IntLanes& mask, FloatLanes& coefficients);

    /** One lane's coefficient from its cutoff (0 to 1), input (-1 to 1) and scale. */
    static float Coefficient(float cutoff, float input, float x);

    IntParameter& GetCutoffParameter() { return cutoff; }

private:
    IntParameter cutoff;
};

} // namespace Corvane
