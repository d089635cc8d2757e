#pragma once

#include <atomic>
#include <mutex>

namespace Corvane
{

/** The instance pointer of a process-wide singleton that the shutdown registry deletes.

    The instance is created on first use; its destructor forgets it, so that a use after the registry
    deleted it creates a new one. Keep one per class, in the class's source file; it needs no dynamic
    initialisation, so singletons may be used from other files' static initialisers.

    @code
    namespace { ShutdownSingleton<FileSystem> singleton; }

    FileSystem* FileSystem::GetInstance() { return singleton.Get([] { return new FileSystem(); }); }
    FileSystem::~FileSystem() { singleton.Forget(this); }
    @endcode
*/
template <typename Type> class ShutdownSingleton
{
public:
    constexpr ShutdownSingleton() = default;

    /** The instance; the first caller creates it with create(), which returns a new Type. */
    template <typename Create> Type* Get(Create create)
    {
        if (Type* existing = instance.load(std::memory_order_acquire))
            return existing;

        std::lock_guard lock(creationMutex);
        if (Type* existing = instance.load(std::memory_order_acquire))
            return existing;
        Type* created = create();
        instance.store(created, std::memory_order_release);
        return created;
    }

    /** Clears the pointer when it points to this instance; called by the instance's destructor. */
    void Forget(Type* self) { instance.compare_exchange_strong(self, nullptr); }

private:
    std::atomic<Type*> instance{nullptr};
    std::mutex creationMutex;

    ShutdownSingleton(const ShutdownSingleton&) = delete;
    ShutdownSingleton& operator=(const ShutdownSingleton&) = delete;
};

} // namespace Corvane
