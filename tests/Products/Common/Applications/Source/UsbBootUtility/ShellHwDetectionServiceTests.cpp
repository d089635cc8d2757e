// Stopping and starting the hardware-detection service: waits, limits and what is printed.

#include "UsbBootUtility/ShellHwDetectionService.h"
#include "Platform/SimulatedClock.h"
#include "Platform/SimulatedServiceControlManager.h"

#include <gtest/gtest.h>

#include <functional>

using namespace Corvane::Platform;

namespace
{
// The name every fixture service gets and the one the functions under test open; the journal lines
// below spell it out in full.
constexpr const char* serviceName = "ShellHWDetection";

// Each test gets a fresh simulated clock and service manager, installed as the layers that the
// stop and start functions reach. A test that needs a second manager installs its own layer in a
// nested scope.
class ServiceControlTest : public testing::Test
{
protected:
    // Takes the service by value, so the caller's copy keeps its own name.
    void AddShellHwDetection(SimulatedService service)
    {
        service.name = serviceName;
        services.AddService(service);
    }

    // gtest's stdout capture cannot be nested, so an action passed here must not call Printed
    // itself.
    static std::string Printed(const std::function<void()>& action)
    {
        testing::internal::CaptureStdout();
        action();
        return testing::internal::GetCapturedStdout();
    }

    // Reads the state from the manager the fixture installed, not from any manager a test installs
    // later.
    std::uint32_t State(const juce::String& name = serviceName)
    {
        return services.GetStatus(name).currentState;
    }

    bool JournalHas(const juce::String& line) const { return services.GetJournal().contains(line); }

    SimulatedClock clock{5000000};
    // Each layer is declared after the object it wraps, so member destruction removes the layer
    // before that object goes away; the manager is built on the clock, so the clock must come
    // first.
    ScopedLayer<Clock> clockLayer{clock};
    SimulatedServiceControlManager services{clock};
    ScopedLayer<ServiceControlManager> servicesLayer{services};
};

// Only state, wait hint and stop duration are set; the name is set later by AddShellHwDetection or
// by the test.
SimulatedService Running(std::uint32_t waitHint, std::int64_t stopDuration)
{
    SimulatedService service;
    service.state = ServiceState::running;
    service.waitHint = waitHint;
    service.stopDuration = stopDuration;
    return service;
}
} // namespace

TEST_F(ServiceControlTest, AlreadyStoppedServiceIsNeitherStoppedNorReportedRunning)
{
    SimulatedService stopped;
    stopped.state = ServiceState::stopped;
    AddShellHwDetection(stopped);

    bool wasRunning = true;
    // The flag starts true so that the test sees the function's own false result.
    EXPECT_EQ(Printed([&] { wasRunning = StopShellHwDetectionIfRunning(); }), "");

    EXPECT_FALSE(wasRunning);
    // The exact sequence: the manager is opened, the service is opened and its status is queried,
    // then both are closed in reverse order, with no Stop in between.
    EXPECT_EQ(services.GetJournal(),
              juce::StringArray({"OpenManager 0xf003f", "OpenService ShellHWDetection 0xf01ff",
                                 "QueryStatus ShellHWDetection", "Close ShellHWDetection", "Close manager"}));
    // Zero open handles shows that every handle opened along the way was closed.
    EXPECT_EQ(services.GetOpenHandleCount(), 0);
}

TEST_F(ServiceControlTest, GrantingControlChangesNoAccessRight)
{
    AddShellHwDetection(Running(1000, 0));

    EXPECT_EQ(Printed([] { GrantGuestShellHwDetectionControl(); }), "");

    // Nothing is opened, least of all with the right to change the service's access list.
    EXPECT_TRUE(services.GetJournal().isEmpty());
}

TEST_F(ServiceControlTest, ServiceStopPendingAtTheStartCountsAsNotRunning)
{
    // The stop would end after 4000 ms, but a service already pending is neither stopped again nor
    // waited for here.
    SimulatedService stopping = Running(5000, 4000);
    stopping.state = ServiceState::stopPending;
    AddShellHwDetection(stopping);

    bool wasRunning = true;
    EXPECT_EQ(Printed([&] { wasRunning = StopShellHwDetectionIfRunning(); }), "");

    EXPECT_FALSE(wasRunning);
    EXPECT_FALSE(JournalHas("Stop ShellHWDetection"));
}

TEST_F(ServiceControlTest, RunningServiceIsStoppedPollingAtItsWaitHint)
{
    // The stop takes 7000 ms and is polled every 3000 ms: it is still pending at 3000 and 6000 and
    // stopped at 9000, which gives three sleeps.
    AddShellHwDetection(Running(3000, 7000));

    bool wasRunning = false;
    EXPECT_EQ(Printed([&] { wasRunning = StopShellHwDetectionIfRunning(); }),
              "the service is running\nService stopped successfully\n");

    EXPECT_TRUE(wasRunning);
    EXPECT_EQ(State(), ServiceState::stopped);
    EXPECT_EQ(clock.GetSleeps(), (std::vector<int>{3000, 3000, 3000}));
    // Here the service is opened with a different access mask than in the already-stopped case.
    EXPECT_TRUE(JournalHas("OpenService ShellHWDetection 0x2c"));
    EXPECT_EQ(services.GetOpenHandleCount(), 0);
}

TEST_F(ServiceControlTest, StopThatTakesOver30SecondsTimesOutAndLeavesItStopping)
{
    AddShellHwDetection(Running(4000, 40000));

    bool wasRunning = false;
    EXPECT_EQ(Printed([&] { wasRunning = StopShellHwDetectionIfRunning(); }),
              "the service is running\nWait timed out\n");

    EXPECT_TRUE(wasRunning);
    EXPECT_EQ(clock.GetSleeps(), std::vector<int>(8, 4000)); // 32 s: the first poll past 30 s
    // Only 32000 of the 40000 ms the stop needs have passed, so the service is left pending.
    EXPECT_EQ(State(), ServiceState::stopPending);
    EXPECT_EQ(services.GetOpenHandleCount(), 0);
}

TEST_F(ServiceControlTest, StopPendingThatNeverEndsTimesOutAfter30Seconds)
{
    // A stop duration of -1 never ends. The poll is a tenth of 20000, so 2000 ms. Fifteen polls
    // reach exactly 30000, which is not yet past the limit, so a sixteenth poll is made.
    SimulatedService stopping = Running(20000, -1);
    stopping.state = ServiceState::stopPending;
    AddShellHwDetection(stopping);

    // Unlike StopShellHwDetectionIfRunning, this function prints a line on every pending poll.
    const auto printed = Printed([] { StopShellHwDetectionService(); });

    std::string expected;
    for (int i = 0; i < 16; ++i)
        expected += "Service stop pending...\n";
    EXPECT_EQ(printed, expected + "Service stop timed out.\n");
    EXPECT_EQ(clock.GetSleeps(), std::vector<int>(16, 2000));
}

TEST_F(ServiceControlTest, PendingWaitsPollAtATenthOfTheWaitHintWithinOneToTenSeconds)
{
    struct Case
    {
        std::uint32_t waitHint;
        int poll;
    };
    // The poll is a tenth of the wait hint, held between 1000 and 10000: 50000 gives 5000, 2000
    // gives 200 raised to 1000, and 200000 gives 20000 cut to 10000.
    for (const auto& test : {Case{50000, 5000}, Case{2000, 1000}, Case{200000, 10000}})
    {
        SCOPED_TRACE(test.waitHint);
        // Two and a half polls: for example 5000 gives 12500 ms, still pending after the first and
        // second polls and done after the third, so three sleeps in all.
        const auto duration = test.poll * 5 / 2;

        // A stop found pending: three polls, the last one stopped.
        {
            // A fresh manager per case keeps one case's service from showing up in the next.
            SimulatedServiceControlManager stopping(clock);
            const ScopedLayer<ServiceControlManager> layer(stopping);
            SimulatedService service = Running(test.waitHint, duration);
            service.name = serviceName;
            service.state = ServiceState::stopPending;
            stopping.AddService(service);
            // The clock is shared with the fixture and earlier cases, so their sleeps are dropped
            // first.
            clock.ClearSleeps();

            EXPECT_EQ(Printed([] { StopShellHwDetectionService(); }),
                      "Service stop pending...\nService stop pending...\nService stop pending...\n"
                      "Service stopped successfully.\n");
            EXPECT_EQ(clock.GetSleeps(), std::vector<int>(3, test.poll));
        }

        // A start pending: the same polls.
        {
            SimulatedServiceControlManager starting(clock);
            const ScopedLayer<ServiceControlManager> layer(starting);
            SimulatedService service;
            service.name = serviceName;
            service.state = ServiceState::stopped;
            service.waitHint = test.waitHint;
            service.startDuration = duration;
            starting.AddService(service);
            clock.ClearSleeps();

            // The start prints its pending line only once, although it makes the same three polls.
            EXPECT_EQ(Printed([] { StartShellHwDetectionService(); }),
                      "Service start pending...\nService started successfully.\n");
            EXPECT_EQ(clock.GetSleeps(), std::vector<int>(3, test.poll));
        }
    }
}

TEST_F(ServiceControlTest, ActiveDependentsAreStoppedFirst)
{
    AddShellHwDetection(Running(1000, 1000));
    // Slow's stop takes 2500 ms with a 1000 ms hint, so it is waited for over several polls before
    // Quick is stopped.
    SimulatedService slow = Running(1000, 2500);
    slow.name = "Slow";
    slow.dependencies = {serviceName};
    SimulatedService quick = Running(0, 0);
    quick.name = "Quick";
    // Quick depends on a service that is not added; it is still stopped because it depends on
    // ShellHWDetection.
    quick.dependencies = {"Other", serviceName};
    // A dependent that is already stopped must not even be opened.
    SimulatedService idle;
    idle.name = "Idle";
    idle.state = ServiceState::stopped;
    idle.dependencies = {serviceName};
    // Running but not a dependent, so it must be left running.
    SimulatedService unrelated = Running(0, 0);
    unrelated.name = "Unrelated";
    for (const auto& service : {slow, quick, idle, unrelated})
        services.AddService(service);

    EXPECT_EQ(Printed([] { StopShellHwDetectionIfRunning(); }),
              "the service is running\nService stopped successfully\n");

    EXPECT_EQ(State(), ServiceState::stopped);
    EXPECT_EQ(State("Slow"), ServiceState::stopped);
    EXPECT_EQ(State("Quick"), ServiceState::stopped);
    EXPECT_EQ(State("Unrelated"), ServiceState::running);

    const auto journal = services.GetJournal();
    const auto position = [&journal](const char* line) { return journal.indexOf(line); };
    EXPECT_GE(position("OpenService Slow 0x24"), 0);
    EXPECT_LT(position("Stop Slow"), position("Stop Quick"));
    EXPECT_LT(position("Stop Quick"), position("Stop ShellHWDetection"));
    EXPECT_EQ(position("OpenService Idle 0x24"), -1);
    EXPECT_EQ(services.GetOpenHandleCount(), 0);
}

TEST_F(ServiceControlTest, DependentThatDoesNotStopLeavesTheServiceRunning)
{
    AddShellHwDetection(Running(1000, 1000));
    // Stuck never stops. Its 5000 ms polls reach 35000, the first past 30 s, and the stop of
    // ShellHWDetection is then refused with code 1051.
    SimulatedService stuck = Running(5000, -1);
    stuck.name = "Stuck";
    stuck.dependencies = {serviceName};
    services.AddService(stuck);

    EXPECT_EQ(Printed([] { StopShellHwDetectionIfRunning(); }),
              "the service is running\nControlService failed (1051)\n");

    EXPECT_EQ(State(), ServiceState::running);
    EXPECT_EQ(clock.GetSleeps(), std::vector<int>(7, 5000)); // the dependents' own 30 s
    EXPECT_EQ(services.GetOpenHandleCount(), 0);
}

TEST_F(ServiceControlTest, StartingARunningServiceChangesNothing)
{
    AddShellHwDetection(Running(0, 0));

    EXPECT_EQ(Printed([] { StartShellHwDetectionService(); }),
              "Cannot start the service because it is already running\n");
    EXPECT_FALSE(JournalHas("Start ShellHWDetection"));
}

TEST_F(ServiceControlTest, StartWaitsWhileTheCheckPointAdvancesAndGivesUpWhenItStalls)
{
    SimulatedService progressing;
    progressing.state = ServiceState::stopped;
    progressing.waitHint = 3000;
    // 20000 ms is far more than the 3000 ms hint, but the check point advances every 1000 ms, so
    // the wait goes on. The hint's tenth, 300, is raised to 1000, which gives twenty polls.
    progressing.startDuration = 20000;
    progressing.checkPointInterval = 1000;
    AddShellHwDetection(progressing);

    EXPECT_EQ(Printed([] { StartShellHwDetectionService(); }),
              "Service start pending...\nService started successfully.\n");
    EXPECT_EQ(clock.GetSleeps(), std::vector<int>(20, 1000));

    SimulatedServiceControlManager stalling(clock);
    const ScopedLayer<ServiceControlManager> layer(stalling);
    // A copy of the progressing service, but with a start that never ends, a check point that
    // never moves and an exit code to report.
    SimulatedService stalled = progressing;
    stalled.name = serviceName;
    stalled.startDuration = -1;
    stalled.checkPointInterval = 0;
    stalled.exitCode = 1067;
    stalling.AddService(stalled);
    clock.ClearSleeps();

    // On giving up, the status fields are printed as the manager reports them: state, exit code,
    // check point and wait hint.
    EXPECT_EQ(Printed([] { StartShellHwDetectionService(); }),
              "Service start pending...\nService not started. \n  Current State: 2\n  Exit Code: 1067\n"
              "  Check Point: 0\n  Wait Hint: 3000\n");
    EXPECT_EQ(clock.GetSleeps(), std::vector<int>(4, 1000)); // more than the 3 s wait hint without progress
}

TEST_F(ServiceControlTest, StartAfterATimedOutStopWaitsForTheStopThenStarts)
{
    // The stop ends after 2500 ms. The start polls at 1000 ms, a tenth of 2000 raised to the
    // minimum, until the service is stopped, then starts it.
    SimulatedService stopping = Running(2000, 2500);
    stopping.state = ServiceState::stopPending;
    AddShellHwDetection(stopping);

    EXPECT_EQ(Printed([] { StartShellHwDetectionService(); }),
              "Service start pending...\nService started successfully.\n");
    EXPECT_EQ(State(), ServiceState::running);
}

TEST_F(ServiceControlTest, StopThatStallsBeforeAStartIsGivenUp)
{
    SimulatedService stopping = Running(2000, -1);
    stopping.state = ServiceState::stopPending;
    AddShellHwDetection(stopping);

    // With no progress, 2000 ms of waiting is not yet more than the hint; the third poll reaches
    // 3000 and the start is given up.
    EXPECT_EQ(Printed([] { StartShellHwDetectionService(); }), "Timeout waiting for service to stop\n");
    EXPECT_EQ(clock.GetSleeps(), std::vector<int>(3, 1000));
}

TEST_F(ServiceControlTest, RefusedStartIsReportedWithItsCode)
{
    SimulatedService disabled;
    disabled.state = ServiceState::stopped;
    disabled.startError = 1058;
    AddShellHwDetection(disabled);

    EXPECT_EQ(Printed([] { StartShellHwDetectionService(); }), "StartService failed (1058)\n");
}

// This test runs without the fixture, so no simulated layer is installed. Each of the two calls
// prints its own OpenService failure, and the stop reports false, so a restore that calls both
// goes on.
TEST(HostServiceControl, LinuxHasNoHardwareDetectionServiceAndTheRestoreGoesOn)
{
    testing::internal::CaptureStdout();
    const bool wasRunning = StopShellHwDetectionIfRunning();
    StartShellHwDetectionService();
    const auto printed = testing::internal::GetCapturedStdout();

    EXPECT_FALSE(wasRunning);
    EXPECT_EQ(printed, "OpenService failed (1060)\nOpenService failed (1060)\n");
}
