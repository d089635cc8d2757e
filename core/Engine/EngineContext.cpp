#include "Engine/EngineContext.h"

#include "Engine/AudioThreadManager.h"
#include "Engine/Engine.h"
#include "Engine/ParameterSmoother.h"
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

bool EngineContext::IsAudioLive() const
{
    return engine != nullptr && engine->IsAudioLive();
}

ParameterSmoothing* EngineContext::GetParameterSmoothing() const
{
    return engine != nullptr ? engine->GetParameterSmoother() : nullptr;
}

} // namespace Corvane
