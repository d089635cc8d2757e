/*
 * Creates the pool's scales on demand, each with the engine context of the pool's tree and a fresh
 * pool name.
 */
#include "Bank/Scales/ScalePool.h"

namespace Corvane
{

ScalePool::ScalePool(EngineContext* engineContext)
    : DynamicObjectPoolListeningToSoundLibrary("Scales", engineContext)
{
}

PoolObject* ScalePool::CreateObject()
{
    return new Scale(EngineContextOf(GetObjectTree()), GetNewObjectName());
}

} // namespace Corvane
