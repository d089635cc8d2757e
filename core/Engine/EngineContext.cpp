#include "Engine/EngineContext.h"

#include "Engine/AudioThreadManager.h"
#include "Engine/Engine.h"
#include "Engine/ParameterSmoother.h"
#include "SubRate/Modulation/Costs/FixedCostBudgets.h"

namespace Corvane
{

ObjectTree& ObjectTreeOf(EngineContext& context)
{
    return context.GetObjectTree();
}

FixedCostBudgets* FixedCostBudgetsOf(EngineContext* context)
{
    return context != nullptr ? context->GetSystemCost() : nullptr;
}

bool EngineContext::IsAudioThread() const
{
    return audioThreadManager != nullptr && audioThreadManager->IsAudioThread();
}

bool EngineContext::IsAudioLive() const
{
    return engine != nullptr && engine->IsAudioLive();
}

ParameterSmoothing* EngineContext::GetParameterSmoothing() const
{
    return engine != nullptr ? engine->GetParameterSmoother() : nullptr;
}

} // namespace Corvane
