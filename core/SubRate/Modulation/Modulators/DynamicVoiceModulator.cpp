/*
 * Runs one modulator slot of a voice model, keeping its state in each sounding voice vector's
 * entry at the slot's list index, and optionally in one shared block computed only on lane 0.
 * Before use, each entry and the shared block are rebuilt when their built type differs from the
 * slot's engine type: the old block's pooled resources are released and a new block is constructed
 * in the same buffer. Voice events start, release or retrigger single lanes, and the per-block
 * processing starts newly active lanes and computes every active lane. While the slot is disabled
 * or has no selectors, its outputs are zeroed instead.
 */
#include "SubRate/Modulation/Modulators/DynamicVoiceModulator.h"

#include "Engine/Voices/SoundingVoiceVector.h"
#include "Parameter/Static/ModulatorDescriptors.h"
#include "SubRate/Modulation/ChannelValues/ChannelValues.h"
#include "SubRate/Modulation/Modulators/Voice.h"

namespace Corvane
{

namespace
{

// A lane mask with only lane 0 set, used to compute the shared block as a single instance.
constexpr IntLanes laneZero{-1, 0, 0, 0};

} // namespace

DynamicVoiceModulator::DynamicVoiceModulator(const char* objectName, ModulationContext* context,
                                             int32_t interval)
    : DynamicModulator(objectName, context, interval, true)
{
    Initialise(&ModulatorDescriptors::Get().voiceModulatorType, ModulatorType::Off);
}

VoiceModulatorEntry* DynamicVoiceModulator::EntryOf(const ModulationSourceData* data)
{
    const SoundingVoiceVector* vector = SoundingVoiceVector::From(data);
    const int32_t index = GetIndexInList();
    // A negative index means the slot is not in a list, so it has no entry in any vector.
    if (vector == nullptr || index < 0)
        return nullptr;
    return vector->GetVoiceModulatorEntry(index);
}

ModulatorBaseSubRateParams* DynamicVoiceModulator::GetSubRateParams(const ModulationSourceData* data)
{
    VoiceModulatorEntry* entry = EntryOf(data);
    // Data that is not a voice vector, or a vector whose entry has no block yet, reads the shared
    // block.
    return entry != nullptr && entry->block != nullptr ? entry->block : shared.block;
}

std::array<FloatLanes, 2> DynamicVoiceModulator::GetValueBlock(const ModulationSourceData* data,
                                                               int32_t outputIndex)
{
    ModulatorBase* modulator = GetEngineModulator();
    // The shared output wins only while a shared block exists and the engine type both supports
    // and currently runs a shared instance; otherwise each vector's own lanes are read.
    if (shared.block != nullptr && modulator != nullptr && modulator->SupportsSharedInstance() &&
        modulator->IsSharedInstanceActive())
        return OutputOf(shared.block, outputIndex);
    return OutputOf(GetSubRateParams(data), outputIndex);
}

//==============================================================================
void DynamicVoiceModulator::RebuildShared(ModulatorBase& modulator, const ModulationSourceData* data)
{
    // The new block is constructed into the same buffer, so the old one must release its pooled
    // resources first or they would be lost.
    if (shared.block != nullptr)
        shared.block->ReleasePooledResources();
    shared.block = modulator.ConstructSubRateParams(shared.buffer);
    shared.builtType = GetEngineType();
    shared.block->sharedInstance = 1;
    // Types without a shared instance get a block but no reset; ProcessShared and StartVoice then
    // zero its outputs.
    if (modulator.SupportsSharedInstance())
        modulator.ResetLane(data, shared.block, 0);
}

void DynamicVoiceModulator::PrepareSharedInstance(const ModulationSourceData* data)
{
    if (ModulatorBase* modulator = GetEngineModulator())
        RebuildShared(*modulator, data);
}

void DynamicVoiceModulator::ProcessShared(const ModulationSourceData* data)
{
    if (GetPauseCount() != 0)
        return;
    ModulatorBase* modulator = GetEngineModulator();
    if (modulator == nullptr)
        return;
    // Catches a type change since the last block, so the shared block always matches the current
    // engine type before it is processed.
    if (shared.block == nullptr || shared.builtType != GetEngineType())
        RebuildShared(*modulator, data);
    if (!modulator->SupportsSharedInstance() || !IsReferenced())
    {
        ZeroOutputs(*shared.block);
        return;
    }
    modulator->Process(data, shared.block, laneZero);
    SpreadLaneZero(*shared.block);
}

VoiceModulatorEntry* DynamicVoiceModulator::CurrentEntry(const SoundingVoiceVector* vector,
                                                         ModulatorBase& modulator, bool& rebuilt)
{
    rebuilt = false;
    const int32_t index = GetIndexInList();
    VoiceModulatorEntry* entry =
        vector != nullptr && index >= 0 ? vector->GetVoiceModulatorEntry(index) : nullptr;
    if (entry == nullptr)
        return nullptr;
    // The entry is built lazily: the first use after a type change constructs the new type's
    // block. For example, a slot switched from one type to another rebuilds on the next
    // ProcessVoiceVectors or StartVoice of each vector.
    if (entry->block == nullptr || entry->builtType != GetEngineType())
    {
        if (entry->block != nullptr)
            entry->block->ReleasePooledResources();
        entry->block = modulator.ConstructSubRateParams(entry->buffer);
        entry->builtType = GetEngineType();
        rebuilt = true;
    }
    return entry;
}

void DynamicVoiceModulator::StartLane(ModulatorBase& modulator, Voice* voice, SoundingVoiceVector* vector,
                                      ModulatorBaseSubRateParams* block, int32_t index)
{
    modulator.PrepareVoice(voice, block, index);
    modulator.ResetLane(vector, block, voice->GetLane());
}

void DynamicVoiceModulator::ProcessVoiceVectors(std::span<SoundingVoiceVector* const> vectors)
{
    if (GetPauseCount() != 0)
        return;
    ModulatorBase* modulator = GetEngineModulator();
    const int32_t index = GetIndexInList();
    if (modulator == nullptr || index < 0)
        return;
    const bool referenced = IsReferenced();

    for (SoundingVoiceVector* vector : vectors)
    {
        bool rebuilt = false;
        VoiceModulatorEntry* entry = CurrentEntry(vector, *modulator, rebuilt);
        // Only a block rebuilt in this call needs its playing voices restarted; unreferenced slots
        // leave the lanes to be started later by the loop below.
        if (entry == nullptr || !rebuilt || !referenced)
            continue;
        // A new type starts afresh for the voices that are playing.
        for (int32_t lane = 0; lane < SoundingVoiceVector::numLanes; ++lane)
            if (Voice* voice = vector->GetVoice(lane); voice != nullptr && voice->IsPlaying())
                StartLane(*modulator, voice, vector, entry->block, index);
    }

    // An unreferenced slot only clears output 0 of each existing block and processes nothing, so
    // it reads 0 without losing the lanes' state.
    if (!referenced)
    {
        for (SoundingVoiceVector* vector : vectors)
            if (VoiceModulatorEntry* entry =
                    vector != nullptr ? vector->GetVoiceModulatorEntry(index) : nullptr;
                entry != nullptr && entry->block != nullptr)
                entry->block->outputs[0] = {};
        return;
    }

    for (SoundingVoiceVector* vector : vectors)
    {
        if (vector == nullptr)
            continue;
        const IntLanes mask = vector->GetActiveLaneMask();
        if (mask == IntLanes{})
            continue;
        VoiceModulatorEntry* entry = vector->GetVoiceModulatorEntry(index);
        if (entry == nullptr || entry->block == nullptr)
            continue;
        for (int32_t lane = 0; lane < SoundingVoiceVector::numLanes; ++lane)
        {
            const auto l = static_cast<size_t>(lane);
            // A lane is started here when the vector reports it active but the block has not
            // marked it started (laneActive still 0), for instance a voice that began while the
            // slot was unreferenced.
            if (mask[l] == 0 || entry->block->laneActive[l] != 0)
                continue;
            if (Voice* voice = vector->GetVoice(lane); voice != nullptr && voice->IsPlaying())
                StartLane(*modulator, voice, vector, entry->block, index);
        }
        // Processing gets the vector's mask, so lanes not sounding are left to the modulator.
        modulator->Process(vector, entry->block, mask);
    }
}

void DynamicVoiceModulator::StartVoice(Voice* voice)
{
    ModulatorBase* modulator = GetEngineModulator();
    if (voice == nullptr || modulator == nullptr)
        return;
    SoundingVoiceVector* vector =
        const_cast<SoundingVoiceVector*>(SoundingVoiceVector::From(voice->GetVoiceVector()));
    bool rebuilt = false;
    VoiceModulatorEntry* entry = CurrentEntry(vector, *modulator, rebuilt);
    // A null entry also covers a null vector, so the vector is known to exist below.
    if (entry == nullptr)
        return;
    const int32_t lane = voice->GetLane();
    const auto l = static_cast<size_t>(lane);
    ModulatorBaseSubRateParams* block = entry->block;

    // The lane is marked not started and reads 0; once the slot is referenced again,
    // ProcessVoiceVectors starts it if the lane is still sounding.
    if (!IsReferenced())
    {
        block->laneActive[l] = 0;
        block->outputs[0].values[l] = 0.0f;
        block->outputs[0].auxiliary[l] = 0.0f;
        return;
    }

    const int32_t index = GetIndexInList();
    int32_t previousLane = 0;
    // For types that carry over from the previous voice, the lane the vector finds supplies the
    // starting state; with none found, the lane starts afresh.
    ModulatorBaseSubRateParams* previous = modulator->ContinuesFromPreviousVoice(voice)
                                               ? vector->FindContinuedLane(lane, *modulator, previousLane)
                                               : nullptr;
    if (previous != nullptr)
        modulator->StartVoiceFrom(voice, block, previous, previousLane, index);
    else
        StartLane(*modulator, voice, vector, block, index);

    // The shared instance hears of every voice start.
    const ModulationSourceData* channel = vector->GetChannelValues();
    // A freshly rebuilt shared block has just been reset with the channel values, so it skips
    // NoteOnShared for this voice; an existing block is told of the note instead.
    const bool typeChanged = shared.block == nullptr || shared.builtType != GetEngineType();
    if (typeChanged)
        RebuildShared(*modulator, channel);
    // The shared block exists even for types without a shared instance, and is zeroed so that it
    // reads 0.
    if (!modulator->SupportsSharedInstance())
    {
        ZeroOutputs(*shared.block);
        return;
    }
    if (!typeChanged)
        modulator->NoteOnShared(channel, shared.block);
    SpreadLaneZero(*shared.block);
}

void DynamicVoiceModulator::NoteOff(Voice* voice)
{
    ModulatorBase* modulator = GetEngineModulator();
    // Release and retrigger act only on referenced slots and only on blocks that already exist;
    // they never rebuild a block for a changed type.
    if (voice == nullptr || modulator == nullptr || !IsReferenced())
        return;
    if (VoiceModulatorEntry* entry = EntryOf(voice->GetVoiceVector());
        entry != nullptr && entry->block != nullptr)
        modulator->NoteOff(voice, entry->block);
}

void DynamicVoiceModulator::RetriggerVoice(Voice* voice, bool skip)
{
    ModulatorBase* modulator = GetEngineModulator();
    if (voice == nullptr || modulator == nullptr || !IsReferenced())
        return;
    ModulationSourceData* vector = voice->GetVoiceVector();
    VoiceModulatorEntry* entry = EntryOf(vector);
    if (entry == nullptr || entry->block == nullptr)
        return;
    int32_t previousLane = 0;
    // Retriggering, like starting, continues from a previous voice's lane when the type does and
    // one is found; skip is passed on unchanged.
    ModulatorBaseSubRateParams* previous =
        modulator->ContinuesFromPreviousVoice(voice)
            ? vector->FindContinuedLane(voice->GetLane(), *modulator, previousLane)
            : nullptr;
    if (previous != nullptr)
        modulator->RetriggerVoiceFrom(voice, entry->block, previous, previousLane, skip);
    else
        modulator->RetriggerVoice(voice, entry->block, skip);
}

} // namespace Corvane
