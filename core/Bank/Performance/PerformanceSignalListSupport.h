#pragma once

#include "Bank/Performance/PerformanceSignalListListener.h"

#include <cstdint>
#include <functional>
#include <mutex>
#include <vector>

namespace Corvane
{

/** The listeners of a performance signal list, each once, in the order they registered.

    Notifications run with the list's recursive mutex held: a listener may call back into the list,
    but must not wait for another thread that takes the same mutex.
*/
class PerformanceSignalListSupport
{
public:
    virtual ~PerformanceSignalListSupport() = default;

    /** Appends the listener unless it is already registered. */
    void AddListener(PerformanceSignalListListener* listener);
    void RemoveListener(PerformanceSignalListListener* listener);

    bool HasListener(PerformanceSignalListListener* listener);

    /** The mutex that guards the listeners and is held while they are told. */
    std::recursive_mutex& GetSignalListenerMutex() { return signalListenerMutex; }

protected:
    void NotifySignalsAdded(int32_t firstIndex, int32_t count);
    void NotifySignalsAboutToBeRemoved(int32_t firstIndex, int32_t count);
    void NotifySignalsRemoved(int32_t firstIndex, int32_t count);
    void NotifySignalsRearranged(const std::vector<int32_t>& newPositions);

private:
    void CallListeners(const std::function<void(PerformanceSignalListListener&)>& call);

    std::recursive_mutex signalListenerMutex;
    std::vector<PerformanceSignalListListener*> signalListeners;
};

} // namespace Corvane
