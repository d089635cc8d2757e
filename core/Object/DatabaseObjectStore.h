#pragma once

#include "Database/SoundDatabaseRecord.pb.h"
#include "Object/SparseSet.h"

#include <Poco/UUID.h>

#include <cstdint>
#include <string>

namespace Corvane
{

/** What database-backed objects need of the sound library and its sound database: row reads and
    writes, UUID look-ups, the paths of stored-object files and the library's change notifications.
    The sound library implements it and installs itself as the instance.
*/
class DatabaseObjectStore
{
public:
    using Record = ZelmProtocolMessage::SoundDatabase::Record;
    /** Row ids as ranges, as the library sends them: a set may span far more ids than there are rows,
        so listeners look up the rows they care about rather than walk the set.
    */
    using RowIdSet = SparseSet<int64_t>;

    /** The library's notifications that database-backed objects follow. */
    class Listener
    {
    public:
        virtual ~Listener() = default;
        virtual void SoundsChanged(const RowIdSet& rowIds);
    };

    virtual ~DatabaseObjectStore() = default;

    /** Reads the row of a row id; false (record untouched) when there is none. */
    virtual bool ReadRecordByRowId(int64_t rowId, Record& record) = 0;

    /** The row id of the row with the UUID; rowId stays as it was when there is none. */
    virtual void FindRowIdForUuid(const Poco::UUID& uuid, int64_t& rowId) = 0;

    /** Inserts the record, or replaces the row of its id; false when it could not be written. */
    virtual bool InsertOrReplaceRecord(const Record& record) = 0;

    /** The id of the row written last on the connection. */
    virtual int64_t GetLastInsertRowId() = 0;

    /** The UUID of a row; nil when the row has none. */
    virtual Poco::UUID GetUuidForRowId(int64_t rowId) = 0;

    /** Where the stored-object file of an object UUID lives. */
    virtual std::string GetObjectFilePath(const Poco::UUID& uuid) = 0;

    virtual void AddListener(Listener* listener) = 0;
    virtual void RemoveListener(Listener* listener) = 0;
    virtual void NotifySoundsAdded(const RowIdSet& rowIds) = 0;
    virtual void NotifySoundsChanged(const RowIdSet& rowIds) = 0;

    /** The installed store, or null. */
    static DatabaseObjectStore* GetInstance();
    static void SetInstance(DatabaseObjectStore* store);
};

} // namespace Corvane
