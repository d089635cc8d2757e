#pragma once

#include "SubRate/Components/RhythmicStepGenerator/RhythmicStepGeneratorSubRateParams.h"
#include "SubRate/Modulation/VectorEG/PerformanceNoteVectorEG.h"
#include "SubRate/Modulation/VectorEG/PerformanceVectorEG.h"
#include "SubRate/Modulation/VectorEG/PerformanceVectorEGChannelValues.h"

#include <array>
#include <bitset>
#include <cstdint>
#include <memory>
#include <vector>

namespace Corvane
{

class ClassicVectorEG;
class EngineContext;
class MidiMessage;
class VectorEGPatch;
class VectorEGPerformance;
class VectorEGVoice;

/** Runs the performance vector envelopes of the engine: per performance slot one instance that
    follows the whole performance (started by its first key, released by its last), and per played
    note one instance from a pool, so that the voices of each note move through the envelope on
    their own. The damper and sostenuto pedals hold note releases back as they hold notes.

    Each instance writes its outputs and the four volume weights into the voices that follow it.
    Note envelopes and their blocks are created ahead, as many as the model has voices, and reused;
    the pool grows by 16 when a note-on finds none free. Everything runs on the engine side.
*/
class VectorEGPool
{
public:
    static constexpr int32_t growStep = 16;
    static constexpr int32_t numSlots = 2;

    /** As many note envelopes as the model's maximum number of voices. */
    explicit VectorEGPool(EngineContext* context);
    ~VectorEGPool();

    /** count more note envelopes, free, with fresh inactive blocks. */
    void Grow(int32_t count);

    /** The list a starting voice of the patch follows: the whole performance's in mono, with the
        track's arpeggiator running or while no note envelope of its performance is active;
        otherwise the note envelope of its performance started last, so that the voices of a chord
        follow the note that started them.
    */
    PerformanceVectorEG* SelectVoiceList(VectorEGPatch& patch);

    /** Note-ons take a note envelope, note-offs release theirs (or leave it to the pedals), and
        damper and sostenuto changes let held releases go. The performance's channel values have
        taken the message already.
    */
    void HandleMidiMessage(VectorEGPerformance& performance, const MidiMessage& message);

    /** One sub-rate block of the performance's note envelopes and of its slot's envelope. */
    void ProcessBlock(VectorEGPerformance& performance);

    /** Frees every note envelope of the performance, which stops sounding. */
    void FreePerformanceNotes(VectorEGPerformance& performance);

    /** An output (X+, X-, Y+, Y-) of the performance's slot envelope; zeros for other outputs. */
    FloatLanes GetSlotOutput(VectorEGPerformance& performance, int32_t output) const;

    /** Writes the block's lane-0 outputs and the volume weights they give into every voice of the
        list, at the voice's lane.
    */
    void WriteToVoices(PerformanceVectorEG& list, const ModulatorBaseSubRateParams& block,
                       int32_t volumeMode);

    //==============================================================================
    // For the note envelopes.

    /** The first voice arrived: the block starts afresh. */
    void StartNoteEnvelope(PerformanceNoteVectorEG& note);

    /** The block follows the envelope of the voice's performance on the tempo clock of that
        performance's slot, and the voice gets its outputs.
    */
    void BindNoteEnvelopeToVoice(PerformanceNoteVectorEG& note, VectorEGVoice& voice);

    /** Back to the free ones; nothing when it is not active. */
    void FreeNoteEnvelope(int32_t index);

    //==============================================================================
    int32_t GetNumNoteEnvelopes() const { return static_cast<int32_t>(notes.size()); }
    int32_t GetNumFreeNoteEnvelopes() const { return static_cast<int32_t>(freeIndices.size()); }
    const std::vector<int32_t>& GetActiveIndices() const { return activeIndices; }
    PerformanceNoteVectorEG& GetNoteEnvelope(int32_t index) { return *notes[static_cast<size_t>(index)]; }
    RhythmicStepGeneratorSubRateParams& GetNoteBlock(int32_t index)
    {
        return blocks[static_cast<size_t>(index)]->params;
    }
    bool IsNoteBlockActive(int32_t index) const { return blocks[static_cast<size_t>(index)]->active; }
    PerformanceVectorEG& GetSharedList(int32_t slot) { return *sharedLists[static_cast<size_t>(slot & 1)]; }
    RhythmicStepGeneratorSubRateParams& GetSlotBlock(int32_t slot)
    {
        return slots[static_cast<size_t>(slot & 1)].block;
    }
    /** The clock records the note envelopes run on, one per slot, as the last block of the slot's
        performance read them from the engine's MIDI sync manager.
    */
    const std::array<RhythmicStepGeneratorSubRateParams::TempoClock, numSlots>& GetTempoClocks() const
    {
        return tempoClocks;
    }
    bool IsDamperDown() const { return damperDown; }
    bool IsSostenutoDown() const { return sostenutoDown; }

private:
    /** A note envelope's block, 16-byte aligned for the lane arithmetic. */
    struct alignas(16) NoteBlock
    {
        RhythmicStepGeneratorSubRateParams params;
        bool active = false;
    };

    struct alignas(16) SlotState
    {
        RhythmicStepGeneratorSubRateParams block;
        ClassicVectorEG* lastEnvelope = nullptr;
        int32_t number = 0;
    };

    void NoteOn(VectorEGPerformance& performance, int32_t note, int32_t velocity);
    void NoteOff(VectorEGPerformance& performance, int32_t note, int32_t releaseVelocity);
    void DamperChanged(VectorEGPerformance& performance, bool down);
    void SostenutoChanged(VectorEGPerformance& performance, bool down);

    /** Releases every note envelope of the performance whose release a pedal held back, unless the
        sostenuto still holds its note.
    */
    void ReleaseHeldNotes(VectorEGPerformance& performance);

    /** The note envelope moves to its release now. */
    void ReleaseNow(PerformanceNoteVectorEG& note);

    /** The slot's clock record takes the engine's clock of the slot; kept when the engine has none. */
    void ReadTempoClock(int32_t slot);

    EngineContext* context;
    int32_t maxVoices;
    std::vector<std::unique_ptr<NoteBlock>> blocks;
    std::vector<std::unique_ptr<PerformanceNoteVectorEG>> notes;
    std::vector<int32_t> activeIndices;
    std::vector<int32_t> freeIndices;
    std::array<SlotState, numSlots> slots;
    std::array<std::unique_ptr<PerformanceVectorEG>, numSlots> sharedLists;
    std::array<uint8_t, numSlots> lastGates{};
    std::array<RhythmicStepGeneratorSubRateParams::TempoClock, numSlots> tempoClocks{};
    std::bitset<128> sostenutoNotes;
    bool damperDown = false;
    bool sostenutoDown = false;

    /** The data the envelopes are computed with, filled anew for each use. */
    PerformanceVectorEGChannelValues data;
};

} // namespace Corvane
