#pragma once

#include <cstdint>

namespace Corvane
{

/** The voice pool as the system cost asks it for room: it steals sounding voices until a cost is
    released, prices the starts waiting in its queue and counts the voices it stole while they were
    sounding. The engine installs its voice pool with SystemCost::SetVoiceStealer; all of it runs on
    the audio side, except StealVoicesForCost, which a fixed-cost reservation calls under the global
    cost mutex.
*/
class VoiceStealer
{
public:
    virtual ~VoiceStealer() = default;

    /** Steals voices until the amount of synthesis cost is released; returns the voices stolen. */
    virtual int32_t StealVoices(int32_t amount) = 0;

    /** The same for a fixed-cost reservation that exceeds the voice budget by the amount. */
    virtual int32_t StealVoicesForCost(int32_t amount) = 0;

    /** The cost of the first count voices of the start queue; 0 when the queue is empty. */
    virtual int32_t GetQueuedStartCost(int32_t count) = 0;

    /** How many queued voices start per block at most. */
    virtual int32_t GetStartsPerBlock() = 0;

    /** The voices stolen while sounding since the last call; the count starts again at 0. */
    virtual int32_t TakeStolenWhileSounding() = 0;
};

} // namespace Corvane
