#pragma once

#include "SubRate/Components/RhythmicStepGenerator/Steps/SampleStepServices.h"

namespace Corvane
{

class SampleBase;

/** The sample banks, the sound library and the program patches as the players of multisamples
    use them: the sample steps through SampleStepServices, the multisample zones directly.

    It keeps no state: one instance serves every engine root, each call naming its root.
*/
class MultiSampleBankServices : public SampleStepServices
{
public:
    static MultiSampleBankServices& Get();

    std::unique_ptr<ParameterDescriptor> CreateMultiSampleSelector(ServerObject* step) override;

    /** The multisample at the index of the UUID's bank object id in the bank that id resolves to. */
    MultiSampleBase* ResolveMultiSample(EngineContext* context, const Poco::UUID& uuid) override;

    std::unique_lock<std::recursive_mutex> LockSampleBanks(EngineContext* context) override;

    /** True once the bank's sample data has been preloaded into the PCM memory. */
    bool HoldsSampleDataInMemory(EngineContext* context, const Poco::UUID& uuid) override;

    PlayTraits GetPlayTraits(MultiSampleBase& multiSample) override;

    /** Priority 2, the urgent load. A sample without a cache at a start is skipped. */
    void AcquireStartCaches(MultiSampleBase& multiSample, const StartCacheChoice& choice,
                            PoolObject::LoadStatusListener* loadListener) override;
    void ReleaseStartCaches(MultiSampleBase& multiSample, const StartCacheChoice& choice,
                            bool unloadNow) override;
    void TouchStartCaches(MultiSampleBase& multiSample, const StartCacheChoice& choice) override;

    /** A patch plays while it is active or waiting to be deactivated; its start caches report to
        its instrument track, which loads the program's samples.
    */
    bool FindPlayingPatch(ServerObject& object, PoolObject::LoadStatusListener*& owner) override;

    static constexpr int32_t startCacheLoadType = 2;

private:
    MultiSampleBankServices() = default;

    /** Calls the function with each (frame, reverse) start of the choice in every key zone's sample. */
    template <typename Function>
    static void ForEachStart(MultiSampleBase& multiSample, const StartCacheChoice& choice, Function function);
};

} // namespace Corvane
