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

/** The callbacks under way to the listeners of one list, so that a removal can wait for them: whoever
    removes a listener may destroy it next, so no other thread may still be inside one of its
    callbacks. Used under the list's lock.
*/
template <typename ListenerType> class ListenerDeliveries
{
public:
    /** One callback: recorded as a delivery and run without the lock; its end wakes waiting removals. */
    class Unlocked
    {
    public:
        Unlocked(ListenerDeliveries& owner, std::unique_lock<std::mutex>& heldLock, ListenerType* listener)
            : deliveries(owner)
            , lock(heldLock)
            , delivery(listener, std::this_thread::get_id())
        {
            deliveries.underWay.push_back(delivery);
            lock.unlock();
        }

        ~Unlocked()
        {
            lock.lock();
            auto& all = deliveries.underWay;
            all.erase(std::find(all.begin(), all.end(), delivery));
            deliveries.ended.notify_all();
        }

    private:
        ListenerDeliveries& deliveries;
        std::unique_lock<std::mutex>& lock;
        const std::pair<ListenerType*, std::thread::id> delivery;

        Unlocked(const Unlocked&) = delete;
        Unlocked& operator=(const Unlocked&) = delete;
    };

    /** Waits, with the lock let go meanwhile, until no other thread is inside a callback of the
        listener; a callback of the calling thread itself is not waited for.
    */
    void WaitUntilNotCalled(std::unique_lock<std::mutex>& lock, ListenerType* listener)
    {
        const std::thread::id self = std::this_thread::get_id();
        const auto calledElsewhere = [&]
        {
            return std::any_of(underWay.begin(), underWay.end(),
                               [&](const auto& d) { return d.first == listener && d.second != self; });
        };
        if (!calledElsewhere())
            return;
        ++waiting;
        ended.wait(lock, [&] { return !calledElsewhere(); });
        --waiting;
    }

    /** The removals that wait for a callback to end. */
    int GetNumWaiting() const { return waiting; }

private:
    std::condition_variable ended;
    std::vector<std::pair<ListenerType*, std::thread::id>> underWay;
    int waiting = 0;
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
        deliveries.WaitUntilNotCalled(lock, listener);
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
            const typename ListenerDeliveries<ListenerType>::Unlocked delivering(deliveries, lock, listener);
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
    std::mutex mutex;
    std::vector<ListenerType*> listeners;
    ListenerDeliveries<ListenerType> deliveries;
    int depth = 0;
    bool needsCompaction = false;
};

} // namespace Corvane
