#pragma once

#include "Platform/CurrentLayer.h"

#include <juce_core/juce_core.h>

#include <cstdint>
#include <memory>
#include <vector>

namespace Corvane::Platform
{

/** The Windows error codes that service control answers with (and its callers print). */
namespace WindowsError
{
constexpr std::uint32_t success = 0;
constexpr std::uint32_t accessDenied = 5;
constexpr std::uint32_t invalidHandle = 6;
constexpr std::uint32_t dependentServicesRunning = 1051;
constexpr std::uint32_t serviceAlreadyRunning = 1056;
constexpr std::uint32_t serviceDoesNotExist = 1060;
constexpr std::uint32_t serviceCannotAcceptControl = 1061;
constexpr std::uint32_t serviceNotActive = 1062;
} // namespace WindowsError

/** Access rights asked for when opening the manager or a service (Windows values). */
namespace ServiceAccess
{
constexpr std::uint32_t queryStatus = 0x0004;
constexpr std::uint32_t enumerateDependents = 0x0008;
constexpr std::uint32_t start = 0x0010;
constexpr std::uint32_t stop = 0x0020;
constexpr std::uint32_t allAccess = 0xF01FF;
constexpr std::uint32_t managerAllAccess = 0xF003F;
} // namespace ServiceAccess

/** The current states a service reports (Windows values). */
namespace ServiceState
{
constexpr std::uint32_t stopped = 1;
constexpr std::uint32_t startPending = 2;
constexpr std::uint32_t stopPending = 3;
constexpr std::uint32_t running = 4;
} // namespace ServiceState

/** What a status query tells about a service. */
struct ServiceStatus
{
    std::uint32_t currentState = 0;
    std::uint32_t win32ExitCode = 0;
    std::uint32_t checkPoint = 0;
    std::uint32_t waitHint = 0; // milliseconds the pending operation is expected to take
};

/**
    The operating system's service control manager, in the shape of the Windows one: open the
    manager and a service with the access needed, query a service's status, stop it, list its active
    dependents, start it.

    Every operation answers 0 or the Windows error code of its failure. Handles close when destroyed.

    The host form on Linux has no Windows services: opening any service fails with
    WindowsError::serviceDoesNotExist. SimulatedServiceControlManager stands in for tests.
*/
class ServiceControlManager
{
public:
    /** An open manager or service; destroying it closes it. */
    class Handle
    {
    public:
        virtual ~Handle() = default;
    };

    using HandlePtr = std::unique_ptr<Handle>;

    virtual ~ServiceControlManager() = default;

    /** Opens the manager of the local computer. */
    virtual std::uint32_t OpenManager(std::uint32_t desiredAccess, HandlePtr& manager) = 0;

    /** Opens a service by its key name. */
    virtual std::uint32_t OpenService(Handle& manager, const juce::String& serviceName,
                                      std::uint32_t desiredAccess, HandlePtr& service) = 0;

    /** Needs ServiceAccess::queryStatus. */
    virtual std::uint32_t QueryStatus(Handle& service, ServiceStatus& status) = 0;

    /** Sends the stop control; status receives the service's status right after it. Needs
     * ServiceAccess::stop. */
    virtual std::uint32_t Stop(Handle& service, ServiceStatus& status) = 0;

    /** The key names of the active services that depend on this one, in the manager's order.
        Needs ServiceAccess::enumerateDependents. */
    virtual std::uint32_t EnumerateActiveDependents(Handle& service, std::vector<juce::String>& names) = 0;

    /** Starts the service without arguments. Needs ServiceAccess::start. */
    virtual std::uint32_t Start(Handle& service) = 0;

    static ServiceControlManager& Current() { return CurrentLayer<ServiceControlManager>::Get(); }

    static ServiceControlManager& Host();
};

} // namespace Corvane::Platform
