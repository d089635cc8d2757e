#include "Object/CurrentObjectMap.h"

#include "Object/Threads/ShutdownSingleton.h"

namespace Corvane
{

namespace
{

ShutdownSingleton<CurrentObjectMap> currentObjectMapSingleton;

} // namespace

CurrentObjectMap* CurrentObjectMap::GetInstance()
{
    return currentObjectMapSingleton.Get([] { return new CurrentObjectMap(); });
}

CurrentObjectMap::~CurrentObjectMap()
{
    currentObjectMapSingleton.Forget(this);
}

} // namespace Corvane
