/*
 * Builds the input selector from three groups registered with the base in value order: engine
 * inputs, the performance's buses, then engine outputs. The track hooks all answer that there are
 * no tracks and do nothing, since none of the groups lists tracks.
 */
#include "Bank/Mixer/InputSignalSelector.h"

#include "Bank/ModelServices.h"
#include "Engine/EngineContext.h"

namespace Corvane
{

namespace
{
MixerSlots* MixerOf(EngineContext* context)
{
    return MixerSlotsOf(context);
}
} // namespace

//==============================================================================
InputSignalSelector::InputSignalSelector(const char* parameterName, EngineContext* engineContext,
                                         MixerSignalSources* sources, int32_t selectorMode,
                                         const char* offText)
    : MixerSignalSelector("Input Signal Selector", parameterName, sources, selectorMode, offText)
    , inputGroup(EnginePortSourceGroup::PortKind::input, MixerOf(engineContext), inputGroupIndex)
    , busGroup(*this, busGroupIndex)
    , outputGroup(EnginePortSourceGroup::PortKind::output, MixerOf(engineContext), outputGroupIndex)
{
    // The order of this list is the order of the selector's values after the off value, so it must
    // stay input, bus, output.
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
    // No value of this selector is ever a track.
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
    // Modes 1 and 3 route to buses with flag 0; any other mode, say 2, gets 0xFF.
    return mode == 1 || mode == 3 ? 0 : 0xFF;
}

} // namespace Corvane
