/*
 * Builds the server object named "Progress" and keeps the engine context pointer passed in.
 */
#include "Object/ProgressManager.h"

namespace Corvane
{

ProgressManager::ProgressManager(ObjectTree* engineContext)
    : ServerObject("Progress")
    , context(engineContext)
{
}

ProgressManager::~ProgressManager() = default;

} // namespace Corvane
