#include "Object/ProgressManager.h"

namespace Corvane
{

ProgressManager::ProgressManager(EngineContext* engineContext)
    : ServerObject("Progress")
    , context(engineContext)
{
}

ProgressManager::~ProgressManager() = default;

} // namespace Corvane
