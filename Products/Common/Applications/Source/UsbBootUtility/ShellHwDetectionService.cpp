/*
 * Stops and starts the ShellHWDetection service through ServiceControlManager::Current(), timing
 * its waits with Clock::Current(). Each entry point opens the manager and the service, queries the
 * status, then loops over sleeping and querying again until a state is reached or a time limit
 * runs out. Failures are printed to standard output. Stopping first waits out a stop already
 * pending, then stops active dependents, then sends the stop control, and all of it shares one 30
 * s limit counted from the call's start. Starting waits for as long as the service keeps moving
 * its check point within its own wait hint.
 */
#include "UsbBootUtility/ShellHwDetectionService.h"

#include "Platform/Clock.h"

#include <algorithm>
#include <cstdio>
#include <limits>
#include <vector>

using namespace Corvane::Platform;

namespace
{
constexpr const char* serviceName = "ShellHWDetection";
// Milliseconds from startTime, which is taken once per call, so every wait loop in that call draws
// on the same budget.
constexpr std::int64_t stopTimeLimit = 30000;

using HandlePtr = ServiceControlManager::HandlePtr;

/** A pending stop or start is polled at a tenth of its wait hint, but no oftener than every second and
    no seldomer than every ten. */
int PendingPollInterval(const ServiceStatus& status)
{
    // Example: a wait hint of 25000 gives 2500 ms; 5000 gives 500, raised to 1000; 200000 gives
    // 20000, cut to 10000.
    return static_cast<int>(std::clamp<std::uint32_t>(status.waitHint / 10, 1000, 10000));
}

/** After a stop control the service is polled at its wait hint as it reports it. */
int WaitHint(const ServiceStatus& status)
{
    // The min keeps a hint above INT_MAX from turning negative in the cast; a hint of 0 sleeps 0
    // ms.
    return static_cast<int>(std::min<std::uint32_t>(status.waitHint, std::numeric_limits<int>::max()));
}

// stopPending counts as not running, so a service on its way down is neither reported as running
// nor refused a start.
bool IsStoppedOrStopping(const ServiceStatus& status)
{
    return status.currentState == ServiceState::stopped || status.currentState == ServiceState::stopPending;
}

/** Opens the manager and the service, reporting a failure; on failure neither stays open. */
bool OpenService(ServiceControlManager& services, std::uint32_t access, HandlePtr& manager,
                 HandlePtr& service)
{
    // The manager is opened with full access whatever the caller asks; only the service's access
    // varies.
    if (const auto error = services.OpenManager(ServiceAccess::managerAllAccess, manager); error != 0)
    {
        std::printf("OpenSCManager failed (%d)\n", static_cast<int>(error));
        return false;
    }
    if (const auto error = services.OpenService(*manager, serviceName, access, service); error != 0)
    {
        std::printf("OpenService failed (%d)\n", static_cast<int>(error));
        // Resetting the manager here means a failure leaves neither handle open, since callers
        // simply return.
        manager.reset();
        return false;
    }
    return true;
}

bool Query(ServiceControlManager& services, ServiceControlManager::Handle& service, ServiceStatus& status)
{
    if (const auto error = services.QueryStatus(service, status); error != 0)
    {
        std::printf("QueryServiceStatusEx failed (%d)\n", static_cast<int>(error));
        return false;
    }
    return true;
}
} // namespace

// Empty: StopShellHwDetectionIfRunning still calls it before its query, and it changes no rights.
void GrantGuestShellHwDetectionControl() {}

bool IsShellHwDetectionServiceRunning()
{
    auto& services = ServiceControlManager::Current();
    HandlePtr manager, service;
    ServiceStatus status;
    if (!OpenService(services, ServiceAccess::allAccess, manager, service) ||
        !Query(services, *service, status))
        return false;

    // Any state but stopped and stop pending counts as running, starting ones included.
    const bool running = !IsStoppedOrStopping(status);
    if (running)
        std::printf("the service is running\n");
    return running;
}

bool StopShellHwDetectionIfRunning()
{
    GrantGuestShellHwDetectionControl();
    // The answer is the state before the stop, whatever the stop achieves; the restore uses it to
    // decide whether to start the service again.
    const bool running = IsShellHwDetectionServiceRunning();
    if (running)
        StopShellHwDetectionService();
    return running;
}

void StopShellHwDetectionService()
{
    auto& services = ServiceControlManager::Current();
    auto& clock = Clock::Current();
    const auto startTime = clock.GetMilliseconds();

    HandlePtr manager, service;
    constexpr auto access =
        ServiceAccess::stop | ServiceAccess::queryStatus | ServiceAccess::enumerateDependents;
    ServiceStatus status;
    if (!OpenService(services, access, manager, service) || !Query(services, *service, status))
        return;

    // Already stopped: neither dependents nor the service get a stop control.
    if (status.currentState == ServiceState::stopped)
    {
        std::printf("Service is already stopped.\n");
        return;
    }

    // A stop already under way is waited on rather than sent a second control; if it reaches
    // stopped the function returns without touching dependents.
    while (status.currentState == ServiceState::stopPending)
    {
        std::printf("Service stop pending...\n");
        clock.Sleep(PendingPollInterval(status));
        if (!Query(services, *service, status))
            return;
        if (status.currentState == ServiceState::stopped)
        {
            std::printf("Service stopped successfully.\n");
            return;
        }
        if (clock.GetMilliseconds() - startTime > stopTimeLimit)
        {
            std::printf("Service stop timed out.\n");
            return;
        }
    }

    // Dependents go first, and the stop control below is sent whatever this answers.
    StopServiceDependents(*manager, *service);

    // Stop fills status with the state reported after the control, which the wait below starts
    // from.
    if (const auto error = services.Stop(*service, status); error != 0)
    {
        std::printf("ControlService failed (%d)\n", static_cast<int>(error));
        return;
    }

    // Each round sleeps the full reported wait hint, then checks the same 30 s budget.
    while (status.currentState != ServiceState::stopped)
    {
        clock.Sleep(WaitHint(status));
        if (!Query(services, *service, status))
            return;
        if (status.currentState == ServiceState::stopped)
            break;
        if (clock.GetMilliseconds() - startTime > stopTimeLimit)
        {
            std::printf("Wait timed out\n");
            return;
        }
    }
    std::printf("Service stopped successfully\n");
}

bool StopServiceDependents(ServiceControlManager::Handle& manager, ServiceControlManager::Handle& service)
{
    auto& services = ServiceControlManager::Current();
    auto& clock = Clock::Current();
    const auto startTime = clock.GetMilliseconds();

    std::vector<juce::String> dependents;
    // A failed enumeration stops no dependent at all.
    if (services.EnumerateActiveDependents(service, dependents) != 0)
        return false;

    for (const auto& name : dependents)
    {
        HandlePtr dependent;
        ServiceStatus status;
        // One failed open or stop ends the loop with false, leaving the remaining dependents
        // running.
        if (services.OpenService(manager, name, ServiceAccess::stop | ServiceAccess::queryStatus,
                                 dependent) != 0 ||
            services.Stop(*dependent, status) != 0)
            return false;

        while (status.currentState != ServiceState::stopped)
        {
            clock.Sleep(WaitHint(status));
            if (services.QueryStatus(*dependent, status) != 0)
                return false;
            if (status.currentState == ServiceState::stopped)
                break;
            // startTime is shared by all dependents, so the 30 s covers them together, not each
            // one.
            if (clock.GetMilliseconds() - startTime > stopTimeLimit)
                return false;
        }
    }
    return true;
}

void StartShellHwDetectionService()
{
    auto& services = ServiceControlManager::Current();
    auto& clock = Clock::Current();

    HandlePtr manager, service;
    ServiceStatus status;
    if (!OpenService(services, ServiceAccess::allAccess, manager, service) ||
        !Query(services, *service, status))
        return;

    // Only a stopped or stopping service goes on; a running or starting one is left as it is.
    if (!IsStoppedOrStopping(status))
    {
        std::printf("Cannot start the service because it is already running\n");
        return;
    }

    // Each wait is limited by the service's own wait hint, counted again whenever its check point moves.
    auto progressTime = clock.GetMilliseconds();
    auto checkPoint = status.checkPoint;
    // Example: wait hint 3000, check point stuck at 4: once more than 3000 ms pass since it last
    // moved, false; a rise to 5 restarts the count.
    const auto madeProgress = [&]
    {
        if (status.checkPoint > checkPoint)
        {
            progressTime = clock.GetMilliseconds();
            checkPoint = status.checkPoint;
            return true;
        }
        return clock.GetMilliseconds() - progressTime <= static_cast<std::int64_t>(status.waitHint);
    };

    while (status.currentState == ServiceState::stopPending)
    {
        clock.Sleep(PendingPollInterval(status));
        if (!Query(services, *service, status))
            return;
        // A stopped service reports no wait hint: only one still stopping can have run out of time.
        if (status.currentState == ServiceState::stopPending && !madeProgress())
        {
            std::printf("Timeout waiting for service to stop\n");
            return;
        }
    }

    if (const auto error = services.Start(*service); error != 0)
    {
        std::printf("StartService failed (%d)\n", static_cast<int>(error));
        return;
    }
    std::printf("Service start pending...\n");

    if (!Query(services, *service, status))
        return;
    // Reset after Start so that time spent waiting for the stop does not count against the start.
    progressTime = clock.GetMilliseconds();
    checkPoint = status.checkPoint;
    while (status.currentState == ServiceState::startPending)
    {
        clock.Sleep(PendingPollInterval(status));
        // A failed query or a stalled check point ends the wait; the state last read then decides
        // the message below.
        if (!Query(services, *service, status) || !madeProgress())
            break;
    }

    if (status.currentState == ServiceState::running)
    {
        std::printf("Service started successfully.\n");
        return;
    }
    // Prints the fields as last queried, which may predate a failed query.
    std::printf("Service not started. \n");
    std::printf("  Current State: %d\n", static_cast<int>(status.currentState));
    std::printf("  Exit Code: %d\n", static_cast<int>(status.win32ExitCode));
    std::printf("  Check Point: %d\n", static_cast<int>(status.checkPoint));
    std::printf("  Wait Hint: %d\n", static_cast<int>(status.waitHint));
}
