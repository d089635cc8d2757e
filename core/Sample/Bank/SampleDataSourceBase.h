#pragma once

#include "Object/Loading/PoolObject.h"

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <utility>
#include <vector>

namespace Corvane
{

class SampleBankBase;
class SampleStartCache;

/** Where and how a sample's PCM is stored, and the start caches that hold the first bytes of its
    play positions.

    Byte positions count from the start of the PCM data of the sample's PCM file; frame f lies at
    GetDataOffset() + f × GetNumChannels() × GetBytesPerSample(). The file position of that byte is
    GetPcmFileOffset(GetPcmFileIndex()) + GetHeaderSize() + the byte position.
*/
class SampleDataSourceBase
{
public:
    SampleDataSourceBase();

    /** Leaves WithSource's reach, then deletes the start caches. */
    virtual ~SampleDataSourceBase();

    virtual int64_t GetPcmFileOffset(int fileIndex) const;
    virtual int64_t GetHeaderSize() const { return 64; }
    virtual int GetPcmFileIndex() const { return 0; }
    virtual uint32_t GetDataOffset() const = 0;
    virtual uint32_t GetNumFrames() const = 0;
    virtual int GetNumChannels() const = 0;
    virtual int GetBytesPerSample() const = 0;
    virtual int32_t GetPitch() const = 0; // 1/65536 semitone
    virtual uint32_t GetSampleRate() const = 0;
    virtual bool IsCompressed() const = 0;
    virtual std::pair<int16_t, int16_t> GetPredictorCoefficients(int channel) const = 0;
    virtual float GetChannelGain(int channel) const = 0;

    //==============================================================================
    std::string GetPcmFilePath() const;
    int GetPcmFileDescriptor();

    /** The first cache whose byte range holds the frame; none for reverse play. */
    SampleStartCache* FindStartCache(uint32_t frame, bool reverse);

    /** Asks for frames a to b to be cached (at most 8192 frames unless whole): widens an overlapping
        cache or adds one that loads on demand.
    */
    void AddStartCacheRange(uint32_t firstFrame, uint32_t lastFrame, bool reverse, bool whole);

    void TouchStartCache(uint32_t frame, bool reverse);

    /** Takes a reference on the covering cache and asks for its load, which the listener (when
        given) waits for; false when none covers.
    */
    bool AcquireStartCache(uint32_t frame, bool reverse, int loadType,
                           PoolObject::LoadStatusListener* listener = nullptr);
    void ReleaseStartCache(uint32_t frame, bool reverse, bool immediate);
    bool IsStartCacheLoaded(uint32_t frame, bool reverse);

    /** The cached bytes from the frame on and how many whole frames they hold. */
    std::pair<const uint8_t*, uint32_t> GetStartCacheData(const SampleStartCache& cache,
                                                          uint32_t frame) const;
    std::pair<const uint8_t*, uint32_t> FindStartCacheData(uint32_t frame, bool reverse);

    SampleBankBase* GetBank() const { return bank; }

    /** Names this source while it exists and no source after it. Work queued to run later keeps the
        handle rather than the pointer: the bank may delete the source first, and another may take
        its address.
    */
    uint64_t GetHandle() const { return handle; }

    /** Calls the function with the source that the handle names, which is not deleted meanwhile;
        false, without a call, once that source has gone.
    */
    static bool WithSource(uint64_t handle, const std::function<void(SampleDataSourceBase&)>& function);
    const std::vector<std::unique_ptr<SampleStartCache>>& GetStartCaches() const { return startCaches; }

    /** Channels × bytes per sample × frames. */
    int64_t GetStreamBytes(uint32_t frames) const;

    /** The byte position of a frame, or -1 when it lies beyond what a cache can address. */
    int64_t GetFrameBytePosition(uint32_t frame) const;

    /** Frames a start cache holds unless asked for a whole range. */
    static constexpr uint32_t maxStartCacheFrames = 8192;

protected:
    /** Takes the source out of WithSource's reach, waiting for a call that has it. A derived
        destructor calls this before it tears anything down: work queued with the handle would
        otherwise find a source whose caches are going.
    */
    void Withdraw();

    SampleBankBase* bank = nullptr;
    std::vector<std::unique_ptr<SampleStartCache>> startCaches;

private:
    const uint64_t handle;

    SampleDataSourceBase(const SampleDataSourceBase&) = delete;
    SampleDataSourceBase& operator=(const SampleDataSourceBase&) = delete;
};

/** A sample rate as a pitch relative to 48000 Hz, in 1/65536 semitone. */
int32_t SampleRateToPitch(uint32_t rate);

/** A double converted toward zero to int32, clamped to its range (not a number gives the minimum). */
int32_t SaturateToInt32(double value);

} // namespace Corvane
