/*
 * Free functions that reach the model services installed in an object tree, and each of the
 * services' members through them. Every accessor gives null when the tree is null or has no
 * services installed, so a caller checks one result instead of each step.
 */
#include "Bank/ModelServices.h"

#include "Object/ObjectTree.h"

namespace Corvane
{

ModelServices* ModelServicesOf(ObjectTree* tree)
{
    // The services are the tree's ModelServices port, and a null tree short-circuits before any
    // look-up.
    return tree != nullptr ? tree->GetPort<ModelServices>() : nullptr;
}

PerformancePool* PerformancePoolOf(ObjectTree* tree)
{
    // Each member accessor goes through ModelServicesOf, so a missing tree, missing services and a
    // member that is itself null all come back as the same null.
    const ModelServices* services = ModelServicesOf(tree);
    return services != nullptr ? services->GetPerformancePool() : nullptr;
}

ScalePool* ScalePoolOf(ObjectTree* tree)
{
    const ModelServices* services = ModelServicesOf(tree);
    return services != nullptr ? services->GetScalePool() : nullptr;
}

MixerSlots* MixerSlotsOf(ObjectTree* tree)
{
    const ModelServices* services = ModelServicesOf(tree);
    return services != nullptr ? services->GetMixerSlots() : nullptr;
}

MixerDsp* MixerDspOf(ObjectTree* tree)
{
    const ModelServices* services = ModelServicesOf(tree);
    return services != nullptr ? services->GetMixerDsp() : nullptr;
}

VoicePool* VoicePoolOf(ObjectTree* tree)
{
    const ModelServices* services = ModelServicesOf(tree);
    return services != nullptr ? services->GetVoicePool() : nullptr;
}

ProgramVoicePool* ProgramVoicePoolOf(ObjectTree* tree)
{
    const ModelServices* services = ModelServicesOf(tree);
    return services != nullptr ? services->GetProgramVoicePool() : nullptr;
}

VectorEGPool* VectorEGPoolOf(ObjectTree* tree)
{
    const ModelServices* services = ModelServicesOf(tree);
    return services != nullptr ? services->GetVectorEGPool() : nullptr;
}

ZqjTransitionManager* ZqjTransitionManagerOf(ObjectTree* tree)
{
    const ModelServices* services = ModelServicesOf(tree);
    return services != nullptr ? services->GetZqjTransitionManager() : nullptr;
}

ZqjTransitions* ZqjTransitionsOf(ObjectTree* tree)
{
    const ModelServices* services = ModelServicesOf(tree);
    return services != nullptr ? services->GetZqjTransitions() : nullptr;
}

} // namespace Corvane
