/*
 * Presents either the engine's input ports or its output ports as one group of a selector's
 * values, with the number of entries fixed when the group is built. Every method branches on the
 * kind to pick the input or the output port list of the mixer. A position maps three ways: to a
 * routing code for the engine, to display text, and to a stored identifier holding the signal type
 * and port name, which ResolveIdentifier turns back into a position. A null mixer gives a group
 * with no entries, empty text and identifiers that never resolve.
 */
#include "Bank/Mixer/EnginePortSourceGroup.h"

#include "Bank/Mixer/MixerSlots.h"

namespace Corvane
{

namespace
{

int32_t CountPorts(EnginePortSourceGroup::PortKind kind, const MixerSlots* mixer)
{
    // No mixer means a count of 0, so the group contributes no values to the selector.
    if (mixer == nullptr)
        return 0;
    return kind == EnginePortSourceGroup::PortKind::input ? mixer->inputs.GetNumPorts()
                                                          : mixer->outputs.GetNumPorts();
}

} // namespace

//==============================================================================
EnginePortSourceGroup::EnginePortSourceGroup(PortKind portKind, MixerSlots* mixerSlots, int32_t indexInGroups)
    : SourceGroup(indexInGroups, CountPorts(portKind, mixerSlots))
    , kind(portKind)
    , mixer(mixerSlots)
{
}

MixerRoutingCode EnginePortSourceGroup::GetRoutingCode(const Position& position) const
{
    const uint8_t routingKind =
        kind == PortKind::input ? MixerRoutingCode::inputPort : MixerRoutingCode::outputPort;
    // The entry index goes into the routing code as a byte, with the third field 0; output entry
    // 2, for example, gives {outputPort, 2, 0}.
    return {routingKind, static_cast<uint8_t>(position.entry), 0};
}

std::string EnginePortSourceGroup::GetEntryText(const Position& position) const
{
    const AudioBus* port = GetPort(position.entry);
    return port != nullptr ? port->displayName : std::string();
}

void EnginePortSourceGroup::WriteIdentifier(Identifier& identifier, const Position& position) const
{
    identifier.set_type(GetSignalType());
    // When the index names no port, the identifier still gets its type but no name.
    if (const AudioBus* port = GetPort(position.entry))
        identifier.set_name(port->name);
}

bool EnginePortSourceGroup::ResolveIdentifier(const Identifier& identifier, Position& position) const
{
    // A type of the other kind belongs to the sibling group of the opposite port kind, so it is
    // rejected here rather than looked up.
    if (identifier.type() != GetSignalType() || mixer == nullptr)
        return false;
    const int32_t port = kind == PortKind::input
                             ? AudioBus::FindPortByName(mixer->inputs, identifier.name())
                             : AudioBus::FindPortByName(mixer->outputs, identifier.name());
    // Only ports that were there when the group was built have values.
    if (port < 0 || port >= count)
        return false;
    // The found port index becomes the entry within this group; the third field is always 0 for
    // ports.
    position = {groupIndex, port, 0};
    return true;
}

//==============================================================================
const AudioBus* EnginePortSourceGroup::GetPort(int32_t index) const
{
    if (mixer == nullptr)
        return nullptr;
    // The cast gives the two arms of the conditional one common pointer type.
    return kind == PortKind::input ? static_cast<const AudioBus*>(mixer->inputs.GetPort(index))
                                   : mixer->outputs.GetPort(index);
}

EnginePortSourceGroup::Identifier::SignalType EnginePortSourceGroup::GetSignalType() const
{
    return kind == PortKind::input ? Identifier::SIGNAL_TYPE_INPUT : Identifier::SIGNAL_TYPE_OUTPUT;
}

} // namespace Corvane
