#pragma once

#include "Engine/Ports/ZqjManager.h"

namespace Corvane
{

class Performance;
struct StealRequest;
class VectorEGPool;
class ZqjStateMachine;

/** The transition manager as the sound model reaches it (ZqjTransitionsOf): beside what the engine
    drives, the model's machines join and leave the held list, the voice pool ends held sounds for a
    steal, and the performance selector hands over the next performance.
*/
class ZqjTransitions : public ZqjManager
{
public:
    /** Appends the machine to the held list unless it is there. */
    virtual void Register(ZqjStateMachine* machine) = 0;

    /** Removes the machine's first occurrence from the held list. */
    virtual void Unregister(ZqjStateMachine* machine) = 0;

    /** Ends every held machine that holds on after its notes or fades out (not one still waiting
        for its notes' release), front first. Each first gives its voices to the steal request, so
        that they count for it. Answers the summed cost record of what the machines held. The voice
        pool calls it before it steals sounding notes, with the fixed-cost mutex held; nothing here.
    */
    virtual CostRecord ReleaseHeldInFadeStates(StealRequest& /*request*/) { return {}; }

    /** The vector-envelope pool that plays the performance vector envelopes of both slots beside the
        slot blocks; null when the engine keeps none.
    */
    virtual VectorEGPool* GetVectorEGPool() { return nullptr; }

    /** The performance to play next (null: none); the manager switches to it with a smooth
        transition and keeps its own reference to it while it sounds.
    */
    virtual void SetNextPerformance(Performance* performance) = 0;
};

} // namespace Corvane
