#pragma once

// The transitions of a sound model with no tracks and no sounds: what the engine drives does nothing,
// and the machines, the steals and the next performance find no held list.

#include "Bank/Performance/ZqjTransitions.h"
#include "NoTrackZqjManager.h"

namespace EngineTesting
{

class NoTrackZqjTransitions : public NoTrackBlocks<Corvane::ZqjTransitions>
{
public:
    void Register(Corvane::ZqjStateMachine*) override {}
    void Unregister(Corvane::ZqjStateMachine*) override {}
    void SetNextPerformance(Corvane::Performance*) override {}
};

} // namespace EngineTesting
