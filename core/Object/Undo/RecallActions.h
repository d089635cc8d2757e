#pragma once

#include "Object/Undo/UndoableAction.h"

#include <cstdint>
#include <string>

namespace Corvane
{

class ObjectTree;
class ServerObject;

/** Restores one object from a stored form. The first perform keeps the object's stored form
    before the recall (its snapshot), which undo reads back; redo recalls again and keeps the
    snapshot it has.

    The snapshot comes first: when it cannot be taken, nothing is recalled and the perform fails, so
    a recall never happens without a way back and one that happened is never reported as failed.
*/
class RecallActionBase : public UndoableAction
{
public:
    explicit RecallActionBase(ServerObject* object);

    bool Perform() override;
    bool Undo() override;

    /** The stored form the action recalls, or null (a recall of defaults). A child creation that
        is followed by this action takes it over.
    */
    virtual std::string* GetBuffer();

    /** The recall itself, on the object found by path. */
    virtual bool DoRecall(ServerObject* object) = 0;

    const std::string& GetObjectPath() const { return objectPath; }
    const std::string& GetSnapshot() const { return snapshot; }

    /** What the last recall returned. */
    bool GetRecallResult() const { return recallResult; }

protected:
    ObjectTree* context;
    std::string objectPath;
    std::string snapshot;
    bool recallResult = false;
};

//==============================================================================
/** Reads a serialised form into the object. */
class ReadFromBufferAction : public RecallActionBase
{
public:
    ReadFromBufferAction(ServerObject* object, std::string content);

    std::string* GetBuffer() override;
    bool DoRecall(ServerObject* object) override;

private:
    std::string content;
};

//==============================================================================
/** Recalls the object's default settings. */
class RecallDefaultSettingsAction : public RecallActionBase
{
public:
    explicit RecallDefaultSettingsAction(ServerObject* object);

    bool DoRecall(ServerObject* object) override;
};

//==============================================================================
/** Copies a row of the sound database into the object. */
class CopyFromDatabaseAction : public RecallActionBase
{
public:
    CopyFromDatabaseAction(ServerObject* object, int64_t rowId);

    bool DoRecall(ServerObject* object) override;

    int64_t GetRowId() const { return rowId; }

private:
    int64_t rowId;
};

} // namespace Corvane
