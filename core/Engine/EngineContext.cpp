#include "Engine/EngineContext.h"

#include "Engine/AudioThreadManager.h"
#include "SubRate/Modulation/Costs/SystemCost.h"

namespace Corvane
{

ObjectTree& ObjectTreeOf(EngineContext& context)
{
    return context.GetObjectTree();
}

SystemCost* SystemCostOf(EngineContext* context)
{
    return context != nullptr ? context->GetSystemCost() : nullptr;
}

bool EngineContext::IsAudioThread() const
{
    return audioThreadManager != nullptr && audioThreadManager->IsAudioThread();
}

} // namespace Corvane
