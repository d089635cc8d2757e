#pragma once

#include "Bank/Performance/Performance.h"
#include "Database/SoundLibrary/DynamicObjectPoolListeningToSoundLibrary.h"
#include "Object/PerformancePoolSource.h"

namespace Corvane
{

/** "Performances": the engine's pool of the performances loaded from the sound database, at most one
    per row, shared by everybody who plays or edits that row.

    A performance is handed out with a pool reference (GetObjectForRow) and given back with
    PoolObject::Release. When its last user lets go of a performance with edits that were never
    saved, the pool drops the edits and loads the stored version again, so that the next user gets
    what the row holds. Changes of a pooled row in the sound library reload it (see
    DynamicObjectPoolListeningToSoundLibrary).

    The engine root makes one; it installs itself as the root's PerformancePoolSource for its
    lifetime, so that the sound library's jobs reach it.
*/
class PerformancePool : public DynamicObjectPoolListeningToSoundLibrary<Performance>,
                        public PerformancePoolSource
{
public:
    /** Capped at the product's GetMaxPooledPerformances (0: no cap). */
    explicit PerformancePool(EngineContext* context);
    ~PerformancePool() override;

    /** A new performance of the root, named as pool objects are. */
    PoolObject* CreateObject() override;

    /** The pool's release; then a pooled performance that was loaded and has unsaved edits (undo
        history or panel state) loses them and is queued to load its row again. Nothing is reverted
        once the engine shuts down.
    */
    bool ReleaseObject(PoolObject* object, bool unload) override;

    /** The performance of a row with one pool reference added, loaded as the load type says; null
        when none could be made.
    */
    Performance* GetPerformance(int64_t row, int32_t loadType);

    /** As the sound library's jobs see it: GetPerformance, wrapped; its Release gives the reference
        back.
    */
    PooledPerformance* GetPerformanceForRow(int64_t rowId, int32_t loadKind) override;
};

} // namespace Corvane
