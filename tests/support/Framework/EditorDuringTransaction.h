#pragma once

// An editor that, once a table hears of a row added or changed (on the writing thread, within its
// transaction), takes the engine's edit lock on a thread of its own and reads the database while it
// holds it, as an object-service call that loads from the library does. The deadline only stops a
// wait that would never end: then the editor lets go of the edit lock so that every thread finishes,
// and readWhileEditing stays false.

#include "Database/SQLite/SQLiteDatabase.h"
#include "Engine/EngineContext.h"

#include <chrono>
#include <condition_variable>
#include <functional>
#include <future>
#include <mutex>
#include <thread>
#include <utility>

namespace ObjectTesting
{

class EditorDuringTransaction : public Corvane::SQLiteDatabase::Listener
{
public:
    static constexpr auto deadline = std::chrono::seconds(60);

    /** read runs on a thread of its own while the editor holds the edit lock. */
    EditorDuringTransaction(Corvane::EngineContext& engineContext, std::function<void()> readDatabase)
        : context(engineContext)
        , read(std::move(readDatabase))
    {
    }

    ~EditorDuringTransaction() override { Join(); }

    void RowsAdded(Corvane::SQLiteDatabase*, const Corvane::SQLiteDatabase::RowIdSet&) override { Start(); }
    void RowsChanged(Corvane::SQLiteDatabase*, const Corvane::SQLiteDatabase::RowIdSet&) override { Start(); }

    void Join()
    {
        if (editor.joinable())
            editor.join();
    }

    bool editLockTaken = false;
    bool readWhileEditing = false;

private:
    void Start()
    {
        if (editor.joinable())
            return;
        editor = std::thread([this] { Edit(); });
        std::unique_lock lock(mutex);
        taken.wait_for(lock, deadline, [this] { return editLockTaken; });
    }

    void Edit()
    {
        std::promise<void> done;
        std::future<void> readDone = done.get_future();
        std::thread reader;
        {
            Corvane::EngineContext::EditLock lock(context);
            {
                const std::lock_guard guard(mutex);
                editLockTaken = true;
            }
            taken.notify_all();
            reader = std::thread(
                [&]
                {
                    read();
                    done.set_value();
                });
            readWhileEditing = readDone.wait_for(deadline) == std::future_status::ready;
        }
        reader.join();
    }

    Corvane::EngineContext& context;
    const std::function<void()> read;
    std::mutex mutex;
    std::condition_variable taken;
    std::thread editor;
};

} // namespace ObjectTesting
