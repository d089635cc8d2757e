#pragma once

#include "Engine/Timers/SharedThreadTimer.h"
#include "Parameter/Objects/IntParameter.h"

#include <atomic>
#include <cstdint>

namespace Corvane
{

class EngineContext;

/** A read-only integer parameter that shows a figure of the running engine, refreshed by a timer on
    the engine root's shared timer thread.

    Producers on any thread never touch the parameter: they leave their figure in the meter's cell
    (RaiseToMaximum for peaks, AddWithFloor for sums, StoreFigure for states). Each tick publishes
    GetMeterReading in direct mode and starts the cell again from the descriptor's minimum, so the
    meter shows what arrived during the last interval. The tick is the only writer of the value.

    Initialise the parameter (ServerObject::AddParameter) before StartUpdates: the minimum is the
    descriptor's.
*/
class TimedMeterValue : public ReadOnlyIntParameter, public SharedThreadTimer
{
public:
    explicit TimedMeterValue(int32_t updateIntervalMilliseconds);

    /** Stops the timer, waiting for a running tick unless called from it. */
    ~TimedMeterValue() override;

    /** Once only: starts the cell from the minimum and schedules the tick on the engine root's timer
        thread, at once or, deferred, from an edit transaction of the root.
    */
    void StartUpdates(bool deferred);

    /** The next tick unschedules the timer and shows the minimum again. */
    void StopUpdates();

    /** Unschedules the tick at once, waiting for a running one unless called from it. A meter whose
        subclass overrides the reading or the tick needs this before its own parts go (its destructor,
        or its owner's before the meters go): the base's destructor comes too late for them.
    */
    void StopTicks();

    bool IsUpdating() const { return started.load() != 0; }
    int32_t GetUpdateInterval() const { return updateInterval; }

    //==============================================================================
    // The producers' side: lock-free, from any thread.

    /** Keeps the figure when it is above what the cell holds. */
    void RaiseToMaximum(int32_t figure);

    /** Adds the count; the cell never goes below 0. */
    void AddWithFloor(int32_t count);

    /** Replaces what the cell holds. */
    void StoreFigure(int32_t figure);

    /** What the cell holds now. */
    int32_t GetCell() const { return cell.load(); }

    /** The cell itself, for a producer that writes it with atomic steps of its own. */
    std::atomic<int32_t>& GetProducerCell() { return cell; }

    /** Starts the cell again from the minimum; returns what it held. */
    int32_t ExchangeWithMinimum();

    //==============================================================================
    /** The figure a tick publishes: the cell, unless a meter reads its figure elsewhere. */
    virtual int32_t GetMeterReading();

    /** One tick; see the class comment. */
    void TimerCallback() override;

protected:
    int32_t GetMinimum();

    /** Replaces the cell when it holds the expected figure; for meters that correct their cell. */
    bool ReplaceCell(int32_t expected, int32_t figure)
    {
        return cell.compare_exchange_strong(expected, figure);
    }

private:
    void Schedule(EngineContext* context);

    const int32_t updateInterval;
    std::atomic<uint8_t> started{0};
    std::atomic<int32_t> cell{0};
    // The root the timer was scheduled with: a meter may leave its parent before it goes.
    std::atomic<EngineContext*> timerContext{nullptr};
};

} // namespace Corvane
