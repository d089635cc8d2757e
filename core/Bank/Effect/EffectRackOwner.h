#pragma once

#include <cstdint>
#include <string>

namespace Corvane
{

class MixerSignalSources;

/** The performance as the insert effects see it: how many of its effects are in use, which bounds
    how many more may be created, and its signal lists, which the effects' mixer signal selectors
    follow. The performance implements it.
*/
class InsertEffectPerformance
{
public:
    virtual ~InsertEffectPerformance() = default;

    /** The effects of the performance that hold or wait for an effect DSP slot. */
    virtual int32_t GetNumEffectsInUse() = 0;

    /** The signal lists the selectors follow; null for none. */
    virtual MixerSignalSources* GetSignalSources() = 0;
};

/** What an effect rack asks of the track or channel that owns it: where shortage warnings go and
    which performance the rack belongs to. Tracks and audio channels implement it.
*/
class EffectRackOwner
{
public:
    virtual ~EffectRackOwner() = default;

    /** Reports a shortage of a resource with its warning text. */
    virtual void ReportResourceWarning(const std::string& text) = 0;

    /** The owner's performance; null while it has none. */
    virtual InsertEffectPerformance* GetEffectRackPerformance() = 0;
};

} // namespace Corvane
