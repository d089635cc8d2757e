#pragma once

#include "Object/Undo/ChildActionBase.h"

#include <string>

namespace Corvane
{

class ServerObject;

/** Creates children of one parent. Undo deletes them again, starting at the child that carries the
    name the first new child had. A creation of one child followed in the same transaction by a read
    into it (or a recall of its defaults) merges into one action whose redo creates the child with
    that content.
*/
class ChildCreateAction : public ChildActionBase
{
public:
    ChildCreateAction(ServerObject* parent, int32_t index, int32_t count);

    /** One child at the other action's index, with its root, parent path and child name, and the
        given content (none: the child takes its default settings).
    */
    ChildCreateAction(const ChildCreateAction& other, const std::string* content);

    bool Perform() override;
    bool Undo() override;
    std::unique_ptr<UndoableAction> CreateCoalescedAction(UndoableAction* nextAction) override;

    /** After a perform, the number of children actually created. */
    int32_t GetCount() const { return count; }
    const std::string& GetChildName() const { return childName; }
    const std::string& GetContent() const { return content; }

private:
    std::string childName;
    std::string content;
};

} // namespace Corvane
