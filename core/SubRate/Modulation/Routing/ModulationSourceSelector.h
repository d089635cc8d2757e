#pragma once

#include "Parameter/ParameterBaseWithValue.h"

#include <atomic>
#include <cstdint>

namespace ZelmProtocolMessage
{
class ModulationSource;
}

namespace Corvane
{

class ModulationContext;
class ModulationSource;
class ModulationSourceSelectorList;

/** The integer parameter that picks a modulation source by id (0 is "Off"). It keeps the resolved
    source cached and tells the source that it points at it.

    A selector whose id does not resolve yet (a modulator added later, a program not yet on a track)
    resolves it through the context chain on every evaluation; the first evaluation that finds it
    schedules the caching, which runs on the engine thread.
*/
class ModulationSourceSelector : public ParameterBaseWithValue<int32_t>
{
public:
    /** Filter -1 takes the context's full source descriptor, 0 to 4 the descriptor of the sources
        of that category. Without a context only the global sources resolve.
    */
    explicit ModulationSourceSelector(ModulationContext* context, int32_t filterIndex = -1);

    /** Tells the cached source that the selector goes. */
    ~ModulationSourceSelector() override;

    /** The descriptor the selector is initialised with. */
    ParameterDescriptor* GetSourceDescriptor();

    /** Takes the id (0 for a value that is not an int32) and resolves its source again. */
    void StoreValue(const Value& newValue) override;

    /** Schedules the caching of a source that resolves now but is not cached; once at a time. */
    void ResolveSourceLater();

    /** The cached source, or null. */
    ModulationSource* GetCachedSource() const { return cachedSource.load(); }

    /** The cached source, else the id resolved through the context chain, else null. */
    ModulationSource* ResolveSource();

    int32_t GetSourceId() const { return value; }

    /** The stored type and output index of the id. */
    void WriteToMessage(ZelmProtocolMessage::ModulationSource& message);

    /** The id of a stored type; the message's output index, or the fallback when it is 0. */
    void ReadFromMessage(const ZelmProtocolMessage::ModulationSource& message, int32_t fallbackOutputIndex);

    ModulationContext* GetContext() const { return context; }

    /** Resolves the id in another context from now on: the source is cached again, and a selector
        that shows the old context's sources shows the new one's.
    */
    void SetContext(ModulationContext* newContext);

    /** -1 for every source, 0 to 4 for the sources of one category. */
    int32_t GetFilterIndex() const { return filter; }

private:
    friend class ModulationSourceSelectorList;

    void CacheSource(int32_t sourceId);

    ModulationContext* context;
    int32_t filter;
    std::atomic<ModulationSource*> cachedSource{nullptr};
    std::atomic<uint8_t> cachingPending{0};

    // The node in the selector list of the source pointed at; guarded by that list.
    ModulationSourceSelector* listNext = nullptr;
    ModulationSourceSelector* listPrevious = nullptr;
    ModulationSourceSelectorList* owningList = nullptr;
};

} // namespace Corvane
