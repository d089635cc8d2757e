#pragma once

#include "Object/DynamicTypedObject.h"
#include "Object/Storable/StorableServerObject.h"
#include "Object/Undo/ValueChangeAction.h"
#include "Parameter/Objects/IntParameter.h"
#include "SubRate/Components/Modulator/ModulationProcessor/ModulationProcess/ModulationProcess.pb.h"
#include "SubRate/Components/Modulator/ModulationProcessor/ModulationProcess/ModulationProcessBase.h"

#include <cstdint>

namespace Corvane
{

/** The kinds of process a slot of a modulation processor's chain holds. */
enum class ModulationProcessType : int32_t
{
    Off = 0,
    Gate = 1,
    Offset = 2,
    Scale = 3,
    Shape = 4,
    Smooth = 5,
    Sum = 6,
    Quantize = 7
};

/** The undoable change of a process slot's "Type": the value change of the parameter. (The old
    process's settings are not kept; a value change restores the kind alone.)
*/
class ModulationProcessTypeChangeAction : public ValueChangeAction
{
public:
    ModulationProcessTypeChangeAction(ServerObject* typeParameter, ServerObject* slot, const Value& value);
};

//==============================================================================
/** One position of a modulation processor's chain: a "Bypass" switch, a "Type" and the process of
    that type as its child "Object", which is replaced whenever the type changes.

    The slot stores itself as one ModulationProcess message: the bypass, and the process inside the
    member of the message's one-of that its type selects (the member's field number is the type's
    stored form).
*/
class DynamicModulationProcess
    : public StorableServerObject<
          ZelmProtocolMessage::ModulationProcess,
          DynamicTypedObject<ModulationProcessBase, ModulationProcessType, ModulationProcessTypeChangeAction>,
          true>
{
public:
    /** Adds "Bypass", then "Type", and creates the "Off" process. updateInterval: the blocks one
        update of the owning processor stands for, which a smoothing process counts its times in.
    */
    explicit DynamicModulationProcess(const char* name, int32_t updateInterval = 1);

    /** A new, nameless process of the kind; "Off" for a type that names none. The processes that
        read sources take this slot, whose modulation scope serves them.
    */
    ModulationProcessBase* CreateObjectForType(ModulationProcessType type) override;

    /** "bypass", then the process in its kind's member ("off" for a type that names none). */
    void WriteToMessage(ZelmProtocolMessage::ModulationProcess& message) override;

    /** The type from the one-of's case (none: "Off"), "Bypass", then the process from its member, or
        from that member's defaults when the message holds another one.
    */
    void ReadFromMessage(const ZelmProtocolMessage::ModulationProcess& message) override;

    bool IsBypassed() { return bypass.GetValue().GetInt() != 0; }
    ModulationProcessType GetType()
    {
        return static_cast<ModulationProcessType>(typeParameter.GetValue().GetInt());
    }
    BoolParameter& GetBypassParameter() { return bypass; }

private:
    BoolParameter bypass;
    int32_t updateInterval;
};

} // namespace Corvane
