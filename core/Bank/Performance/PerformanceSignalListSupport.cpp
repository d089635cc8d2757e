/*
 * Keeps the signal listeners of a performance signal list in one vector and tells them of list
 * changes. Every public call and every notification takes the recursive listener mutex; each
 * Notify method wraps one listener call in a function that CallListeners runs over a snapshot of
 * the vector.
 */
#include "Bank/Performance/PerformanceSignalListSupport.h"

#include <algorithm>

namespace Corvane
{

// Default bodies, so that a listener overrides only the changes it needs to hear.
void PerformanceSignalListListener::SignalsAdded(int32_t, int32_t) {}
void PerformanceSignalListListener::SignalsAboutToBeRemoved(int32_t, int32_t) {}
void PerformanceSignalListListener::SignalsRemoved(int32_t, int32_t) {}
void PerformanceSignalListListener::SignalsRearranged(const std::vector<int32_t>&) {}

//==============================================================================
void PerformanceSignalListSupport::AddListener(PerformanceSignalListListener* listener)
{
    std::lock_guard lock(signalListenerMutex);
    // A null listener is ignored, and a listener that is already registered is not appended a
    // second time, so it is told only once.
    if (listener != nullptr &&
        std::find(signalListeners.begin(), signalListeners.end(), listener) == signalListeners.end())
        signalListeners.push_back(listener);
}

void PerformanceSignalListSupport::RemoveListener(PerformanceSignalListListener* listener)
{
    std::lock_guard lock(signalListenerMutex);
    // The erase-remove pair drops every copy of the pointer; removing a listener that is not
    // registered changes nothing.
    signalListeners.erase(std::remove(signalListeners.begin(), signalListeners.end(), listener),
                          signalListeners.end());
}

bool PerformanceSignalListSupport::HasListener(PerformanceSignalListListener* listener)
{
    std::lock_guard lock(signalListenerMutex);
    return std::find(signalListeners.begin(), signalListeners.end(), listener) != signalListeners.end();
}

void PerformanceSignalListSupport::CallListeners(
    const std::function<void(PerformanceSignalListListener&)>& call)
{
    // The mutex is recursive, so a listener told here can call AddListener, RemoveListener or
    // HasListener on the same thread without deadlock.
    std::lock_guard lock(signalListenerMutex);
    // A listener may remove itself (or another) while it is told; each registered listener is told
    // once, and one removed before its turn is skipped.
    const std::vector<PerformanceSignalListListener*> snapshot = signalListeners;
    for (PerformanceSignalListListener* listener : snapshot)
        if (std::find(signalListeners.begin(), signalListeners.end(), listener) != signalListeners.end())
            call(*listener);
}

void PerformanceSignalListSupport::NotifySignalsAdded(int32_t firstIndex, int32_t count)
{
    // The indices are captured by value, so the lambda does not depend on the caller's arguments.
    CallListeners([=](PerformanceSignalListListener& listener) { listener.SignalsAdded(firstIndex, count); });
}

void PerformanceSignalListSupport::NotifySignalsAboutToBeRemoved(int32_t firstIndex, int32_t count)
{
    CallListeners([=](PerformanceSignalListListener& listener)
                  { listener.SignalsAboutToBeRemoved(firstIndex, count); });
}

void PerformanceSignalListSupport::NotifySignalsRemoved(int32_t firstIndex, int32_t count)
{
    CallListeners([=](PerformanceSignalListListener& listener)
                  { listener.SignalsRemoved(firstIndex, count); });
}

void PerformanceSignalListSupport::NotifySignalsRearranged(const std::vector<int32_t>& newPositions)
{
    // The positions are captured by reference: the vector must outlive this call, which it does
    // because CallListeners returns before this method does.
    CallListeners([&](PerformanceSignalListListener& listener) { listener.SignalsRearranged(newPositions); });
}

} // namespace Corvane
