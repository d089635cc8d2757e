#include "Engine/EngineContext.h"

namespace Corvane
{

ObjectTree& ObjectTreeOf(EngineContext& context)
{
    return context.GetObjectTree();
}

} // namespace Corvane
