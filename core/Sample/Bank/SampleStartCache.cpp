/*
 * Keeps one byte range of a sample's PCM in memory, either borrowed from a preload block or read
 * from the PCM file into the bank's PCM memory pool. A cache that loads from file works with the
 * background loader and the pool manager's idle list. Acquire takes it off the idle list, queues a
 * load and adds a reference. Release drops the last reference and then either returns the cache to
 * the pool or, through Touch, leaves it loaded on the idle list. ReturnToPool cancels any load and
 * frees the bytes. The data pointer is published atomically, so readers see either null or a fully
 * read block.
 */
#include "Sample/Bank/SampleStartCache.h"

#include "Engine/EngineContext.h"
#include "Object/EditLockIfAny.h"
#include "Object/Files/BinaryFileRead.h"
#include "Object/Loading/BackgroundLoader.h"
#include "Object/Pools/DynamicObjectPoolManager.h"
#include "Sample/Bank/SampleBankBase.h"
#include "Sample/Bank/SampleDataSourceBase.h"
#include "Sample/Memory/PcmMemoryPool.h"

#include <algorithm>
#include <cstdint>

namespace Corvane
{

ObjectTree* SampleStartCache::GetObjectTree()
{
    // This is null for a cache over memory, since only the file constructor sets the engine
    // context.
    return engineContext;
}

SampleStartCache::SampleStartCache(SampleDataSourceBase& source, const uint8_t* bytes, int32_t firstByte,
                                   int32_t lastByte)
    : dataSource(source)
    , first(firstByte)
    , last(lastByte)
    , loadsFromFile(false)
{
    // Borrowed bytes are never given back to the pool: FreeData skips the release for a cache that
    // does not load from file.
    data.store(const_cast<uint8_t*>(bytes));
    // The permanent reference keeps the count above zero, so Touch and the release of a voice's
    // reference never lead to the pool manager or the loader.
    Retain();
    StoreLoadStatus(Loaded);
    // A start cache has no database row: its key is its own address.
    SetDatabaseRow(static_cast<int64_t>(reinterpret_cast<intptr_t>(this)));
}

SampleStartCache::SampleStartCache(SampleDataSourceBase& source, int32_t firstByte, int32_t lastByte)
    : dataSource(source)
    , first(firstByte)
    , last(lastByte)
    , loadsFromFile(true)
{
    // Without a bank there is no engine context, and with it no loader or pool manager. Loads then
    // run in the calling thread, through QueueLoad.
    if (const auto* context = GetBankContext())
        engineContext = context->engineContext;
    SetDatabaseRow(static_cast<int64_t>(reinterpret_cast<intptr_t>(this)));
}

SampleStartCache::~SampleStartCache()
{
    if (!loadsFromFile)
        return;
    if (BackgroundLoader* loader = GetLoader())
        loader->RemoveObject(this);
    // The forced cancel waits out a running load before the bytes are freed.
    ReturnToPool();
    // Still referenced: Unload kept the data, but nobody can read it any more.
    FreeData();
}

const SampleBankContext* SampleStartCache::GetBankContext() const
{
    return dataSource.GetBank() != nullptr ? &dataSource.GetBank()->GetContext() : nullptr;
}

BackgroundLoader* SampleStartCache::GetLoader() const
{
    return engineContext != nullptr ? engineContext->GetBackgroundLoader() : nullptr;
}

DynamicObjectPoolManager* SampleStartCache::GetPoolManager() const
{
    return engineContext != nullptr ? engineContext->GetDynamicObjectPoolManager() : nullptr;
}

//==============================================================================
bool SampleStartCache::Overlaps(int32_t rangeFirst, int32_t rangeLast) const
{
    // Adjacent ranges do not overlap: for a cache of 100..199, the range 150..300 overlaps, but
    // 0..99 does not.
    return (rangeFirst <= first && rangeLast >= first) || (first <= rangeFirst && rangeFirst <= last);
}

void SampleStartCache::Extend(int32_t rangeFirst, int32_t rangeLast)
{
    first = std::min(first, rangeFirst);
    last = std::max(last, rangeLast);
    // A cache that is not yet loaded needs no reload: Load reads the widened first and last
    // whenever it next runs.
    if (loadsFromFile && GetLoadStatus() == Loaded)
        Reload();
}

std::pair<const uint8_t*, int32_t> SampleStartCache::GetData(int32_t position) const
{
    const uint8_t* bytes = data.load(std::memory_order_acquire);
    if (bytes == nullptr || position < first || position > last)
        return {nullptr, 0};
    // With a range of 100..199, position 150 gives bytes + 50 and 50 cached bytes.
    return {bytes + (position - first), last - position + 1};
}

//==============================================================================
void SampleStartCache::ReturnToPool()
{
    if (DynamicObjectPoolManager* manager = GetPoolManager())
        manager->Remove(this);
    // Marking the cache lets the loader's forced cancel unload data that is already loaded.
    // Without a loader, the mark is taken back at once and the data is unloaded under the edit
    // lock.
    if (loadsFromFile && data.load() != nullptr)
        SetUnloadOnCancel(true);
    if (BackgroundLoader* loader = GetLoader())
        loader->CancelLoad(this, true);
    else if (TakeUnloadOnCancel())
        UnloadNow();
}

PoolObject::LoadStatus SampleStartCache::Load(const std::atomic<bool>& cancel, int32_t)
{
    const auto* context = GetBankContext();
    if (context == nullptr || context->pool == nullptr || last < first)
        return Failed;
    PcmMemoryPool& memoryPool = *context->pool;

    // The guard bytes are read as well: a range of 0..8191 needs 8224 bytes.
    const int64_t size = static_cast<int64_t>(last) - first + 1 + guardBytes;
    auto* block = static_cast<uint8_t*>(memoryPool.Allocate(static_cast<size_t>(size), 1));
    if (block == nullptr)
        return OutOfMemory;

    BinaryFileRead file;
    const int64_t position =
        dataSource.GetPcmFileOffset(dataSource.GetPcmFileIndex()) + dataSource.GetHeaderSize() + first;
    const bool read = file.Open(dataSource.GetPcmFilePath()) && file.Seek(position, 0) &&
                      ReadWithLoadProgress(file, block, size, cancel);
    file.Close();
    if (!read)
    {
        memoryPool.Release(block);
        // A cancelled read is told apart from a failed one, so the loader can tell why the load
        // stopped.
        return cancel.load() ? Cancelled : Failed;
    }
    // The pointer is stored only after the whole read, and with release order, so that GetData's
    // acquire sees finished bytes.
    data.store(block, std::memory_order_release);
    return Loaded;
}

void SampleStartCache::Unload()
{
    if (!loadsFromFile || GetPoolReferenceCount() != 0)
        return;
    FreeData();
    NotifyLoadStatus(NotLoaded);
}

void SampleStartCache::UnloadNow()
{
    EditLockIfAny editLock(engineContext);
    Unload();
}

void SampleStartCache::FreeData()
{
    // The exchange hands the pointer to one caller only, so two calls cannot release the same
    // block.
    uint8_t* bytes = data.exchange(nullptr);
    if (bytes == nullptr || !loadsFromFile)
        return;
    if (const auto* context = GetBankContext(); context != nullptr && context->pool != nullptr)
        context->pool->Release(bytes);
}

//==============================================================================
void SampleStartCache::Touch()
{
    // A referenced cache is kept off the idle list, so a prefetch leaves it alone.
    if (GetPoolReferenceCount() != 0)
        return;
    const LoadStatus status = GetLoadStatus();
    if (status != Loading && status != Loaded)
        QueueLoad(BackgroundLoader::queueLoadFromAnyThread);
    if (DynamicObjectPoolManager* manager = GetPoolManager())
        manager->MarkUsed(this);
}

void SampleStartCache::Acquire(int32_t loadType, LoadStatusListener* listener)
{
    // Only the first reference takes the cache off the idle list; the count is checked before
    // Retain raises it.
    if (GetPoolReferenceCount() == 0)
        if (DynamicObjectPoolManager* manager = GetPoolManager())
            manager->Remove(this);
    if (GetLoadStatus() != Loaded)
    {
        if (listener != nullptr)
            listener->WatchObject(this);
        QueueLoad(loadType);
    }
    Retain();
}

void SampleStartCache::Release(bool immediate)
{
    // Only the release that drops the last reference goes on.
    if (DropReference() != 1)
        return;

    const auto* context = GetBankContext();
    // With no context or services the cache is kept, so it goes back to the idle list loaded.
    const bool keep =
        context == nullptr || context->services == nullptr || context->services->KeepReleasedSampleCaches();
    if (!keep || immediate)
    {
        ReturnToPool();
        return;
    }
    Touch();
}

void SampleStartCache::Reload()
{
    FreeData();
    const std::atomic<bool> neverCancelled{false};
    NotifyLoadStatus(Load(neverCancelled, BackgroundLoader::synchronousLoad));
}

void SampleStartCache::QueueLoad(int32_t loadType)
{
    if (!loadsFromFile)
        return;
    if (BackgroundLoader* loader = GetLoader())
    {
        loader->QueueLoad(this, loadType);
        return;
    }
    // Without a background loader only the loads a voice waits for are carried out, here.
    if (loadType != BackgroundLoader::queueLoadFromAnyThread && GetLoadStatus() != Loaded)
        LoadNow();
}

void SampleStartCache::LoadNow()
{
    // Listeners see Loading before the synchronous result, as they would for a background load.
    NotifyLoadStatus(Loading);
    const std::atomic<bool> neverCancelled{false};
    NotifyLoadStatus(Load(neverCancelled, BackgroundLoader::synchronousLoad));
}

} // namespace Corvane
