#include "Bank/Scales/ScalePool.h"

namespace Corvane
{

ScalePool::ScalePool(EngineContext* context)
    : DynamicObjectPoolListeningToSoundLibrary("Scales", context)
{
}

PoolObject* ScalePool::CreateObject()
{
    return new Scale(GetEngineContext(), GetNewObjectName());
}

} // namespace Corvane
