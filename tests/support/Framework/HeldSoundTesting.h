#pragma once

// A sound on the transition manager's held list that holds what the test gives it.

#include "Bank/Performance/ZqjStateMachine.h"
#include "Bank/Program/Voices/StealRequest.h"

#include <cstdint>

namespace EngineTesting
{

/** Active until the test ends its active phase; then it waits for its notes while it cannot end, else
    holds on (or fades out, when it wants no hold). What it holds: its cost record, whose count is its
    voices, and its patch slots, mixer channels and insert effects.
*/
class HeldTestSound : public Corvane::ZqjStateMachine
{
public:
    HeldTestSound(Corvane::EngineContext* context, Corvane::CostRecord holds, int32_t patches,
                  int32_t channels, int32_t effects)
        : ZqjStateMachine(context, 1)
        , usage(holds)
        , patchSlots(patches)
        , mixerChannels(channels)
        , insertEffects(effects)
    {
    }

    void GetResourceUsage(Corvane::CostRecord& record) override { record = usage; }
    int32_t IsHoldingMixerSlot() override { return mixerChannels; }
    int32_t GetNumActiveInsertEffects() override { return insertEffects; }
    int32_t GetNumActivePatches() override { return patchSlots; }
    bool CanEnd() override { return canEnd; }
    bool WantsHold() override { return wantsHold; }

    /** Counts its voices into the request, as an instrument sound's allocator steals its clusters. */
    void GiveUpVoices(Corvane::StealRequest& request) override
    {
        givenUpWhileSounding = !IsAborted();
        request.stolenCount += usage.count;
    }

    Corvane::CostRecord usage;
    int32_t patchSlots;
    int32_t mixerChannels;
    int32_t insertEffects;
    bool canEnd = true;
    bool wantsHold = true;
    bool givenUpWhileSounding = false;
};

} // namespace EngineTesting
