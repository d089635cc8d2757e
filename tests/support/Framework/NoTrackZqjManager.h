#pragma once

// A transition manager whose slots hold no tracks and which holds no sounds: its blocks do nothing.
// Doubles that keep a held list override its part.

#include "Engine/Ports/ZqjManager.h"

namespace EngineTesting
{

/** The engine's part of a manager with no tracks and no sounds, over the manager interface Manager. */
template <typename Manager> class NoTrackBlocks : public Manager
{
public:
    void ReleaseHeldResources(int32_t, int32_t, int32_t) override {}
    void ReleaseHeldInsertEffects(int32_t) override {}
    void ReleaseHeldFixedCosts(int32_t, int32_t) override {}
    bool ReleaseAllHeld() override { return false; }

    void DistributeTrackJobs(std::array<std::vector<Corvane::TrackJob*>, 4>&) override {}
    void PrepareTrack(Corvane::TrackJob*) override {}
    void PrepareTracks() override {}
    void RunSynthesisPhase1(int32_t) override {}
    void RunSynthesisPhase2(int32_t) override {}
    void RunSynthesisPhase3(int32_t) override {}
    void MixBlock() override {}
    void CheckSlotFadeFinished(int32_t) override {}
};

using NoTrackZqjManager = NoTrackBlocks<Corvane::ZqjManager>;

} // namespace EngineTesting
