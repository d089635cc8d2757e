#pragma once

#include <algorithm>
#include <mutex>
#include <vector>

namespace Corvane
{

/** Listener pointers in registration order, called without the list's lock held.

    A listener may add or remove listeners, or cause a nested notification, from inside its callback:
    removal during a walk leaves a null entry that the outermost walk compacts when it ends, and
    entries appended during a walk are not visited by it.
*/
template <typename ListenerType> class ListenerList
{
public:
    /** Appends a listener unless it is already there. */
    void Add(ListenerType* listener)
    {
        std::lock_guard<std::mutex> lock(mutex);
        if (std::find(listeners.begin(), listeners.end(), listener) == listeners.end())
            listeners.push_back(listener);
    }

    void Remove(ListenerType* listener)
    {
        std::lock_guard<std::mutex> lock(mutex);
        const auto it = std::find(listeners.begin(), listeners.end(), listener);
        if (it == listeners.end())
            return;
        if (depth > 0)
        {
            *it = nullptr;
            needsCompaction = true;
        }
        else
        {
            listeners.erase(it);
        }
    }

    /** Calls fn(listener) for every listener present when the walk starts. */
    template <typename Fn> void Call(Fn&& fn)
    {
        std::unique_lock<std::mutex> lock(mutex);
        ++depth;
        const size_t count = listeners.size();
        for (size_t i = 0; i < count && i < listeners.size(); ++i)
        {
            ListenerType* listener = listeners[i];
            if (listener == nullptr)
                continue;
            lock.unlock();
            fn(listener);
            lock.lock();
        }
        if (--depth == 0 && needsCompaction)
        {
            listeners.erase(std::remove(listeners.begin(), listeners.end(), nullptr), listeners.end());
            needsCompaction = false;
        }
    }

    size_t GetNumListeners()
    {
        std::lock_guard<std::mutex> lock(mutex);
        return static_cast<size_t>(
            std::count_if(listeners.begin(), listeners.end(), [](ListenerType* l) { return l != nullptr; }));
    }

private:
    std::mutex mutex;
    std::vector<ListenerType*> listeners;
    int depth = 0;
    bool needsCompaction = false;
};

} // namespace Corvane
