#pragma once

#include "Database/SoundLibrary/SoundLibraryBase.h"
#include "Object/DatabaseObjectStore.h"
#include "Object/ListenerList.h"

namespace Corvane
{

class SoundLibrary;

/** The sound library as database-backed objects see it: their rows, UUID look-ups, stored-file paths
    and the library's SoundsChanged, with row ids as the library's sparse sets.

    The library owns one and installs it as the process's store when it is initialised.
*/
class SoundLibraryObjectStore : public DatabaseObjectStore, public SoundLibraryBase::Listener
{
public:
    explicit SoundLibraryObjectStore(SoundLibrary& library);
    ~SoundLibraryObjectStore() override;

    bool ReadRecordByRowId(int64_t rowId, Record& record) override;
    void FindRowIdForUuid(const Poco::UUID& uuid, int64_t& rowId) override;
    bool InsertOrReplaceRecord(const Record& record) override;
    int64_t GetLastInsertRowId() override;
    Poco::UUID GetUuidForRowId(int64_t rowId) override;
    std::string GetObjectFilePath(const Poco::UUID& uuid) override;

    void AddListener(DatabaseObjectStore::Listener* listener) override { listeners.Add(listener); }
    void RemoveListener(DatabaseObjectStore::Listener* listener) override { listeners.Remove(listener); }
    void NotifySoundsAdded(const RowIdSet& rowIds) override;
    void NotifySoundsChanged(const RowIdSet& rowIds) override;

    void SoundsChanged(SoundLibraryBase* from, const SoundLibraryBase::RowIdSet& rowIds) override;

private:
    SoundLibrary& library;
    ListenerList<DatabaseObjectStore::Listener> listeners;
};

} // namespace Corvane
