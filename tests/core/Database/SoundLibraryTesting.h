#pragma once

// Shared fixtures of the sound-library tests: a library over a temporary storage root, records made in
// one line, and a listener that writes down what it hears.

#include "Database/SoundLibrary/SoundLibrary.h"
#include "DatabaseTesting.h"
#include "Engine/EngineContext.h"
#include "HangGuard.h"
#include "Object/Files/FileSystem.h"
#include "Object/Storable/Uuid.h"
#include "TempFolder.h"

#include <gtest/gtest.h>
#include <sqlite3.h>

#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

namespace SoundLibraryTesting
{

using namespace Corvane;

/** The data types of the model's stored kinds in the sound database. */
inline constexpr int programType = ZelmProtocolMessage::SoundDatabase::DATA_TYPE_PROGRAM;
inline constexpr int performanceType = ZelmProtocolMessage::SoundDatabase::DATA_TYPE_PERFORMANCE;
using Record = SoundLibraryBase::Record;
using RowIdSet = SoundLibraryBase::RowIdSet;

inline Poco::UUID UuidFromBytes(const std::string& bytes)
{
    Poco::UUID uuid;
    Uuid::FromBytes(bytes, uuid);
    return uuid;
}

/** A generated-looking UUID numbered n (version byte set, so never a factory key). */
inline Poco::UUID UserUuid(int n)
{
    std::string bytes(16, '\x11');
    bytes[6] = 0x40;
    bytes[14] = static_cast<char>(n >> 8);
    bytes[15] = static_cast<char>(n);
    return UuidFromBytes(bytes);
}

/** The key of a factory object: maker tag, origin, kind, group and item number (-1: the collection). */
inline Poco::UUID FactoryUuid(uint8_t origin, uint8_t kind, uint16_t group, int32_t item)
{
    std::string bytes(16, '\0');
    bytes.replace(0, 4, "Zelm");
    bytes[4] = static_cast<char>(origin);
    bytes[9] = static_cast<char>(kind);
    bytes[10] = static_cast<char>(group & 0xFF);
    bytes[11] = static_cast<char>(group >> 8);
    const auto number = static_cast<uint32_t>(item);
    for (int i = 0; i < 4; ++i)
        bytes[12 + static_cast<size_t>(i)] = static_cast<char>((number >> (8 * i)) & 0xFF);
    return UuidFromBytes(bytes);
}

inline Record MakeRecord(const Poco::UUID& uuid, const std::string& name, int dataType)
{
    Record record;
    record.set_data_type(static_cast<ZelmProtocolMessage::SoundDatabase::DataType>(dataType));
    Uuid::ToBytes(uuid, *record.mutable_info()->mutable_uuid());
    record.mutable_info()->set_name(name);
    return record;
}

inline std::string Ids(const RowIdSet& set)
{
    std::string text;
    set.ForEach(
        [&text](int64_t id)
        {
            if (!text.empty())
                text += ',';
            text += std::to_string(id);
        });
    return text;
}

/** A storage root in a temporary folder and the process's library over it, deleted afterwards. */
class LibraryRoot
{
public:
    LibraryRoot()
    {
        if (!FileSystem::GetInstance()->Initialize(folder.path, false))
            throw std::runtime_error("cannot make the storage root");
    }

    ~LibraryRoot()
    {
        // The last engine root deletes the process's singletons, the library among them.
        engine.reset();
        delete SoundLibrary::GetExistingInstance();
    }

    /** An engine root that lives as long as this storage root: the last root to go deletes the
        library, so a root that a test uses beside the library must not go before it.
    */
    EngineContext& Engine()
    {
        if (engine == nullptr)
            engine = std::make_unique<EngineContext>(0, "", 0, 0, 0.0, 0, false, false);
        return *engine;
    }

    SoundLibrary& Initialized()
    {
        SoundLibrary* library = SoundLibrary::GetInstance();
        library->Initialize();
        return *library;
    }

    std::filesystem::path Internal() const { return folder.path / "Internal"; }

    ObjectTesting::TempFolder folder;

private:
    std::unique_ptr<EngineContext> engine;
};

/** Writes down every notification as one line. */
class RecordingListener : public SoundLibraryBase::Listener
{
public:
    void SampleCollectionAdded(SoundLibraryBase*, const SoundLibraryBase::CollectionNames& names) override
    {
        for (const auto& [uuid, name] : names)
            Log("collection added " + name);
    }
    void SampleCollectionRemoved(SoundLibraryBase*, const SoundLibraryBase::CollectionNames& names) override
    {
        for (const auto& [uuid, name] : names)
            Log("collection removed " + name);
    }
    void SampleCollectionPreloadChanged(SoundLibraryBase*, const Poco::UUID&, bool preload) override
    {
        Log(std::string("preload ") + (preload ? "on" : "off"));
    }
    void SoundsAdded(SoundLibraryBase*, const RowIdSet& ids) override { Log("added " + Ids(ids)); }
    void SoundsRemoved(SoundLibraryBase*, const RowIdSet& ids) override { Log("removed " + Ids(ids)); }
    void SoundsChanged(SoundLibraryBase*, const RowIdSet& ids) override { Log("changed " + Ids(ids)); }
    void SoundLibraryDeleted(SoundLibraryBase*) override { Log("deleted"); }
    void SoundFileChanged(SoundLibraryBase*, int64_t rowId, bool infoOnly) override
    {
        Log("file " + std::to_string(rowId) + (infoOnly ? " info" : " whole"));
    }

    std::vector<std::string> Events()
    {
        std::lock_guard<std::mutex> lock(mutex);
        return events;
    }

    void Clear()
    {
        std::lock_guard<std::mutex> lock(mutex);
        events.clear();
    }

private:
    void Log(const std::string& line)
    {
        std::lock_guard<std::mutex> lock(mutex);
        events.push_back(line);
    }

    std::mutex mutex;
    std::vector<std::string> events;
};

/** Writes down what happens to progress items and whether the edit lock was held each time. */
class RecordingProgress : public ProgressItemSource
{
public:
    class RecordingItem : public Item
    {
    public:
        RecordingItem(RecordingProgress& progress, std::string itemName)
            : owner(progress)
            , name(std::move(itemName))
        {
        }
        ~RecordingItem() override { owner.Log(name + " deleted"); }
        void AddProgress(int64_t amount) override { owner.Log(name + " +" + std::to_string(amount)); }
        void SetProgress(int64_t done) override { owner.Log(name + " =" + std::to_string(done)); }

    private:
        RecordingProgress& owner;
        std::string name;
    };

    explicit RecordingProgress(EngineContext* engineContext)
        : context(engineContext)
    {
    }

    std::unique_ptr<Item> CreateItem(EngineContext*, const std::string& name, int64_t total) override
    {
        Log(name + " of " + std::to_string(total));
        return std::make_unique<RecordingItem>(*this, name);
    }

    void Log(const std::string& line)
    {
        if (context != nullptr && !context->IsEditLockedByCurrentThread())
            unlocked.push_back(line);
        events.push_back(line);
    }

    EngineContext* context;
    std::vector<std::string> events;
    std::vector<std::string> unlocked;
};

using ObjectTesting::RunOrAbortOnHang;

/** The rows of the sound table that a separate connection sees: committed rows only. -1 when the
    file cannot be read.
*/
inline int CountCommittedRows(const std::filesystem::path& databaseFile)
{
    int seen = -1;
    sqlite3* connection = nullptr;
    if (sqlite3_open_v2(databaseFile.c_str(), &connection, SQLITE_OPEN_READONLY, nullptr) == SQLITE_OK)
    {
        sqlite3_stmt* statement = nullptr;
        if (sqlite3_prepare_v2(connection, "SELECT COUNT(*) FROM SoundDatabase", -1, &statement, nullptr) ==
                SQLITE_OK &&
            sqlite3_step(statement) == SQLITE_ROW)
            seen = sqlite3_column_int(statement, 0);
        sqlite3_finalize(statement);
    }
    sqlite3_close(connection);
    return seen;
}

/** Counts, from a connection of its own, the committed rows whenever rows or files are announced:
    "removed 2" is a SoundsRemoved told while 2 rows were committed.
*/
class CommitWatcher : public SoundLibraryBase::Listener
{
public:
    explicit CommitWatcher(std::filesystem::path file)
        : databaseFile(std::move(file))
    {
    }

    void SoundsAdded(SoundLibraryBase*, const RowIdSet&) override { Look("added"); }
    void SoundsRemoved(SoundLibraryBase*, const RowIdSet&) override { Look("removed"); }
    void SoundsChanged(SoundLibraryBase*, const RowIdSet&) override { Look("changed"); }
    void SoundFileChanged(SoundLibraryBase*, int64_t, bool) override { Look("file"); }

    std::filesystem::path databaseFile;
    std::vector<std::string> seen;

private:
    void Look(const std::string& what)
    {
        seen.push_back(what + " " + std::to_string(CountCommittedRows(databaseFile)));
    }
};

/** Another connection to a database file that holds its write lock while it lives, as another program
    writing to it does.
*/
class OutsideWriteLock
{
public:
    explicit OutsideWriteLock(const std::filesystem::path& file)
    {
        EXPECT_EQ(sqlite3_open_v2(file.c_str(), &connection, SQLITE_OPEN_READWRITE, nullptr), SQLITE_OK);
        EXPECT_EQ(sqlite3_exec(connection, "BEGIN IMMEDIATE", nullptr, nullptr, nullptr), SQLITE_OK);
    }

    ~OutsideWriteLock()
    {
        sqlite3_exec(connection, "ROLLBACK", nullptr, nullptr, nullptr);
        sqlite3_close(connection);
    }

    OutsideWriteLock(const OutsideWriteLock&) = delete;
    OutsideWriteLock& operator=(const OutsideWriteLock&) = delete;

private:
    sqlite3* connection = nullptr;
};

/** The library's database file. */
inline std::filesystem::path DatabaseFileOf(SoundLibrary& library)
{
    return library.GetDatabaseFolder() / SoundDatabase::databaseFileName;
}

/** Makes the commits of the library's database fail while it lives. */
class FailingLibraryCommits : public DatabaseTesting::FailingCommits
{
public:
    explicit FailingLibraryCommits(SoundLibrary& library)
        : FailingCommits(*library.GetDatabase()->GetSession())
    {
    }
};

/** Counts, from a connection of its own, the rows that are committed when a removal is announced. */
class CommittedRowCounter : public SoundLibraryBase::Listener
{
public:
    explicit CommittedRowCounter(std::string file)
        : path(std::move(file))
    {
    }

    void SoundsRemoved(SoundLibraryBase*, const RowIdSet&) override { seen = CountCommittedRows(path); }

    std::string path;
    int seen = -1;
};

} // namespace SoundLibraryTesting
