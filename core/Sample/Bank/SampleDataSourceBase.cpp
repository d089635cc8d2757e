/*
 * Keeps a process-wide registry that maps each data source's handle to the source, so other
 * threads can reach a source by handle only while it is registered. Each source also keeps a list
 * of start caches, and each cache covers an inclusive byte range of the source's data. Frame
 * numbers become byte positions through bytes per sample, channel count and data offset. Any
 * position beyond the int32 range is refused. Two free helpers saturate doubles to int32 and turn
 * a sample rate into a pitch relative to 48000 Hz.
 */
#include "Sample/Bank/SampleDataSourceBase.h"

#include "Sample/Bank/SampleBankBase.h"
#include "Sample/Bank/SampleStartCache.h"

#include <atomic>
#include <cmath>
#include <limits>
#include <mutex>
#include <unordered_map>

namespace Corvane
{

namespace
{

/** Every source of the process by its handle. A source leaves it only under its mutex, which
    WithSource holds while it calls.
*/
struct LiveSources
{
    std::mutex mutex;
    std::unordered_map<uint64_t, SampleDataSourceBase*> sources;
    // Counting starts at 1, so a handle of 0 is never issued.
    std::atomic<uint64_t> next{1};

    static LiveSources& Get()
    {
        // Never destroyed: a bank may be deleted during the process's exit.
        static auto* live = new LiveSources;
        return *live;
    }
};

} // namespace

SampleDataSourceBase::SampleDataSourceBase()
    : handle(LiveSources::Get().next.fetch_add(1))
{
    LiveSources& live = LiveSources::Get();
    std::lock_guard lock(live.mutex);
    live.sources.emplace(handle, this);
}

SampleDataSourceBase::~SampleDataSourceBase()
{
    Withdraw();
}

void SampleDataSourceBase::Withdraw()
{
    LiveSources& live = LiveSources::Get();
    std::lock_guard lock(live.mutex);
    // Erasing a handle that is absent changes nothing, so a repeated Withdraw is harmless.
    live.sources.erase(handle);
}

bool SampleDataSourceBase::WithSource(uint64_t handle,
                                      const std::function<void(SampleDataSourceBase&)>& function)
{
    LiveSources& live = LiveSources::Get();
    // The registry lock is held while the function runs, so the source cannot be withdrawn
    // mid-call. The function must not construct or destroy sources, or call WithSource, because
    // the mutex is not recursive.
    std::lock_guard lock(live.mutex);
    const auto found = live.sources.find(handle);
    if (found == live.sources.end())
        return false;
    function(*found->second);
    return true;
}

int64_t SampleDataSourceBase::GetPcmFileOffset(int) const
{
    return 0;
}

std::string SampleDataSourceBase::GetPcmFilePath() const
{
    return bank != nullptr ? bank->GetPcmFilePath(GetPcmFileIndex()) : std::string();
}

int SampleDataSourceBase::GetPcmFileDescriptor()
{
    return bank != nullptr ? bank->GetPcmFileDescriptor(GetPcmFileIndex()) : -1;
}

int64_t SampleDataSourceBase::GetStreamBytes(uint32_t frames) const
{
    // For example, 2 channels of 2 bytes over 100 frames come to 400 bytes.
    return static_cast<int64_t>(GetNumChannels()) * GetBytesPerSample() * frames;
}

int64_t SampleDataSourceBase::GetFrameBytePosition(uint32_t frame) const
{
    const int64_t position =
        static_cast<int64_t>(GetBytesPerSample()) * GetNumChannels() * frame + GetDataOffset();
    // For example, 2 bytes and 2 channels at frame 10 with a data offset of 44 give byte 84. Any
    // position past the int32 maximum returns -1.
    return position <= std::numeric_limits<int32_t>::max() ? position : -1;
}

SampleStartCache* SampleDataSourceBase::FindStartCache(uint32_t frame, bool reverse)
{
    // Reverse play never uses start caches.
    if (reverse)
        return nullptr;
    const int64_t position = GetFrameBytePosition(frame);
    if (position < 0)
        return nullptr;
    // The first cache whose inclusive byte range holds the position is the one returned.
    for (const auto& cache : startCaches)
        if (cache->GetFirst() <= position && position <= cache->GetLast())
            return cache.get();
    return nullptr;
}

void SampleDataSourceBase::AddStartCacheRange(uint32_t firstFrame, uint32_t lastFrame, bool reverse,
                                              bool whole)
{
    if (reverse || lastFrame < firstFrame)
        return;
    uint64_t last = lastFrame;
    // The arithmetic is done in 64 bits so that lastFrame at the uint32 maximum cannot overflow.
    // With a cap of M, a non-whole range is cut to firstFrame through firstFrame+M-1.
    if (!whole && last - firstFrame + 1 > maxStartCacheFrames)
        last = static_cast<uint64_t>(firstFrame) + maxStartCacheFrames - 1;
    const int64_t frameBytes = static_cast<int64_t>(GetBytesPerSample()) * GetNumChannels();
    const int64_t first = frameBytes * firstFrame + GetDataOffset();
    // The end is the inclusive last byte: one frame past the range, less one byte.
    const int64_t end = frameBytes * static_cast<int64_t>(last + 1) + GetDataOffset() - 1;
    // A zero frame size, or a range ending past the int32 maximum, adds nothing.
    if (frameBytes <= 0 || end > std::numeric_limits<int32_t>::max())
        return;
    // An overlapping request widens the first overlapping cache instead of adding another.
    for (const auto& cache : startCaches)
        if (cache->Overlaps(static_cast<int32_t>(first), static_cast<int32_t>(end)))
        {
            cache->Extend(static_cast<int32_t>(first), static_cast<int32_t>(end));
            return;
        }
    startCaches.push_back(
        std::make_unique<SampleStartCache>(*this, static_cast<int32_t>(first), static_cast<int32_t>(end)));
}

void SampleDataSourceBase::TouchStartCache(uint32_t frame, bool reverse)
{
    if (auto* cache = FindStartCache(frame, reverse))
        cache->Touch();
}

bool SampleDataSourceBase::AcquireStartCache(uint32_t frame, bool reverse, int loadType,
                                             PoolObject::LoadStatusListener* listener)
{
    auto* cache = FindStartCache(frame, reverse);
    if (cache == nullptr)
        return false;
    cache->Acquire(loadType, listener);
    return true;
}

void SampleDataSourceBase::ReleaseStartCache(uint32_t frame, bool reverse, bool immediate)
{
    if (auto* cache = FindStartCache(frame, reverse))
        cache->Release(immediate);
}

bool SampleDataSourceBase::IsStartCacheLoaded(uint32_t frame, bool reverse)
{
    auto* cache = FindStartCache(frame, reverse);
    // Only the Loaded status counts; a cache that is still loading reports false.
    return cache != nullptr && cache->GetLoadStatus() == PoolObject::Loaded;
}

std::pair<const uint8_t*, uint32_t> SampleDataSourceBase::GetStartCacheData(const SampleStartCache& cache,
                                                                            uint32_t frame) const
{
    const int64_t frameBytes = static_cast<int64_t>(GetBytesPerSample()) * GetNumChannels();
    const int64_t position = GetFrameBytePosition(frame);
    if (frameBytes <= 0 || position < cache.GetFirst() || position > cache.GetLast())
        return {nullptr, 0};
    const auto [data, bytes] = cache.GetData(static_cast<int32_t>(position));
    if (data == nullptr)
        return {nullptr, 0};
    // The byte count is turned into whole frames, rounding down.
    return {data, static_cast<uint32_t>(bytes / frameBytes)};
}

std::pair<const uint8_t*, uint32_t> SampleDataSourceBase::FindStartCacheData(uint32_t frame, bool reverse)
{
    const auto* cache = FindStartCache(frame, reverse);
    if (cache == nullptr)
        return {nullptr, 0};
    return GetStartCacheData(*cache, frame);
}

int32_t SaturateToInt32(double value)
{
    // NaN and values below the minimum give the minimum, values above the maximum give the
    // maximum, and anything else truncates toward zero.
    if (std::isnan(value) || value < static_cast<double>(std::numeric_limits<int32_t>::min()))
        return std::numeric_limits<int32_t>::min();
    if (value > static_cast<double>(std::numeric_limits<int32_t>::max()))
        return std::numeric_limits<int32_t>::max();
    return static_cast<int32_t>(value);
}

int32_t SampleRateToPitch(uint32_t rate)
{
    // The result is 12 times the octave difference from 48000 Hz, so 96000 gives about 12
    // semitones and 24000 about -12.
    const float semitones = 12.0f * std::log2(static_cast<float>(rate)) - 12.0f * std::log2(48000.0f);
    // Semitones are scaled by 65536, so 12 semitones give about 786432.
    return SaturateToInt32(static_cast<double>(semitones) * 65536.0);
}

} // namespace Corvane
