#pragma once

#include "Bank/Mixer/MixerSignalSelector.h"

#include <string>

namespace Corvane
{

class AudioBus;

/** The engine's input or output ports as a run of a selector's values, fixed when the group is built.

    Ports are stored by name, so that a stored selection survives a product that orders its ports
    differently; a name that no port of the kind answers to (by name or alias) resolves to nothing.
*/
class EnginePortSourceGroup : public MixerSignalSelector::SourceGroup
{
public:
    using Identifier = MixerSignalSelector::Identifier;
    using Position = MixerSignalSelector::Position;

    enum class PortKind
    {
        input,
        output
    };

    /** @param portKind       which of the engine's port lists the group lists
        @param mixerSlots     the engine's mixer, or null for no ports
        @param indexInGroups  the group's place among the selector's groups
    */
    EnginePortSourceGroup(PortKind portKind, MixerSlots* mixerSlots, int32_t indexInGroups);

    MixerRoutingCode GetRoutingCode(const Position& position) const override;
    std::string GetEntryText(const Position& position) const override;
    void WriteIdentifier(Identifier& identifier, const Position& position) const override;
    bool ResolveIdentifier(const Identifier& identifier, Position& position) const override;

    const PortKind kind;
    MixerSlots* mixer;

private:
    /** The port of the kind at the index, or null. */
    const AudioBus* GetPort(int32_t index) const;

    Identifier::SignalType GetSignalType() const;
};

} // namespace Corvane
