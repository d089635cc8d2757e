#include "Object/ListenerList.h"

#include <gtest/gtest.h>

#include <atomic>
#include <functional>
#include <memory>
#include <stdexcept>
#include <thread>
#include <vector>

using Corvane::ListenerList;

namespace
{

/** Runs what the test gives it on every notification; its canary shows a call after its end. */
struct Probe
{
    static constexpr int alive = 0x5eed;

    explicit Probe(std::function<void(Probe&)> onCall = {})
        : call(std::move(onCall))
    {
    }

    ~Probe() { canary = 0; }

    void Notify()
    {
        EXPECT_EQ(canary, alive) << "called after it was destroyed";
        ++calls;
        if (call)
            call(*this);
    }

    std::function<void(Probe&)> call;
    int canary = alive;
    std::atomic<int> calls{0};
};

void NotifyAll(ListenerList<Probe>& list)
{
    list.Call([](Probe* probe) { probe->Notify(); });
}

/** Spins until the condition holds; the cap only keeps a broken build from hanging. */
template <typename Condition> bool WaitFor(Condition condition)
{
    for (int i = 0; i < 20'000'000 && !condition(); ++i)
        std::this_thread::yield();
    return condition();
}

} // namespace

TEST(ListenerList, RemoveReturnsOnlyAfterAnotherThreadsCallbackEnded)
{
    ListenerList<Probe> list;
    std::atomic<bool> callbackEnded{false};
    auto* probe = new Probe(
        [&](Probe& self)
        {
            // The removal below has taken the entry out and now waits for this callback.
            EXPECT_TRUE(WaitFor([&] { return list.GetNumListeners() == 0; }));
            self.canary = Probe::alive; // still the caller's to use
            callbackEnded = true;
        });
    list.Add(probe);

    std::thread notifier([&] { NotifyAll(list); });
    ASSERT_TRUE(WaitFor([&] { return probe->calls.load() == 1; }));
    list.Remove(probe);
    EXPECT_TRUE(callbackEnded);
    delete probe;
    notifier.join();
}

TEST(ListenerList, ListenerRemovingItselfFromItsCallbackReturnsAtOnce)
{
    ListenerList<Probe> list;
    Probe other;
    Probe self([&list](Probe& me) { list.Remove(&me); });
    list.Add(&self);
    list.Add(&other);

    NotifyAll(list);
    EXPECT_EQ(self.calls, 1);
    EXPECT_EQ(other.calls, 1);
    EXPECT_EQ(list.GetNumListeners(), 1u);
    NotifyAll(list);
    EXPECT_EQ(self.calls, 1);
    EXPECT_EQ(other.calls, 2);
}

TEST(ListenerList, ListenerRemovedDuringAWalkOnTheSameThreadIsSkipped)
{
    ListenerList<Probe> list;
    Probe later;
    Probe remover([&](Probe&) { list.Remove(&later); });
    list.Add(&remover);
    list.Add(&later);

    NotifyAll(list);
    EXPECT_EQ(later.calls, 0);
    EXPECT_EQ(list.GetNumListeners(), 1u);
}

TEST(ListenerList, ACallbackThatThrowsLeavesTheListUsable)
{
    ListenerList<Probe> list;
    Probe gone;
    Probe thrower(
        [&](Probe&)
        {
            list.Remove(&gone);
            throw std::runtime_error("listener failed");
        });
    list.Add(&thrower);
    list.Add(&gone);

    EXPECT_THROW(NotifyAll(list), std::runtime_error);
    // The walk ended: the removed entry is compacted away and a removal waits for nobody.
    EXPECT_EQ(list.GetNumListeners(), 1u);
    list.Remove(&thrower);
    EXPECT_EQ(list.GetNumListeners(), 0u);
    NotifyAll(list);
    EXPECT_EQ(gone.calls, 0);
}

TEST(ListenerList, ListenersComeAndGoWhileOtherThreadsNotify)
{
    ListenerList<Probe> list;
    std::atomic<bool> stop{false};
    std::vector<std::thread> notifiers;
    for (int i = 0; i < 3; ++i)
        notifiers.emplace_back(
            [&]
            {
                while (!stop)
                    NotifyAll(list);
            });

    // Each listener is destroyed as soon as its removal returns, as a view going away does.
    Probe steady;
    list.Add(&steady);
    for (int round = 0; round < 2000; ++round)
    {
        // Two notifiers may call it at once: its check only reads it, which the sanitizers still see as a
        // use after its deletion.
        auto probe = std::make_unique<Probe>();
        list.Add(probe.get());
        if (round % 2 == 0)
            std::this_thread::yield();
        list.Remove(probe.get());
    }
    ASSERT_TRUE(WaitFor([&] { return steady.calls.load() > 0; }));
    stop = true;
    for (auto& notifier : notifiers)
        notifier.join();
    EXPECT_EQ(list.GetNumListeners(), 1u);
}
