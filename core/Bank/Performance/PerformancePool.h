#pragma once

#include "Bank/Performance/Performance.h"
#include "Database/SoundLibrary/DynamicObjectPoolListeningToSoundLibrary.h"
#include "Object/Product/PerformancePoolSource.h"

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

    /** The pool's release; a pooled performance that stays loaded then goes through
        RevertUnsavedEdits.
    */
    bool ReleaseObject(PoolObject* object, bool unload) override;

    /** Puts a performance that nobody plays or uses any more back to what its row holds, under the
        pool's mutex. A copy that no longer stands for its row hands its kept place (see
        AddKeptObject) to the pool's own performance of the row: the copy loses that reference, and
        is deleted with its last one, so the caller must not touch it afterwards. The pool's own
        performance, when it was loaded and IsModified, loses its undo history and is queued to load
        its row again. Nothing happens once the engine shuts down.
    */
    void RevertUnsavedEdits(Performance& performance);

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
