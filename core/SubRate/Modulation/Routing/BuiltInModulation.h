#pragma once

#include "Object/DynamicSizeObjectGroup.h"
#include "Object/Storable/StorableServerObject.h"
#include "SubRate/Modulation/BuiltInModulation.pb.h"
#include "SubRate/Modulation/Modulation.pb.h"
#include "SubRate/Modulation/Routing/ModulationBase.h"

namespace Corvane
{

/** A modulation fixed into a voice component: one source and intensity on a parameter of the
    component, whose intensity has modulations of its own ("Intensity Modulations"). It is a child of
    the component, not of its target, and may be listed in the context's modulation matrix.
*/
class BuiltInModulation
    : public StorableServerObject<ZelmProtocolMessage::BuiltInModulation, ModulationBase, true>
{
public:
    /** A source and an intensity, without intensity modulation or notes; it stores only those two
        parts of a Modulation message.
    */
    class SimpleIntensityModulation
        : public StorableServerObject<ZelmProtocolMessage::Modulation, ModulationBase, true>
    {
    public:
        /** Resolved in the target's modulation scope; filter -1 offers every source. */
        SimpleIntensityModulation(const char* modulationName, ServerObject* target, int32_t filterIndex = -1);

        /** Resolved in the given context. */
        SimpleIntensityModulation(const char* modulationName, ServerObject* target,
                                  ModulationContext* modulationContext, int32_t filterIndex);

        void WriteToMessage(ZelmProtocolMessage::Modulation& message) override;
        void ReadFromMessage(const ZelmProtocolMessage::Modulation& message) override;
    };

    /** The modulations of a built-in modulation's intensity, without limit. Each new child targets
        the list's target with the context's full source list and gets a row in the context's matrix
        that names the owner's "Intensity" as its target.
    */
    class SimpleIntensityModulationList : public DynamicSizeObjectGroupBase
    {
    public:
        SimpleIntensityModulationList(BuiltInModulation& owner, ServerObject* target,
                                      ModulationContext* modulationContext);

        ServerObject* CreateNewChild(int32_t index) override;
        void ChildrenAdded(int32_t firstIndex, int32_t count) override;

        SimpleIntensityModulation* GetModulation(int32_t index);

    private:
        BuiltInModulation& owner;
        ServerObject* target;
        ModulationContext* context;
    };

    /** sourceList is the filtered source list of the context that "Source" offers; with
        registerInMatrix the modulation is also a row of the context's modulation matrix.
    */
    BuiltInModulation(const char* modulationName, ServerObject* target, ModulationContext* modulationContext,
                      int32_t sourceList, bool registerInMatrix);

    //==============================================================================
    /** The base intensity plus the amounts of the intensity modulations, on every lane. */
    FloatLanes GetIntensity(ServerObject* target, const ModulationSourceData* data) override;

    /** 0 without a source, else a fixed cost per modulation, the intensity's own included. */
    virtual int32_t GetCost();

    void WriteToMessage(ZelmProtocolMessage::BuiltInModulation& message) override;

    /** The list takes as many children as the message has intensity modulations. */
    void ReadFromMessage(const ZelmProtocolMessage::BuiltInModulation& message) override;

    /** The sum of the intensity modulations' amounts (0 without any). */
    FloatLanes SumIntensityModulations(const ModulationSourceData* data);

    SimpleIntensityModulationList& GetIntensityModulations() { return intensityModulations; }
    ServerObject* GetTarget() const { return target; }

    /** The cost of one modulation of a built-in modulation. */
    static constexpr int32_t costPerModulation = 200;

private:
    ServerObject* target;
    SimpleIntensityModulationList intensityModulations;
};

} // namespace Corvane
