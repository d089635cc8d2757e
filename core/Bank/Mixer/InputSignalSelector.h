#pragma once

#include "Bank/Mixer/EnginePortSourceGroup.h"
#include "Bank/Mixer/MixerSignalSelector.h"

#include <vector>

namespace Corvane
{

class EngineContext;

/** The source of an audio track's input: nothing ("None"), an engine input port, a bus of the
    performance, or an engine output port. Its values run in that order: with I inputs, B buses
    and O outputs, 1 .. I are the inputs, then the buses, then the outputs.

    Inputs are stored by the port's name, as outputs are, so that a stored input survives a product
    that orders its ports differently; a name that no port answers to reads as "None". An input
    selector lists no tracks, so track-list changes leave it alone.
*/
class InputSignalSelector : public MixerSignalSelector
{
public:
    /** @param engineContext  the engine whose ports the selector lists (null for none)
        @param sources        the performance whose buses it lists, or null
        @param selectorMode   1 for a routing selector; modes 1 and 3 route to buses without a flag
        @param offText        the text of the value that selects nothing
    */
    InputSignalSelector(const char* parameterName, EngineContext* engineContext, MixerSignalSources* sources,
                        int32_t selectorMode, const char* offText);

    /** Leaves only the off group, so that whoever still hears the parameter as it goes reads none
        of the groups that go first.
    */
    ~InputSignalSelector() override;

    EnginePortSourceGroup& GetInputGroup() { return inputGroup; }

    //==============================================================================
    int32_t GetSelectedTrackIndex(const Position& position) override;
    bool HasTrackSources() override;
    void TracksInserted(int32_t firstIndex, int32_t count) override;
    void TracksRemoved(int32_t firstIndex, int32_t count) override;
    void TracksRearranged(const std::vector<int32_t>& newPositions) override;
    BusSourceGroup& GetBusGroup() override;
    uint8_t GetBusRoutingFlag() override;

    static constexpr int32_t inputGroupIndex = 1;
    static constexpr int32_t busGroupIndex = 2;
    static constexpr int32_t outputGroupIndex = 3;

private:
    EnginePortSourceGroup inputGroup;
    BusSourceGroup busGroup;
    EnginePortSourceGroup outputGroup;
};

} // namespace Corvane
