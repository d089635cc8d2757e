#include "Object/CurrentObjectMap.h"

#include "Object/Threads/ShutdownSingleton.h"

namespace Corvane
{

namespace
{

ShutdownSingleton<CurrentObjectMap> singleton;

} // namespace

CurrentObjectMap* CurrentObjectMap::GetInstance()
{
    return singleton.Get([] { return new CurrentObjectMap(); });
}

CurrentObjectMap::~CurrentObjectMap()
{
    singleton.Forget(this);
}

} // namespace Corvane
