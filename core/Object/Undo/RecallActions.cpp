/*
 * Recall actions find their object by path and snapshot it before the first perform. A subclass
 * then replaces the object's content inside one edit, and undo reads the snapshot back.
 */
#include "Object/Undo/RecallActions.h"

#include "Object/ServerObject.h"

namespace Corvane
{

RecallActionBase::RecallActionBase(ServerObject* object)
    : context(object->GetObjectTree())
    , objectPath(object->GetFullPath())
{
}

std::string* RecallActionBase::GetBuffer()
{
    // The default offers no content, so a child creation merged with this recall takes default
    // settings.
    return nullptr;
}

bool RecallActionBase::Perform()
{
    ServerObject* object = FindObject(context, objectPath);
    if (object == nullptr)
        return false;

    // The snapshot is taken only once, so after a redo, undo still restores the state from before
    // the first perform.
    if (snapshot.empty())
    {
        bool snapshotTaken = false;
        CallLocked(context, [&] { snapshotTaken = object->WriteToBuffer(snapshot); });
        if (!snapshotTaken)
        {
            // Without a way back the object keeps its content.
            snapshot.clear();
            return false;
        }
    }

    // The subclass's result leaves the edit through recallResult and becomes the action's result.
    object->PerformEdit([&] { recallResult = DoRecall(object); });
    return recallResult;
}

bool RecallActionBase::Undo()
{
    // Undo leaves the snapshot in place, so every later redo and undo restores the same state.
    return EditObject(context, objectPath,
                      [this](ServerObject& object) { return object.ReadFromBuffer(snapshot); });
}

//==============================================================================
ReadFromBufferAction::ReadFromBufferAction(ServerObject* object, std::string buffer)
    : RecallActionBase(object)
    , content(std::move(buffer))
{
}

std::string* ReadFromBufferAction::GetBuffer()
{
    return &content;
}

bool ReadFromBufferAction::DoRecall(ServerObject* object)
{
    return object->ReadFromBuffer(content);
}

//==============================================================================
RecallDefaultSettingsAction::RecallDefaultSettingsAction(ServerObject* object)
    : RecallActionBase(object)
{
}

bool RecallDefaultSettingsAction::DoRecall(ServerObject* object)
{
    return object->RecallDefaultSettings();
}

//==============================================================================
CopyFromDatabaseAction::CopyFromDatabaseAction(ServerObject* object, int64_t row)
    : RecallActionBase(object)
    , rowId(row)
{
}

bool CopyFromDatabaseAction::DoRecall(ServerObject* object)
{
    return object->CopyFromDatabase(rowId, ServerObject::automationChangeMode);
}

} // namespace Corvane
