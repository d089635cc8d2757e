/*
 * Implements the meter cell shared by producers and the timer. Producers write an atomic cell from
 * any thread, and each tick on the shared timer thread shows a reading and then resets the cell to
 * the descriptor's minimum, so every tick shows the peak or the sum gathered since the previous
 * one. Stopping is lazy: StopUpdates only clears a flag, and the next tick stops the timer and
 * shows the minimum.
 */
#include "Engine/Meters/TimedMeterValue.h"

#include "Engine/EngineContext.h"
#include "Object/Threads/EditTransactionQueueSet.h"

#include <algorithm>
#include <climits>
#include <cstdint>

namespace Corvane
{

TimedMeterValue::TimedMeterValue(int32_t updateIntervalMilliseconds)
    : updateInterval(updateIntervalMilliseconds)
{
}

TimedMeterValue::~TimedMeterValue()
{
    StopTicks();
    PrepareForDestruction();
}

void TimedMeterValue::StopTicks()
{
    StopTimer(timerContext.load(), true);
}

void TimedMeterValue::StartUpdates(bool deferred)
{
    // A second StartUpdates before StopUpdates does nothing; otherwise the cell restarts at the
    // minimum.
    if (started.exchange(1) != 0)
        return;
    cell.store(GetMinimum());
    EngineContext* context = EngineContextOf(GetObjectTree());
    EditTransactionQueueSet* queues = context != nullptr ? context->GetEditTransactionQueueSet() : nullptr;
    // A deferred start runs Schedule from the edit transaction queue when one exists; otherwise
    // the timer starts at once.
    if (deferred && queues != nullptr)
        queues->PostEditTransaction(this, [this, context] { Schedule(context); });
    else
        Schedule(context);
}

void TimedMeterValue::StopUpdates()
{
    started.store(0);
}

void TimedMeterValue::Schedule(EngineContext* context)
{
    timerContext.store(context);
    StartTimer(context, updateInterval);
}

void TimedMeterValue::RaiseToMaximum(int32_t figure)
{
    int32_t current = cell.load();
    // On failure compare_exchange_weak reloads current, so the loop ends once the cell holds
    // figure or something higher.
    while (figure > current && !cell.compare_exchange_weak(current, figure))
    {
    }
}

void TimedMeterValue::AddWithFloor(int32_t count)
{
    int32_t current = cell.load();
    for (;;)
    {
        // The sum is clamped to 0 .. INT32_MAX, so a cell of 3 with a count of -5 stores 0.
        const int64_t sum = std::clamp<int64_t>(int64_t{current} + count, 0, INT32_MAX);
        if (cell.compare_exchange_weak(current, static_cast<int32_t>(sum)))
            return;
    }
}

void TimedMeterValue::StoreFigure(int32_t figure)
{
    cell.store(figure);
}

int32_t TimedMeterValue::ExchangeWithMinimum()
{
    return cell.exchange(GetMinimum());
}

int32_t TimedMeterValue::GetMeterReading()
{
    return cell.load();
}

void TimedMeterValue::TimerCallback()
{
    if (started.load() != 0)
    {
        SetValue(Value(GetMeterReading()), directChangeMode);
    }
    else
    {
        StopTimer(timerContext.load(), true);
        SetValue(Value(GetMinimum()), directChangeMode);
    }
    ExchangeWithMinimum();
}

int32_t TimedMeterValue::GetMinimum()
{
    return GetParameterDescriptor()->GetMinInt();
}

} // namespace Corvane
