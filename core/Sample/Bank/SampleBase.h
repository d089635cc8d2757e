#pragma once

#include <cstdint>
#include <utility>

namespace Corvane
{

class SampleDataSourceBase;

/** A sample: its play positions and flags, and the data source that reaches its PCM. */
class SampleBase
{
public:
    virtual ~SampleBase() = default;

    virtual bool HasLinkedSample() const = 0;
    virtual SampleDataSourceBase* GetDataSource() = 0;
    virtual bool IsAvailable() const { return true; }
    /** The loop's tune, in tenths of a cent. */
    virtual int GetLevel() const = 0;
    virtual bool IsOneShot() const = 0;
    virtual bool IsReverse() const = 0;
    virtual bool IsBoosted() const = 0;
    virtual bool IsCachedWhole() const = 0;
    virtual uint32_t GetStartPosition(int index) const = 0; // 0 to 8
    virtual uint32_t GetLastFrame() const = 0;
    virtual uint32_t GetLoopStart() const = 0;
    virtual uint32_t GetReverseEnd() const = 0;
    virtual uint32_t GetReverseStart() const = 0;

    /** The decoder state of compressed data at a start position for a channel. */
    virtual std::pair<int16_t, int16_t> GetStartState(int index, int channel) const = 0;

    /** The bytes that frames of the sample's data take, wherever they start; 0 without data. */
    int64_t GetStreamBytes(uint32_t frames, uint32_t position);
};

} // namespace Corvane
