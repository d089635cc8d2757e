// The program itself, started as a process on the virtual display: without administrator rights (as an
// unprivileged user) and as a second instance.

#include "HttpFixtureServer.h"
#include "ScopedEnvironmentVariable.h"
#include "ScopedTemporaryFolder.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <gtest/gtest.h>

#include <optional>

#include <sys/stat.h>
#include <unistd.h>

namespace
{
using Corvane::Testing::HttpFixtureServer;

const juce::String program = ZELM_USBBOOT_PROGRAM;
// The same program with the walk-through behind its start hook: it saves and answers the refusal box.
const juce::String walkThroughProgram = ZELM_USBBOOT_WALKTHROUGH_PROGRAM;

struct ProgramRun
{
    int exitCode = -1;
    juce::String output;
};

/** Runs the command to its end; its output is read until it closes. */
ProgramRun RunToEnd(const juce::StringArray& command)
{
    juce::ChildProcess child;
    ProgramRun run;
    if (!child.start(command))
        return run;
    run.output = child.readAllProcessOutput();
    if (child.waitForProcessToFinish(60000))
        run.exitCode = (int)child.getExitCode();
    return run;
}

/** A new, empty folder that every user may write to, removed at the end of the scope. */
struct SharedFolder
{
    SharedFolder() { chmod(folder.getFullPathName().toRawUTF8(), 0777); }

    juce::Array<juce::File> Contents() const
    {
        return folder.findChildFiles(juce::File::findFilesAndDirectories, true, "*",
                                     juce::File::FollowSymlinks::no);
    }

    const ScopedTemporaryFolder scope{"usbboot-program"};
    const juce::File& folder = scope.GetFolder();
};

/** A tag of this run's own, so that its single-instance lock is apart from every other run's. */
juce::String UniqueTag(const juce::String& what)
{
    return what + "-" + juce::String(getpid()) + "-" +
           juce::String::toHexString(juce::Random::getSystemRandom().nextInt());
}

/** JUCE's lock file of an application name; removed when the scope ends. */
struct LockFile
{
    explicit LockFile(const juce::String& tag)
        : file("/var/tmp/juceAppLock_Zelm USB Boot Utility [" + tag + "]")
    {
    }

    ~LockFile() { file.deleteFile(); }

    const juce::File file;
};

//==============================================================================
TEST(UsbBootUtilityProgram, RefusesAnUnprivilegedUserAndCreatesNothing)
{
    if (geteuid() != 0 || !juce::File("/usr/bin/setpriv").existsAsFile())
        GTEST_SKIP() << "needs root and setpriv to start the program as another user";

    HttpFixtureServer server; // a start that went further would fetch the list and the feed
    SharedFolder home;
    SharedFolder screenshots;
    SharedFolder desktopCache;
    const auto tag = UniqueTag("refusal");
    const LockFile lock(tag);

    // The unprivileged user needs its own copy of the display's key.
    const SharedFolder display;
    std::optional<ScopedEnvironmentVariable> authority;
    if (const auto key = juce::SystemStats::getEnvironmentVariable("XAUTHORITY", {}); key.isNotEmpty())
    {
        const auto copy = display.folder.getChildFile("Xauthority");
        ASSERT_TRUE(juce::File(key).copyFileTo(copy));
        chmod(copy.getFullPathName().toRawUTF8(), 0644);
        authority.emplace("XAUTHORITY", copy.getFullPathName().toStdString());
    }

    const ScopedEnvironmentVariable environment[] = {
        {"HOME", home.folder.getFullPathName().toStdString()},
        {"XDG_CONFIG_HOME", home.folder.getChildFile(".config").getFullPathName().toStdString()},
        // The toolkit asks the desktop's settings tool for the display scale; that tool's cache goes
        // elsewhere, so that the home folder shows what the program itself made.
        {"XDG_CACHE_HOME", desktopCache.folder.getFullPathName().toStdString()},
        {"ZELM_SCREENSHOT_DIR", screenshots.folder.getFullPathName().toStdString()},
        {"ZELM_INSTANCE_TAG", tag.toStdString()},
        {"ZELM_PRODUCT_LIST_URL", server.GetBaseUrl()},
        {"ZELM_UPDATE_SERVICE_URL", server.GetBaseUrl()},
        // The X libraries that the toolkit unloads at exit leave their caches behind, which the leak
        // check would report from an unknown module.
        {"ASAN_OPTIONS", "detect_leaks=0"},
    };

    const auto run = RunToEnd(
        {"/usr/bin/setpriv", "--reuid=nobody", "--regid=nogroup", "--clear-groups", walkThroughProgram});

    EXPECT_EQ(run.exitCode, 0) << run.output;
    // The walk-through prints the box it answered.
    EXPECT_TRUE(run.output.contains("box: Administrator Privileges Required | 1. Press the \"Quit\" button "
                                    "below.\\n2. Start the application again as root, for example with "
                                    "sudo.\\n | Quit\n"))
        << run.output;
    EXPECT_TRUE(home.Contents().isEmpty()) << home.Contents()[0].getFullPathName();
    EXPECT_TRUE(server.GetRequests().empty());

    const auto saved = screenshots.Contents();
    ASSERT_EQ(saved.size(), 1);
    EXPECT_EQ(saved[0].getFileName(), "01-administrator-required.png");
    EXPECT_TRUE(juce::ImageFileFormat::loadFrom(saved[0]).isValid());
}

TEST(UsbBootUtilityProgram, ASecondInstanceEndsAtOnce)
{
    if (geteuid() != 0)
        GTEST_SKIP() << "the program runs only as root";

    const auto tag = UniqueTag("instance");
    const LockFile lock(tag);
    const ScopedEnvironmentVariable instanceTag{"ZELM_INSTANCE_TAG", tag.toStdString()};
    const SharedFolder desktopCache;
    const ScopedEnvironmentVariable cacheFolder{"XDG_CACHE_HOME",
                                                desktopCache.folder.getFullPathName().toStdString()};

    // The first instance runs until it is ended; it has started once it asks for the product list.
    HttpFixtureServer firstServer;
    SharedFolder firstHome;
    juce::ChildProcess first;
    {
        const ScopedEnvironmentVariable environment[] = {
            {"HOME", firstHome.folder.getFullPathName().toStdString()},
            {"ZELM_PRODUCT_LIST_URL", firstServer.GetBaseUrl()},
            {"ZELM_UPDATE_SERVICE_URL", firstServer.GetBaseUrl()},
        };
        ASSERT_TRUE(first.start(juce::StringArray(program), 0));
    }
    bool started = false;
    for (int attempt = 0; attempt < 6 && !started && first.isRunning(); ++attempt)
        started = firstServer.WaitForRequests(1);
    ASSERT_TRUE(started);

    HttpFixtureServer secondServer;
    SharedFolder secondHome;
    ProgramRun second;
    {
        const ScopedEnvironmentVariable environment[] = {
            {"HOME", secondHome.folder.getFullPathName().toStdString()},
            {"ZELM_PRODUCT_LIST_URL", secondServer.GetBaseUrl()},
            {"ZELM_UPDATE_SERVICE_URL", secondServer.GetBaseUrl()},
        };
        second = RunToEnd(juce::StringArray(program));
    }

    EXPECT_EQ(second.exitCode, 0) << second.output;
    EXPECT_TRUE(secondServer.GetRequests().empty());
    EXPECT_TRUE(secondHome.Contents().isEmpty()) << secondHome.Contents()[0].getFullPathName();
    EXPECT_TRUE(first.isRunning());

    first.kill();
}

} // namespace
