#pragma once

#include "Platform/Clock.h"
#include "Platform/ServiceControlManager.h"

#include <mutex>

namespace Corvane::Platform
{

/** How one simulated service behaves. Durations are milliseconds of the simulation's clock. */
struct SimulatedService
{
    juce::String name;
    std::uint32_t state = ServiceState::running;
    std::uint32_t waitHint = 0; // reported while a stop or start is pending
    std::uint32_t exitCode = 0;
    juce::StringArray dependencies;      // key names of the services this one depends on
    std::int64_t stopDuration = 0;       // from the stop control (for a service added stop pending: from
                                         // its addition) until stopped; -1 never stops
    std::int64_t startDuration = 0;      // from the start until running; -1 never runs
    std::int64_t checkPointInterval = 0; // how often the check point advances while pending; 0 never
    std::uint32_t startError = 0;        // what a start fails with; 0 starts
};

/**
    An in-memory service control manager whose services change state as its clock moves: a stop
    leaves a service stop pending for its stop duration, reporting its wait hint and an advancing check
    point, then stopped.

    It behaves as Windows does where callers can go wrong: each operation needs the access right it
    needs (else WindowsError::accessDenied), a service with active dependents refuses to stop, a
    running service refuses to start. Every operation is written to a journal, and open handles are
    counted, so that a test sees what a caller asked for and that it closed what it opened.
*/
class SimulatedServiceControlManager final : public ServiceControlManager
{
public:
    explicit SimulatedServiceControlManager(Clock& clock);
    ~SimulatedServiceControlManager() override;

    void AddService(const SimulatedService& service);

    /** The service's status as a query would report it now. */
    ServiceStatus GetStatus(const juce::String& serviceName);

    /** Every operation so far, one line each, for example "OpenService ShellHWDetection 0x2c". */
    juce::StringArray GetJournal() const;
    void ClearJournal();

    int GetOpenHandleCount() const;

    //==============================================================================
    std::uint32_t OpenManager(std::uint32_t desiredAccess, HandlePtr& manager) override;
    std::uint32_t OpenService(Handle& manager, const juce::String& serviceName, std::uint32_t desiredAccess,
                              HandlePtr& service) override;
    std::uint32_t QueryStatus(Handle& service, ServiceStatus& status) override;
    std::uint32_t Stop(Handle& service, ServiceStatus& status) override;
    std::uint32_t EnumerateActiveDependents(Handle& service, std::vector<juce::String>& names) override;
    std::uint32_t Start(Handle& service) override;

private:
    struct Service
    {
        SimulatedService behaviour;
        std::uint32_t state = 0;
        std::int64_t pendingSince = 0;
    };

    class SimulatedHandle;

    Service* Find(const juce::String& serviceName);
    Service* Use(Handle& handle, std::uint32_t neededAccess, const char* operation, std::uint32_t& error);
    std::vector<Service*> ActiveDependentsOf(const Service& service, std::int64_t now);
    void Settle(Service& service, std::int64_t now);
    ServiceStatus StatusOf(Service& service);
    void Closed(const juce::String& what);

    Clock& clock;
    mutable std::mutex lock;
    std::vector<Service> services;
    juce::StringArray journal;
    int openHandles = 0;
};

} // namespace Corvane::Platform
