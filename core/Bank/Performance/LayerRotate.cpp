/*
 * Stores the layer rotation's settings and picks the playable layers that each new note goes to.
 * BeginReset points state at the slot's RotationState, and until the first BeginReset it points at
 * idleState. SelectLayers gathers candidates, steps from lastLayer in the chosen direction and
 * writes the first pick back to lastLayer. The reset flag makes the next pick start over.
 */
#include "Bank/Performance/LayerRotate.h"

#include "Bank/Performance/LayerRotatePerformance.h"
#include "Parameter/Static/PerformanceDescriptors.h"
#include "Parameter/Static/SharedDescriptors.h"

#include <algorithm>
#include <cmath>

namespace Corvane
{

namespace
{

const ModulatorTrigger::Descriptors& ResetTriggerDescriptors()
{
    static const ModulatorTrigger::Descriptors descriptors{&SharedDescriptors::Get().boolFixed,
                                                           &SharedDescriptors::Get().percentSigned};
    return descriptors;
}

// The reset trigger restarts the rotation on its source alone; it has no note-on switch.
constexpr bool triggerAtNoteOn = false;

// These drive a 32-bit linear congruential step for the Random direction. randomScale is 2^-32, so
// the state times it falls in [0, 1], where 1 can appear only through float rounding.
constexpr uint32_t randomMultiplier = 196314165u;
constexpr uint32_t randomIncrement = 907633515u;
const float randomScale = std::ldexp(1.0f, -32);

} // namespace

LayerRotate::LayerRotate(ServerObject* performanceObject, LayerRotatePerformance& owningPerformance,
                         const char* name)
    : StorableServerObject(name)
    , performance(owningPerformance)
    , resetTrigger(performanceObject, "Reset", triggerAtNoteOn, ResetTriggerDescriptors())
{
    PerformanceDescriptors& descriptors = PerformanceDescriptors::Get();
    AddParameter(enable, "Enable", &SharedDescriptors::Get().boolFixed, Value(0));
    AddParameter(direction, "Direction", &descriptors.layerRotateDirection,
                 Value(static_cast<int32_t>(Forward)));
    AddParameter(layersPerNote, "Layers Per Note", &descriptors.layersPerNote, Value(1));
    ServerObject* trigger = &resetTrigger;
    InsertChildren(&trigger, 1, GetNumChildren());
}

void LayerRotate::WriteToMessage(ZelmProtocolMessage::LayerRotate& message)
{
    enable.CopyToBoolParameterMessage(*message.mutable_enable());
    direction.CopyToIntParameterMessage(*message.mutable_direction());
    layersPerNote.CopyToIntParameterMessage(*message.mutable_num_layers_per_note());
    resetTrigger.WriteToMessage(*message.mutable_reset_trigger());
}

void LayerRotate::ReadFromMessage(const ZelmProtocolMessage::LayerRotate& message)
{
    enable.CopyFromBoolParameterMessage(message.enable());
    direction.CopyFromIntParameterMessage(message.direction());
    layersPerNote.CopyFromIntParameterMessage(message.num_layers_per_note());
    resetTrigger.ReadFromMessage(message.reset_trigger());
}

//==============================================================================
void LayerRotate::BeginReset(RotationState& slotState)
{
    state = &slotState;
    active = 1;
    state->reset = 1;
    resetTrigger.InitState(GetVoiceVector(), state->triggerState);
}

void LayerRotate::EndReset()
{
    active = 0;
}

bool LayerRotate::ProcessResetTrigger()
{
    if (!resetTrigger.AnyTriggered(GetVoiceVector(), state->triggerState))
        return false;
    state->reset = 1;
    return true;
}

void LayerRotate::SelectLayers(LayerChoice& choice)
{
    std::array<int32_t, maxCandidates> candidates{};
    int32_t c = 0;
    const int32_t numLayers = performance.GetNumLayers();
    // The candidates are the playable layer numbers in ascending order, at most maxCandidates of
    // them; the lower_bound below depends on that order.
    for (int32_t layer = 0; layer < numLayers && c < maxCandidates; ++layer)
        if (performance.IsLayerPlayable(layer))
            candidates[static_cast<size_t>(c++)] = layer;
    const int32_t perNote = std::clamp(layersPerNote.GetIntValue(), 1, LayerChoice::maxLayers);

    choice.count = 0;
    RotationState& rotation = *state;
    // When every candidate is needed, all of them go and the next note restarts the rotation. With
    // no playable layer, count stays 0. Past this point c is at least 2.
    if (perNote >= c)
    {
        rotation.reset = 1;
        for (int32_t i = 0; i < c; ++i)
            choice.layers[static_cast<size_t>(choice.count++)] = candidates[static_cast<size_t>(i)];
        return;
    }

    const bool restart = rotation.reset != 0;
    rotation.reset = 0;

    const int32_t way = direction.GetIntValue();
    if (way == Random)
    {
        // This draws without repeats: each pick shifts the later candidates down over it, so
        // remaining shrinks by one.
        int32_t remaining = c;
        for (int32_t n = 0; n < perNote && remaining > 0; ++n)
        {
            rotation.randomState = rotation.randomState * randomMultiplier + randomIncrement;
            const float pick = std::trunc(static_cast<float>(rotation.randomState) * randomScale *
                                          static_cast<float>(remaining));
            // The clamp keeps i below remaining when rounding makes the product equal remaining.
            const auto i = static_cast<size_t>(std::clamp(static_cast<int32_t>(pick), 0, remaining - 1));
            choice.layers[static_cast<size_t>(choice.count++)] = candidates[i];
            std::copy(candidates.begin() + static_cast<std::ptrdiff_t>(i) + 1, candidates.begin() + remaining,
                      candidates.begin() + static_cast<std::ptrdiff_t>(i));
            --remaining;
        }
        rotation.lastLayer = choice.layers[0];
        return;
    }

    const int32_t last = c - 1;
    // p is where lastLayer stands, or would stand, among the candidates. A lastLayer that is no
    // longer playable lands on the next higher candidate, or on c when none is higher. For
    // example, with {0, 2, 5}, lastLayer 2 gives p 1 (found) and lastLayer 3 gives p 2 (not
    // found).
    int32_t p = static_cast<int32_t>(
        std::lower_bound(candidates.begin(), candidates.begin() + c, rotation.lastLayer) -
        candidates.begin());
    const bool found = p != c && candidates[static_cast<size_t>(p)] == rotation.lastLayer;

    if (way == Backward)
    {
        // Steps one lower and wraps from the first candidate to the last; with {0, 2, 5} and
        // lastLayer 3, p goes from 2 to 1 and picks layer 2.
        if (restart || p == 0)
            p = c;
        --p;
        rotation.backward = 1;
    }
    else if (way == ForwardBackward)
    {
        // This bounces between the ends. With three candidates the positions run 0, 1, 2, 1, 0, 1;
        // backward turns on at the last position and off at the first.
        if (restart)
        {
            p = 0;
            rotation.backward = 0;
        }
        else if (found)
        {
            if (p == 0)
            {
                ++p;
                rotation.backward = 0;
            }
            else if (p < last && rotation.backward == 0)
                ++p;
            else
            {
                if (p == last)
                    rotation.backward = 1;
                --p;
            }
        }
        else if (p == 0)
            rotation.backward = 0;
        else if (p == c)
        {
            p = last;
            rotation.backward = 1;
        }
        else if (rotation.backward != 0)
            --p;
    }
    else
    {
        // Forward steps to the next position, wraps from the last to the first, and starts at the
        // first after a restart. A vanished lastLayer leaves p on the next higher candidate.
        if (!restart && found && p < last)
            ++p;
        else if (restart || found || p == c)
            p = 0;
        rotation.backward = 0;
    }

    // Takes perNote consecutive candidates from p, wrapping. With {0, 2, 5}, p 2 and perNote 2,
    // the note gets layers 5 and 0. Because perNote is below c here, no layer repeats.
    for (int32_t n = 0; n < perNote; ++n)
        choice.layers[static_cast<size_t>(choice.count++)] = candidates[static_cast<size_t>((p + n) % c)];
    rotation.lastLayer = choice.layers[0];
}

void LayerRotate::ChildValueChanged(Object* child, ChangeMode changeMode)
{
    if (child == &enable && enable.GetIntValue() != 0 && active != 0)
        state->reset = 1;
    StorableServerObject::ChildValueChanged(child, changeMode);
}

//==============================================================================
int32_t LayerRotate::GetNumInstrumentTracks()
{
    return performance.GetNumLayers();
}

const ModulationSourceData* LayerRotate::GetVoiceVector()
{
    return performance.GetLayerRotateVoices();
}

} // namespace Corvane
