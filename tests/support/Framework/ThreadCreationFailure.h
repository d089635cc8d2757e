#pragma once

// Makes every thread the process creates fail to be created, for as long as the object lives.

#include <pthread.h>

#include <cstddef>
#include <stdexcept>

namespace EngineTesting
{

/** Installs a default stack larger than any address space, so that every new thread fails; the
    destructor puts the default back.
*/
class ScopedThreadCreationFailure
{
public:
    ScopedThreadCreationFailure()
    {
        if (pthread_getattr_default_np(&original) != 0)
            throw std::runtime_error("the default thread attributes cannot be read");
        pthread_attr_init(&impossible);
        if (pthread_attr_setstacksize(&impossible, std::size_t(1) << 62) != 0 ||
            pthread_setattr_default_np(&impossible) != 0)
        {
            pthread_attr_destroy(&impossible);
            pthread_attr_destroy(&original);
            throw std::runtime_error("the impossible thread attributes cannot be installed");
        }
    }

    ~ScopedThreadCreationFailure()
    {
        pthread_setattr_default_np(&original);
        pthread_attr_destroy(&impossible);
        pthread_attr_destroy(&original);
    }

    ScopedThreadCreationFailure(const ScopedThreadCreationFailure&) = delete;
    ScopedThreadCreationFailure& operator=(const ScopedThreadCreationFailure&) = delete;

private:
    pthread_attr_t original;
    pthread_attr_t impossible;
};

} // namespace EngineTesting
