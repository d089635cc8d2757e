/*
 * Exercises the subscription manager, which queues partial, notify and end messages for
 * subscriptions and sends them through a callback when its timer fires. The fixture drives that
 * timer through a TestTimerThread, so time moves only when a test calls Advance. It also installs
 * a send callback that records each message as "subscribeId header body" together with its
 * destination MUID, under a mutex because the timer may fire on another thread. SubscribingProduct
 * supplies the updates the manager collects when a watched object changes and records the
 * child-change notices it receives.
 */
#include "MIDI/MidiCi/MidiCiDeviceManager.h"
#include "MIDI/MidiCi/MidiCiSubscriptionManager.h"

#include "MidiCiTesting.h"
#include "ModelTesting.h"
#include "TestEngine.h"
#include "TestObject.h"

#include <gtest/gtest.h>

#include <atomic>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

using namespace Corvane;
using namespace Corvane::Midi::MidiCi;

namespace
{

/** A product whose watched objects report the updates the test sets. */
class SubscribingProduct : public ModelTesting::TestProduct
{
public:
    // Returns the updates last given to Set; the mutex covers the edit thread and the timer thread
    // calling at once; false when there are none.
    bool CollectSubscriptionUpdates(ObjectTree*, Object*, std::vector<SubscriptionUpdate>& out) override
    {
        std::lock_guard guard(mutex);
        out = updates;
        return !updates.empty();
    }
    // Keeps each subscribeId the manager reports a child change for, so the test can check the
    // product was told.
    void NotifySubscriptionChildrenChanged(ObjectTree*, const std::string& subscribeId) override
    {
        std::lock_guard guard(mutex);
        told.push_back(subscribeId);
    }

    void Set(std::vector<SubscriptionUpdate> next)
    {
        std::lock_guard guard(mutex);
        updates = std::move(next);
    }

    std::mutex mutex;
    std::vector<SubscriptionUpdate> updates;
    std::vector<std::string> told;
};

struct SubscriptionTest : ::testing::Test
{
    SubscriptionTest()
    {
        // The manager is already built by the member initializers; from here on its scheduling
        // goes to timers, which fire only on Advance.
        context->SetSharedTimerThreadManager(&timers);
        manager->SetSendCallback(
            [this](const PropertyExchangeRecord& record, const SubscriptionMessageInfo& info)
            {
                std::lock_guard lock(sentMutex);
                sent.push_back(info.subscribeId + " " + record.headerData + " " + record.propertyData);
                muids.push_back(record.GetDestinationMuid());
            });
    }
    ~SubscriptionTest() override
    {
        // Members declared after manager, including sent and sentMutex, are destroyed before it;
        // resetting here lets its end messages reach a live callback target.
        manager.reset();
        context->SetSharedTimerThreadManager(nullptr);
    }

    std::vector<std::string> Sent()
    {
        std::lock_guard lock(sentMutex);
        std::vector<std::string> taken;
        // Swapping empties sent, so each call returns only what was sent since the previous one.
        taken.swap(sent);
        return taken;
    }

    /** A partial of the object's value text for the subscription. */
    static SubscriptionUpdate Partial(const std::string& id, const std::string& text)
    {
        // False makes this a partial; entries like {true, id, {}} produce notify messages. Its two
        // fields go out as two partials, {"/title": text} and {"/other":1}.
        return {false, id, {{"title", text}, {"other", "1"}}};
    }

    std::unique_ptr<EngineContext> context = ModelTesting::MakeEngineContext();
    EngineTesting::TestTimerThread timers;
    SubscribingProduct product;
    MIDI_CI_DeviceManager device{context.get()};
    // Declared after product and device so both exist when the subscription manager is built.
    std::unique_ptr<MIDI_CI_SubscriptionDeviceManager> manager =
        std::make_unique<MIDI_CI_SubscriptionDeviceManager>(context.get());
    ObjectTesting::TestTree tree;
    ObjectTesting::TestObject root{tree, "Root"};
    ObjectTesting::TestObject& watched = root.AddChild("Watched");
    std::mutex sentMutex;
    std::vector<std::string> sent;
    std::vector<int32_t> muids;
};

} // namespace

TEST_F(SubscriptionTest, ChangesWithinOnePeriodGoOutOnceAndRepeatedTextsNotAtAll)
{
    watched.StoreText("\"A\"");
    manager->AddSubscription("s1", 0x42, true);
    // Watching with 0 caches the current text and schedules the manager; watching with 1 at the
    // end unschedules it and clears the cache.
    manager->WatchObject(&watched, 0);
    EXPECT_TRUE(timers.IsScheduled(*manager));
    EXPECT_EQ(manager->GetCachedValueText(watched.GetFullPath()), "\"A\"");

    // Two different texts within one period: the second partial replaces the first.
    product.Set({Partial("s1", "\"B\"")});
    // The JSON text "\"C\"" goes out as the string "C", and "1" as the number 1.
    watched.SetValue(Value(std::string("\"B\"")), ServerObject::directChangeMode);
    product.Set({Partial("s1", "\"C\"")});
    watched.SetValue(Value(std::string("\"C\"")), ServerObject::directChangeMode);
    timers.Advance(100);
    EXPECT_EQ(Sent(), (std::vector<std::string>{
                          R"(s1 {"command":"partial","subscribeId":"s1"} {"/title":"C"})",
                          R"(s1 {"command":"partial","subscribeId":"s1"} {"/other":1})",
                      }));
    EXPECT_EQ(muids.back(), 0x42);

    // The same text again sends nothing; a notify does not replace a queued partial.
    watched.SetValue(Value(std::string("\"C\"")), ServerObject::directChangeMode);
    product.Set({Partial("s1", "\"D\""), {true, "s1", {}}});
    watched.SetValue(Value(std::string("\"D\"")), ServerObject::directChangeMode);
    product.Set({{true, "s1", {}}});
    watched.SetValue(Value(std::string("\"D\"")), ServerObject::directChangeMode);
    // The period sends D's two partials first, then a single notify.
    timers.Advance(100);
    EXPECT_EQ(Sent(), (std::vector<std::string>{
                          R"(s1 {"command":"partial","subscribeId":"s1"} {"/title":"D"})",
                          R"(s1 {"command":"partial","subscribeId":"s1"} {"/other":1})",
                          R"(s1 {"command":"notify","subscribeId":"s1"} )",
                      }));

    // Child changes notify the subscriptions that follow them and tell the product.
    watched.AddChild("New");
    // The listener is attached only around the direct ObjectChildAdded call; the period yields one
    // notify for s1, and the product is told "s1".
    root.AddListener(manager.get());
    manager->ObjectChildAdded(&root, 0, 1);
    root.RemoveListener(manager.get());
    timers.Advance(100);
    EXPECT_EQ(Sent(), (std::vector<std::string>{R"(s1 {"command":"notify","subscribeId":"s1"} )"}));
    EXPECT_EQ(product.told, (std::vector<std::string>{"s1"}));

    manager->WatchObject(&watched, 1);
    EXPECT_FALSE(timers.IsScheduled(*manager));
    EXPECT_EQ(manager->GetCachedValueText(watched.GetFullPath()), "");
}

TEST_F(SubscriptionTest, UpdatesForAnUnknownSubscriptionAreDropped)
{
    manager->AddSubscription("known", 7, false);
    // Partial, notify and end for a subscription that was never added are dropped without creating
    // it.
    manager->SendPartial("unknown", "title", "\"X\"");
    manager->SendNotify("unknown");
    manager->SendEnd("unknown");
    manager->SendNotify("known");
    timers.Advance(100);
    // A second delivery right after Advance sends nothing more, so the first one emptied the
    // queue.
    manager->TimerCallback();
    EXPECT_EQ(Sent(), (std::vector<std::string>{R"(known {"command":"notify","subscribeId":"known"} )"}));
    EXPECT_FALSE(manager->HasSubscription("unknown"));
    EXPECT_EQ(muids, (std::vector<int32_t>{7}));

    manager->RemoveSubscription("known");
    // After removal, a notify for the same ID is dropped as well.
    manager->SendNotify("known");
    manager->TimerCallback();
    EXPECT_TRUE(Sent().empty());
}

TEST_F(SubscriptionTest, DestructionEndsEverySubscriptionAfterWhatIsQueued)
{
    manager->AddSubscription("a", 1, false);
    manager->AddSubscription("b", 2, false);
    manager->SendPartial("a", "x", "3");
    // Destruction first flushes the queued partial, then sends an end to each subscription in no
    // fixed order, hence the sort.
    manager.reset();
    std::vector<std::string> got = Sent();
    ASSERT_EQ(got.size(), 3u);
    EXPECT_EQ(got[0], R"(a {"command":"partial","subscribeId":"a"} {"/x":3})");
    std::sort(got.begin() + 1, got.end());
    EXPECT_EQ(got[1], R"(a {"command":"end","subscribeId":"a"} )");
    EXPECT_EQ(got[2], R"(b {"command":"end","subscribeId":"b"} )");

    // Without a callback the queue is emptied and nothing goes out.
    MIDI_CI_SubscriptionDeviceManager silent(context.get());
    silent.AddSubscription("c", 3, false);
    silent.SendNotify("c");
    // With no callback set, delivery still empties the queue, so adding a callback afterwards
    // sends nothing.
    silent.TimerCallback();
    silent.SetSendCallback([this](const PropertyExchangeRecord&, const SubscriptionMessageInfo& info)
                           { sent.push_back(info.subscribeId); });
    silent.TimerCallback();
    // Read directly rather than through Sent, since this callback pushes to sent without the
    // mutex.
    EXPECT_TRUE(sent.empty());
}

TEST_F(SubscriptionTest, TheMidiThreadAndAnEditThreadChangeSubscriptionsAtOnce)
{
    watched.StoreText("\"0\"");
    // Three threads touch the manager at once: the MIDI thread adds and removes subscriptions and
    // cached texts, the timer thread delivers, and this thread changes the watched object.
    manager->AddSubscription("s", 9, true);
    manager->WatchObject(&watched, 0);
    std::atomic<bool> done{false};

    // The MIDI input thread enters and removes subscriptions and cached texts.
    std::thread midi(
        [&]
        {
            for (int i = 0; i < 2000; ++i)
            {
                // IDs m0 to m6 are added and then removed three steps ahead, so the m1 partial
                // below sometimes finds its subscription and sometimes is dropped.
                const std::string id = std::string("m") + std::to_string(i % 7);
                manager->AddSubscription(id, i, (i & 1) != 0);
                manager->SetCachedValueText(std::string("|Other") + std::to_string(i % 5), std::to_string(i));
                manager->RemoveCachedValueText(std::string("|Other") + std::to_string((i + 2) % 5));
                manager->RemoveSubscription(std::string("m") + std::to_string((i + 3) % 7));
            }
        });
    // The timer thread delivers meanwhile.
    std::thread timer(
        [&]
        {
            // Keeps delivering until done is set, which happens only after the MIDI thread has
            // joined.
            while (!done.load())
                timers.Advance(100);
        });
    // The edit thread changes the watched object.
    for (int i = 0; i < 2000; ++i)
    {
        std::string quoted = "\"";
        quoted += std::to_string(i);
        quoted += '"';
        product.Set({Partial("s", quoted), Partial("m1", "\"x\"")});
        watched.SetValue(Value(quoted), ServerObject::directChangeMode);
        // A child-change notice on each pass, which queues notifies alongside the partials.
        manager->ObjectChildAdded(&watched, 0, 1);
    }
    midi.join();
    done.store(true);
    timer.join();
    // Once the threads have stopped, unwatching must still clear the cached text.
    manager->WatchObject(&watched, 1);
    timers.Advance(100);
    EXPECT_EQ(manager->GetCachedValueText(watched.GetFullPath()), "");
}
