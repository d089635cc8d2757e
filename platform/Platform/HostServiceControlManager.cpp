#include "Platform/ServiceControlManager.h"

namespace Corvane::Platform
{

namespace
{
/** Linux runs none of the Windows services the program controls: every service is unknown, which the
    callers report and then carry on without it. */
class HostServiceControlManager final : public ServiceControlManager
{
public:
    std::uint32_t OpenManager(std::uint32_t, HandlePtr& manager) override
    {
        manager = std::make_unique<Handle>();
        return WindowsError::success;
    }

    std::uint32_t OpenService(Handle&, const juce::String&, std::uint32_t, HandlePtr& service) override
    {
        service.reset();
        return WindowsError::serviceDoesNotExist;
    }

    std::uint32_t QueryStatus(Handle&, ServiceStatus&) override { return WindowsError::invalidHandle; }
    std::uint32_t Stop(Handle&, ServiceStatus&) override { return WindowsError::invalidHandle; }

    std::uint32_t EnumerateActiveDependents(Handle&, std::vector<juce::String>&) override
    {
        return WindowsError::invalidHandle;
    }

    std::uint32_t Start(Handle&) override { return WindowsError::invalidHandle; }
};
} // namespace

ServiceControlManager& ServiceControlManager::Host()
{
    static HostServiceControlManager manager;
    return manager;
}

} // namespace Corvane::Platform
