#pragma once

#include "Object/ChangeMode.h"
#include "Object/DatabaseObjectStore.h"
#include "Object/EditLockIfAny.h"
#include "Object/Product/ProductBase.h"
#include "Object/Storable/Uuid.h"
#include "Object/Undo/RecallActions.h"
#include "Object/Undo/UndoManagerBase.h"
#include "Object/Undo/UndoableAction.h"
#include "Storage/ObjectInfo.pb.h"

#include <Poco/Timestamp.h>
#include <Poco/UUIDGenerator.h>

#include <atomic>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <mutex>
#include <string>

namespace Corvane
{

/** Turns a server-object class T into an object backed by one row of the sound database.

    It mirrors the row's record (row id, data type, object info, referenced rows), writes itself as
    a row plus a stored-object file, loads itself from a row, and remembers the UUID and the row it
    was copied from. It listens to the library so that its object info can follow changes of its row.

    Identity: an object has a row of its own after it wrote itself while modified, or after it loaded
    a row as itself; otherwise it records the entry it was copied from. A failed write or load leaves
    the identity as it was.

    infoMutex guards the record; it is not recursive, and the "Name" child is synchronised only
    after it was released (setting "Name" comes back through ChildValueChanged).
*/
template <typename T> class DatabaseObject : public T, public DatabaseObjectStore::Listener
{
public:
    using Record = ZelmProtocolMessage::SoundDatabase::Record;
    using ObjectInfo = ZelmProtocolMessage::ObjectInfo;

    static constexpr int32_t idle = 0;
    static constexpr int32_t writing = 1;
    static constexpr int32_t loading = 2;

    template <typename... Arguments>
    explicit DatabaseObject(Arguments&&... arguments)
        : T(std::forward<Arguments>(arguments)...)
    {
    }

    ~DatabaseObject() override
    {
        if (listening.load())
            if (DatabaseObjectStore* store = DatabaseObjectStore::GetInstance())
                store->RemoveListener(this);
    }

    //==============================================================================
    /** Just before the record is written; products stamp the info here. */
    virtual void PrepareObjectInfoForWrite(ObjectInfo&) {}

    /** A modified object keeps the row it wrote as its own; one that is not presents its source. */
    virtual bool IsModified() { return false; }

    virtual void SetDatabaseRowId(int64_t rowId) { record.set_id(rowId); }

    /** Loads a row into the object: as itself (taking the row's id and UUID) or as a copy of it. */
    virtual bool LoadFromDatabase(int64_t rowId, bool asItself)
    {
        DatabaseObjectStore* store = DatabaseObjectStore::GetInstance();
        if (store == nullptr)
            return false;
        AccessScope scope(*this, loading);

        Record read;
        if (!store->ReadRecordByRowId(rowId, read))
            return false;
        Poco::UUID rowUuid;
        Uuid::FromBytes(read.info().uuid(), rowUuid);

        // The stored contents first: a load that fails leaves the object's identity as it was.
        if (!ReadStoredObject(*store, rowUuid))
            return false;

        bool copiedFromChanged = false;
        {
            std::lock_guard guard(infoMutex);
            if (!asItself)
            {
                read.mutable_info()->set_uuid(record.info().uuid());
                read.set_id(record.id());
                if (rowId != copiedFromRowId)
                {
                    copiedFromUuid = rowUuid;
                    copiedFromRowId = rowId;
                    copiedFromChanged = true;
                }
            }
            record.Swap(&read);
        }
        this->NotifyInfoChanged();
        StartListening(*store);
        SyncNameParameter();

        if (copiedFromChanged)
        {
            EditLockIfAny editLock(this->GetObjectTree());
            this->NotifyDatabaseIdChanged(false);
        }
        return true;
    }

    virtual void DatabaseRowIdChanged(int64_t, int64_t) {}

    /** The undoable action of a copy from a row: a recall that keeps the object's state for undo. */
    virtual std::unique_ptr<UndoableAction> CreateCopyFromDatabaseAction(int64_t rowId)
    {
        return std::make_unique<CopyFromDatabaseAction>(this, rowId);
    }

    //==============================================================================
    ObjectInfo* GetObjectInfo() override
    {
        if (!IsModified() && copiedFromRowId != 0 && !listening.load())
            if (DatabaseObjectStore* store = DatabaseObjectStore::GetInstance())
            {
                ReloadObjectInfo(copiedFromRowId);
                StartListening(*store);
            }
        // Never the shared default instance: callers may write through the pointer.
        std::lock_guard guard(infoMutex);
        return record.mutable_info();
    }

    /** Takes every field of the info but the UUID, which cannot be changed this way. */
    void SetObjectInfo(const ObjectInfo& info) override
    {
        {
            std::lock_guard guard(infoMutex);
            const std::string ownUuid = record.info().uuid();
            ObjectInfo* mine = record.mutable_info();
            mine->Clear();
            mine->MergeFrom(info);
            mine->set_uuid(ownUuid);
        }
        SyncNameParameter();
        this->NotifyInfoChanged();
    }

    Poco::UUID GetDatabaseUuid() override
    {
        std::lock_guard guard(infoMutex);
        Poco::UUID uuid;
        Uuid::FromBytes(record.info().uuid(), uuid);
        return uuid;
    }

    int64_t GetDatabaseRowId() override { return record.id(); }
    Poco::UUID GetCopiedFromDatabaseUuid() override { return copiedFromUuid; }
    int64_t GetCopiedFromDatabaseRowId() override { return copiedFromRowId; }

    void SetCopiedFromDatabaseUuid(const Poco::UUID& uuid) override
    {
        copiedFromUuid = uuid;
        if (DatabaseObjectStore* store = DatabaseObjectStore::GetInstance())
            store->FindRowIdForUuid(uuid, copiedFromRowId);
    }

    /** Writes the object as a row and a stored-object file (saved safely: the previous file stays
        until the new one is complete). Returns the row id after the write, or 0 when the file or
        the row could not be written; the object's identity is then as before.
    */
    int64_t WriteToDatabase(int64_t rowId, const Poco::UUID* uuid) override
    {
        DatabaseObjectStore* store = DatabaseObjectStore::GetInstance();
        if (store == nullptr)
            return 0;
        EditLockIfAny editLock(this->GetObjectTree());
        AccessScope scope(*this, writing);
        const Poco::Timestamp now;
        const int64_t oldRowId = record.id();

        Record before;
        Record written;
        {
            std::lock_guard guard(infoMutex);
            before = record;
            SettleIdentity(*store, rowId, uuid);
            StampTimes(rowId);
            const int32_t* types = this->GetDatabaseTypes();
            record.set_data_type(
                static_cast<ZelmProtocolMessage::SoundDatabase::DataType>(types != nullptr ? types[0] : 0));
            PrepareObjectInfoForWrite(*record.mutable_info());
            written = record;
        }
        this->NotifyInfoChanged();

        Poco::UUID writtenUuid;
        Uuid::FromBytes(written.info().uuid(), writtenUuid);
        const std::string path = store->GetObjectFilePath(writtenUuid);
        bool saved = !path.empty() && this->SaveToFileSafely(path, &written.info());
        if (saved && !store->InsertOrReplaceRecord(written))
        {
            // The row still describes the previous file: put that one back.
            RestorePreviousFile(path);
            saved = false;
        }
        if (!saved)
        {
            {
                std::lock_guard guard(infoMutex);
                record = before;
            }
            this->NotifyInfoChanged();
            return 0;
        }

        int64_t newRowId = written.id();
        if (newRowId == 0)
            newRowId = store->GetLastInsertRowId();
        {
            std::lock_guard guard(infoMutex);
            record.set_id(newRowId);
        }

        if (newRowId != oldRowId)
        {
            if (!IsModified())
            {
                copiedFromRowId = newRowId;
                copiedFromUuid = writtenUuid;
                std::lock_guard guard(infoMutex);
                record.set_id(0);
                record.mutable_info()->clear_uuid();
            }
            DatabaseRowIdChanged(oldRowId, newRowId);
            this->NotifyDatabaseIdChanged(true);
        }

        DatabaseObjectStore::RowIdSet rows;
        if (newRowId != INT64_MAX)
            rows.AddRange(newRowId, newRowId + 1);
        if (written.id() == 0)
            store->NotifySoundsAdded(rows);
        else
            store->NotifySoundsChanged(rows);

        StartListening(*store);
        return newRowId;
    }

    bool CopyFromDatabase(int64_t rowId, ChangeMode changeMode) override
    {
        if (changeMode == ChangeMode::undoable)
        {
            UndoManagerBase* manager = this->ServerObject::GetUndoManager();
            std::unique_ptr<UndoableAction> action = CreateCopyFromDatabaseAction(rowId);
            return manager != nullptr && action != nullptr && manager->Perform(std::move(action), {});
        }
        bool loaded = false;
        this->PerformEdit([&] { loaded = LoadFromDatabase(rowId, rowId == record.id()); });
        return loaded;
    }

    void ChildValueChanged(Object* child, ChangeMode changeMode) override
    {
        T::ChildValueChanged(child, changeMode);
        const char* childName = child->GetName();
        if (childName == nullptr || std::string(childName) != "Name")
            return;
        const Value value = child->GetValue();
        {
            std::lock_guard guard(infoMutex);
            const char* text = value.GetText();
            record.mutable_info()->set_name(text != nullptr ? text : "");
        }
        this->NotifyInfoChanged();
    }

    void SoundsChanged(const DatabaseObjectStore::RowIdSet& rowIds) override
    {
        if (accessState.load() == writing || !listening.load() || !IsModified())
            return;
        const int64_t own = GetDatabaseRowId();
        if (own == 0 || !rowIds.Contains(own))
            return;
        ReloadObjectInfo(own);
        SyncNameParameter();
        this->NotifyInfoChanged();
    }

    //==============================================================================
    /** Takes the row's info, keeping the own UUID; nothing changes without the row. */
    void ReloadObjectInfo(int64_t rowId)
    {
        DatabaseObjectStore* store = DatabaseObjectStore::GetInstance();
        Record read;
        if (store == nullptr || !store->ReadRecordByRowId(rowId, read))
            return;
        std::lock_guard guard(infoMutex);
        const std::string ownUuid = record.info().uuid();
        record.mutable_info()->Swap(read.mutable_info());
        record.mutable_info()->set_uuid(ownUuid);
    }

    /** Sets the "Name" child, if any, to the info's name (directly). */
    void SyncNameParameter()
    {
        Object* nameChild = this->FindChild("Name");
        if (nameChild == nullptr)
            return;
        std::string name;
        {
            std::lock_guard guard(infoMutex);
            name = record.info().name();
        }
        nameChild->SetValue(Value(name), ChangeMode::direct);
    }

    void ReloadFromDatabaseRecord()
    {
        const int64_t own = GetDatabaseRowId();
        if (own == 0)
            return;
        ReloadObjectInfo(own);
        SyncNameParameter();
        this->NotifyInfoChanged();
    }

    /** From a stored message's copied_from_uuid: follows the entry it names (not during a load). */
    void UpdateRowIdFromUuid(const std::string& uuidBytes)
    {
        if (accessState.load() == loading)
            return;
        const int64_t previous = copiedFromRowId;
        Poco::UUID uuid;
        if (uuidBytes.size() == 16 && Uuid::FromBytes(uuidBytes, uuid))
        {
            copiedFromUuid = uuid;
            if (DatabaseObjectStore* store = DatabaseObjectStore::GetInstance())
                store->FindRowIdForUuid(uuid, copiedFromRowId);
        }
        else
        {
            copiedFromUuid = Poco::UUID::null();
            copiedFromRowId = 0;
        }
        if (copiedFromRowId != previous)
        {
            EditLockIfAny editLock(this->GetObjectTree());
            this->NotifyDatabaseIdChanged(false);
        }
    }

    /** For a stored message's copied_from_uuid: only while the object is a copy of a row. */
    void GetCopiedFromUuidBytes(std::string& bytes)
    {
        if (copiedFromRowId != 0)
            Uuid::ToBytesOrEmpty(copiedFromUuid, bytes);
    }

    int32_t GetAccessState() const { return accessState.load(); }
    bool IsListening() const { return listening.load(); }

private:
    /** Saves the access state and puts it back however the operation ends. */
    class AccessScope
    {
    public:
        AccessScope(DatabaseObject& databaseObject, int32_t state)
            : object(databaseObject)
            , saved(databaseObject.accessState.exchange(state))
        {
        }
        ~AccessScope() { object.accessState.store(saved); }

    private:
        DatabaseObject& object;
        int32_t saved;
    };

    void StartListening(DatabaseObjectStore& store)
    {
        if (!listening.exchange(true))
            store.AddListener(this);
    }

    static std::string RandomUuidBytes()
    {
        std::string bytes;
        Uuid::ToBytes(Poco::UUIDGenerator::defaultGenerator().createRandom(), bytes);
        return bytes;
    }

    /** Under infoMutex: the row id and UUID the write goes to. */
    void SettleIdentity(DatabaseObjectStore& store, int64_t& rowId, const Poco::UUID* uuid)
    {
        ObjectInfo* info = record.mutable_info();
        Poco::UUID own;
        const bool hasOwnUuid = Uuid::FromBytes(info->uuid(), own) && !own.isNull();
        if (rowId == 0 && uuid == nullptr)
        {
            // A new row even for an object that has one (a backup, a "save as"): never its own.
            record.set_id(0);
            info->set_uuid(RandomUuidBytes());
            return;
        }
        if (rowId == 0)
        {
            store.FindRowIdForUuid(*uuid, rowId);
            record.set_id(rowId);
            if (uuid->isNull())
                info->set_uuid(RandomUuidBytes());
            else
                Uuid::ToBytes(*uuid, *info->mutable_uuid());
            return;
        }
        record.set_id(rowId);
        if (uuid != nullptr && !uuid->isNull())
        {
            Uuid::ToBytes(*uuid, *info->mutable_uuid());
        }
        else if (uuid != nullptr || !hasOwnUuid)
        {
            const Poco::UUID rowUuid = store.GetUuidForRowId(rowId);
            if (rowUuid.isNull())
                info->set_uuid(RandomUuidBytes());
            else
                Uuid::ToBytes(rowUuid, *info->mutable_uuid());
        }
    }

    /** Under infoMutex: the creation, modification and access times. */
    void StampTimes(int64_t rowId)
    {
        ProductBase* product = ProductBase::GetCurrentProduct();
        const uint64_t seconds = product != nullptr && product->IsDateTimeValid(this->GetObjectTree())
                                     ? static_cast<uint64_t>(Poco::Timestamp().epochMicroseconds() / 1000000)
                                     : 0;
        ObjectInfo* info = record.mutable_info();
        if (rowId == 0)
        {
            info->set_created_unix_time(seconds);
            info->set_last_modified_unix_time(seconds);
            info->set_last_accessed_unix_time(seconds);
            return;
        }
        if (info->created_unix_time() == 0 && seconds != 0)
            info->set_created_unix_time(seconds);
        if (seconds != 0)
        {
            info->set_last_modified_unix_time(seconds);
            info->set_last_accessed_unix_time(seconds);
        }
    }

    static void RestorePreviousFile(const std::string& path)
    {
        std::error_code error;
        const std::string backup = path + ".bak";
        if (std::filesystem::exists(backup, error))
            std::filesystem::rename(backup, path, error);
        else
            std::filesystem::remove(path, error);
    }

    /** Reads the object's stored file for the row UUID, or its item of a factory collection file. */
    bool ReadStoredObject(DatabaseObjectStore& store, const Poco::UUID& rowUuid)
    {
        const std::string path = store.GetObjectFilePath(rowUuid);
        std::error_code error;
        if (!path.empty() && std::filesystem::exists(path, error))
            return this->ReadFromFile(path, nullptr);

        std::string bytes;
        Uuid::ToBytes(rowUuid, bytes);
        if (!Uuid::IsFactoryUuid(bytes))
            return false;
        const auto itemIndex = static_cast<int32_t>(Uuid::GetFactoryItem(bytes));
        for (int i = 12; i < 16; ++i)
            bytes[static_cast<size_t>(i)] = static_cast<char>(0xFF);
        Poco::UUID collection;
        Uuid::FromBytes(bytes, collection);
        const std::string collectionPath = store.GetObjectFilePath(collection);
        if (collectionPath.empty() || !std::filesystem::exists(collectionPath, error))
            return false;
        return this->ReadFromCollectionFile(collectionPath, 0, itemIndex, nullptr);
    }

    Record record;
    Poco::UUID copiedFromUuid;
    int64_t copiedFromRowId = 0;
    std::atomic<bool> listening{false};
    std::atomic<int32_t> accessState{idle};
    std::mutex infoMutex;
};

} // namespace Corvane
