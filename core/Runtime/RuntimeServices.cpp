/*
 * Installs this object as the tree's ComponentPools, SampleServices and ModelServices ports, and
 * keeps the stored Zqj transitions in step with the root's Zqj manager. The destructor frees the
 * root's private parts in a fixed order and only then takes the ports out of the tree.
 */
#include "Runtime/RuntimeServices.h"

#include "Bank/Mixer/MixerDsp.h"
#include "Bank/Mixer/MixerSlots.h"
#include "Bank/Performance/PerformancePool.h"
#include "Bank/Performance/ZqjMidiPort.h"
#include "Bank/Performance/ZqjTransitionManager.h"
#include "Bank/Scales/ScalePool.h"
#include "Bank/System/SystemPreferencesHost.h"
#include "Bank/Voices/VoicePool.h"
#include "Database/SoundLibrary/EngineProgressItemSource.h"
#include "Database/SoundLibrary/PoolManagerLibraryListener.h"
#include "Engine/Ports/SystemPreferencesFactory.h"
#include "Runtime/MidiCiManagers.h"
#include "Runtime/SampleCollectionPreloader.h"
#include "Sample/Memory/PcmMemoryPool.h"
#include "Sample/SampleBankLibraryAccess.h"
#include "Sample/SampleBankManager.h"
#include "Sample/Streaming/StreamingManager.h"
#include "SubRate/Components/Arpeggiator/ArpEventPool.h"
#include "SubRate/Components/RhythmicStepGenerator/SequenceRowPool.h"
#include "SubRate/Components/WaveSequencer/WaveSequencerSubRateParamsPool.h"
#include "SubRate/Modulation/VectorEG/VectorEGPool.h"

namespace Corvane
{

RuntimeServices::RuntimeServices(ObjectTree& owningTree)
    : tree(owningTree)
{
    tree.SetPort<ComponentPools>(this);
    tree.SetPort<SampleServices>(this);
    tree.SetPort<ModelServices>(this);
}

void RuntimeServices::SetZqjTransitions(ZqjTransitions* transitions)
{
    // The store comes first, so GetZqjTransitions already answers the new value when the root is
    // told. If the tree has no engine context, only the store happens.
    zqjTransitions.store(transitions);
    if (EngineContext* root = EngineContextOf(&tree))
        root->SetZqjManager(transitions);
}

RuntimeServices::~RuntimeServices()
{
    // What the root's steps leave, in the order the root itself freed it, which was before its
    // composition.
    sampleCollectionPreloader.reset();
    midiCiManagers.reset();
    preferencesFactory.reset();
    preferencesHost.reset();
    progressItemSource.reset();
    sampleBankLibraryAccess.reset();
    zqjMidiPort.reset();
    poolManagerLibraryListener.reset();
    // The ports are cleared after every private part has gone, in the reverse of the order the
    // constructor set them.
    tree.SetPort<ModelServices>(nullptr);
    tree.SetPort<SampleServices>(nullptr);
    tree.SetPort<ComponentPools>(nullptr);
}

} // namespace Corvane
