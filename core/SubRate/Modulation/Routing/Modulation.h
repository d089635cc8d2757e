#pragma once

#include "Object/Storable/StorableServerObject.h"
#include "Parameter/Objects/StringParameter.h"
#include "SubRate/Modulation/Modulation.pb.h"
#include "SubRate/Modulation/Routing/ModulationBase.h"

namespace Corvane
{

/** A full modulation: a routing with an intensity-modulation source, which scales the intensity by
    its own value, and a note text. It stores itself as the message "Modulation"; a parameter keeps
    its modulations as the entries of a ModulationList. Children: "Source", "Intensity",
    "Intensity Mod Source", "Notes".
*/
class Modulation : public StorableServerObject<ZelmProtocolMessage::Modulation, ModulationBase, true>
{
public:
    /** A modulation of the target parameter, resolved in the target's modulation scope. */
    Modulation(const char* modulationName, ServerObject* target);

    /** The multiplier, times the intensity-modulation source's value when there is one (0 when it
        does not resolve).
    */
    FloatLanes GetIntensity(ServerObject* target, const ModulationSourceData* data) override;

    ModulationSourceSelector* GetIntensityModSourceSelector() override;

    void WriteToMessage(ZelmProtocolMessage::Modulation& message) override;
    void ReadFromMessage(const ZelmProtocolMessage::Modulation& message) override;

    int32_t GetIntensityModSourceId() const { return intensityModSource.GetSourceId(); }
    StringParameter& GetNotesParameter() { return notes; }

    /** "Modulation Note": texts of at most 256 bytes. */
    static ParameterDescriptor* GetNotesDescriptor();

private:
    ModulationSourceSelector intensityModSource;
    StringParameter notes;
};

} // namespace Corvane
