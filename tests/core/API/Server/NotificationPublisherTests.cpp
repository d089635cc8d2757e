/*
 * Checks that the server's publishers turn model callbacks into messages for a subscriber: object
 * changes, parameter descriptor changes, mixer feedback and undo status. Each test runs against a
 * started server whose tree holds a parent with five children and an integer parameter. A
 * subscriber connected before the start reads the published stream, and Next() skips heartbeat
 * pings. ExpectNothingBeforeMarker publishes a message of its own to prove that no unexpected
 * message came before it. Several tests stop and restart the server to show that the context's
 * publishers go away on stop, that later callbacks then do nothing, and that publishing resumes
 * after a new start.
 */
#include "API/Server/Server.h"
#include "API/Server/ServerObjectNotificationPublisher.h"
#include "API/Server/UndoNotificationPublisher.h"
#include "Bank/Performance/Performance.h"
#include "EngineStyleThread.h"
#include "Object/Product/ProductBase.h"
#include "Object/Undo/UndoManager.h"
#include "Parameter/BasicParameterDescriptor.h"
#include "Parameter/Objects/IntParameter.h"
#include "ServerTesting.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

using namespace Corvane;
using namespace ServerTesting;
using ZelmProtocolMessage::ServerPublishMessage;

namespace
{

// A ServerObject with nothing added; it reuses the base constructors so the fixture can hold the
// nodes of its tree by value.
class PublishedNode : public ServerObject
{
public:
    using ServerObject::ServerObject;
};

IntegerParameterDescriptor& LevelDescriptor()
{
    // A function-local static, so every test shares one descriptor with one stable ID; the Level
    // parameter and the descriptor test both refer to it, with a range of 0 to 127.
    static IntegerParameterDescriptor descriptor("Notification Level", 0, 127, true, true);
    return descriptor;
}

/** A started server with a small tree: "Parent" with five children and an integer "Level". */
class NotificationPublisherTest : public ::testing::Test
{
protected:
    // Order matters here: the context comes first because the server is made on it, the heartbeat
    // wait is set before the start, and the tree is complete before the server starts.
    void SetUp() override
    {
        context = ObjectTesting::MakeEngineContext();
        server = MakeServer(context.get(), "_zelm-synth._tcp");
        server->SetHeartbeatWait(heartbeat.Wait());
        server->AddChild(&parent);
        for (auto& child : children)
            parent.AddChild(&child);
        // Level starts at 3 on the parent and uses the shared static descriptor.
        parent.AddParameter(level, "Level", &LevelDescriptor(), Value(3));
        // The subscriber is made on the port before the server starts publishing there.
        subscriber = std::make_unique<Subscriber>(ports.Port());
        ASSERT_TRUE(server->Start(ports.Port(), "Test", false));
        // Receiving the first ping shows the subscriber is already listening, so nothing the test
        // body publishes is sent before it can be read.
        ASSERT_EQ(subscriber->Receive().server_message_type_case(), ServerPublishMessage::kServerPing);
    }

    void TearDown() override
    {
        // The server stops before the tree is taken apart; the nodes are fixture members whose
        // destructors run after TearDown, so they are detached from the server and from the parent
        // first.
        server->Stop();
        server->DetachChildren(0, server->GetNumChildren(), false);
        parent.DetachChildren(0, parent.GetNumChildren(), false);
        server.reset();
        subscriber.reset(); // its socket closes before the last root ends the shared context
        context.reset();
    }

    /** The next notification that is not a ping. */
    ServerPublishMessage Next()
    {
        // Pings come from the heartbeat at any time, so they are skipped; every other message is
        // returned in the order it was published.
        for (;;)
        {
            ServerPublishMessage message = subscriber->Receive();
            if (message.server_message_type_case() != ServerPublishMessage::kServerPing)
                return message;
        }
    }

    /** A marker published by the test itself: whatever came before it came first. */
    void ExpectNothingBeforeMarker()
    {
        ServerPublishMessage marker;
        marker.set_object_id(999);
        marker.mutable_checkpoint();
        server->Publish(marker);
        // Had any earlier callback published, its message would come out of Next() before the
        // marker and this id check would fail.
        EXPECT_EQ(Next().object_id(), 999);
    }

    // Supplies the one port that both the server and the subscriber use in SetUp.
    PortPair ports;
    // Its Wait is given to the server as the heartbeat wait before the start.
    DrivenHeartbeat heartbeat;
    std::unique_ptr<EngineContext> context;
    std::unique_ptr<Server> server;
    PublishedNode parent{"Parent"};
    // Five children, so the child-changed and child-added cases can refer to indices up to 4.
    PublishedNode children[5] = {PublishedNode("C0"), PublishedNode("C1"), PublishedNode("C2"),
                                 PublishedNode("C3"), PublishedNode("C4")};
    IntParameter level;
    std::unique_ptr<Subscriber> subscriber;
};

TEST_F(NotificationPublisherTest, EachObjectCallbackPublishesItsCaseForALookedUpObject)
{
    // The lookup comes first because, as a later test shows, a change to an object no client has
    // looked up is not published.
    ASSERT_EQ(server->FindObjectAtPath("Parent"), &parent);
    const int64_t id = parent.GetID();
    // Each case makes one change, names the message case that change must publish, and may check
    // the payload.
    struct Case
    {
        const char* name;
        std::function<void()> change;
        ServerPublishMessage::ServerMessageTypeCase expected;
        std::function<void(const ServerPublishMessage&)> check;
    };
    // The table's order is the order in which the notifications are read below; the deleted case
    // calls the context's object publisher directly instead of deleting the fixture's parent.
    const Case cases[] = {
        {"deleted",
         [&] { context->GetObjectNotificationPublisher()->ObjectDeleted(&parent); },
         ServerPublishMessage::kObjectDeleted,
         {}},
        {"enablement", [&] { parent.SetEnabled(false); }, ServerPublishMessage::kObjectEnablementChanged,
         [](const ServerPublishMessage& m) { EXPECT_FALSE(m.object_enablement_changed().enabled()); }},
        {"renamed", [&] { parent.NotifyRenamed(); }, ServerPublishMessage::kObjectRenamed,
         [](const ServerPublishMessage& m) { EXPECT_EQ(m.object_renamed().name(), "Parent"); }},
        {"descriptor reassigned", [&] { parent.NotifyValueDescriptorReassigned(); },
         ServerPublishMessage::kObjectValueDescriptorReassigned,
         [](const ServerPublishMessage& m)
         { EXPECT_EQ(m.object_value_descriptor_reassigned().value_descriptor_id(), 0); }},
        {"info without info", [&] { parent.NotifyInfoChanged(); }, ServerPublishMessage::kObjectInfoChanged,
         [](const ServerPublishMessage& m) { EXPECT_FALSE(m.object_info_changed().has_info()); }},
        {"database id without rows", [&] { parent.NotifyDatabaseIdChanged(true); },
         ServerPublishMessage::kObjectDatabaseIdChanged,
         [](const ServerPublishMessage& m)
         {
             const auto& changed = m.object_database_id_changed();
             EXPECT_TRUE(changed.changed_during_write());
             EXPECT_TRUE(changed.uuid().empty());
             EXPECT_EQ(changed.row_id(), 0);
             EXPECT_TRUE(changed.copied_from_uuid().empty());
             EXPECT_EQ(changed.copied_from_row_id(), 0);
         }},
        {"recall started",
         [&] { parent.NotifyRecallStarted(); },
         ServerPublishMessage::kObjectRecallStarted,
         {}},
        {"recall completed",
         [&] { parent.NotifyRecallCompleted(); },
         ServerPublishMessage::kObjectRecallCompleted,
         {}},
        {"child changed", [&] { parent.NotifyChildChanged(1, &children[4]); },
         ServerPublishMessage::kObjectChildChanged,
         [&](const ServerPublishMessage& m)
         {
             EXPECT_EQ(m.object_child_changed().child_index(), 1);
             // The new id is that of the child now at index 1, and the old id is that of the
             // pointer passed, children[4].
             EXPECT_EQ(m.object_child_changed().new_child_object_id(), children[1].GetID());
             EXPECT_EQ(m.object_child_changed().old_child_object_id(), children[4].GetID());
         }},
        {"three children added at 2", [&] { parent.NotifyChildAdded(2, 3); },
         ServerPublishMessage::kObjectChildAdded,
         [&](const ServerPublishMessage& m)
         {
             EXPECT_EQ(m.object_child_added().start_index(), 2);
             // Start 2 with a count of 3 gives the ids of the children at indices 2, 3 and 4, in
             // that order.
             EXPECT_EQ(std::vector<int64_t>(m.object_child_added().child_object_id().begin(),
                                            m.object_child_added().child_object_id().end()),
                       (std::vector<int64_t>{children[2].GetID(), children[3].GetID(), children[4].GetID()}));
         }},
        {"children removed", [&] { parent.NotifyChildRemoved(1, 2); },
         ServerPublishMessage::kObjectChildDeleted,
         [](const ServerPublishMessage& m)
         {
             EXPECT_EQ(m.object_child_deleted().start_index(), 1);
             EXPECT_EQ(m.object_child_deleted().num_objects(), 2);
         }},
        {"rearranged",
         [&] {
             // The index permutation must be published unchanged.
             parent.NotifyChildRearranged({1, 0, 2});
         },
         ServerPublishMessage::kObjectChildRearranged,
         [](const ServerPublishMessage& m)
         {
             EXPECT_EQ(std::vector<int32_t>(m.object_child_rearranged().index().begin(),
                                            m.object_child_rearranged().index().end()),
                       (std::vector<int32_t>{1, 0, 2}));
         }},
    };
    // Each change must publish exactly one message; if one published nothing, Next() would return
    // the following case's message and its type would fail this case.
    for (const Case& entry : cases)
    {
        SCOPED_TRACE(entry.name);
        entry.change();
        const ServerPublishMessage message = Next();
        EXPECT_EQ(message.object_id(), id);
        EXPECT_EQ(message.server_message_type_case(), entry.expected);
        // Cases with an empty check are judged only by their id and message type.
        if (entry.check)
            entry.check(message);
    }

    // About-to-change is never published.
    parent.NotifyValueAboutToChange();
    // Both about-to-change callbacks run before the marker, so a message from either would arrive
    // ahead of it.
    parent.NotifyChildAboutToChange(0, &children[0]);
    ExpectNothingBeforeMarker();
}

TEST_F(NotificationPublisherTest, AValueChangeIsPublishedOnlyOnceAClientLookedTheObjectUp)
{
    // No client has looked the parameter up yet, so this change must publish nothing before the
    // marker.
    level.SetValue(Value(5), ServerObject::directChangeMode);
    ExpectNothingBeforeMarker();

    // A lookup by id is what makes the parameter's later value changes publishable.
    ASSERT_EQ(server->FindObjectById(level.GetID()), &level);
    level.SetValue(Value(6), ServerObject::directChangeMode);
    const ServerPublishMessage message = Next();
    EXPECT_EQ(message.object_id(), level.GetID());
    ASSERT_TRUE(message.has_object_value_changed());
    // The expected text comes from the parameter's own formatting of 6, so the check does not
    // depend on how the descriptor prints values.
    EXPECT_EQ(message.object_value_changed().value_as_text(), level.GetValueAsText(Value(6)));
}

TEST_F(NotificationPublisherTest, DescriptorChangesArePublishedUnderTheDescriptorsId)
{
    // The context hands out the descriptor listener; it is required to be set while the server
    // runs.
    ParameterDescriptor::Listener* publisher = context->GetDescriptorNotificationPublisher();
    ASSERT_NE(publisher, nullptr);
    publisher->DescriptorChanged(&LevelDescriptor());
    publisher->DescriptorDeleted(&LevelDescriptor()); // the second callback is not published
    const ServerPublishMessage message = Next();
    // The message carries the descriptor's own ID, not the ID of an object that uses it.
    EXPECT_EQ(message.object_id(), LevelDescriptor().GetID());
    EXPECT_TRUE(message.has_parameter_descriptor_changed());
    // The marker shows that the deleted callback published nothing.
    ExpectNothingBeforeMarker();
}

TEST_F(NotificationPublisherTest, MixerFeedbackIsTheServersOwnNotification)
{
    // The context's object publisher must also be the mixer feedback publisher; the cast yields
    // null and fails the test otherwise.
    auto* feedback = dynamic_cast<MixerFeedbackPublisher*>(context->GetObjectNotificationPublisher());
    ASSERT_NE(feedback, nullptr);
    // The feedback ids must be published in the order given.
    feedback->PublishMixerFeedback({12, 34});
    const ServerPublishMessage message = Next();
    EXPECT_EQ(message.object_id(), 1);
    EXPECT_EQ(std::vector<int64_t>(message.performance_mixer_feedback().feedback_object_id().begin(),
                                   message.performance_mixer_feedback().feedback_object_id().end()),
              (std::vector<int64_t>{12, 34}));

    server->Stop();
    // Stop clears the context's pointer, yet the pointer this test still holds can be called.
    EXPECT_EQ(context->GetObjectNotificationPublisher(), nullptr);
    feedback->PublishMixerFeedback({56}); // a performance that still holds it: nothing, no failure
}

TEST_F(NotificationPublisherTest, TwoUndoManagersPublishTheirStatusUnderTheirOwnIdentities)
{
    UndoStatusPublisher* publisher = context->GetUndoStatusPublisher();
    ASSERT_NE(publisher, nullptr);
    UndoManager first(ProductBase::defaultUndoBudget, 0);
    UndoManager second(ProductBase::defaultUndoBudget, 0);
    // Both managers join the same publisher, and each message is sent under its own manager's
    // identity.
    publisher->Join(first);
    publisher->Join(second);
    first.SendChangeMessage();
    second.SendChangeMessage();
    // The messages arrive in the order the managers sent them.
    const ServerPublishMessage fromFirst = Next();
    const ServerPublishMessage fromSecond = Next();
    EXPECT_EQ(fromFirst.object_id(), UndoNotificationPublisher::GetIdentity(first));
    EXPECT_EQ(fromSecond.object_id(), UndoNotificationPublisher::GetIdentity(second));
    EXPECT_NE(fromFirst.object_id(), fromSecond.object_id());
    // A fresh manager with nothing recorded cannot undo.
    EXPECT_FALSE(fromFirst.undo_status_changed().status().can_undo());

    // A manager that goes leaves the publisher; the stop takes the publisher out of the others.
    publisher->Leave(first);
    // The second manager is still joined, so the stop itself must detach the publisher from it.
    server->Stop();
    EXPECT_EQ(context->GetUndoStatusPublisher(), nullptr);
    second.SendChangeMessage(); // would reach a stale publisher if it were still there
}

TEST_F(NotificationPublisherTest, AfterStopNothingIsPublishedAndAStartPublishesAgain)
{
    // One change per publisher, as the model makes it: an object a client looked up, a descriptor
    // whose lists depend on the engine, and the undo manager of a performance made while started.
    ASSERT_EQ(server->FindObjectAtPath("Parent"), &parent);
    // Made for this test and destroyed with it; SetContextDependent(true) is the setting this case
    // relies on to be published.
    IntegerParameterDescriptor shared("Restart Shared Level", 0, 127, true, true);
    shared.SetContextDependent(true);
    // Created inside the undo case, so each run of the cases builds a new performance; it is
    // declared out here so objectId can read it after the change.
    std::unique_ptr<Performance> performance;
    struct Case
    {
        const char* name;
        std::function<void()> change;
        // Evaluated after the change, because the undo case's performance exists only once its
        // change has run.
        std::function<int64_t()> objectId;
        ServerPublishMessage::ServerMessageTypeCase expected;
    };
    const Case cases[] = {
        {"object", [&] { parent.NotifyRenamed(); }, [&] { return parent.GetID(); },
         ServerPublishMessage::kObjectRenamed},
        {"descriptor",
         [&]
         {
             // Every listener registered on the descriptor gets DescriptorChanged for it.
             shared.NotifyListeners(
                 [](ParameterDescriptor::Listener& listener, ParameterDescriptor& descriptor)
                 { listener.DescriptorChanged(&descriptor); });
         },
         [&] { return shared.GetID(); }, ServerPublishMessage::kParameterDescriptorChanged},
        {"undo",
         [&]
         {
             performance = std::make_unique<Performance>(context.get(), "Performance");
             performance->GetUndoManager()->SendChangeMessage();
         },
         [&] { return UndoNotificationPublisher::GetIdentity(*performance->GetUndoManager()); },
         ServerPublishMessage::kUndoStatusChanged},
    };

    // With the server stopped, each case still runs its change, and none may publish or fail.
    server->Stop();
    for (const Case& entry : cases)
    {
        SCOPED_TRACE(std::string("stopped: ") + entry.name);
        entry.change(); // no frame, no failure
    }
    // All three publishers must be gone from the context while it is stopped.
    EXPECT_EQ(context->GetObjectNotificationPublisher(), nullptr);
    EXPECT_EQ(context->GetDescriptorNotificationPublisher(), nullptr);
    EXPECT_EQ(context->GetUndoStatusPublisher(), nullptr);
    // The performance made while stopped is destroyed before the restart, so the second run of the
    // undo case makes a new one while started.
    performance.reset();

    // The restart uses a new port pair and replaces the subscriber with one on that port.
    PortPair again;
    subscriber = std::make_unique<Subscriber>(again.Port());
    ASSERT_TRUE(server->Start(again.Port(), "Test", false));
    // As in SetUp, the first ping shows the new subscriber is listening before any case runs.
    EXPECT_EQ(subscriber->Receive().server_message_type_case(), ServerPublishMessage::kServerPing);
    for (const Case& entry : cases)
    {
        SCOPED_TRACE(std::string("started again: ") + entry.name);
        entry.change();
        const ServerPublishMessage message = Next();
        EXPECT_EQ(message.object_id(), entry.objectId());
        EXPECT_EQ(message.server_message_type_case(), entry.expected);
    }
    // Each case must have published exactly one message.
    ExpectNothingBeforeMarker();
    // Destroyed while the server still runs, before TearDown stops it.
    performance.reset();
}

} // namespace

namespace
{

TEST_F(NotificationPublisherTest, APerformanceMadeWhileStartedPublishesItsUndoStatus)
{
    // Made while started, so its undo manager is joined to the running publisher without the test
    // doing it.
    auto performance = std::make_unique<Performance>(context.get(), "Performance");
    UndoManagerBase* manager = performance->GetUndoManager();
    ASSERT_NE(manager, nullptr);
    manager->SendChangeMessage();
    const ServerPublishMessage message = Next();
    EXPECT_EQ(message.object_id(), UndoNotificationPublisher::GetIdentity(*manager));
    EXPECT_TRUE(message.has_undo_status_changed());

    // The performance leaves the publisher as it goes; the publisher holds no stale manager.
    performance.reset();
    server->Stop();
}

TEST_F(NotificationPublisherTest, PerformancesThatLiveAcrossARestartPublishTheirUndoStatusAfterIt)
{
    // One performance is made while started and one while stopped; after the restart both must
    // publish, whichever state they were made in.
    Performance current(context.get(), "Current");
    server->Stop();
    Performance madeWhileStopped(context.get(), "Made While Stopped");

    // A new port and subscriber for the restart, confirmed by the first ping as in SetUp.
    PortPair again;
    subscriber = std::make_unique<Subscriber>(again.Port());
    ASSERT_TRUE(server->Start(again.Port(), "Test", false));
    EXPECT_EQ(subscriber->Receive().server_message_type_case(), ServerPublishMessage::kServerPing);
    // Each performance sends one change, and its message must come next under its manager's
    // identity.
    for (Performance* performance : {&current, &madeWhileStopped})
    {
        SCOPED_TRACE(performance->GetName());
        UndoManagerBase& manager = *performance->GetUndoManager();
        manager.SendChangeMessage();
        const ServerPublishMessage message = Next();
        EXPECT_EQ(message.object_id(), UndoNotificationPublisher::GetIdentity(manager));
        EXPECT_TRUE(message.has_undo_status_changed());
    }
    ExpectNothingBeforeMarker();

    // A stop takes the publisher out of both again: nothing stale is left when they go.
    server->Stop();
    // After this stop the sends must reach no publisher and not fail; both performances are
    // destroyed at the end of the test body, before TearDown.
    current.GetUndoManager()->SendChangeMessage();
    madeWhileStopped.GetUndoManager()->SendChangeMessage();
}

} // namespace
