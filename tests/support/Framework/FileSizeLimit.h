#pragma once

// A limit on the size of the files this process writes, for tests of writes that fail part-way.

#include <sys/resource.h>

#include <csignal>

namespace ObjectTesting
{

/** Files of this process cannot grow beyond a size while it lives: a write past it fails part-way, as
    on a full medium (the signal such a write raises is ignored meanwhile).
*/
class FileSizeLimit
{
public:
    explicit FileSizeLimit(rlim_t bytes)
    {
        getrlimit(RLIMIT_FSIZE, &previous);
        previousHandler = std::signal(SIGXFSZ, SIG_IGN);
        auto limit = previous;
        limit.rlim_cur = bytes;
        setrlimit(RLIMIT_FSIZE, &limit);
    }

    ~FileSizeLimit()
    {
        setrlimit(RLIMIT_FSIZE, &previous);
        std::signal(SIGXFSZ, previousHandler);
    }

    FileSizeLimit(const FileSizeLimit&) = delete;
    FileSizeLimit& operator=(const FileSizeLimit&) = delete;

private:
    rlimit previous{};
    void (*previousHandler)(int) = nullptr;
};

} // namespace ObjectTesting
