#pragma once

#include "Engine/Threads/SynthesisWorkSource.h"
#include "SubRate/Modulation/Costs/FixedCostBudgets.h"

#include <cstdint>

namespace Corvane
{

class MixerMidiControl;
class SoundingDataEffectRack;
class SoundingInstrumentTrackData;

/** The program an instrument track plays, as the track's sounding data drives it. The program
    implements it; the data shares it with the track's program container.
*/
class SoundingProgram
{
public:
    virtual ~SoundingProgram() = default;

    /** The usage of the program's patches, effect rack and modulators. */
    virtual void GetCost(CostRecord& record) = 0;

    /** The patches that hold or wait for a patch slot. */
    virtual int32_t CountEngagedPatches() = 0;

    /** The program's block while its sound is active. */
    virtual void ProcessBlock() = 0;

    /** The program starts playing for the data, or stops. */
    virtual void AttachToSoundingData(SoundingInstrumentTrackData* data, uint8_t startFlag) = 0;
    virtual void DetachFromSoundingData() = 0;

    /** Before the data goes: the voice models give back what they hold. */
    virtual void ReleaseVoiceModelResources() = 0;

    /** The program's "Effect Rack"; null for none. */
    virtual SoundingDataEffectRack* GetSoundingEffectRack() = 0;

    /** The program's "Mixer MIDI Control"; null for none. */
    virtual MixerMidiControl* GetMixerMidiControl() = 0;

    /** The program's "Volume" in tenths of a decibel. */
    virtual int32_t GetVolumeTenths() = 0;

    //==============================================================================
    // The synthesis threads' three passes over the program's patches, each for one synthesis lane
    // (0 to 2), and the lanes' assignment; a program without patches has nothing to do.
    virtual void ProcessPatchBlocks(int32_t /*lane*/) {}
    virtual void ProcessThreadVoices(int32_t /*lane*/) {}
    virtual void ProcessPatchSlots(int32_t /*lane*/) {}
    virtual bool AssignSynthesisThreads(SynthesisThreadBalance& /*balance*/) { return true; }

    /** The voice models of the engaged patches let go of their samples while sample data changes,
        and take them up again afterwards (refresh: the samples may have changed); nothing here.
    */
    virtual void DropSampleReferences() {}
    virtual void RefreshSamples(bool /*refresh*/) {}

    /** The voice models of the engaged patches, once per block before and after the block's events;
        nothing here.
    */
    virtual void ProcessVoiceModelsBeforeEvents() {}
    virtual void ProcessVoiceModelsAfterEvents() {}

    /** Once per block, on the engine side: the patches hand the voices that have finished back to
        the voice pool; nothing here.
    */
    virtual void CollectFinishedVoices() {}
};

} // namespace Corvane
