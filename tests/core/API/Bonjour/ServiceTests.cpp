/*
 * Drives Bonjour::Service against the fake DNS-SD library and checks what its delegate is told.
 * Each test publishes or resolves, then reads the operation the fake recorded at index first and
 * posts a scripted reply to it. It wakes the handler thread and checks the lines the
 * RecordingDelegate wrote. Replies arrive on the "Bonjour" thread, so tests wait with WaitFor or
 * waitDeallocated under the hang guard instead of sleeping. Before each fixture test, the fixture
 * rebinds to the fake and resets its controls, and SetUp notes the operation count so each test
 * indexes only its own operations.
 */
#include "API/Bonjour/Service.h"
#include "Bonjour/FakeDnsSdTesting.h"

#include <gtest/gtest.h>

#include <arpa/inet.h>

#include <future>
#include <thread>

namespace
{
using namespace FakeDnsSdTesting;
using Lines = std::vector<std::string>;

class BonjourServiceTest : public ::testing::Test
{
protected:
    // Member initializers run before SetUp, so the fake is already bound and reset when the count
    // is read; every index below is counted from here.
    void SetUp() override { first = fake.numOperations(); }

    /** Published and then stopped on its own, so that once its reference is deallocated the
        "Bonjour" thread has finished every release made before.
    */
    void WaitForHandlerThreadPass()
    {
        // The sentinel's registration will be the next operation, at this index.
        const int index = fake.numOperations();
        {
            Bonjour::Service sentinel("local", "_sentinel._tcp", "Sentinel", 1);
            sentinel.Publish(0);
        }
        // Fails the test rather than hanging if the sentinel's release never reaches the fake.
        ASSERT_TRUE(fake.waitDeallocated(index, hangGuardMilliseconds));
    }

    // Binding here instead of in SetUp rebinds every fixture test to the fake, even after a test
    // bound the framework to no library.
    const FakeDnsSd::Controls& fake = UseFakeLibrary();
    RecordingDelegate delegate;
    int first = 0;
};

TEST_F(BonjourServiceTest, PublishRegistersTheRecordOnceAndReportsEachReply)
{
    Bonjour::Service service("local", "_zelm-synth._tcp", "Studio", 5555);
    service.SetDelegate(&delegate);
    service.Publish(0);
    service.Publish(0);

    // The second Publish must not register again: exactly one new operation.
    ASSERT_EQ(fake.numOperations(), first + 1);
    const auto operation = fake.operation(first);
    EXPECT_TRUE(operation.isRegistration);
    EXPECT_EQ(operation.flags, 0u);
    EXPECT_EQ(operation.interfaceIndex, 0u);
    EXPECT_EQ(operation.name, "Studio");
    EXPECT_EQ(operation.type, "_zelm-synth._tcp");
    EXPECT_EQ(operation.domain, "local");
    EXPECT_EQ(operation.host, "");
    // The fake stores the port in network byte order, so 5555 is compared after htons.
    EXPECT_EQ(operation.networkPort, htons(5555));
    EXPECT_TRUE(operation.txt.empty());
    // WillPublish is written by Publish itself, before any reply is posted.
    EXPECT_EQ(delegate.Lines(), Lines{"WillPublish"});

    struct Reply
    {
        int32_t error;
        const char* name;
        const char* expected;
    };
    const Reply replies[] = {
        {0, "Studio", "DidPublish 0 Studio _zelm-synth._tcp local"},
        {-65548, "Studio", "DidNotPublish -65548 Studio _zelm-synth._tcp local"},
        // The library may rename the record; the delegate hears the name it reported.
        {0, "Studio (2)", "DidPublish 0 Studio (2) _zelm-synth._tcp local"},
    };
    // count starts at 1 for WillPublish; each reply must add exactly one line, so the waits are
    // for 2, 3, then 4 lines.
    size_t count = 1;
    for (const auto& reply : replies)
    {
        SCOPED_TRACE(reply.expected);
        // Every reply goes to the one registration at index first; the error reply does not end
        // it, since the third reply is still heard.
        fake.postRegisterReply(first, reply.error, reply.name);
        WakeHandlerThread();
        const auto lines = delegate.WaitFor(++count);
        ASSERT_EQ(lines.size(), count);
        EXPECT_EQ(lines.back(), reply.expected);
    }

    // Stop reports DidStop at once, and the registration is then handed back, which the fake sees
    // as a deallocation.
    service.Stop();
    EXPECT_EQ(delegate.Lines().back(), "DidStop");
    EXPECT_TRUE(fake.waitDeallocated(first, hangGuardMilliseconds));
}

TEST_F(BonjourServiceTest, ResolveSetsHostPortAndTxtFromTheReply)
{
    Bonjour::Service service("local", "_zelm-synth._tcp", "Studio");
    service.SetDelegate(&delegate);
    // Made without a port and not yet resolved, it reports port 0.
    EXPECT_EQ(service.GetPort(), 0);
    EXPECT_FALSE(service.IsResolved());

    // ResolveWithTimeout blocks until a reply or the timeout, so it runs on another thread while
    // this one plays the library.
    auto resolved =
        std::async(std::launch::async, [&] { return service.ResolveWithTimeout(hangGuardMilliseconds); });
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(hangGuardMilliseconds);
    // Spins until the resolve operation appears, bounded by the same hang guard.
    while (fake.numOperations() == first && std::chrono::steady_clock::now() < deadline)
        std::this_thread::yield();
    ASSERT_EQ(fake.numOperations(), first + 1);
    const auto operation = fake.operation(first);
    EXPECT_FALSE(operation.isRegistration);
    EXPECT_EQ(operation.name, "Studio");
    EXPECT_EQ(operation.type, "_zelm-synth._tcp");
    EXPECT_EQ(operation.domain, "local");

    // One TXT entry: a length byte of 3 followed by the three bytes a=b.
    const uint8_t txt[] = {3, 'a', '=', 'b'};
    // The port goes in network byte order; GetPort must give back 6000 in host order.
    fake.postResolveReply(first, 0, "studio.local.", htons(6000), txt, sizeof(txt));
    WakeHandlerThread();
    ASSERT_TRUE(resolved.get());
    EXPECT_EQ(delegate.Lines(), Lines{"DidResolve"});
    EXPECT_EQ(service.GetHost(), "studio.local.");
    EXPECT_EQ(service.GetPort(), 6000);
    EXPECT_EQ(service.GetTxtData(), std::vector<uint8_t>(txt, txt + sizeof(txt)));

    // Already resolved: true at once, without asking the library again.
    EXPECT_TRUE(service.ResolveWithTimeout(hangGuardMilliseconds));
    EXPECT_EQ(fake.numOperations(), first + 1);
}

TEST_F(BonjourServiceTest, AResolutionErrorIsReportedAndLeavesTheRecordUnresolved)
{
    Bonjour::Service service("local", "_zelm-synth._tcp", "Studio");
    service.SetDelegate(&delegate);
    service.Resolve();
    ASSERT_EQ(fake.numOperations(), first + 1);

    // The resolve error is printed to standard output, which is captured to check its exact text.
    testing::internal::CaptureStdout();
    fake.postResolveReply(first, -65539, "", 0, nullptr, 0);
    WakeHandlerThread();
    EXPECT_EQ(delegate.WaitFor(1), Lines{"DidNotResolve"});
    EXPECT_FALSE(service.IsResolved());
    service.Stop();
    // Read after Stop, so the capture covers all the reply printed.
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "DNSServiceResolve Error #-65539\n");
}

TEST_F(BonjourServiceTest, AReplyAfterStopReachesNoDelegate)
{
    Bonjour::Service service("local", "_zelm-synth._tcp", "Studio", 5555);
    service.SetDelegate(&delegate);
    service.Publish(0);
    // Stopping before any reply is posted means the reply below must not add a line.
    service.Stop();

    fake.postRegisterReply(first, 0, "Studio");
    WakeHandlerThread();
    // The reply is still consumed and the registration released, yet only the two lines written by
    // Publish and Stop remain.
    ASSERT_TRUE(fake.waitDeallocated(first, hangGuardMilliseconds));
    EXPECT_EQ(delegate.Lines(), (Lines{"WillPublish", "DidStop"}));
}

TEST_F(BonjourServiceTest, AReplyRacingTheStopAndTheDeletionIsHeardBeforeTheStopOrNotAtAll)
{
    // The "Bonjour" thread may be running the reply as the owner stops and deletes the service.
    for (int round = 0; round < 50; ++round)
    {
        SCOPED_TRACE(round);
        RecordingDelegate recording;
        const int index = fake.numOperations();
        {
            Bonjour::Service service("local", "_zelm-synth._tcp", "Studio", 5555);
            service.SetDelegate(&recording);
            service.Publish(0);
            fake.postRegisterReply(index, 0, "Studio");
            WakeHandlerThread();
            // On odd rounds the yield gives the handler thread a chance to run the reply before
            // Stop, so both orders are met over the 50 rounds.
            if (round % 2 == 1)
                std::this_thread::yield();
            service.Stop();
        }
        ASSERT_TRUE(fake.waitDeallocated(index, hangGuardMilliseconds));
        // The deallocation only shows the release was made; the sentinel pass makes sure a reply
        // the thread was running has finished before the lines are read.
        WaitForHandlerThreadPass();
        const Lines lines = recording.Lines();
        // Three lines mean the reply was heard and must sit between WillPublish and DidStop;
        // otherwise it was dropped entirely.
        if (lines.size() == 3)
        {
            EXPECT_EQ(lines[1], "DidPublish 0 Studio _zelm-synth._tcp local");
        }
        else
        {
            ASSERT_EQ(lines.size(), 2u);
        }
        EXPECT_EQ(lines.front(), "WillPublish");
        EXPECT_EQ(lines.back(), "DidStop");
    }
}

TEST_F(BonjourServiceTest, ARefusedRegistrationIsReportedAndNeverDeallocated)
{
    struct Case
    {
        int32_t error;
        const char* errors; // on the standard error stream
    };
    const Case cases[] = {
        {-65540, ""},
        // The library's answer when its daemon is not running, as without the library.
        {-65563, "mDNS service is not available.\n"},
    };
    for (const auto& refusal : cases)
    {
        SCOPED_TRACE(refusal.error);
        RecordingDelegate recording;
        const int before = fake.numOperations();
        // Every registration the fake receives now fails with this error, until it is set back to
        // 0 below.
        fake.failRegistrations(refusal.error);
        {
            Bonjour::Service service("local", "_zelm-synth._tcp", "Studio", 5555);
            service.SetDelegate(&recording);
            testing::internal::CaptureStderr();
            service.Publish(0);
            service.Publish(0); // the refused registration stays the outstanding one
            // Only the unavailable-daemon error prints a message; the other refusal prints
            // nothing.
            EXPECT_EQ(testing::internal::GetCapturedStderr(), refusal.errors);
        }
        // Cleared before the sentinel publishes, so the sentinel's registration succeeds.
        fake.failRegistrations(0);
        WaitForHandlerThreadPass();

        // The refusal is reported once although Publish ran twice, and DidStop comes from the
        // service's destruction.
        EXPECT_EQ(recording.Lines(),
                  (Lines{"WillPublish",
                         "DidNotPublish " + std::to_string(refusal.error) + " Studio _zelm-synth._tcp local",
                         "DidStop"}));
        EXPECT_EQ(fake.numOperations(), before + 1); // the sentinel only
        // A refused registration gives back no reference, so the fake must see no release of one
        // it never handed out.
        EXPECT_EQ(fake.numUnknownDeallocations(), 0);
    }
}

TEST_F(BonjourServiceTest, StopWithNothingOutstandingTellsNoDelegate)
{
    Bonjour::Service service("local", "_zelm-synth._tcp", "Studio", 5555);
    service.SetDelegate(&delegate);
    // With nothing published there is nothing to stop, so no DidStop is written.
    service.Stop();
    EXPECT_TRUE(delegate.Lines().empty());
}

TEST(BonjourServiceWithoutLibraryTest, PublishSaysOnceThatTheServiceIsNotAvailable)
{
    // An empty path binds to no library at all; later fixture tests rebind to the fake through
    // UseFakeLibrary.
    Bonjour::DnsSdLibrary::Use("");
    EXPECT_FALSE(Bonjour::DnsSdLibrary::IsAvailable());
    RecordingDelegate delegate;
    {
        Bonjour::Service service("local", "_zelm-synth._tcp", "Studio", 5555);
        service.SetDelegate(&delegate);
        testing::internal::CaptureStderr();
        service.Publish(0);
        service.Publish(0);
        // One message for both Publish calls.
        EXPECT_EQ(testing::internal::GetCapturedStderr(), "mDNS service is not available.\n");
    }
    // Without a library the delegate still hears WillPublish first and, on destruction, DidStop
    // last.
    EXPECT_EQ(delegate.Lines().front(), "WillPublish");
    EXPECT_EQ(delegate.Lines().back(), "DidStop");
}

} // namespace
