#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>

namespace Corvane
{

class ObjectTree;
class ServerObject;

/** One reversible edit of the model, recorded by an undo manager.

    Actions never hold pointers to model objects: they remember the engine root and the full path of
    their object and find it again each time they perform or undo, so an action outlives the objects
    it names; an object that is gone makes the operation fail.
*/
class UndoableAction
{
public:
    virtual ~UndoableAction();

    /** Does or redoes the edit; true on success. */
    virtual bool Perform() = 0;
    virtual bool Undo() = 0;

    /** The action's weight in the undo manager's budget. */
    virtual int32_t GetSizeInUnits();

    /** Offered the action that follows this one in the same transaction: a result replaces both.
        None here.
    */
    virtual std::unique_ptr<UndoableAction> CreateCoalescedAction(UndoableAction* nextAction);

    static constexpr int32_t defaultSizeInUnits = 10;

protected:
    /** The object at a full path, found through the engine root's object directory; null when it
        is gone or the root has no directory.
    */
    static ServerObject* FindObject(ObjectTree* context, const std::string& path);

    /** Finds the object at a full path and runs the edit as one edit of it (ServerObject::PerformEdit);
        false when the object is gone or the edit answers false.
    */
    static bool EditObject(ObjectTree* context, const std::string& path,
                           const std::function<bool(ServerObject& object)>& edit);

    /** Runs the function while the engine call queue is held, so that it does not overlap calls on
        the engine thread; directly without a queue.
    */
    static void CallLocked(ObjectTree* context, const std::function<void()>& function);
};

} // namespace Corvane
