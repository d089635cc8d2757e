#pragma once

#include "Object/ChangeMode.h"

#include <Poco/UUID.h>

#include <cstdint>
#include <string>
#include <vector>

namespace Corvane
{

/** What the sound library's program update needs of the engine's performance pool: the pooled
    performance of a database row, with the database operations that reload and store it. The
    performance model implements it and installs it in the engine root.
*/
class PerformancePoolSource
{
public:
    /** A performance handed out by the pool with one reference held for the caller. */
    class PooledPerformance
    {
    public:
        virtual ~PooledPerformance() = default;

        virtual void SetDatabaseRowId(int64_t rowId) = 0;

        /** Loads the performance from the stored file of a row; false when it could not be read. */
        virtual bool CopyFromDatabase(int64_t rowId, ChangeMode changeMode) = 0;
        virtual Poco::UUID GetDatabaseUuid() = 0;

        /** The text of the performance's "Name" parameter, and setting it. */
        virtual std::string GetNameText() = 0;
        virtual void SetNameText(const std::string& name, ChangeMode changeMode) = 0;

        /** Stores the performance in a row (0 with no UUID: a new row under a new UUID); the row id
            written, or 0 when nothing was written.
        */
        virtual int64_t WriteToDatabase(int64_t rowId, const Poco::UUID* uuid) = 0;

        /** For each instrument track in order: its program's name, then the program reloaded from its
            row and its new name, or a note that the program has no row.
        */
        virtual void ReportMissingPrograms(std::vector<std::string>& oldNames,
                                           std::vector<std::string>& newNames) = 0;

        /** Drops the caller's reference. */
        virtual void Release() = 0;
    };

    virtual ~PerformancePoolSource() = default;

    /** The pool's performance of a row, created when missing, with one reference added; null when
        none could be created.
    */
    virtual PooledPerformance* GetPerformanceForRow(int64_t rowId, int32_t loadKind) = 0;
};

} // namespace Corvane
