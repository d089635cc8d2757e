/*
 * Default behaviour of the undo interface: Perform refuses and drops every action, and no perform
 * ever reports running.
 */
#include "Object/Undo/UndoManagerBase.h"

#include "Object/Undo/UndoableAction.h"

namespace Corvane
{

UndoManagerBase::~UndoManagerBase() = default;

bool UndoManagerBase::Perform(std::unique_ptr<UndoableAction>, const std::string&)
{
    return false;
}

bool UndoManagerBase::IsPerformingAction()
{
    return false;
}

} // namespace Corvane
