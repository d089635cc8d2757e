#include "Bank/Scales/ScalePool.h"

#include "Bank/Scales/Scale.h"

namespace Corvane
{

ScalePool::ScalePool(EngineContext* context)
    : DynamicObjectPoolBase("Scales", context)
{
}

PoolObject* ScalePool::CreateObject()
{
    return new Scale(GetEngineContext(), "Pool Object");
}

} // namespace Corvane
