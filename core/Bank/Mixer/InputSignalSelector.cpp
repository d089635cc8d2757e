#include "Bank/Mixer/InputSignalSelector.h"

#include "Bank/Mixer/MixerSlots.h"
#include "Engine/EngineContext.h"

namespace Corvane
{

namespace
{
using SignalType = ZelmProtocolMessage::MixerSignalIdentifier;

MixerSlots* MixerOf(EngineContext* context)
{
    return context != nullptr ? context->GetMixerSlots() : nullptr;
}
} // namespace

//==============================================================================
InputSignalSelector::InputSourceGroup::InputSourceGroup(MixerSlots* mixerSlots, int32_t indexInGroups)
    : SourceGroup(indexInGroups, mixerSlots != nullptr ? mixerSlots->inputs.GetNumPorts() : 0)
    , mixer(mixerSlots)
{
}

MixerRoutingCode InputSignalSelector::InputSourceGroup::GetRoutingCode(const Position& position) const
{
    return {MixerRoutingCode::inputPort, static_cast<uint8_t>(position.entry), 0};
}

std::string InputSignalSelector::InputSourceGroup::GetEntryText(const Position& position) const
{
    const AudioInput* port = mixer != nullptr ? mixer->inputs.GetPort(position.entry) : nullptr;
    return port != nullptr ? port->displayName : std::string();
}

void InputSignalSelector::InputSourceGroup::WriteIdentifier(Identifier& identifier,
                                                            const Position& position) const
{
    identifier.set_type(SignalType::SIGNAL_TYPE_INPUT);
    if (const AudioInput* port = mixer != nullptr ? mixer->inputs.GetPort(position.entry) : nullptr)
        identifier.set_name(port->name);
}

bool InputSignalSelector::InputSourceGroup::ResolveIdentifier(const Identifier& identifier,
                                                              Position& position) const
{
    if (identifier.type() != SignalType::SIGNAL_TYPE_INPUT || mixer == nullptr)
        return false;
    const int32_t port = AudioBus::FindPortByName(mixer->inputs, identifier.name());
    // Only ports that were there when the group was built have values.
    if (port < 0 || port >= count)
        return false;
    position = {groupIndex, port, 0};
    return true;
}

//==============================================================================
InputSignalSelector::InputSignalSelector(const char* parameterName, EngineContext* engineContext,
                                         MixerSignalSources* sources, int32_t selectorMode,
                                         const char* offText)
    : MixerSignalSelector("Input Signal Selector", parameterName, sources, selectorMode, offText)
    , inputGroup(MixerOf(engineContext), inputGroupIndex)
    , busGroup(*this, busGroupIndex)
    , outputGroup(MixerOf(engineContext), outputGroupIndex)
{
    SetGroups({&inputGroup, &busGroup, &outputGroup});
    UpdateAttachment();
}

InputSignalSelector::~InputSignalSelector()
{
    SetGroups({});
}

//==============================================================================
int32_t InputSignalSelector::GetSelectedTrackIndex(const Position&)
{
    return -1;
}

bool InputSignalSelector::HasTrackSources()
{
    return false;
}

void InputSignalSelector::TracksInserted(int32_t, int32_t) {}

void InputSignalSelector::TracksRemoved(int32_t, int32_t) {}

void InputSignalSelector::TracksRearranged(const std::vector<int32_t>&) {}

MixerSignalSelector::BusSourceGroup& InputSignalSelector::GetBusGroup()
{
    return busGroup;
}

uint8_t InputSignalSelector::GetBusRoutingFlag()
{
    return mode == 1 || mode == 3 ? 0 : 0xFF;
}

} // namespace Corvane
