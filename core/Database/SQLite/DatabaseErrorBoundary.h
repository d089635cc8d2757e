#pragma once

#include <Poco/Exception.h>

namespace Corvane
{

/** Keeps database errors inside the public operations of the sound library and its views: such an
    operation reports an error as its own failure (false, -1, nothing read) and writes it to the error
    output, rather than letting the database layer's exception reach its caller.

    The operation is a function-try-block whose body declares a boundary first and whose handler
    returns Report's answer. While the boundary lives, its thread is inside the operation, so an
    operation called by another one passes the error on: the outermost reports it, and none of them
    carries on as if a read that failed had found nothing.

        bool SoundLibrary::AddTag(const RowIdSet& rowIds, const std::vector<std::string>& tags)
        try
        {
            const DatabaseErrorBoundary boundary;
            ...
        }
        catch (const Poco::Exception& error)
        {
            return DatabaseErrorBoundary::Report("AddTag", error, false);
        }
*/
class DatabaseErrorBoundary
{
public:
    DatabaseErrorBoundary() { ++depth; }
    ~DatabaseErrorBoundary() { --depth; }

    DatabaseErrorBoundary(const DatabaseErrorBoundary&) = delete;
    DatabaseErrorBoundary& operator=(const DatabaseErrorBoundary&) = delete;

    /** Called from the operation's handler: passes the error on inside an outer operation, otherwise
        writes it out and returns the operation's failure.
    */
    template <typename Result>
    static Result Report(const char* operation, const Poco::Exception& error, Result failure)
    {
        Report(operation, error);
        return failure;
    }

    /** The same for an operation that returns nothing. */
    static void Report(const char* operation, const Poco::Exception& error)
    {
        if (depth > 0)
            throw;
        WriteOut(operation, error);
    }

private:
    static void WriteOut(const char* operation, const Poco::Exception& error);

    static thread_local int depth;
};

} // namespace Corvane
