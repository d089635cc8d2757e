#pragma once

#include <algorithm>
#include <condition_variable>
#include <mutex>
#include <thread>
#include <utility>
#include <vector>

namespace Corvane
{

/** One walk over a list of listener pointers from which removals during a walk only clear the
    entry: it counts the walks in progress, and the outermost, when it ends (also by an exception),
    takes the cleared entries out. Made and ended under the list's lock.
*/
template <typename Entry> class NestedListWalk
{
public:
    NestedListWalk(std::vector<Entry*>& listEntries, int& walkDepth, bool& compactionNeeded)
        : entries(listEntries)
        , depth(walkDepth)
        , needsCompaction(compactionNeeded)
    {
        ++depth;
    }

    ~NestedListWalk()
    {
        if (--depth == 0 && needsCompaction)
        {
            entries.erase(std::remove(entries.begin(), entries.end(), nullptr), entries.end());
            needsCompaction = false;
        }
    }

private:
    std::vector<Entry*>& entries;
    int& depth;
    bool& needsCompaction;

    NestedListWalk(const NestedListWalk&) = delete;
    NestedListWalk& operator=(const NestedListWalk&) = delete;
};

/** Listener pointers in registration order, called without the list's lock held.

    A listener may add or remove listeners, or cause a nested notification, from inside its callback:
    removal during a walk leaves a null entry that the outermost walk compacts when it ends, and
    entries appended during a walk are not visited by it.

    Any thread may notify while others add or remove. Remove returns only once no other thread is
    still delivering a notification to that listener, so that the caller may destroy it right after;
    a listener that removes itself from inside its own callback returns at once. Two listeners whose
    callbacks remove each other on two threads at the same moment would wait for each other.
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

    /** Takes the listener out, then waits until no other thread is inside one of its callbacks. */
    void Remove(ListenerType* listener)
    {
        std::unique_lock<std::mutex> lock(mutex);
        const auto it = std::find(listeners.begin(), listeners.end(), listener);
        if (it != listeners.end())
        {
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
        const std::thread::id self = std::this_thread::get_id();
        deliveryEnded.wait(lock,
                           [&]
                           {
                               return std::none_of(deliveries.begin(), deliveries.end(),
                                                   [&](const Delivery& d)
                                                   { return d.first == listener && d.second != self; });
                           });
    }

    /** Calls fn(listener) for every listener present when the walk starts. */
    template <typename Fn> void Call(Fn&& fn)
    {
        std::unique_lock<std::mutex> lock(mutex);
        const NestedListWalk<ListenerType> walk(listeners, depth, needsCompaction);
        const size_t count = listeners.size();
        for (size_t i = 0; i < count && i < listeners.size(); ++i)
        {
            ListenerType* listener = listeners[i];
            if (listener == nullptr)
                continue;
            const Unlocked delivering(*this, lock, listener);
            fn(listener);
        }
    }

    size_t GetNumListeners()
    {
        std::lock_guard<std::mutex> lock(mutex);
        return static_cast<size_t>(
            std::count_if(listeners.begin(), listeners.end(), [](ListenerType* l) { return l != nullptr; }));
    }

private:
    /** A listener being called, and the thread calling it. */
    using Delivery = std::pair<ListenerType*, std::thread::id>;

    /** One callback: recorded as a delivery and run without the lock; its end wakes waiting removals. */
    struct Unlocked
    {
        Unlocked(ListenerList& l, std::unique_lock<std::mutex>& heldLock, ListenerType* listener)
            : list(l)
            , lock(heldLock)
            , delivery(listener, std::this_thread::get_id())
        {
            list.deliveries.push_back(delivery);
            lock.unlock();
        }

        ~Unlocked()
        {
            lock.lock();
            auto& all = list.deliveries;
            all.erase(std::find(all.begin(), all.end(), delivery));
            list.deliveryEnded.notify_all();
        }

        ListenerList& list;
        std::unique_lock<std::mutex>& lock;
        const Delivery delivery;
    };

    std::mutex mutex;
    std::condition_variable deliveryEnded;
    std::vector<ListenerType*> listeners;
    std::vector<Delivery> deliveries;
    int depth = 0;
    bool needsCompaction = false;
};

} // namespace Corvane
