/*
 * Builds the "Progress" server object, which answers GetObjectTree with the tree it is given.
 */
#include "Object/Progress/ProgressManager.h"

namespace Corvane
{

ProgressManager::ProgressManager(ObjectTree* objectTree)
    : ServerObject("Progress")
    , context(objectTree)
{
}

ProgressManager::~ProgressManager() = default;

} // namespace Corvane
