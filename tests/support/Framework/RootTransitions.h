#pragma once

// The root's own transition manager in place of the test engine's held list, for the tests of the
// objects that it holds, ends and plays.

#include "Bank/ModelServices.h"
#include "Bank/Performance/ZqjTransitionManager.h"
#include "TestEngine.h"

namespace EngineTesting
{

/** While it lives, the model reaches the root's transition manager instead of the test engine. */
class RootTransitions
{
public:
    explicit RootTransitions(TestEngine& owner)
        : engine(owner)
        , manager(*ZqjTransitionManagerOf(&owner.GetContext()))
    {
        Services().SetZqjTransitions(&manager);
    }

    ~RootTransitions() { Services().SetZqjTransitions(&engine); }

    RootTransitions(const RootTransitions&) = delete;
    RootTransitions& operator=(const RootTransitions&) = delete;

    /** Runs a release operation under the fixed-cost mutex, as its callers hold it. */
    template <typename Release> auto Locked(Release release)
    {
        std::lock_guard lock(Corvane::FixedCostAllocationTrackerBase::GetGlobalCostMutex());
        return release(manager);
    }

    TestEngine& engine;
    Corvane::ZqjTransitionManager& manager;

private:
    Corvane::ModelServices& Services() { return *Corvane::ModelServicesOf(&engine.GetContext()); }
};

} // namespace EngineTesting
