#pragma once

// A server program in a process of its own, for the end-to-end tests and the benchmark beside them.

#include "FreeTcpEndpoint.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <optional>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

extern char** environ;

namespace EndToEndTesting
{

using zmqrpc::test::hang_guard;

/** The program, started with the arguments and ended by its process id however its owner ends. Its
    standard input is a pipe that the owner holds: closing it asks the program to end.
*/
class ServerProcess
{
public:
    ServerProcess(const std::string& program, const std::vector<std::string>& arguments)
    {
        int input[2];
        int output[2];
        if (::pipe2(input, O_CLOEXEC) != 0)
            throw std::runtime_error("no pipe");
        if (::pipe2(output, O_CLOEXEC) != 0)
        {
            ::close(input[0]);
            ::close(input[1]);
            throw std::runtime_error("no pipe");
        }
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        posix_spawn_file_actions_adddup2(&actions, input[0], STDIN_FILENO);
        posix_spawn_file_actions_adddup2(&actions, output[1], STDOUT_FILENO);
        std::vector<std::string> texts{program};
        texts.insert(texts.end(), arguments.begin(), arguments.end());
        std::vector<char*> argv;
        for (std::string& text : texts)
            argv.push_back(text.data());
        argv.push_back(nullptr);
        const int spawned = posix_spawn(&pid, program.c_str(), &actions, nullptr, argv.data(), environ);
        posix_spawn_file_actions_destroy(&actions);
        ::close(input[0]);
        ::close(output[1]);
        toServer = input[1];
        fromServer = output[0];
        if (spawned != 0)
        {
            pid = -1;
            CloseInput();
            ::close(fromServer);
            throw std::runtime_error("cannot start " + program);
        }
    }

    ~ServerProcess()
    {
        if (pid > 0 && !exitStatus)
        {
            ::kill(pid, SIGKILL);
            ::waitpid(pid, nullptr, 0);
        }
        CloseInput();
        ::close(fromServer);
    }

    ServerProcess(const ServerProcess&) = delete;
    ServerProcess& operator=(const ServerProcess&) = delete;

    /** The next line the program prints; empty when it ended or the hang guard passed. */
    std::string ReadLine()
    {
        std::string line;
        const auto deadline = std::chrono::steady_clock::now() + hang_guard;
        while (std::chrono::steady_clock::now() < deadline)
        {
            pollfd item{fromServer, POLLIN, 0};
            if (::poll(&item, 1, 100) <= 0)
                continue;
            char c = 0;
            if (::read(fromServer, &c, 1) != 1)
                return {};
            if (c == '\n')
                return line;
            line.push_back(c);
        }
        return {};
    }

    /** Waits for the program to end: its wait status, none after the hang guard. */
    std::optional<int> WaitForExit()
    {
        if (exitStatus)
            return exitStatus;
        const auto deadline = std::chrono::steady_clock::now() + hang_guard;
        while (std::chrono::steady_clock::now() < deadline)
        {
            int status = 0;
            if (::waitpid(pid, &status, WNOHANG) == pid)
            {
                exitStatus = status;
                return exitStatus;
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
        return std::nullopt;
    }

    /** Writes the line and its end to the program's standard input; false when it could not. */
    bool WriteLine(const std::string& line)
    {
        const std::string text = line + "\n";
        size_t written = 0;
        while (toServer >= 0 && written < text.size())
        {
            const ssize_t count = ::write(toServer, text.data() + written, text.size() - written);
            if (count <= 0)
                return false;
            written += static_cast<size_t>(count);
        }
        return written == text.size();
    }

    /** Closes the program's standard input, which asks it to end. */
    void CloseInput()
    {
        if (toServer >= 0)
            ::close(toServer);
        toServer = -1;
    }

    void Signal(int signal) { ::kill(pid, signal); }

    pid_t GetPid() const { return pid; }

private:
    pid_t pid = -1;
    int toServer = -1;
    int fromServer = -1;
    std::optional<int> exitStatus;
};

inline bool EndedCleanly(const std::optional<int>& status)
{
    return status && WIFEXITED(*status) && WEXITSTATUS(*status) == 0;
}

} // namespace EndToEndTesting
