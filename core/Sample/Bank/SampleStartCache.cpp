#include "Sample/Bank/SampleStartCache.h"

#include "Object/Files/BinaryFileRead.h"
#include "Sample/Bank/SampleBankBase.h"
#include "Sample/Bank/SampleDataSourceBase.h"
#include "Sample/Memory/PcmMemoryPool.h"

#include <algorithm>

namespace Corvane
{

SampleStartCache::SampleStartCache(SampleDataSourceBase& source, const uint8_t* bytes, int32_t firstByte,
                                   int32_t lastByte)
    : dataSource(source)
    , first(firstByte)
    , last(lastByte)
    , loadsFromFile(false)
{
    data.store(const_cast<uint8_t*>(bytes));
    referenceCount.store(1);
    loadStatus.store(loaded);
}

SampleStartCache::SampleStartCache(SampleDataSourceBase& source, int32_t firstByte, int32_t lastByte)
    : dataSource(source)
    , first(firstByte)
    , last(lastByte)
    , loadsFromFile(true)
{
    if (const auto* context = GetBankContext())
        engineContext = context->engineContext;
}

SampleStartCache::~SampleStartCache()
{
    if (!loadsFromFile)
        return;
    const auto* context = GetBankContext();
    SampleStartCacheLoader* loader = context != nullptr ? context->loader : nullptr;
    if (loader != nullptr)
    {
        loader->CancelLoad(*this, true);
        loader->Remove(*this);
    }
    FreeData();
}

const SampleBankContext* SampleStartCache::GetBankContext() const
{
    return dataSource.GetBank() != nullptr ? &dataSource.GetBank()->GetContext() : nullptr;
}

//==============================================================================
bool SampleStartCache::Overlaps(int32_t rangeFirst, int32_t rangeLast) const
{
    return (rangeFirst <= first && rangeLast >= first) || (first <= rangeFirst && rangeFirst <= last);
}

void SampleStartCache::Extend(int32_t rangeFirst, int32_t rangeLast)
{
    first = std::min(first, rangeFirst);
    last = std::max(last, rangeLast);
    if (loadsFromFile && GetLoadStatus() == loaded)
    {
        FreeData();
        NotifyLoadStatus(Load(nullptr));
    }
}

std::pair<const uint8_t*, int32_t> SampleStartCache::GetData(int32_t position) const
{
    const uint8_t* bytes = data.load(std::memory_order_acquire);
    if (bytes == nullptr || position < first || position > last)
        return {nullptr, 0};
    return {bytes + (position - first), last - position + 1};
}

//==============================================================================
void SampleStartCache::ReturnToPool()
{
    const auto* context = GetBankContext();
    SampleStartCacheLoader* loader = context != nullptr ? context->loader : nullptr;
    if (loader != nullptr)
        loader->Remove(*this);
    if (loadsFromFile && data.load() != nullptr)
        unloadPending.store(true);
    if (loader != nullptr)
    {
        loader->CancelLoad(*this, true);
    }
    else if (unloadPending.exchange(false))
    {
        if (context != nullptr)
            WithEditLock(*context, [this] { Unload(); });
        else
            Unload();
    }
}

int SampleStartCache::Load(const std::atomic<bool>* abort)
{
    const auto* context = GetBankContext();
    if (context == nullptr || context->pool == nullptr || last < first)
        return readError;
    PcmMemoryPool& pool = *context->pool;

    const int64_t size = static_cast<int64_t>(last) - first + 1 + guardBytes;
    auto* block = static_cast<uint8_t*>(pool.Allocate(static_cast<size_t>(size), 1));
    if (block == nullptr)
        return outOfMemory;

    BinaryFileRead file;
    const int64_t position =
        dataSource.GetPcmFileOffset(dataSource.GetPcmFileIndex()) + dataSource.GetHeaderSize() + first;
    const bool read = file.Open(dataSource.GetPcmFilePath()) && file.Seek(position, 0) &&
                      file.ReadWithProgress(
                          block, static_cast<size_t>(size), [](int64_t) {}, abort);
    file.Close();
    if (!read)
    {
        pool.Release(block);
        return abort != nullptr && abort->load() ? cancelled : readError;
    }
    data.store(block, std::memory_order_release);
    return loaded;
}

void SampleStartCache::Unload()
{
    if (!loadsFromFile || referenceCount.load() != 0)
        return;
    FreeData();
    NotifyLoadStatus(notLoaded);
}

void SampleStartCache::FreeData()
{
    uint8_t* bytes = data.exchange(nullptr);
    if (bytes == nullptr || !loadsFromFile)
        return;
    if (const auto* context = GetBankContext(); context != nullptr && context->pool != nullptr)
        context->pool->Release(bytes);
}

//==============================================================================
void SampleStartCache::Touch()
{
    if (referenceCount.load() != 0)
        return;
    const int status = GetLoadStatus();
    if (status != loading && status != loaded)
        QueueLoad(1);
    if (const auto* context = GetBankContext(); context != nullptr && context->loader != nullptr)
        context->loader->MarkUsed(*this);
}

void SampleStartCache::Acquire(int loadType)
{
    if (referenceCount.load() == 0)
        if (const auto* context = GetBankContext(); context != nullptr && context->loader != nullptr)
            context->loader->Remove(*this);
    if (GetLoadStatus() != loaded)
        QueueLoad(loadType);
    referenceCount.fetch_add(1);
}

void SampleStartCache::Release(bool immediate)
{
    int32_t count = referenceCount.load();
    do
    {
        if (count == 0)
            return;
    } while (!referenceCount.compare_exchange_weak(count, count - 1));
    if (count - 1 != 0)
        return;

    const auto* context = GetBankContext();
    const bool keep =
        context == nullptr || context->services == nullptr || context->services->KeepReleasedSampleCaches();
    if (!keep || immediate)
    {
        ReturnToPool();
        return;
    }
    if (referenceCount.load() == 0)
    {
        const int status = GetLoadStatus();
        if (status != loading && status != loaded)
            QueueLoad(1);
        if (context != nullptr && context->loader != nullptr)
            context->loader->MarkUsed(*this);
    }
}

void SampleStartCache::Reload()
{
    FreeData();
    NotifyLoadStatus(Load(nullptr));
}

void SampleStartCache::QueueLoad(int loadType)
{
    if (!loadsFromFile)
        return;
    const auto* context = GetBankContext();
    if (context != nullptr && context->loader != nullptr)
    {
        context->loader->QueueLoad(*this, loadType);
        return;
    }
    // Without a background loader only the loads a voice waits for are carried out, here.
    if (loadType != 1 && GetLoadStatus() != loaded)
        LoadNow();
}

void SampleStartCache::LoadNow()
{
    NotifyLoadStatus(loading);
    NotifyLoadStatus(Load(nullptr));
}

void SampleStartCache::NotifyLoadStatus(int status)
{
    loadStatus.store(status, std::memory_order_release);
}

} // namespace Corvane
