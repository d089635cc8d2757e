#pragma once

#include <cstdint>

namespace Corvane
{

class ClassicVectorEG;
class PerformanceChannelValues;

/** What the vector-envelope pool uses of a performance: its vector envelope, its live channel
    values with the note-offs it holds back, its hold, its slot and its transition state.

    The performance implements it; the pool calls it on the engine side only.
*/
class VectorEGPerformance
{
public:
    virtual ~VectorEGPerformance() = default;

    virtual ClassicVectorEG& GetVectorEG() = 0;

    /** The live channel values, after they have taken the message being handled. */
    virtual PerformanceChannelValues& GetLiveChannelValues() = 0;

    /** "Hold": the performance holds its notes. */
    virtual bool IsHoldOn() const = 0;

    /** The engine slot that runs the performance: 0 or 1. */
    virtual int32_t GetSlotNumber() const = 0;

    /** 1 while the performance's vector envelope may start. */
    virtual int32_t GetTransitionState() const = 0;
};

} // namespace Corvane
