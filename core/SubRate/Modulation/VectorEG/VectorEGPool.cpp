/*
 * Gives each played note its own envelope, runs the envelopes block by block and writes their
 * outputs to the voices that follow them. A note-on takes a free index. The first voice to attach
 * starts that index's block and binds it. The note is freed after its last voice detaches, or at a
 * note-off when it has no voice. Note-offs under damper or sostenuto are held back until the pedal
 * lifts. ProcessBlock also runs the performance's per-slot envelope, whose voices share one list
 * per slot. The notes and blocks vectors stay parallel by index.
 */
#include "SubRate/Modulation/VectorEG/VectorEGPool.h"

#include "Engine/EngineContext.h"
#include "Engine/Sync/MidiSyncClocks.h"
#include "MIDI/Message/MidiMessage.h"
#include "MIDI/Message/MidiNumbers.h"
#include "Parameter/Descriptors/Voice/SynthLimits.h"
#include "SubRate/Modulation/ChannelValues/PerformanceChannelValues.h"
#include "SubRate/Modulation/VectorEG/ClassicVectorEG.h"
#include "SubRate/Modulation/VectorEG/VectorEGPatch.h"
#include "SubRate/Modulation/VectorEG/VectorEGPerformance.h"
#include "SubRate/Modulation/VectorEG/VectorEGVoice.h"

#include <algorithm>

namespace Corvane
{

VectorEGPool::VectorEGPool(EngineContext* engineContext)
    : context(engineContext)
    , maxVoices(std::max(SynthLimits::GetMaxNumVoices(), 0))
    , data(engineContext)
{
    for (int32_t slot = 0; slot < numSlots; ++slot)
    {
        slots[static_cast<size_t>(slot)].block.Reset(nullptr);
        slots[static_cast<size_t>(slot)].number = slot;
        sharedLists[static_cast<size_t>(slot)] = std::make_unique<PerformanceVectorEG>(maxVoices);
    }
    // There is one note envelope per possible voice at first. NoteOn grows the pool by growStep
    // only if they all run out.
    Grow(maxVoices);
}

VectorEGPool::~VectorEGPool() = default;

void VectorEGPool::Grow(int32_t count)
{
    if (count <= 0)
        return;
    // New indices continue from the current size. For example, with 8 notes a Grow of 4 adds
    // indices 8 to 11, and blocks grow in step.
    const auto first = static_cast<int32_t>(notes.size());
    for (int32_t i = 0; i < count; ++i)
    {
        blocks.push_back(std::make_unique<NoteBlock>());
        blocks.back()->params.Reset(nullptr);
        notes.push_back(std::make_unique<PerformanceNoteVectorEG>(first + i, *this, maxVoices));
    }
    // The lowest new index is taken first.
    for (int32_t index = first + count - 1; index >= first; --index)
        freeIndices.push_back(index);
    // Both index lists are reserved for every note, so moving an index between them does not
    // reallocate.
    activeIndices.reserve(notes.size());
    freeIndices.reserve(notes.size());
}

// Mono and arpeggiated patches share the slot's list. Other patches follow their performance's
// most recently allocated note, or also the shared list when the performance has no active note.
PerformanceVectorEG* VectorEGPool::SelectVoiceList(VectorEGPatch& patch)
{
    VectorEGPerformance* performance = patch.GetVectorEGPerformance();
    // Without a performance the voice uses slot 0.
    const int32_t slot = performance != nullptr ? performance->GetSlotNumber() : 0;
    if (patch.IsMono() || patch.IsArpeggiatorRunning())
        return &GetSharedList(slot);
    // Only a note of the voice's own performance: the other slot's performance frees its notes when
    // it stops sounding, while this one's voices may sound on and would hold on to a reused envelope.
    for (auto index = activeIndices.rbegin(); index != activeIndices.rend(); ++index)
        if (notes[static_cast<size_t>(*index)]->GetPerformance() == performance)
            return notes[static_cast<size_t>(*index)].get();
    return &GetSharedList(slot);
}

//==============================================================================
void VectorEGPool::HandleMidiMessage(VectorEGPerformance& performance, const MidiMessage& message)
{
    // Shorter messages carry no second data byte, so they cannot be a note or a controller value.
    if (message.GetLength() < 3 || !message.HasValidDataBytes())
        return;
    const int32_t data1 = message.GetData1();
    const int32_t data2 = message.GetData2();
    const PerformanceChannelValues& channel = performance.GetLiveChannelValues();
    switch (message.GetStatus() & 0xF0)
    {
    case Midi::noteOn:
        // A note-on with velocity 0 is handled as a note-off with the implied release velocity.
        if (data2 > 0)
            NoteOn(performance, data1, data2);
        else
            NoteOff(performance, data1, Midi::impliedReleaseVelocity);
        break;
    case Midi::noteOff:
        NoteOff(performance, data1, data2);
        break;
    case Midi::controlChange:
        // The pedal state is read from the live channel values, which have already taken this
        // message.
        if (data1 == Midi::damperController)
            DamperChanged(performance, channel.IsDamperDown());
        else if (data1 == Midi::sostenutoController)
            SostenutoChanged(performance, channel.IsSostenutoDown());
        break;
    default:
        break;
    }
}

void VectorEGPool::NoteOn(VectorEGPerformance& performance, int32_t note, int32_t velocity)
{
    // When no envelope is free the pool grows, so a note-on is never dropped.
    if (freeIndices.empty())
        Grow(growStep);
    // Indices are taken from the back. Grow pushed them in descending order, so the lowest new
    // index comes first.
    const int32_t index = freeIndices.back();
    freeIndices.pop_back();
    activeIndices.push_back(index);
    // Allocate clears the voice list and promise count, so a reused envelope carries nothing over.
    notes[static_cast<size_t>(index)]->Allocate(&performance, note, velocity);
}

void VectorEGPool::NoteOff(VectorEGPerformance& performance, int32_t note, int32_t releaseVelocity)
{
    // Backwards, as freeing takes an index out of the list.
    for (size_t i = activeIndices.size(); i-- > 0;)
    {
        PerformanceNoteVectorEG& envelope = *notes[static_cast<size_t>(activeIndices[i])];
        // Envelopes of other performances, of other notes, or already released are skipped, so an
        // earlier note of the same key that is already released stays as it is.
        if (envelope.GetPerformance() != &performance || envelope.GetNote() != note || envelope.released)
            continue;
        // With neither a voice nor a promise there is nothing to release, so the envelope is freed
        // at once.
        if (envelope.IsUnused())
        {
            FreeNoteEnvelope(envelope.GetIndex());
            continue;
        }
        envelope.released = true;
        envelope.SetReleaseVelocity(releaseVelocity);
        // The damper holds every note; sostenuto holds only the notes it captured. The mask with
        // 127 keeps the index inside the 128-bit set.
        if (damperDown || sostenutoNotes.test(static_cast<size_t>(note & 127)))
            envelope.releaseHeld = true;
        else
            ReleaseNow(envelope);
    }
}

void VectorEGPool::DamperChanged(VectorEGPerformance& performance, bool down)
{
    if (down == damperDown)
        return;
    // One damper and one sostenuto state serve the whole pool, not each performance separately.
    damperDown = down;
    if (!down)
        ReleaseHeldNotes(performance);
}

void VectorEGPool::SostenutoChanged(VectorEGPerformance& performance, bool down)
{
    if (down == sostenutoDown)
        return;
    sostenutoDown = down;
    if (down)
    {
        // Pressing sostenuto while the damper is down captures every note, so lifting the damper
        // afterwards releases nothing until sostenuto lifts too.
        if (damperDown)
            sostenutoNotes.set();
        else
        {
            // Otherwise only the keys held at this moment are captured.
            sostenutoNotes.reset();
            for (const uint8_t note : performance.GetLiveChannelValues().heldNotes)
                sostenutoNotes.set(note & 127u);
        }
        return;
    }
    // Lifting sostenuto releases the held notes unless the damper still holds them.
    sostenutoNotes.reset();
    if (!damperDown)
        ReleaseHeldNotes(performance);
}

void VectorEGPool::ReleaseHeldNotes(VectorEGPerformance& performance)
{
    for (const int32_t index : activeIndices)
    {
        PerformanceNoteVectorEG& envelope = *notes[static_cast<size_t>(index)];
        if (envelope.GetPerformance() == &performance && envelope.releaseHeld &&
            !sostenutoNotes.test(static_cast<size_t>(envelope.GetNote() & 127)))
            ReleaseNow(envelope);
    }
}

void VectorEGPool::ReleaseNow(PerformanceNoteVectorEG& note)
{
    // Cleared first, so the hold ends even when the note has no performance to run on.
    note.releaseHeld = false;
    VectorEGPerformance* performance = note.GetPerformance();
    if (performance == nullptr)
        return;
    // Lane 0 carries the note and its release velocity while the lane is released on the note's
    // own block.
    data.Take(performance->GetLiveChannelValues());
    data.SetNote(note.GetNote(), note.GetVelocity(), note.GetReleaseVelocity());
    performance->GetVectorEG().ReleaseLane(&data, &GetNoteBlock(note.GetIndex()), 0);
}

//==============================================================================
void VectorEGPool::StartNoteEnvelope(PerformanceNoteVectorEG& note)
{
    // The block is reset so a reused index starts fresh. The started flag tells ProcessBlock to
    // reset the lane on its next run.
    NoteBlock& block = *blocks[static_cast<size_t>(note.GetIndex())];
    block.params.Reset(nullptr);
    block.active = true;
    note.started = true;
}

void VectorEGPool::BindNoteEnvelopeToVoice(PerformanceNoteVectorEG& note, VectorEGVoice& voice)
{
    // The envelope uses the voice's performance's parameters and that slot's tempo clock. The mask
    // with 1 limits it to the two clocks.
    VectorEGPerformance* performance = voice.GetVectorEGPerformance();
    if (performance == nullptr)
        return;
    ClassicVectorEG& envelope = performance->GetVectorEG();
    RhythmicStepGeneratorSubRateParams& block = GetNoteBlock(note.GetIndex());
    block.owner = &envelope;
    block.tempoClocks = &tempoClocks;
    block.clockIndex = performance->GetSlotNumber() & 1;
    // Writing at once gives the attaching voice values before the next block runs.
    WriteToVoices(note, block, envelope.GetVolumeMode());
}

void VectorEGPool::FreeNoteEnvelope(int32_t index)
{
    // An index that is already free returns here, so it never enters the free list twice.
    const auto found = std::find(activeIndices.begin(), activeIndices.end(), index);
    if (found == activeIndices.end())
        return;
    activeIndices.erase(found);
    NoteBlock& block = *blocks[static_cast<size_t>(index)];
    block.active = false;
    block.params.Reset(nullptr);
    freeIndices.push_back(index);
}

void VectorEGPool::FreePerformanceNotes(VectorEGPerformance& performance)
{
    // Walks backwards because FreeNoteEnvelope erases from activeIndices.
    for (size_t i = activeIndices.size(); i-- > 0;)
        if (notes[static_cast<size_t>(activeIndices[i])]->GetPerformance() == &performance)
            FreeNoteEnvelope(activeIndices[i]);
}

//==============================================================================
void VectorEGPool::ProcessBlock(VectorEGPerformance& performance)
{
    ClassicVectorEG& envelope = performance.GetVectorEG();
    const PerformanceChannelValues& channel = performance.GetLiveChannelValues();
    data.Take(channel);
    // The slot's clock is read before any envelope steps.
    ReadTempoClock(performance.GetSlotNumber() & 1);

    // Walks every block by index, skipping inactive blocks and blocks of other performances.
    for (size_t index = 0; index < blocks.size(); ++index)
    {
        NoteBlock& block = *blocks[index];
        PerformanceNoteVectorEG& note = *notes[index];
        if (!block.active || note.GetPerformance() != &performance)
            continue;
        block.params.owner = &envelope;
        data.SetNote(note.GetNote(), note.GetVelocity(), note.GetReleaseVelocity());
        // A just-started note resets its lane instead of advancing. Later blocks advance its
        // timing unless it is held.
        if (note.started)
        {
            envelope.ResetLane(&data, &block.params, 0);
            note.started = false;
        }
        else
            envelope.ProcessTimingUnlessHeld(&data, 0, block.params);
    }
    const int32_t volumeMode = envelope.GetVolumeMode();
    // Every active block is written, whatever its performance, using this performance's volume
    // mode.
    for (size_t index = 0; index < blocks.size(); ++index)
        if (blocks[index]->active)
            WriteToVoices(*notes[index], blocks[index]->params, volumeMode);

    // The whole performance's envelope starts with its first key and is released with its last,
    // unless the performance still owes its tracks note-offs.
    data.Take(channel);
    SlotState& slot = slots[static_cast<size_t>(performance.GetSlotNumber() & 1)];
    uint8_t& lastGate = lastGates[static_cast<size_t>(slot.number)];
    const uint8_t gate = channel.IsGatePlusDamperOn() ? 1 : 0;
    const uint8_t previousGate = lastGate;
    // While note-offs are held back or Hold is on, lastGate keeps its old value, so a falling gate
    // is not acted on until both clear.
    const bool releasesAllowed = !channel.suppressedEvents.HasPendingEvents() && !performance.IsHoldOn();
    if (releasesAllowed)
        lastGate = gate;

    slot.lastEnvelope = &envelope;
    slot.block.owner = &envelope;
    // The slot envelope resets only in transition state 1, after a closed gate and when the gate
    // is now open. In that state with a closed gate no release is tested.
    if (performance.GetTransitionState() == 1 && previousGate == 0)
    {
        if (gate != 0)
        {
            slot.block.Reset(nullptr);
            envelope.ResetLane(&data, &slot.block, 0);
        }
    }
    else if (previousGate != 0 && gate == 0 && releasesAllowed)
        envelope.ReleaseLane(&data, &slot.block, 0);

    // Runs on every block with all lanes on, whether or not the envelope was started.
    envelope.Process(&data, &slot.block, allLanesOn);
    PerformanceVectorEG& shared = GetSharedList(slot.number);
    // Voices on the slot's shared list receive the slot envelope's outputs.
    if (shared.HasVoices())
        WriteToVoices(shared, slot.block, volumeMode);
}

void VectorEGPool::ReadTempoClock(int32_t slot)
{
    // Without a context or a sync manager the clock keeps its previous values.
    const MidiSyncClocks* sync = context != nullptr ? context->GetMidiSyncManager() : nullptr;
    if (sync == nullptr)
        return;
    const MidiSyncClocks::ClockState& state = sync->GetClockState(slot);
    RhythmicStepGeneratorSubRateParams::TempoClock& clock = tempoClocks[static_cast<size_t>(slot)];
    clock.position = state.position;
    clock.clocksPerBlock = state.delta;
    clock.clocksPerBlockValue = state.deltaTicks;
}

FloatLanes VectorEGPool::GetSlotOutput(VectorEGPerformance& performance, int32_t output) const
{
    // Only outputs 0 to 3 exist; any other index gives zeroed lanes.
    if (output < 0 || output >= 4)
        return {};
    return slots[static_cast<size_t>(performance.GetSlotNumber() & 1)]
        .block.outputs[static_cast<size_t>(output)]
        .values;
}

void VectorEGPool::WriteToVoices(PerformanceVectorEG& list, const ModulatorBaseSubRateParams& block,
                                 int32_t volumeMode)
{
    // Both weights and outputs come from lane 0 of the block, because each envelope runs in lane
    // 0.
    const std::array<float, 4> weights = PerformanceVectorEG::ComputeCornerWeights(
        block.outputs[0].values[0], block.outputs[2].values[0], volumeMode);
    for (VectorEGVoice* voice : list.GetVoices())
    {
        // Each voice receives the values in its own lane, masked to the four lanes the arrays
        // hold.
        const auto lane = static_cast<size_t>(voice->GetLane() & 3);
        ModulationSourceData::LaneBlock& laneBlock = voice->GetLaneBlock();
        std::array<FloatLanes, 4>& volumeWeights = voice->GetVolumeWeights();
        for (size_t output = 0; output < 4; ++output)
        {
            laneBlock.vectorEgOutputs[output][lane] = block.outputs[output].values[0];
            volumeWeights[output][lane] = weights[output];
        }
    }
}

} // namespace Corvane
