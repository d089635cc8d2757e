#pragma once

// A transition manager whose slots hold no tracks and which holds no sounds: its blocks do nothing.
// Doubles that keep a held list override its part.

#include "Engine/ZqjManager.h"

namespace EngineTesting
{

class NoTrackZqjManager : public Corvane::ZqjManager
{
public:
    void Register(Corvane::ZqjStateMachine*) override {}
    void Unregister(Corvane::ZqjStateMachine*) override {}
    void ReleaseHeldResources(int32_t, int32_t, int32_t) override {}
    void ReleaseHeldInsertEffects(int32_t) override {}
    void ReleaseHeldFixedCosts(int32_t, int32_t) override {}
    bool ReleaseAllHeld() override { return false; }
    void SetNextPerformance(Corvane::Performance*) override {}

    void DistributeTrackJobs(std::array<std::vector<Corvane::DynamicTrack*>, 4>&) override {}
    void PrepareTrack(Corvane::DynamicTrack*) override {}
    void PrepareTracks() override {}
    void RunSynthesisPhase1(int32_t) override {}
    void RunSynthesisPhase2(int32_t) override {}
    void RunSynthesisPhase3(int32_t) override {}
    void MixBlock() override {}
    void CheckSlotFadeFinished(int32_t) override {}
};

} // namespace EngineTesting
