#include "Object/ParameterSmoothing.h"

#include "Object/ServerObject.h"

#include <algorithm>
#include <mutex>
#include <vector>

namespace Corvane
{

namespace
{

// The live smoothers, so that a destroyed object can take itself out of each.
std::mutex& SmootherRegistryMutex()
{
    static std::mutex registryMutex;
    return registryMutex;
}

std::vector<ParameterSmoothing*>& Registry()
{
    static std::vector<ParameterSmoothing*> smoothers;
    return smoothers;
}

std::atomic<int32_t> liveSmoothers{0};

} // namespace

void ParameterSmoothing::JoinLiveSmoothers()
{
    std::lock_guard lock(SmootherRegistryMutex());
    Registry().push_back(this);
    liveSmoothers.fetch_add(1);
}

void ParameterSmoothing::LeaveLiveSmoothers()
{
    std::lock_guard lock(SmootherRegistryMutex());
    auto& smoothers = Registry();
    smoothers.erase(std::remove(smoothers.begin(), smoothers.end(), this), smoothers.end());
    liveSmoothers.fetch_sub(1);
}

void ParameterSmoothing::ForgetDeletedObject(ServerObject* object)
{
    // Most objects go while no engine runs at all.
    if (liveSmoothers.load() == 0)
        return;
    std::lock_guard lock(SmootherRegistryMutex());
    for (ParameterSmoothing* smoother : Registry())
        smoother->ForgetObject(object);
}

void ParameterSmoothing::SetPendingValue(ServerObject& parameter, PendingValue* entry)
{
    parameter.pendingAutomation = entry;
}

} // namespace Corvane
