#pragma once

#include "Object/Loading/PoolObject.h"

#include <Poco/UUID.h>

#include <cstdint>
#include <memory>
#include <mutex>

namespace Corvane
{

class EngineContext;
class MultiSampleBase;
class ParameterDescriptor;
class ServerObject;

/** What a sample step asks of the layers above the steps: the sample banks that its multisample
    lives in, the sound library that names it, and the program patch that plays it.

    The sound model implements it (MultiSampleBankServices) and the engine root installs it. Until
    then a step resolves no multisample and names its multisample by its UUID.
*/
class SampleStepServices
{
public:
    /** Which start caches of a multisample's samples a player reads from. */
    struct StartCacheChoice
    {
        int32_t startOffset = 0;
        int32_t alternateStartOffset = 0;
        bool reverseOneShot = false;
    };

    /** What a multisample offers its player. */
    struct PlayTraits
    {
        /** The start offsets offered besides the normal start. */
        int32_t startOffsetCount = 0;
        /** Some key zone plays a sample forward. */
        bool hasForwardSample = false;
        /** Some key zone plays a two-channel sample without a channel of its own. */
        bool hasSelectableChannels = false;
        /** Some key zone plays a reverse sample. */
        bool hasReverseSample = false;
    };

    virtual ~SampleStepServices() = default;

    /** The descriptor that names the multisamples of the step's "MultiSample". */
    virtual std::unique_ptr<ParameterDescriptor> CreateMultiSampleSelector(ServerObject* step) = 0;

    /** The multisample of the UUID in the engine's open banks; null when none. The multisample
        stays the bank's.
    */
    virtual MultiSampleBase* ResolveMultiSample(EngineContext* context, const Poco::UUID& uuid) = 0;

    /** Holds the engine's sample banks, which no bank then joins or leaves, for as long as the lock
        lives (none without banks). Whatever resolves multisamples under a mutex of its own takes it
        first: a bank that goes holds it while it reaches the players of its multisamples, which
        take their own mutexes then.
    */
    virtual std::unique_lock<std::recursive_mutex> LockSampleBanks(EngineContext* context) = 0;

    /** Whether the bank of the multisample's UUID holds its sample data in memory, so that playing
        it needs no start caches.
    */
    virtual bool HoldsSampleDataInMemory(EngineContext* context, const Poco::UUID& uuid) = 0;

    virtual PlayTraits GetPlayTraits(MultiSampleBase& multiSample) = 0;

    /** Every key zone's sample takes a reference on the start caches of the choice, each told to
        the load listener.
    */
    virtual void AcquireStartCaches(MultiSampleBase& multiSample, const StartCacheChoice& choice,
                                    PoolObject::LoadStatusListener* loadListener) = 0;

    /** Drops the references AcquireStartCaches took; unloadNow frees a cache that nobody holds. */
    virtual void ReleaseStartCaches(MultiSampleBase& multiSample, const StartCacheChoice& choice,
                                    bool unloadNow) = 0;

    /** Loads the choice's caches that nobody holds and marks them recently used. */
    virtual void TouchStartCaches(MultiSampleBase& multiSample, const StartCacheChoice& choice) = 0;

    /** True when the object belongs to a program patch that is playing; owner is then what the
        patch's sample-start acquisitions report to (may be null).
    */
    virtual bool FindPlayingPatch(ServerObject& object, PoolObject::LoadStatusListener*& owner) = 0;

    /** The installed services, or null. */
    static SampleStepServices* GetInstance();
    static void SetInstance(SampleStepServices* services);
};

} // namespace Corvane
