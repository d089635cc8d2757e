/*
 * Ties a pool manager to one sound library. The constructor registers the listener, and each
 * sample collection removal calls the manager's UnloadAll.
 */
#include "Database/SoundLibrary/PoolManagerLibraryListener.h"

#include "Object/Pools/DynamicObjectPoolManager.h"

namespace Corvane
{

PoolManagerLibraryListener::PoolManagerLibraryListener(DynamicObjectPoolManager& poolManager,
                                                       SoundLibraryBase& soundLibrary)
    : manager(poolManager)
    , library(&soundLibrary)
{
    soundLibrary.AddListener(this);
}

PoolManagerLibraryListener::~PoolManagerLibraryListener()
{
    // Exchanging the pointer out removes the listener at most once, and not at all once the
    // library has announced its deletion.
    if (SoundLibraryBase* listened = library.exchange(nullptr))
        listened->RemoveListener(this);
}

void PoolManagerLibraryListener::SampleCollectionRemoved(SoundLibraryBase*,
                                                         const SoundLibraryBase::CollectionNames&)
{
    manager.UnloadAll();
}

void PoolManagerLibraryListener::SoundLibraryDeleted(SoundLibraryBase* deleted)
{
    // Only the listened library clears the pointer; a deletion notice from another library changes
    // nothing.
    library.compare_exchange_strong(deleted, nullptr);
}

} // namespace Corvane
