#pragma once

#include "Database/SoundLibrary/SoundLibraryBase.h"

namespace Corvane
{

class EngineContext;

/** Hands the engine the collections that the sound library adds and that are marked for preload,
    with the sample memory they need, and preloads their banks when the engine's task runs.
*/
class SampleCollectionPreloader : public SoundLibraryBase::Listener
{
public:
    explicit SampleCollectionPreloader(EngineContext& root)
        : context(root)
    {
    }

    void SampleCollectionAdded(SoundLibraryBase* library,
                               const SoundLibraryBase::CollectionNames& collections) override;

private:
    EngineContext& context;
};

} // namespace Corvane
