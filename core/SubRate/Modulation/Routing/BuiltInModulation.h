#pragma once

#include "Object/StorableServerObject.h"
#include "SubRate/Modulation/Modulation.pb.h"
#include "SubRate/Modulation/Routing/ModulationBase.h"

namespace Corvane
{

/** The modulations fixed into voice components. */
struct BuiltInModulation
{
    /** A source and an intensity, without intensity modulation or notes; it stores only those two
        parts of a Modulation message.
    */
    class SimpleIntensityModulation
        : public StorableServerObject<ZelmProtocolMessage::Modulation, ModulationBase, true>
    {
    public:
        /** Resolved in the target's modulation scope; filter -1 offers every source. */
        SimpleIntensityModulation(const char* modulationName, ServerObject* target, int32_t filterIndex = -1);

        void WriteToMessage(ZelmProtocolMessage::Modulation& message) override;
        void ReadFromMessage(const ZelmProtocolMessage::Modulation& message) override;
    };
};

} // namespace Corvane
