/*
 * Reacts to collections the sound library adds by summing the RAM size of those marked for preload
 * and handing the engine one preload task with that total. The task, run later by the engine,
 * walks the gathered sample ids, checks for cancellation before each one, and preloads each bank
 * the bank manager still finds, holding the manager's mutex for that bank.
 */
#include "Runtime/SampleCollectionPreloader.h"

#include "Engine/Engine.h"
#include "Engine/EngineContext.h"
#include "Parameter/Objects/ProgressItem.h"
#include "Sample/Bank/SampleBankBase.h"
#include "Sample/Format/SampleObjectId.h"
#include "Sample/SampleBankManager.h"
#include "Sample/SampleServices.h"

#include <atomic>
#include <mutex>
#include <vector>

namespace Corvane
{

void SampleCollectionPreloader::SampleCollectionAdded(SoundLibraryBase* library,
                                                      const SoundLibraryBase::CollectionNames& collections)
{
    Engine* engine = context.GetEngine();
    SampleBankManager* banks = SampleBankManagerOf(&context);
    // Without a library, an engine or a bank manager, nothing is queued and no total is reported.
    if (library == nullptr || engine == nullptr || banks == nullptr)
        return;
    int64_t total = 0;
    std::vector<SampleObjectId> preloaded;
    for (const auto& [uuid, name] : collections)
    {
        SoundLibraryBase::CollectionInfo info;
        // The UUID is copied into 16 raw bytes, the form FromBytes parses. A collection whose
        // bytes give no id is left out of both the total and the list.
        std::string bytes(16, '\0');
        uuid.copyTo(bytes.data());
        SampleObjectId id;
        // Only what is marked for preload: the others would take sample memory nobody asked for.
        if (library->GetSampleCollection(uuid, info) && info.preload && SampleObjectId::FromBytes(bytes, id))
        {
            // The sum is kept in 64 bits. For example, preload collections with ramSize 100 and
            // 250 hand the engine a total of 350.
            total += static_cast<int64_t>(info.ramSize);
            preloaded.push_back(id);
        }
    }
    // The lambda holds the bank manager by raw pointer and its own copy of the id list, so the
    // manager has to outlive the task.
    engine->PreloadSoundData(total,
                             [banks, preloaded](GlobalProgressItem& progress, const std::atomic<bool>& cancel)
                             {
                                 for (const SampleObjectId& id : preloaded)
                                 {
                                     if (cancel.load())
                                         return;
                                     // Held while the bank preloads, so that nobody removes it meanwhile.
                                     const std::lock_guard lock(banks->GetMutex());
                                     // A bank removed since the collection was added is not found
                                     // and is skipped. The cancel flag is also passed into
                                     // Preload, so a long preload can stop partway.
                                     if (SampleBankBase* bank = banks->FindBank(id))
                                         bank->Preload(&progress, &cancel);
                                 }
                             });
}

} // namespace Corvane
