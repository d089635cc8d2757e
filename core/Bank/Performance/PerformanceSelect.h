#pragma once

#include "Engine/EngineContext.h"
#include "Engine/Timers/SharedThreadTimer.h"
#include "Object/ServerObject.h"
#include "Parameter/Objects/ObjectIdParameter.h"

#include <atomic>
#include <cstdint>
#include <memory>

namespace Corvane
{

class Performance;

/** The choice of the performance that plays: the server makes one, "Current Performance".

    Its parameter "Select" holds the database row of the chosen performance (-1 before the first
    choice; 0 and other rows that hold no performance mean none). A change of "Select" is loaded after
    50 ms of quiet, so that a client scrolling through performances loads only where it stops: the
    timer posts the load to the engine's background task queue, which fetches the performance from
    the performance pool, shows it as the child "Object" and hands it to the engine's transition
    manager. The selection keeps one pool reference to the performance it shows.

    Without a background task queue the load runs on the timer's thread; without a timer thread only
    SelectNow and LoadSelected load.
*/
class PerformanceSelect : public ServerObject, public SharedThreadTimer, public Object::Listener
{
public:
    PerformanceSelect(EngineContext* context, const char* name);

    /** Stops the timer, lets pending loads find nothing to do, and gives the performance back. */
    ~PerformanceSelect() override;

    //==============================================================================
    /** Selects the row at once, without the delay, under the edit lock. */
    void SelectNow(int64_t row);

    /** Loads and installs the performance of the current "Select" row at once. */
    void LoadSelected();

    /** Shows the performance (null: none) as "Object" and hands it to the transition manager; takes
        over the caller's pool reference. Under the edit lock.
    */
    void Install(Performance* performance);

    /** The performance shown as "Object", or null. */
    Performance* GetSelectedPerformance() const { return held; }
    DatabaseIdParameter& GetSelectParameter() { return select; }

    //==============================================================================
    ObjectTree* GetObjectTree() override { return context; }

    /** The selection's value is that of "Select", as the library's jobs and the product's recall of
        the last performance set it.
    */
    ParameterDescriptor* GetParameterDescriptor() override;
    Value GetValue() override;
    void SetValue(const Value& value, ChangeMode changeMode) override;

    /** A new "Select" row (one that was not the last requested) starts the 50 ms wait again. */
    void ChildValueChanged(Object* child, ChangeMode changeMode) override;

    /** Posts the load to the background task queue. */
    void TimerCallback() override;

    /** The shown performance was stored under a new row: "Select" follows without a new load. */
    void ObjectDatabaseIdChanged(Object* object, bool changedDuringWrite) override;

    /** A performance taken apart under the selection (at shutdown) is no longer shown. */
    void ObjectDeleted(Object* object) override;

    static constexpr int32_t quietMilliseconds = 50;
    static constexpr int64_t noRow = -1;

private:
    /** Whether the selection still exists; read and changed under the edit lock, so that a queued
        load of a selection that went does nothing.
    */
    using AliveFlag = std::shared_ptr<bool>;

    static void RunLoad(EngineContext* context, PerformanceSelect* owner, const AliveFlag& alive);

    /** The pool's performance of the row with a reference for the caller, or null when the row holds
        no performance that loads. Under the edit lock.
    */
    Performance* Fetch(int64_t row);

    /** Tells the server once that the synthesizer runs. */
    void MarkFirstSelection();

    EngineContext* context;
    DatabaseIdParameter select;
    Performance* held = nullptr;
    std::atomic<int64_t> lastRequested{noRow};
    std::atomic<bool> firstSelectionDone{false};
    AliveFlag alive = std::make_shared<bool>(true);
};

} // namespace Corvane
