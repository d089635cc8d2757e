/*
 * Keeps a source selector's integer id and the modulation source it resolves to in step: each
 * stored value re-resolves the id through the context chain, takes the selector off the old
 * source's list and puts it on the new one's. Resolution reads the atomic cached pointer first and
 * falls back to a lookup, so an uncached id still resolves on every call. ResolveSourceLater posts
 * an edit transaction that fills the cache on the engine thread when there is one, with
 * cachingPending keeping it to one at a time. Context changes run synchronised with the engine,
 * and the stored type and output index go to and come from the protocol message.
 */
#include "SubRate/Modulation/Routing/ModulationSourceSelector.h"

#include "Object/ObjectServices.h"
#include "Object/ObjectTree.h"
#include "Object/Threads/EditTransactionQueueSet.h"
#include "Object/Threads/EngineThread.h"
#include "Parameter/Signal/ModulationSourceIds.h"
#include "SubRate/Modulation/ModulationSource.pb.h"
#include "SubRate/Modulation/Routing/FilteredModulationSourceParameterDescriptor.h"
#include "SubRate/Modulation/Routing/ModulationContext.h"
#include "SubRate/Modulation/Routing/ModulationSource.h"

namespace Corvane
{

ModulationSourceSelector::ModulationSourceSelector(ModulationContext* sourceContext, int32_t filterIndex)
    : context(sourceContext)
    , filter(filterIndex)
{
}

ModulationSourceSelector::~ModulationSourceSelector()
{
    // Takes the cached source and empties the cache in one atomic step; only a source that was
    // cached is told the selector goes.
    if (ModulationSource* source = cachedSource.exchange(nullptr))
        source->RemoveSelector(this);
}

ParameterDescriptor* ModulationSourceSelector::GetSourceDescriptor()
{
    // A filter outside 0 to numFilters - 1, such as -1, falls through to the context's full
    // descriptor; with no context the filter is ignored.
    if (context != nullptr && filter >= 0 && filter < ModulationContext::numFilters)
        return &context->GetFilteredSourceDescriptor(filter);
    if (context != nullptr)
        return &context->GetSourceDescriptor();
    return &ModulationSourceParameterDescriptor::GetContextFreeInstance();
}

void ModulationSourceSelector::SetContext(ModulationContext* newContext)
{
    if (newContext == context)
        return;
    // Taken before the switch, so the check below can tell whether the selector still uses the
    // descriptor it got from the old context.
    ParameterDescriptor* oldDescriptor = GetSourceDescriptor();
    // The engine side resolves through the context: it changes between blocks.
    RunEngineSynchronised(
        [this, newContext]
        {
            context = newContext;
            // The same id is resolved again in the new context, where it may name another source
            // or none.
            CacheSource(value);
        });
    // A selector given some other descriptor keeps it; only one still on the old context's source
    // descriptor moves to the new one's.
    if (GetParameterDescriptor() == oldDescriptor)
        SetParameterDescriptor(GetSourceDescriptor());
}

void ModulationSourceSelector::CacheSource(int32_t sourceId)
{
    // The old source gives up the selector before the new lookup, so the selector is never listed
    // by two sources.
    if (ModulationSource* previous = cachedSource.exchange(nullptr))
        previous->RemoveSelector(this);
    // Null when the id does not resolve in the context chain; the cache then stays empty and
    // ResolveSource keeps looking it up.
    ModulationSource* source = ModulationContext::GetModulationSource(context, sourceId);
    cachedSource.store(source);
    if (source != nullptr)
        source->AddSelector(this);
}

void ModulationSourceSelector::StoreValue(const Value& newValue)
{
    value = newValue.GetInt();
    // Every stored value, the same id included, re-resolves and relists the selector.
    CacheSource(value);
}

ModulationSource* ModulationSourceSelector::ResolveSource()
{
    if (ModulationSource* source = cachedSource.load())
        return source;
    // An uncached id is looked up on each call and not cached here; filling the cache is left to
    // ResolveSourceLater.
    return ModulationContext::GetModulationSource(context, value);
}

void ModulationSourceSelector::ResolveSourceLater()
{
    // Nothing to schedule when a source is already cached or the id still resolves to none.
    if (cachedSource.load() != nullptr || ModulationContext::GetModulationSource(context, value) == nullptr)
        return;
    // The exchange sets the flag and returns its old value, so only the first caller posts the
    // transaction; the flag is cleared once the cache task has run.
    if (cachingPending.exchange(1) != 0)
        return;

    ObjectTree* objectTree = GetObjectTree();
    const ObjectServices* services = ObjectServicesOf(objectTree);
    EditTransactionQueueSet* queueSet =
        services != nullptr ? services->GetEditTransactionQueueSet() : nullptr;
    if (queueSet == nullptr)
    {
        // Without an engine there is no engine thread to cache on; evaluations keep resolving.
        cachingPending.store(0);
        return;
    }

    queueSet->PostEditTransaction(this,
                                  [this, objectTree]
                                  {
                                      const auto cache = [this]
                                      {
                                          // Checked again, since a StoreValue or SetContext
                                          // between posting and running may already have cached a
                                          // source.
                                          if (cachedSource.load() == nullptr)
                                              CacheSource(value);
                                          cachingPending.store(0);
                                      };
                                      // Without an engine thread the cache is filled on the thread
                                      // that runs the transaction.
                                      if (EngineThread* queue = objectTree->GetEngineThread())
                                          queue->CallOnEngineThread(cache);
                                      else
                                          cache();
                                  });
}

void ModulationSourceSelector::WriteToMessage(ZelmProtocolMessage::ModulationSource& message)
{
    Value stored;
    // The type comes from the stored form of the id, the output index from the raw id.
    GetValueForStorage(stored);
    message.set_type(stored.GetInt());
    message.set_output_index(ModulationSourceIds::GetOutputIndex(value));
}

void ModulationSourceSelector::ReadFromMessage(const ZelmProtocolMessage::ModulationSource& message,
                                               int32_t fallbackOutputIndex)
{
    // Output index 0 in the message counts as none stored: index 0 with fallback 2 reads as output
    // 2.
    const int32_t outputIndex = message.output_index() != 0 ? message.output_index() : fallbackOutputIndex;
    // A stored source need not resolve yet (its modulator is read later, or the program is not on a
    // track): the id is kept and cached once it resolves, rather than refused by the validity check.
    Value idValue(ModulationSourceFromStorage(message.type(), outputIndex));
    // Clipping only keeps the id in the descriptor's range; it does not ask whether the id
    // resolves.
    ClipValue(idValue);
    // An unchanged id sends no change.
    if (idValue != GetValue())
        SetValueDirect(idValue, directChangeMode);
}

} // namespace Corvane
