/*
 * Records parameters by engine root, full path and value, then puts the values back by finding
 * each parameter again by path through the undo actions' look-up, so a record keeps no object
 * pointer.
 */
#include "Bank/Mixer/SavedRoutingList.h"

#include "Object/ServerObject.h"
#include "Object/Undo/UndoableAction.h"

namespace Corvane
{

namespace
{
/** The undo actions' look-up of an object by its path. */
struct PathLookup : UndoableAction
{
    using UndoableAction::FindObject;
};
} // namespace

bool SavedRouting::Restore() const
{
    ServerObject* parameter = PathLookup::FindObject(engine, fullPath);
    if (parameter == nullptr)
        return false;
    parameter->SetValue(value, ServerObject::directChangeMode);
    return true;
}

void SavedRoutingList::Add(ServerObject* parameter)
{
    if (parameter == nullptr)
        return;
    EngineContext* engine = EngineContextOf(parameter->GetObjectTree());
    std::string path = parameter->GetFullPath();
    // A parameter that its own path does not find again could never be restored, so it is left
    // out.
    if (PathLookup::FindObject(engine, path) == nullptr)
        return;
    routings.push_back({engine, std::move(path), parameter->GetValue()});
}

bool SavedRoutingList::RestoreAll() const
{
    bool allFound = true;
    for (const SavedRouting& routing : routings)
        allFound &= routing.Restore();
    return allFound;
}

} // namespace Corvane
