#pragma once

#include <atomic>
#include <cstdint>
#include <vector>

namespace Corvane
{

class EffectRackOwner;
class EngineContext;
class InsertEffectPerformance;
class MixerSignalSelector;
class MixerSignalSources;
class ObjectTree;

/** The part of an insert-effect group that its slots see: the engine, where shortage warnings go,
    whether a slot short of cost warns (racks) or switches its effect off, the performance, the rack
    id while the rack is active in the engine, and the mixer signal selectors of the group's effects.
*/
class InsertEffectContainerInfo
{
public:
    /** warnOnShortCost: a slot that cannot get its fixed mixer cost reports a warning through the
        reporting object instead of switching its effect off.
    */
    InsertEffectContainerInfo(EngineContext* engineContext, EffectRackOwner* reportingObject,
                              bool warnOnShortCost);
    virtual ~InsertEffectContainerInfo();

    virtual ObjectTree* GetObjectTree();

    /** Adds a selector whose source list follows the container's; once only. */
    void RegisterSelector(MixerSignalSelector* selector);
    void UnregisterSelector(MixerSignalSelector* selector);

    /** Hands the signal list (or none) to every registered selector, in order, and does nothing else. */
    void SetSelectorSourceLists(MixerSignalSources* sources);

    bool WarnsOnShortCost() const { return warnOnShortCost; }
    EffectRackOwner* GetReportingObject() const { return reportingObject.load(); }
    InsertEffectPerformance* GetPerformance() const { return performance; }

    /** The rack id while the rack is active in the engine, else noRack. */
    int32_t GetRackId() const { return rackId; }

    static constexpr int32_t noRack = -1;

protected:
    EngineContext* engineContext;
    std::vector<MixerSignalSelector*> selectors;
    bool warnOnShortCost;
    std::atomic<EffectRackOwner*> reportingObject; // read where a slot warns, on the engine thread
    InsertEffectPerformance* performance = nullptr;
    int32_t rackId = noRack;

private:
    InsertEffectContainerInfo(const InsertEffectContainerInfo&) = delete;
    InsertEffectContainerInfo& operator=(const InsertEffectContainerInfo&) = delete;
};

} // namespace Corvane
