#pragma once

// Pool objects whose loads the test steers: a load can be held at a gate until the test opens it,
// can end with any status, throw, or run until it is cancelled; every load and unload is recorded.

#include "ModelTesting.h"

#include "Object/Loading/BackgroundLoader.h"
#include "Object/Loading/PoolObject.h"
#include "Object/Threads/Thread.h"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <functional>
#include <mutex>
#include <stdexcept>
#include <string>
#include <vector>

namespace PoolTesting
{

using namespace Corvane;

/** The events of a test, in order, from any thread. */
using EventLog = ModelTesting::NotificationLog;

/** A gate that holds loads until it is opened. */
class Gate
{
public:
    void Open()
    {
        std::lock_guard lock(mutex);
        open = true;
        changed.notify_all();
    }

    /** Waits until the gate opens or the cancel flag is set; true when it opened. */
    bool Pass(const std::atomic<bool>& cancel)
    {
        std::unique_lock lock(mutex);
        ++waiting;
        changed.notify_all();
        while (!open && !cancel.load())
            changed.wait_for(lock, std::chrono::milliseconds(1));
        --waiting;
        return open;
    }

    bool HasWaiter()
    {
        std::lock_guard lock(mutex);
        return waiting > 0;
    }

private:
    std::mutex mutex;
    std::condition_variable changed;
    bool open = false;
    int waiting = 0;
};

class TestPoolObject : public PoolObject
{
public:
    explicit TestPoolObject(const char* objectName, EventLog* eventLog = nullptr)
        : name(objectName)
        , log(eventLog)
    {
    }

    ~TestPoolObject() override
    {
        // Its status is final before the loader has told the listeners.
        if (loader != nullptr)
            loader->RemoveObject(this);
        if (log != nullptr)
            log->Add("deleted " + name);
        if (deleted != nullptr)
            deleted->store(true);
    }

    LoadStatus Load(const std::atomic<bool>& cancel, int32_t) override
    {
        loaderThread.store(Thread::GetCurrentThreadId());
        if (log != nullptr)
            log->Add("load " + name);
        loads.fetch_add(1);
        if (gate != nullptr && !gate->Pass(cancel))
            return Cancelled;
        if (during)
            during();
        if (throws)
            throw std::runtime_error("broken file");
        return result;
    }

    int32_t GetLoadSize() override { return loadSize; }

    void Unload() override
    {
        if (log != nullptr)
            log->Add("unload " + name);
        unloads.fetch_add(1);
        if (deleteOnUnload)
            PoolObject::Unload();
        else
            StoreLoadStatus(NotLoaded);
    }

    std::string name;
    EventLog* log;
    Gate* gate = nullptr;
    std::function<void()> during;
    LoadStatus result = Loaded;
    bool throws = false;
    bool deleteOnUnload = false;
    int32_t loadSize = 0;
    std::atomic<int> loads{0};
    std::atomic<int> unloads{0};
    std::atomic<uint64_t> loaderThread{0};
    std::atomic<bool>* deleted = nullptr;
    /** When set, the object leaves this loader as it goes, as a pool object's destructor does. */
    BackgroundLoader* loader = nullptr;
};

} // namespace PoolTesting
