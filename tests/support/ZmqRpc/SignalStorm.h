// A storm of signals for tests of code that must go on when signals interrupt its waits.

#pragma once

#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <thread>
#include <vector>

#include <dirent.h>
#include <signal.h>
#include <sys/syscall.h>
#include <unistd.h>

namespace zmqrpc::test
{
/** While it lives, a thread of its own sends a signal to every thread of a process in turn, but itself,
    one round every period, as a profiler's or a fuzzer's timer would, only far more often. A signal sent
    to the process as a whole would nearly always reach its main thread alone. */
class signal_storm
{
public:
    /** For this process: SIGURG, which gets a handler that does nothing, installed without SA_RESTART,
        so that every wait that the system does not restart on its own fails with EINTR. Its default is
        to be ignored, so that one still on its way when the storm ends and the old action returns does
        nothing. */
    static constexpr int signal_number = SIGURG;

    explicit signal_storm(std::chrono::microseconds period = std::chrono::microseconds(300))
        : process_(::getpid())
        , signal_(signal_number)
    {
        struct sigaction action = {};
        action.sa_handler = &signal_storm::count;
        sigemptyset(&action.sa_mask);
        action.sa_flags = 0; // no SA_RESTART
        sigaction(signal_, &action, &previous_);
        restore_ = true;
        sender_ = std::thread([this, period] { run(period); });
    }

    /** For another process, which handles the signal as it has chosen to. */
    signal_storm(pid_t process, int signal, std::chrono::microseconds period = std::chrono::microseconds(300))
        : process_(process)
        , signal_(signal)
    {
        sender_ = std::thread([this, period] { run(period); });
    }

    ~signal_storm()
    {
        stop_.store(true);
        sender_.join();
        if (restore_)
            sigaction(signal_, &previous_, nullptr);
    }

    signal_storm(const signal_storm&) = delete;
    signal_storm& operator=(const signal_storm&) = delete;

    /** The signals sent so far. */
    std::uint64_t sent() const { return sent_.load(); }

    /** The signals that this process's handler has run for, in every storm of the process so far. */
    static std::uint64_t handled() { return handled_count().load(); }

private:
    static std::atomic<std::uint64_t>& handled_count()
    {
        static std::atomic<std::uint64_t> count{0};
        return count;
    }

    static void count(int)
    {
        // Lock-free, so safe in a handler; errno is left as the interrupted call set it.
        handled_count().fetch_add(1, std::memory_order_relaxed);
    }

    /** The ids of the process's threads, but the sender's own. */
    std::vector<pid_t> threads(pid_t self) const
    {
        std::vector<pid_t> found;
        const std::string folder = "/proc/" + std::to_string(process_) + "/task";
        DIR* tasks = ::opendir(folder.c_str());
        if (tasks == nullptr)
            return found;
        while (const dirent* entry = ::readdir(tasks))
        {
            const pid_t id = static_cast<pid_t>(std::atoi(entry->d_name));
            if (id > 0 && id != self)
                found.push_back(id);
        }
        ::closedir(tasks);
        return found;
    }

    void run(std::chrono::microseconds period)
    {
        const pid_t self = static_cast<pid_t>(::syscall(SYS_gettid));
        while (!stop_.load())
        {
            for (const pid_t thread : threads(self))
                // A thread that has ended meanwhile is no longer there to signal (ESRCH).
                if (::syscall(SYS_tgkill, process_, thread, signal_) == 0)
                    sent_.fetch_add(1);
            std::this_thread::sleep_for(period);
        }
    }

    pid_t process_;
    int signal_;
    bool restore_ = false;
    struct sigaction previous_ = {};
    std::atomic<bool> stop_{false};
    std::atomic<std::uint64_t> sent_{0};
    std::thread sender_;
};
} // namespace zmqrpc::test
