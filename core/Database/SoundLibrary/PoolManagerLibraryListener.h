#pragma once

#include "Database/SoundLibrary/SoundLibraryBase.h"

#include <atomic>

namespace Corvane
{

class DynamicObjectPoolManager;

/** The engine root's list of idle pool objects as a listener of the sound library: when a sample
    collection goes, every idle pooled object goes back to its pool, as any of them may hold what
    the collection held.

    The engine root makes one beside its pool manager and destroys it first, without holding the
    edit lock (removing a listener waits for a notification that another thread delivers to it).
*/
class PoolManagerLibraryListener : public SoundLibraryBase::Listener
{
public:
    /** Listens to the library until destroyed or until the library goes. */
    PoolManagerLibraryListener(DynamicObjectPoolManager& poolManager, SoundLibraryBase& soundLibrary);
    ~PoolManagerLibraryListener() override;

    void SampleCollectionRemoved(SoundLibraryBase* library,
                                 const SoundLibraryBase::CollectionNames& collections) override;
    void SoundLibraryDeleted(SoundLibraryBase* library) override;

private:
    DynamicObjectPoolManager& manager;
    std::atomic<SoundLibraryBase*> library;
};

} // namespace Corvane
