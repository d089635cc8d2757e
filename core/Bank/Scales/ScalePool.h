#pragma once

#include "Object/Pools/DynamicObjectPoolBase.h"

namespace Corvane
{

/** "Scales": the engine's pool of the scales loaded from the sound database, shared by every scale
    list entry that names the same row. The engine root owns it.
*/
class ScalePool : public DynamicObjectPoolBase
{
public:
    explicit ScalePool(EngineContext* context);

    /** A new scale of the root, named as pool objects are. */
    PoolObject* CreateObject() override;
};

} // namespace Corvane
