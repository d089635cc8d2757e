#pragma once

#include "Engine/Mixer/MixerChannelRecord.h"
#include "Parameter/Descriptors/Voice/SynthLimits.h"

#include <array>
#include <cstdint>
#include <vector>

namespace Corvane
{

/** The engine root's table of mixer channel records, which the mixer slots fill and chain and the
    mixer reads each block: one record per mixer-channel slot, and for each performance slot the
    chain of the slots that play its channels.

    Its size is fixed when the root makes it, from the nominal number of tracks at that moment, so
    that the audio side never sees it grow. Cache-line aligned, as the audio threads read it.
*/
class alignas(64) MixerChannelSnapshots
{
public:
    static constexpr int32_t numChains = SynthLimits::NumZqjPerformances;

    /** First and last slot of one performance slot's chain, -1 when it is empty. */
    struct Chain
    {
        int16_t head = -1;
        int16_t tail = -1;
    };

    /** Two records for each of the given tracks (one per performance slot), each as a fresh slot
        leaves it: unchained, no insert effects, a pass-through EQ, every routing off.
    */
    explicit MixerChannelSnapshots(int32_t numTracks);

    int32_t GetNumRecords() const { return static_cast<int32_t>(records.size()); }
    bool IsRecord(int32_t index) const { return index >= 0 && index < GetNumRecords(); }

    /** The record of a slot; throws std::out_of_range for any index outside the table. */
    MixerChannelRecord& GetRecord(int32_t index);

    bool IsChain(int32_t chain) const { return chain >= 0 && chain < numChains; }

    /** The chain of a performance slot; throws std::out_of_range for any other index. */
    Chain& GetChain(int32_t chain);
    const Chain& GetChain(int32_t chain) const;

private:
    std::array<Chain, numChains> chains{};
    std::vector<MixerChannelRecord> records;
};

} // namespace Corvane
