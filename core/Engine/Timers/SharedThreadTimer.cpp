/*
 * Routes a timer's start and stop requests to the shared timer thread manager that the engine
 * context supplies, and provides a timer that wraps a std::function. Starting records the manager
 * in scheduledOn, so a later stop reaches that same manager even if the context's manager has
 * changed. With a null context or no manager installed, starting does nothing.
 */
#include "Engine/Timers/SharedThreadTimer.h"

#include "Engine/EngineContext.h"
#include "Engine/Timers/SharedTimerThreadManager.h"

#include <utility>

namespace Corvane
{

namespace
{

SharedTimerThreadManager* GetManager(EngineContext* context)
{
    // A null result makes every caller here skip its request.
    return context != nullptr ? context->GetSharedTimerThreadManager() : nullptr;
}

class FunctionCallTimer : public SharedThreadTimer
{
public:
    FunctionCallTimer(EngineContext* engineContext, std::function<void()> timerFunction)
        : context(engineContext)
        , function(std::move(timerFunction))
    {
    }

    // Stopping with wait here keeps the timer thread from calling function once this object is
    // being destroyed, since members go only after this body.
    ~FunctionCallTimer() override { StopTimer(context, true); }

    /** An empty function throws std::bad_function_call on the timer thread. */
    void TimerCallback() override { function(); }

private:
    EngineContext* context;
    std::function<void()> function;
};

} // namespace

void SharedThreadTimer::StartTimer(EngineContext* context, int32_t milliseconds)
{
    if (SharedTimerThreadManager* manager = GetManager(context))
    {
        // Stored before scheduling, so a StopTimer on another thread finds the manager that will
        // hold the timer.
        scheduledOn.store(manager);
        manager->StartTimer(*this, milliseconds);
    }
}

void SharedThreadTimer::StartTimerIfStopped(EngineContext* context, int32_t milliseconds)
{
    if (SharedTimerThreadManager* manager = GetManager(context))
    {
        scheduledOn.store(manager);
        manager->StartTimerIfStopped(*this, milliseconds);
    }
}

void SharedThreadTimer::StopTimer(EngineContext* context, bool wait)
{
    // The thread that runs the timer, even when the root has since installed another in front of it.
    SharedTimerThreadManager* manager = scheduledOn.load();
    // A timer that was never started falls back to the context's manager, which has nothing to
    // unlink but can still wait.
    if (manager == nullptr)
        manager = GetManager(context);
    if (manager != nullptr)
        manager->StopTimer(*this, wait);
}

std::unique_ptr<SharedThreadTimer> SharedThreadTimer::CreateFunctionCallTimer(EngineContext* context,
                                                                              std::function<void()> function)
{
    return std::make_unique<FunctionCallTimer>(context, std::move(function));
}

} // namespace Corvane
