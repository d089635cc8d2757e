// The program itself, started as a process on the virtual display: without administrator rights (as an
// unprivileged user) and as a second instance; and without a display.

#include "HttpFixtureServer.h"
#include "ScopedEnvironmentVariable.h"
#include "ScopedTemporaryFolder.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

extern char** environ;

namespace
{
using Corvane::Testing::HttpFixtureServer;

const juce::String program = ZELM_USBBOOT_PROGRAM;
// The same program with the walk-through behind its start hook: it saves and answers the refusal box.
const juce::String walkThroughProgram = ZELM_USBBOOT_WALKTHROUGH_PROGRAM;

struct ProgramRun
{
    int exitCode = -1; // -1 unless the program exited by itself
    int signal = 0;    // the signal that ended it, if one did
    juce::String output;
};

/** Runs the command to its end in this environment less the variables named; its standard output and
    error are read until they close. A run that outlasts a minute is killed. (JUCE's ChildProcess reports
    a program ended by a signal as exit code 0.) */
ProgramRun RunToEnd(const juce::StringArray& command, const juce::StringArray& unset = {})
{
    std::vector<char*> environment;
    for (char** entry = environ; *entry != nullptr; ++entry)
        if (!unset.contains(juce::String(*entry).upToFirstOccurrenceOf("=", false, false)))
            environment.push_back(*entry);
    environment.push_back(nullptr);

    std::vector<std::string> texts;
    for (const auto& argument : command)
        texts.push_back(argument.toStdString());
    std::vector<char*> arguments;
    for (auto& text : texts)
        arguments.push_back(text.data());
    arguments.push_back(nullptr);

    ProgramRun run;
    int output[2];
    if (::pipe2(output, O_CLOEXEC) != 0)
        return run;
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, output[1], STDOUT_FILENO);
    posix_spawn_file_actions_adddup2(&actions, output[1], STDERR_FILENO);
    pid_t child = 0;
    const int spawned =
        posix_spawn(&child, arguments[0], &actions, nullptr, arguments.data(), environment.data());
    posix_spawn_file_actions_destroy(&actions);
    ::close(output[1]);
    if (spawned != 0)
    {
        ::close(output[0]);
        return run;
    }

    const auto deadline = juce::Time::getMillisecondCounter() + 60000;
    juce::MemoryOutputStream printed;
    for (;;)
    {
        if (juce::Time::getMillisecondCounter() > deadline)
        {
            ::kill(child, SIGKILL);
            break;
        }
        pollfd item{output[0], POLLIN, 0};
        if (::poll(&item, 1, 100) <= 0)
            continue;
        char bytes[4096];
        const auto count = ::read(output[0], bytes, sizeof(bytes));
        if (count <= 0)
            break;
        printed.write(bytes, (size_t)count);
    }
    ::close(output[0]);
    run.output = printed.toString();

    int status = 0;
    if (::waitpid(child, &status, 0) == child)
    {
        if (WIFEXITED(status))
            run.exitCode = WEXITSTATUS(status);
        else if (WIFSIGNALED(status))
            run.signal = WTERMSIG(status);
    }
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

/** A display number that no X server on this machine answers. */
juce::String AbsentDisplay()
{
    int number = 4242;
    while (juce::File("/tmp/.X11-unix/X" + juce::String(number)).exists())
        ++number;
    return ":" + juce::String(number);
}

TEST(UsbBootUtilityProgram, WithoutADisplaySaysSoAndWritesNothing)
{
    struct User
    {
        const char* name;
        juce::StringArray command;
    };
    std::vector<User> users{{geteuid() == 0 ? "root" : "this user", {program}}};
    if (geteuid() == 0 && juce::File("/usr/bin/setpriv").existsAsFile())
        users.push_back(
            {"an unprivileged user",
             {"/usr/bin/setpriv", "--reuid=nobody", "--regid=nogroup", "--clear-groups", program}});

    // Without DISPLAY the toolkit tries ":0.0", where this machine may have a server.
    const bool displayZeroAnswers = juce::File("/tmp/.X11-unix/X0").exists();
    const auto absent = AbsentDisplay();
    const struct
    {
        const char* name;
        juce::String display; // empty: DISPLAY unset
        juce::String message;
    } displays[] = {
        {"DISPLAY unset",
         {},
         "No display found (DISPLAY is not set): start the program in a graphical session.\n"},
        // The display itself is opened, not only the variable looked at.
        {"DISPLAY naming no server", absent,
         "No display found (DISPLAY is \"" + absent +
             "\", which cannot be opened): start the program in a graphical session.\n"},
    };

    for (const auto& user : users)
        for (const auto& display : displays)
        {
            SCOPED_TRACE(juce::String(user.name) + ", " + display.name);
            if (display.display.isEmpty() && displayZeroAnswers)
                continue;

            HttpFixtureServer server; // a start that went further would fetch the list and the feed
            SharedFolder home;
            const auto tag = UniqueTag("no-display");
            const LockFile lock(tag);
            std::optional<ScopedEnvironmentVariable> variable;
            if (display.display.isNotEmpty())
                variable.emplace("DISPLAY", display.display.toStdString());
            const ScopedEnvironmentVariable environment[] = {
                {"HOME", home.folder.getFullPathName().toStdString()},
                {"XDG_CONFIG_HOME", home.folder.getChildFile(".config").getFullPathName().toStdString()},
                {"XDG_CACHE_HOME", home.folder.getChildFile(".cache").getFullPathName().toStdString()},
                {"ZELM_INSTANCE_TAG", tag.toStdString()},
                {"ZELM_PRODUCT_LIST_URL", server.GetBaseUrl()},
                {"ZELM_UPDATE_SERVICE_URL", server.GetBaseUrl()},
                // A crash ends a sanitized build by a signal too, as it does the program as it ships.
                {"ASAN_OPTIONS", "detect_leaks=0:abort_on_error=1"},
            };

            const auto run = RunToEnd(user.command, display.display.isEmpty() ? juce::StringArray("DISPLAY")
                                                                              : juce::StringArray());

            EXPECT_EQ(run.signal, 0) << run.output;
            EXPECT_GT(run.exitCode, 0) << run.output;
            EXPECT_TRUE(run.output.contains(display.message)) << run.output;
            EXPECT_TRUE(home.Contents().isEmpty()) << home.Contents()[0].getFullPathName();
            EXPECT_FALSE(lock.file.exists());
            EXPECT_TRUE(server.GetRequests().empty());
        }
}

} // namespace
