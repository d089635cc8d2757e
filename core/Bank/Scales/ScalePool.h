#pragma once

#include "Bank/Scales/Scale.h"
#include "Database/SoundLibrary/DynamicObjectPoolListeningToSoundLibrary.h"

namespace Corvane
{

/** "Scales": the engine's pool of the scales loaded from the sound database, shared by every scale
    list entry that names the same row, and reloaded when the library changes a pooled row. The
    engine root owns it.
*/
class ScalePool : public DynamicObjectPoolListeningToSoundLibrary<Scale>
{
public:
    explicit ScalePool(EngineContext* context);

    /** A new scale of the root, named as pool objects are. */
    PoolObject* CreateObject() override;
};

} // namespace Corvane
