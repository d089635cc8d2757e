// The mixer feedback of a connected client: the ids of each feedback notification reach every
// listener once, in order; nothing else does.
#include "API/Client/RemotePerformanceMixerFeedback.h"
#include "ClientTesting.h"

#include <gtest/gtest.h>

using namespace Corvane;
using namespace ClientTesting;

namespace MixerFeedbackTesting
{

/** Records each feedback; with removeSelf it leaves the list from within its first callback. */
class FeedbackRecorder : public RemotePerformanceMixerFeedback::Listener
{
public:
    // Records first and only then leaves the list, so the notification that triggers the removal
    // is still recorded.
    void PerformanceMixerFeedbackReceived(const std::vector<int64_t>& ids) override
    {
        received.push_back(ids);
        if (removeSelf != nullptr)
            removeSelf->RemoveListener(this);
    }

    std::vector<std::vector<int64_t>> received; // on the client's thread, read after a marker
    // Null keeps the recorder listening for good.
    RemotePerformanceMixerFeedback* removeSelf = nullptr;
};

// Object id 1 carries the feedback; the ids keep their order, and an empty list gives a feedback
// with no ids.
ServerPublishMessage Feedback(std::vector<int64_t> ids)
{
    ServerPublishMessage message;
    message.set_object_id(1);
    auto* feedback = message.mutable_performance_mixer_feedback();
    for (int64_t id : ids)
        feedback->add_feedback_object_id(id);
    return message;
}

class MixerFeedbackTest : public ScriptedClientTest
{
protected:
    /** Publishes, then waits until a marker behind the messages has been delivered. */
    void PublishAndWait(const std::vector<ServerPublishMessage>& messages)
    {
        for (const auto& message : messages)
            server.Publish(message);
        // The counter rises with each wait, so every marker carries a new number to wait for.
        server.Publish(Marker(5, ++markers));
        ASSERT_TRUE(marker.WaitFor(markers));
    }

    void SetUp() override
    {
        ConnectAndSubscribe();
        // Listener 5 is the id that the markers are published to.
        client->AddServerMessageListener(5, &marker);
        ASSERT_NE(client->GetMixerFeedback(), nullptr);
    }

    RecordingListener marker;
    uint32_t markers = 0;
};

TEST_F(MixerFeedbackTest, EachFeedbackReachesEveryListenerOnce)
{
    RemotePerformanceMixerFeedback& feedback = *client->GetMixerFeedback();
    FeedbackRecorder first, second;
    feedback.AddListener(&first);
    feedback.AddListener(&second);

    // The empty feedback must also reach both listeners, as an empty list.
    PublishAndWait({Feedback({5, 9, 2}), Feedback({})});
    const std::vector<std::vector<int64_t>> expected{{5, 9, 2}, {}};
    EXPECT_EQ(first.received, expected);
    EXPECT_EQ(second.received, expected);
    EXPECT_TRUE(feedback.GetFeedbackIds().empty()) << "the empty list replaces the ids";
}

TEST_F(MixerFeedbackTest, OtherNotificationsOfTheServerChangeNothing)
{
    RemotePerformanceMixerFeedback& feedback = *client->GetMixerFeedback();
    FeedbackRecorder recorder;
    feedback.AddListener(&recorder);
    // Marker(1, 7) is a notification for a different listener id, which the feedback must ignore.
    PublishAndWait({Feedback({3}), Marker(1, 7)});
    server.Read([&] { server.clientService.beforeCheckpoint = {}; });
    ASSERT_TRUE(client->Checkpoint(static_cast<uint32_t>(hang_guard.count())));
    // Only the single feedback arrived; nothing else was passed on as feedback.
    EXPECT_EQ(recorder.received, (std::vector<std::vector<int64_t>>{{3}}));
    EXPECT_EQ(feedback.GetFeedbackIds(), std::vector<int64_t>{3});
}

TEST_F(MixerFeedbackTest, AListenerThatRemovesItselfIsNotCalledAgain)
{
    RemotePerformanceMixerFeedback& feedback = *client->GetMixerFeedback();
    FeedbackRecorder leaving, staying;
    leaving.removeSelf = &feedback;
    feedback.AddListener(&leaving);
    feedback.AddListener(&staying);
    // The second feedback reaches only the listener that stayed.
    PublishAndWait({Feedback({1}), Feedback({2})});
    EXPECT_EQ(leaving.received, (std::vector<std::vector<int64_t>>{{1}}));
    EXPECT_EQ(staying.received, (std::vector<std::vector<int64_t>>{{1}, {2}}));
}

TEST_F(MixerFeedbackTest, GoesWithTheConnection)
{
    // Tells the client that the server quits; the feedback object must then be gone.
    server.Publish(ServerMessage([](ServerPublishMessage& m) { m.mutable_server_quitting(); }));
    ASSERT_TRUE(clientListener.WaitForDisconnect());
    EXPECT_EQ(client->GetMixerFeedback(), nullptr);
}

} // namespace MixerFeedbackTesting
