/*
 * Sizes the record table once and looks up records and chains through at(), so a bad index throws
 * instead of reading outside.
 */
#include "Engine/Mixer/MixerChannelSnapshots.h"

#include <algorithm>

namespace Corvane
{

// 16 tracks give numChains * 16 records; a negative count gives an empty table.
MixerChannelSnapshots::MixerChannelSnapshots(int32_t numTracks)
    : records(static_cast<size_t>(numChains * std::max(numTracks, 0)))
{
}

MixerChannelRecord& MixerChannelSnapshots::GetRecord(int32_t index)
{
    // A negative index turns into a huge size_t and throws as well.
    return records.at(static_cast<size_t>(index));
}

MixerChannelSnapshots::Chain& MixerChannelSnapshots::GetChain(int32_t chain)
{
    return chains.at(static_cast<size_t>(chain));
}

const MixerChannelSnapshots::Chain& MixerChannelSnapshots::GetChain(int32_t chain) const
{
    return chains.at(static_cast<size_t>(chain));
}

} // namespace Corvane
