#pragma once

#include "Database/SoundLibrary/SoundLibrary.h"
#include "Engine/EngineContext.h"
#include "Object/EditLockIfAny.h"
#include "Object/Loading/BackgroundLoader.h"
#include "Object/Pools/DynamicObjectPoolBase.h"

#include <atomic>
#include <cstdint>
#include <mutex>

namespace Corvane
{

/** An object pool whose objects follow their rows in the sound library: when the stored file of a
    pooled row is replaced, the object is loaded again; when only the row's object info changed, only
    the info and the "Name" are taken over.

    T is a pool object that is also a database object (SetDatabaseRowId, ReloadFromDatabaseRecord).
    The pool listens to the library that runs when it is made; an engine root that starts its library
    later hands it over with ListenTo. Either way it listens to one library, once.
*/
template <typename T>
class DynamicObjectPoolListeningToSoundLibrary : public DynamicObjectPool<T>,
                                                 public SoundLibraryBase::Listener
{
public:
    DynamicObjectPoolListeningToSoundLibrary(const char* poolName, EngineContext* engineContext)
        : DynamicObjectPool<T>(poolName, engineContext)
    {
        if (SoundLibrary* existing = SoundLibrary::GetExistingInstance())
            ListenTo(*existing);
    }

    ~DynamicObjectPoolListeningToSoundLibrary() override
    {
        if (SoundLibraryBase* listened = library.exchange(nullptr))
            listened->RemoveListener(this);
    }

    /** Starts listening to the library, unless the pool listens to one already. */
    void ListenTo(SoundLibraryBase& soundLibrary)
    {
        SoundLibraryBase* none = nullptr;
        if (library.compare_exchange_strong(none, &soundLibrary))
            soundLibrary.AddListener(this);
    }

    bool IsListening() const { return library.load() != nullptr; }

    //==============================================================================
    void SoundFileChanged(SoundLibraryBase*, int64_t rowId, bool objectInfoOnly) override
    {
        EngineContext* engineContext = EngineContextOf(this->GetObjectTree());
        EditLockIfAny editLock(engineContext);
        std::lock_guard guard(this->GetMutex());
        if (this->FindObjectForRow(rowId) == nullptr)
            return;

        // No load here: an object that is not loaded yet reads the new state when its load runs.
        PoolObject* object = this->GetObjectForRow(rowId, BackgroundLoader::noLoad, nullptr);
        if (object == nullptr)
            return;
        if (auto* typed = dynamic_cast<T*>(object))
        {
            typed->SetDatabaseRowId(rowId);
            if (objectInfoOnly)
            {
                typed->ReloadFromDatabaseRecord();
            }
            else
            {
                this->ReloadObject(object);
            }
        }
        object->Release(false);
    }

    void SoundLibraryDeleted(SoundLibraryBase* deleted) override
    {
        library.compare_exchange_strong(deleted, nullptr);
    }

private:
    std::atomic<SoundLibraryBase*> library{nullptr};
};

} // namespace Corvane
