#pragma once

#include "SubRate/Modulation/Modulators/DynamicModulator.h"
#include "SubRate/Modulation/Modulators/VoiceModulatorEntry.h"

#include <span>

namespace Corvane
{

class SoundingVoiceVector;
class Voice;

/** A modulator slot of a voice model's list: one instance per sounding voice vector, whose state
    lives in the vector's entry for the slot's index, and an optional shared instance that runs once
    for all voices (for types that offer one, such as a free-running LFO).

    The voice owner drives it on the engine thread: StartVoice, NoteOff and RetriggerVoice for the
    voices, ProcessVoiceVectors and ProcessShared once per block. A slot that is switched off or
    that no selector refers to computes nothing and reads 0.
*/
class DynamicVoiceModulator : public DynamicModulator
{
public:
    DynamicVoiceModulator(const char* name, ModulationContext* context, int32_t updateInterval);

    /** The entry block of the data's voice vector; the shared block for other data. */
    ModulatorBaseSubRateParams* GetSubRateParams(const ModulationSourceData* data) override;

    /** The shared instance's output while it runs for all voices, else the vector's. */
    std::array<FloatLanes, 2> GetValueBlock(const ModulationSourceData* data, int32_t outputIndex) override;

    //==============================================================================
    /** Builds the shared block and, for types that run shared, resets its lane 0 with the data. */
    void PrepareSharedInstance(const ModulationSourceData* data);

    /** One block of the shared instance. */
    void ProcessShared(const ModulationSourceData* data);

    /** One block of every vector: blocks of a changed type are rebuilt (and the playing voices'
        lanes reset), newly sounding lanes start, and the active lanes are computed.
    */
    void ProcessVoiceVectors(std::span<SoundingVoiceVector* const> vectors);

    /** Starts the voice's lane, continuing from a previous voice where the type does. */
    void StartVoice(Voice* voice);
    void NoteOff(Voice* voice);
    void RetriggerVoice(Voice* voice, bool skip);

    ModulatorBaseSubRateParams* GetSharedBlock() const { return shared.block; }

private:
    bool IsReferenced() { return IsEnabled() && !selectors.IsEmpty(); }

    /** The vector's entry for this slot, rebuilt when its type is not the current one; null when
        the vector has none. Sets rebuilt when it rebuilt.
    */
    VoiceModulatorEntry* CurrentEntry(const SoundingVoiceVector* vector, ModulatorBase& modulator,
                                      bool& rebuilt);

    /** The vector's entry for this slot as it is, or null. */
    VoiceModulatorEntry* EntryOf(const ModulationSourceData* data);

    void RebuildShared(ModulatorBase& modulator, const ModulationSourceData* data);
    void StartLane(ModulatorBase& modulator, Voice* voice, SoundingVoiceVector* vector,
                   ModulatorBaseSubRateParams* block, int32_t index);

    VoiceModulatorEntry shared;
};

} // namespace Corvane
