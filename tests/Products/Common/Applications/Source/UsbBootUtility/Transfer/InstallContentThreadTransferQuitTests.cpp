// Quitting while a restore is under way: the window never waits for the worker. Before the first write
// the restore ends at once with nothing written; after it, the restore is finished (written, verified,
// flushed and dismounted) before the program may end, also when it fails. A restore that fails keeps
// the program open with its error on screen, until the user quits again.

#include "RestoreFixture.h"

#include "../../Shell/ShellTestSupport.h"

#include <atomic>

using namespace RestoreTesting;
using Corvane::Common::Testing::RunMessagesUntil;

namespace
{
enum class Moment
{
    beforeWriting, // the validation, the boot and the wait for the volume
    awaitingTheVolume,
    writing,
    verifying
};

struct QuitCase
{
    const char* name;
    Moment moment;
    bool finishes;      // the restore had begun writing: it goes on to the end
    bool thenFails;     // a written file is spoilt before it is read back
    const char* status; // the status line at the end
};

void PrintTo(const QuitCase& test, std::ostream* out)
{
    *out << test.name;
}

const QuitCase quitCases[] = {
    {"AwaitingTheVolume", Moment::awaitingTheVolume, false, false,
     "Target device connected. Looking for mount point..."},
    {"DuringTheWrite", Moment::writing, true, false, "Finishing the restore before quitting..."},
    {"DuringTheVerification", Moment::verifying, true, false, "Finishing the restore before quitting..."},
    {"DuringTheWriteOfARestoreThatThenFails", Moment::writing, true, true,
     "Failed checksum verification for: boot/b.txt"},
};

/** Waits on the worker for the message thread; the minute only guards against a hang. */
bool WaitForMessageThread(const std::atomic<bool>& done)
{
    const auto deadline = juce::Time::getMillisecondCounter() + 60000;
    while (!done && juce::Time::getMillisecondCounter() < deadline)
        juce::Thread::sleep(1);
    return done;
}

class RestoreQuitTest : public RestoreTest, public testing::WithParamInterface<QuitCase>
{
protected:
    RestoreQuitTest()
    {
        screen->onStatus = [this](const juce::String& text)
        {
            if (text == "Writing files to device...")
                phase = Moment::writing;
            else if (text == "Validating files on device...")
            {
                phase = Moment::verifying;
                if (GetParam().thenFails)
                    volumeFolder.getChildFile("boot/b.txt").replaceWithText("spoilt");
            }
        };

        // Half-way through the step the case names, as the worker reports its progress.
        screen->onProgress = [this]
        {
            auto* worker = screen->GetThread();
            if (phase == GetParam().moment && worker->current > 0 && worker->current < worker->total)
                QuitOnce();
            CheckThatTheWindowAnswers();
        };

        clock.onSleep = [this](std::int64_t)
        {
            const auto sleeps = clock.GetSleeps();
            if (GetParam().moment == Moment::awaitingTheVolume && sleeps.back() == 2000)
                QuitOnce();
            CheckThatTheWindowAnswers();
        };
    }

    /** Quits from the message thread, as the window's close button does, and waits on the worker until
        the message thread has come back from it: it could not if it waited for this worker. */
    void QuitOnce()
    {
        if (quitAsked.exchange(true))
            return;

        juce::MessageManager::callAsync(
            [this]
            {
                quitHeld = screen->QuitWhenWorkerHasEnded(
                    [this]
                    {
                        workerRanAtQuit = screen->GetThread()->isThreadRunning();
                        ++quits;
                    });
                quitAnswered = true;
            });
        windowAnswered = WaitForMessageThread(quitAnswered);
    }

    /** The worker has ended in failure and the quit that waited for it no longer does. */
    bool QuitGivenUp() const
    {
        return !screen->GetThread()->isThreadRunning() && screen->IsSettledIn(State::failed) &&
               !screen->IsFinishingBeforeQuit();
    }

    /** After the quit, every later report of the worker finds the message thread answering. */
    void CheckThatTheWindowAnswers()
    {
        if (!quitAnswered || !windowAnswered)
            return;

        std::atomic<bool> answered{false};
        juce::MessageManager::callAsync([&answered] { answered = true; });
        windowAnswered = WaitForMessageThread(answered);
        ++checks;
    }

    static juce::MemoryBlock Archive()
    {
        return MakeZip({{"boot/", {}},
                        {"boot/a.bin", PatternBytes(3 * 131072 + 5, 1)},
                        {"boot/b.txt", TextBytes("b")},
                        {"c.bin", PatternBytes(2 * 131072, 2)}},
                       6);
    }

    std::atomic<Moment> phase{Moment::beforeWriting};
    std::atomic<bool> quitAsked{false};
    std::atomic<bool> quitAnswered{false};
    std::atomic<bool> windowAnswered{true};
    std::atomic<int> checks{0};
    bool quitHeld = false;        // message thread only
    int quits = 0;                // message thread only
    bool workerRanAtQuit = false; // message thread only
};
} // namespace

TEST_P(RestoreQuitTest, TheWindowAnswersAndTheVolumeIsLeftWholeOrUntouched)
{
    const auto& test = GetParam();
    const auto archive = Archive();

    Restore(MakePackage(archive));
    ASSERT_TRUE(quitAsked) << "the restore never reached the moment";
    ASSERT_TRUE(RunMessagesUntil([this] { return quits > 0 || QuitGivenUp(); }))
        << "the program was never let quit";
    Corvane::Common::Testing::RunPendingMessages();

    EXPECT_TRUE(quitAnswered && windowAnswered) << "the message thread waited for the worker";
    EXPECT_TRUE(quitHeld) << "a quit during a restore waits for the worker";
    EXPECT_EQ(quits, test.thenFails ? 0 : 1) << "a failed restore's error closed with the program";
    EXPECT_FALSE(workerRanAtQuit);
    EXPECT_EQ(screen->IsFinishingBeforeQuit(), test.finishes && !test.thenFails);
    EXPECT_EQ(GetStatusLine(), test.status);
    EXPECT_TRUE(ServiceRuns());

    if (test.thenFails)
    {
        // The error stays until the user quits again, which then needs no wait.
        EXPECT_TRUE(screen->GetCancelButton().isVisible());
        EXPECT_FALSE(screen->QuitWhenWorkerHasEnded([this] { ++quits; }));
        Corvane::Common::Testing::RunPendingMessages();
        EXPECT_EQ(quits, 0);
    }

    if (test.finishes)
    {
        EXPECT_GT(checks, 0);
        EXPECT_EQ(ListTree(volumeFolder), juce::StringArray({"boot/", "boot/a.bin", "boot/b.txt", "c.bin"}));
        EXPECT_EQ(volumeFolder.getChildFile("boot/a.bin").getSize(), 3 * 131072 + 5);
        EXPECT_EQ(volumeFolder.getChildFile("c.bin").getSize(), 2 * 131072);
        EXPECT_TRUE(volumes.IsDismounted(volumeLetter)) << volumes.GetJournal().joinIntoString(", ");
        EXPECT_TRUE(volumes.GetJournal().contains("Flush E:"));
        EXPECT_EQ(volumes.GetOpenHandleCount(), 0);
        EXPECT_EQ(screen->GetCurrentState(), test.thenFails ? State::failed : State::done);
    }
    else
    {
        EXPECT_TRUE(ListTree(volumeFolder).isEmpty());
        EXPECT_TRUE(volumes.GetJournal().isEmpty()) << volumes.GetJournal().joinIntoString(", ");
        EXPECT_EQ(screen->GetCurrentState(), State::transferringLocked) << "ended quietly, as by Cancel";
        EXPECT_FALSE(screen->GetTexts().contains("Mount point found..."));
    }
}

INSTANTIATE_TEST_SUITE_P(Moments, RestoreQuitTest, testing::ValuesIn(quitCases),
                         [](const testing::TestParamInfo<QuitCase>& testInfo)
                         { return testInfo.param.name; });

TEST_F(RestoreTest, AQuitWithoutARestoreUnderWayNeedNotWait)
{
    bool called = false;
    EXPECT_FALSE(screen->QuitWhenWorkerHasEnded([&called] { called = true; }));
    Corvane::Common::Testing::RunPendingMessages();
    EXPECT_FALSE(called) << "the caller quits at once itself";
}
