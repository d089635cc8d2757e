/*
 * Simulates service control over a list of services whose pending states settle lazily: nothing
 * runs in the background, and each operation compares the clock with the moment a stop or start
 * began and updates the state before it decides. Every public call takes the one mutex, writes a
 * journal line and resolves its handle through Use, which checks the handle's kind and access
 * right. Each SimulatedHandle reports its own destruction back through Closed, which keeps the
 * open-handle count and the "Close" journal lines in step.
 */
#include "Platform/SimulatedServiceControlManager.h"

namespace Corvane::Platform
{

namespace
{
// Formats access masks for the journal in lower-case hex without padding, e.g. queryStatus |
// enumerateDependents | stop gives 0x2c.
juce::String Hex(std::uint32_t value)
{
    return "0x" + juce::String::toHexString(static_cast<juce::int64>(value));
}
} // namespace

/** A manager handle has no service name. */
class SimulatedServiceControlManager::SimulatedHandle final : public Handle
{
public:
    // Holds a reference to its manager, so every handle must be destroyed before the manager; the
    // access mask is fixed at opening and checked by Use on each operation.
    SimulatedHandle(SimulatedServiceControlManager& ownerToUse, juce::String serviceToUse,
                    std::uint32_t accessToUse)
        : owner(ownerToUse)
        , serviceName(std::move(serviceToUse))
        , access(accessToUse)
    {
    }

    // Destruction is the only way a handle closes: it journals "Close manager" or "Close <name>"
    // and lowers the open count.
    ~SimulatedHandle() override { owner.Closed(serviceName.isEmpty() ? "manager" : serviceName); }

    SimulatedServiceControlManager& owner;
    const juce::String serviceName;
    const std::uint32_t access;
};

SimulatedServiceControlManager::SimulatedServiceControlManager(Clock& clockToUse)
    : clock(clockToUse)
{
}

SimulatedServiceControlManager::~SimulatedServiceControlManager() = default;

void SimulatedServiceControlManager::AddService(const SimulatedService& behaviour)
{
    const std::scoped_lock guard(lock);
    // The pending time starts at the addition, and the live state is kept apart from the
    // behaviour's starting value.
    services.push_back({behaviour, behaviour.state, clock.GetMilliseconds()});
}

ServiceStatus SimulatedServiceControlManager::GetStatus(const juce::String& serviceName)
{
    const std::scoped_lock guard(lock);
    Service* service = Find(serviceName);
    // An unknown name is a test error; with assertions off the answer is an all-zero status.
    jassert(service != nullptr);
    return service != nullptr ? StatusOf(*service) : ServiceStatus{};
}

juce::StringArray SimulatedServiceControlManager::GetJournal() const
{
    const std::scoped_lock guard(lock);
    return journal;
}

void SimulatedServiceControlManager::ClearJournal()
{
    const std::scoped_lock guard(lock);
    journal.clear();
}

int SimulatedServiceControlManager::GetOpenHandleCount() const
{
    const std::scoped_lock guard(lock);
    return openHandles;
}

//==============================================================================
std::uint32_t SimulatedServiceControlManager::OpenManager(std::uint32_t desiredAccess, HandlePtr& manager)
{
    const std::scoped_lock guard(lock);
    journal.add("OpenManager " + Hex(desiredAccess));
    // Opening the manager never fails; the empty service name is what marks this handle as a
    // manager handle.
    manager = std::make_unique<SimulatedHandle>(*this, juce::String(), desiredAccess);
    ++openHandles;
    return WindowsError::success;
}

std::uint32_t SimulatedServiceControlManager::OpenService(Handle& manager, const juce::String& serviceName,
                                                          std::uint32_t desiredAccess, HandlePtr& service)
{
    const std::scoped_lock guard(lock);
    // The request is journalled before any check, so failed opens appear in the journal too.
    journal.add("OpenService " + serviceName + " " + Hex(desiredAccess));
    // The out handle is emptied first, so any failure leaves the caller holding no handle.
    service.reset();
    const auto* managerHandle = dynamic_cast<SimulatedHandle*>(&manager);
    // Only a manager handle of this simulation is accepted; a service handle passed as the manager
    // gets invalidHandle.
    if (managerHandle == nullptr || managerHandle->serviceName.isNotEmpty())
        return WindowsError::invalidHandle;
    if (Find(serviceName) == nullptr)
        return WindowsError::serviceDoesNotExist;
    service = std::make_unique<SimulatedHandle>(*this, serviceName, desiredAccess);
    ++openHandles;
    return WindowsError::success;
}

std::uint32_t SimulatedServiceControlManager::QueryStatus(Handle& handle, ServiceStatus& status)
{
    const std::scoped_lock guard(lock);
    std::uint32_t error = WindowsError::success;
    // On failure status is left untouched and the error set by Use is returned.
    Service* service = Use(handle, ServiceAccess::queryStatus, "QueryStatus", error);
    if (service != nullptr)
        status = StatusOf(*service);
    return error;
}

std::uint32_t SimulatedServiceControlManager::Stop(Handle& handle, ServiceStatus& status)
{
    const std::scoped_lock guard(lock);
    std::uint32_t error = WindowsError::success;
    Service* service = Use(handle, ServiceAccess::stop, "Stop", error);
    if (service == nullptr)
        return error;

    const auto now = clock.GetMilliseconds();
    // Settling first lets a finished start count as running, e.g. a start at 0 with startDuration
    // 500 followed by a stop at 600 goes ahead as a stop of a running service.
    Settle(*service, now);
    if (service->state == ServiceState::stopped)
        return WindowsError::serviceNotActive;
    // A service that is part-way through a stop or start refuses the control, and status is not
    // filled in.
    if (service->state == ServiceState::stopPending || service->state == ServiceState::startPending)
        return WindowsError::serviceCannotAcceptControl;

    // A dependent that is pending, not only one that is running, blocks the stop.
    if (!ActiveDependentsOf(*service, now).empty())
        return WindowsError::dependentServicesRunning;

    service->state = ServiceState::stopPending;
    service->pendingSince = now;
    // StatusOf settles again, so with stopDuration 0 this very answer already reports stopped,
    // since Settle tests elapsed >= duration.
    status = StatusOf(*service);
    return WindowsError::success;
}

std::uint32_t SimulatedServiceControlManager::EnumerateActiveDependents(Handle& handle,
                                                                        std::vector<juce::String>& names)
{
    const std::scoped_lock guard(lock);
    std::uint32_t error = WindowsError::success;
    Service* service = Use(handle, ServiceAccess::enumerateDependents, "EnumerateActiveDependents", error);
    if (service == nullptr)
        return error;

    // names is cleared only after the handle passes its checks, so a failed call leaves it as the
    // caller had it.
    names.clear();
    for (const auto* dependent : ActiveDependentsOf(*service, clock.GetMilliseconds()))
        names.push_back(dependent->behaviour.name);
    return WindowsError::success;
}

std::uint32_t SimulatedServiceControlManager::Start(Handle& handle)
{
    const std::scoped_lock guard(lock);
    std::uint32_t error = WindowsError::success;
    Service* service = Use(handle, ServiceAccess::start, "Start", error);
    if (service == nullptr)
        return error;

    const auto now = clock.GetMilliseconds();
    Settle(*service, now);
    // Anything but stopped, including a stop still pending, refuses the start.
    if (service->state != ServiceState::stopped)
        return WindowsError::serviceAlreadyRunning;
    // A configured start error is returned without touching the state, so the service stays
    // stopped.
    if (service->behaviour.startError != WindowsError::success)
        return service->behaviour.startError;

    service->state = ServiceState::startPending;
    service->pendingSince = now;
    return WindowsError::success;
}

//==============================================================================
SimulatedServiceControlManager::Service* SimulatedServiceControlManager::Find(const juce::String& serviceName)
{
    // Linear search by exact, case-sensitive name; among duplicates the first added wins.
    for (auto& service : services)
        if (service.behaviour.name == serviceName)
            return &service;
    return nullptr;
}

SimulatedServiceControlManager::Service* SimulatedServiceControlManager::Use(Handle& handle,
                                                                             std::uint32_t neededAccess,
                                                                             const char* operation,
                                                                             std::uint32_t& error)
{
    const auto* serviceHandle = dynamic_cast<SimulatedHandle*>(&handle);
    // A handle of another implementation fails the cast and counts as invalid, as does a manager
    // handle, whose empty name finds no service unless one was added with an empty name.
    Service* service = serviceHandle != nullptr ? Find(serviceHandle->serviceName) : nullptr;
    journal.add(juce::String(operation) + " " + (service != nullptr ? serviceHandle->serviceName : "?"));
    if (service == nullptr)
    {
        error = WindowsError::invalidHandle;
        return nullptr;
    }
    // Every bit of the needed right must have been asked for at opening, e.g. a handle opened with
    // 0x2c passes Stop (0x20) but gets accessDenied from Start (0x10).
    if ((serviceHandle->access & neededAccess) != neededAccess)
    {
        error = WindowsError::accessDenied;
        return nullptr;
    }
    error = WindowsError::success;
    return service;
}

std::vector<SimulatedServiceControlManager::Service*>
SimulatedServiceControlManager::ActiveDependentsOf(const Service& service, std::int64_t now)
{
    std::vector<Service*> dependents;
    for (auto& other : services)
    {
        // Every service is settled on the way, so a dependent whose stop has finished no longer
        // counts; the result follows the order in which services were added.
        Settle(other, now);
        if (other.behaviour.dependencies.contains(service.behaviour.name) &&
            other.state != ServiceState::stopped)
            dependents.push_back(&other);
    }
    return dependents;
}

void SimulatedServiceControlManager::Settle(Service& service, std::int64_t now)
{
    // Elapsed time runs from pendingSince, set by AddService, Stop or Start; e.g. a stop at 1000
    // with stopDuration 3000 reads stopped from 4000 on, and a duration of -1 keeps the state
    // pending forever.
    const auto elapsed = now - service.pendingSince;
    if (service.state == ServiceState::stopPending && service.behaviour.stopDuration >= 0 &&
        elapsed >= service.behaviour.stopDuration)
        service.state = ServiceState::stopped;
    else if (service.state == ServiceState::startPending && service.behaviour.startDuration >= 0 &&
             elapsed >= service.behaviour.startDuration)
        service.state = ServiceState::running;
}

ServiceStatus SimulatedServiceControlManager::StatusOf(Service& service)
{
    const auto now = clock.GetMilliseconds();
    Settle(service, now);

    ServiceStatus status;
    status.currentState = service.state;
    status.win32ExitCode = service.behaviour.exitCode;
    const bool pending =
        service.state == ServiceState::stopPending || service.state == ServiceState::startPending;
    // Wait hint and check point are reported only while pending; otherwise both stay 0.
    if (pending)
    {
        status.waitHint = service.behaviour.waitHint;
        // The check point counts whole intervals elapsed, e.g. an interval of 500 with 1200 ms
        // pending gives 2; an interval of 0 keeps it at 0 and is never divided by.
        if (service.behaviour.checkPointInterval > 0)
            status.checkPoint = static_cast<std::uint32_t>((now - service.pendingSince) /
                                                           service.behaviour.checkPointInterval);
    }
    return status;
}

void SimulatedServiceControlManager::Closed(const juce::String& what)
{
    const std::scoped_lock guard(lock);
    // Journal line and count change together under the lock, so the count returns to its earlier
    // value once every opened handle is destroyed.
    journal.add("Close " + what);
    --openHandles;
}

} // namespace Corvane::Platform
