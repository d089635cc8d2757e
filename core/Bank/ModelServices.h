#pragma once

namespace Corvane
{

class MixerDsp;
class MixerSlots;
class ObjectTree;
class PerformancePool;
class ProgramVoicePool;
class ScalePool;
class VectorEGPool;
class VoicePool;
class ZqjTransitionManager;
class ZqjTransitions;

/** The services of the sound model of one engine root, kept by the composition root and installed
    in the root's tree, where the model and the layers that serve it find them through
    ModelServicesOf.
*/
class ModelServices
{
public:
    virtual ~ModelServices() = default;

    /** "Performances": the performances loaded from the sound database; it installs itself as the
        performance pool source.
    */
    virtual PerformancePool* GetPerformancePool() const = 0;

    /** "Scales": the scales loaded from the sound database. */
    virtual ScalePool* GetScalePool() const = 0;

    /** The mixer's ports and mixer-channel slots, built with the root. */
    virtual MixerSlots* GetMixerSlots() const = 0;

    /** The audio side of the mixer, built with the root after the mixer slots. */
    virtual MixerDsp* GetMixerDsp() const = 0;

    /** Every voice, voice vector and voice cluster of the engine; made with the root. */
    virtual VoicePool* GetVoicePool() const = 0;

    /** The voice pool as the programs of the root take their voices from it; null while there is
        none.
    */
    virtual ProgramVoicePool* GetProgramVoicePool() const = 0;
    virtual void SetProgramVoicePool(ProgramVoicePool* pool) = 0;

    /** The performance vector envelopes of both performance slots and of their notes, which the
        root's transition manager hands the performances.
    */
    virtual VectorEGPool* GetVectorEGPool() const = 0;

    /** The two performance slots, which the root installs as its Zqj manager; its timer runs on the
        root's shared timer thread.
    */
    virtual ZqjTransitionManager* GetZqjTransitionManager() const = 0;

    /** The transition manager that the model's machines, voices and selectors reach: the root's own
        unless another stands in for it; null while there is none.
    */
    virtual ZqjTransitions* GetZqjTransitions() const = 0;

    /** Installs the transition manager of the model, and the same as the root's Zqj manager, so that
        the engine and the model reach one manager.
    */
    virtual void SetZqjTransitions(ZqjTransitions* transitions) = 0;
};

/** The model services of the tree's engine root; null without a tree or before they are installed. */
ModelServices* ModelServicesOf(ObjectTree* tree);

/** The services' members, each null where there are no services. */
PerformancePool* PerformancePoolOf(ObjectTree* tree);
ScalePool* ScalePoolOf(ObjectTree* tree);
MixerSlots* MixerSlotsOf(ObjectTree* tree);
MixerDsp* MixerDspOf(ObjectTree* tree);
VoicePool* VoicePoolOf(ObjectTree* tree);
ProgramVoicePool* ProgramVoicePoolOf(ObjectTree* tree);
VectorEGPool* VectorEGPoolOf(ObjectTree* tree);
ZqjTransitionManager* ZqjTransitionManagerOf(ObjectTree* tree);
ZqjTransitions* ZqjTransitionsOf(ObjectTree* tree);

} // namespace Corvane
