/*
 * Drives a program voice through its states and keeps the lane values in its voice vector in step
 * with its note record. Assign must come first, because the lane writes dereference the record it
 * sets. Start then runs the voice model, follows the vector envelope, notifies the start listener,
 * and replays a key release that came in early. Restart, Release, FastRelease and Finish each call
 * the model and stamp the vector with the current block. Free undoes everything: it returns the
 * record to the wave-sequencer and note-record pools and resets the vector's shared state once no
 * lane is running or waiting.
 */
#include "Bank/Program/Voices/ProgramVoice.h"

#include "Bank/Program/PatchVoiceVector.h"
#include "Bank/Program/Program.h"
#include "Bank/Program/ProgramChordProcessor.h"
#include "Bank/Program/ProgramPatchBase.h"
#include "Bank/Program/VoiceModelBase.h"
#include "Bank/Program/Voices/VoiceKeyTable.h"
#include "Engine/EngineContext.h"
#include "Engine/Voices/VoiceNoteRecord.h"
#include "Engine/Voices/VoiceNoteRecordPool.h"
#include "MIDI/Message/MidiMessage.h"
#include "MIDI/Message/MidiNumbers.h"
#include "MIDI/NoteAndVelocity.h"
#include "Parameter/Signal/RandomSeed.h"
#include "Parameter/Signal/SeedSource.h"
#include "SubRate/ComponentPools.h"
#include "SubRate/Components/WaveSequencer/WaveSequencerSubRateParamsPool.h"
#include "SubRate/Modulation/VectorEG/PerformanceVectorEG.h"

#include <algorithm>
#include <array>

namespace Corvane
{

namespace
{

/** A note-on's velocity, 64 for one of velocity 0; a note-off's; 0 for any other message. */
int32_t MessageVelocity(const MidiMessage& message)
{
    // Only the status nibble is compared, so the channel does not matter; a note-on with velocity
    // 0 counts as a release and reads Midi::impliedReleaseVelocity.
    const int32_t kind = message.GetStatus() & 0xF0;
    if (kind == Midi::noteOn)
        return message.GetData2() != 0 ? message.GetData2() : Midi::impliedReleaseVelocity;
    return kind == Midi::noteOff ? message.GetData2() : 0;
}

/** The four lane seeds of the note's wave-sequencer block: from the master's first seed when the
    block follows a running note, so that both play the same random orders, else from the record's
    seed.
*/
void SeedNoteBlock(const VoiceNoteRecord& record)
{
    WaveSequencerSubRateParams* block = record.randomStateBlock;
    if (block == nullptr)
        return;
    std::array<uint32_t, 4>& seeds = block->GetRandom();
    // Each following seed is ~(5 * previous) with unsigned wraparound; a first seed of 1 gives
    // 0xFFFFFFFA next.
    seeds[0] = block->master != nullptr ? block->master->GetRandom()[0] : record.randomSeed;
    for (size_t i = 1; i < seeds.size(); ++i)
        seeds[i] = ~(5u * seeds[i - 1]);
}

ProgramChordProcessor* ChordProcessorOf(ProgramPatchBase* patch)
{
    Program* program = patch != nullptr ? patch->GetProgram() : nullptr;
    // Null when there is no patch or no program, which callers treat as no chord.
    return program != nullptr ? &program->GetVoiceAssignment().GetChordProcessor() : nullptr;
}

} // namespace

//==============================================================================
void ProgramVoice::Assign(VoiceNoteRecord& record, bool legato)
{
    state = State::Assigned;
    // The record must be set before UpdateLaneNoteValues, which dereferences it; record.voice
    // links back so the record knows its voice.
    noteRecord = &record;
    record.voice = this;
    patch = static_cast<ProgramPatchBase*>(record.patch);
    UpdateLaneNoteValues();
    SeedNoteBlock(record);
    startDelay = record.startDelay;
    if (vector != nullptr)
    {
        // All bits set (-1) marks the lane as legato and 0 clears it; the lane then gets new
        // randoms for the note.
        vector->laneBlock.legatoMask[LaneIndex(lane)] = legato ? -1 : 0;
        vector->DrawLaneRandoms(lane);
    }
}

void ProgramVoice::Start()
{
    // Read before state becomes Playing below, which would otherwise hide that the key already
    // went up.
    const bool releasedBefore = state == State::NoteOffBeforeStart;
    if (vector != nullptr)
        vector->activeMask[LaneIndex(lane)] = -1;
    if (VoiceModelBase* model = patch != nullptr ? patch->GetVoiceModel() : nullptr)
        model->StartVoice(*this);
    state = State::Playing;
    // Attached after the state turns Playing, so HasPlayed already reports true to the envelope.
    if (vectorEnvelope != nullptr)
        vectorEnvelope->AttachVoice(*this);
    if (noteRecord != nullptr && noteRecord->startListener != nullptr)
        noteRecord->startListener->VoiceStarted(*this);
    // The stored velocity goes through Release, which caps it at maxReleaseVelocity and leaves the
    // voice Releasing.
    if (releasedBefore)
        Release(releaseVelocity);
}

FloatLanes ProgramVoice::Restart(const MidiMessage& noteMessage, const MidiMessage& pairNoteMessage,
                                 int32_t zoneIndex, bool legato, bool returning)
{
    FloatLanes pitch = AllLanes(PatchVoiceVector::restingPitch);
    // Without a record or patch the resting pitch comes back and nothing else changes.
    if (noteRecord == nullptr || patch == nullptr)
        return pitch;
    VoiceNoteRecord& record = *noteRecord;
    record.noteMessage = noteMessage;
    record.pairNoteMessage = pairNoteMessage;
    record.returning = returning;

    ProgramChordProcessor* chord = ChordProcessorOf(patch);
    NoteAndVelocity* chordNote =
        record.chordIndex != -1 && chord != nullptr ? chord->GetActiveNote(record.chordIndex) : nullptr;
    // The offset is the chord note minus the chord's lowest note; for example, 67 over a lowest 60
    // gives 7. Without an active chord note it is 0 and the velocity is 127.
    record.chordOffset =
        static_cast<int8_t>(chordNote != nullptr ? chordNote->GetNote() - chord->GetLowestNote() : 0);
    record.chordVelocity = static_cast<int8_t>(chordNote != nullptr ? chordNote->GetVelocity() : 127);

    // A legato restart keeps the seed, randoms, zone gain and lane randoms of the previous note.
    if (!legato)
    {
        // A nonzero seedLock keeps the current seed; otherwise a new one is advanced from
        // SeedSource using a local's address.
        if (record.seedLock == 0)
        {
            const uint32_t stackWord = 0;
            record.randomSeed = RandomSeed::Advance(SeedSource::Take(&stackWord));
        }
        // A linked record shares its bipolar random so both notes match; with neither a linked
        // record nor a vector, the old value stays.
        if (record.linkedRecord != nullptr)
            record.bipolarRandom = record.linkedRecord->bipolarRandom;
        else if (vector != nullptr)
            record.bipolarRandom = RandomSeed::ToBipolar(vector->NextRandom());
        SeedNoteBlock(record);
        // The zone gain is computed on the note shifted back by the patch's transposed note.
        record.zoneGain = patch->GetZoneGain(noteMessage.Transposed(-patch->GetTransposedNote()), zoneIndex);
        if (vector != nullptr)
            vector->DrawLaneRandoms(lane);
    }

    // Runs for legato too, so the lane always gets the new note and velocity.
    UpdateLaneNoteValues();
    if (VoiceModelBase* model = patch->GetVoiceModel())
        model->RetriggerVoice(*this, legato);
    state = State::Playing;
    // The pitch is taken after the state turns Playing, and only this lane's entry is stored into
    // noteValues.
    pitch = patch->GetVoiceNoteValue(*this);
    if (vector != nullptr)
        vector->noteValues[LaneIndex(lane)] = pitch[LaneIndex(lane)];
    return pitch;
}

void ProgramVoice::NoteOffBeforeStart(int32_t keyVelocity)
{
    state = State::NoteOffBeforeStart;
    // Clamped to 0..255 to fit the byte; the lane's tighter cap of 64 is applied when Start
    // replays the release.
    releaseVelocity = static_cast<uint8_t>(std::clamp(keyVelocity, 0, 255));
}

void ProgramVoice::Release(int32_t keyVelocity)
{
    // The lane holds the release velocity before the model's release runs.
    WriteReleaseVelocity(keyVelocity);
    if (VoiceModelBase* model = patch != nullptr ? patch->GetVoiceModel() : nullptr)
        model->ReleaseVoice(*this);
    StampVector();
    state = State::Releasing;
}

void ProgramVoice::SetReleaseVelocity(int32_t keyVelocity)
{
    // Writes the lane only: there is no model call, no stamp and no state change.
    WriteReleaseVelocity(keyVelocity);
}

void ProgramVoice::FastRelease()
{
    if (VoiceModelBase* model = patch != nullptr ? patch->GetVoiceModel() : nullptr)
        model->FastReleaseVoice(*this);
    StampVector();
    state = State::FastReleasing;
}

void ProgramVoice::Finish()
{
    if (VoiceModelBase* model = patch != nullptr ? patch->GetVoiceModel() : nullptr)
        model->FinishVoice(*this);
    StampVector();
    state = State::Finished;
    // The lane is marked inactive only after the model has finished the voice.
    if (vector != nullptr)
        vector->activeMask[LaneIndex(lane)] = 0;
}

void ProgramVoice::Free()
{
    // While the state still tells whether the voice played.
    LeaveVectorEnvelope();
    VoiceModelBase* model = patch != nullptr ? patch->GetVoiceModel() : nullptr;
    // StopVoice is called only for a voice that reached Playing; an assigned voice that never
    // started skips it.
    if (HasStarted() && model != nullptr)
        model->StopVoice(*this);

    if (VoiceNoteRecord* record = noteRecord)
    {
        if (record->startListener != nullptr)
        {
            record->startListener->VoiceFreed(*this);
            // Cleared so that the listener is told only once.
            record->startListener = nullptr;
        }
        record->voice = nullptr;
        ObjectTree* tree = patch != nullptr ? patch->GetObjectTree() : nullptr;
        if (WaveSequencerSubRateParamsPool* blocks = WaveSequencerSubRateParamsPoolOf(tree))
            blocks->ReleaseUser(*record, this);
        EngineContext* context = EngineContextOf(tree);
        // The record goes back to its pool after the wave-sequencer block has let go of it as this
        // voice's user.
        if (VoiceNoteRecordPool* records = context != nullptr ? context->GetVoiceNoteRecordPool() : nullptr)
            records->Release(*record);
    }
    noteRecord = nullptr;
    state = State::Free;
    if (vector == nullptr)
        return;
    vector->activeMask[LaneIndex(lane)] = 0;

    // The vector's shared state goes once no lane runs in the model and none waits to start.
    if (vector->IsAnyLaneBusy())
        return;
    // IsAnyLaneBusy covers lanes running in the model; this loop catches lanes that are assigned
    // or released early but not yet started. This voice is already Free, so it does not count.
    for (int32_t other = 0; other < PatchVoiceVector::numLanes; ++other)
    {
        const ProgramVoice* voice = vector->GetProgramVoice(other);
        if (voice != nullptr &&
            (voice->state == State::Assigned || voice->state == State::NoteOffBeforeStart))
            return;
    }
    vector->ResetSharedState();
}

void ProgramVoice::NoteReleased(int32_t keyVelocity, int32_t holdKind)
{
    // A voice that has not started ignores the release; its early key-up goes through
    // NoteOffBeforeStart instead.
    if (!HasStarted() || patch == nullptr)
        return;
    patch->VoiceKeyReleased(*this, keyVelocity, holdKind);
    StampVector();
}

bool ProgramVoice::SendPatchEvent(uint8_t value)
{
    VoiceModelBase* model = patch != nullptr ? patch->GetVoiceModel() : nullptr;
    // Without a model the answer is false.
    return model != nullptr && model->SendVoiceEvent(*this, value);
}

void ProgramVoice::SetVariationIndex(int32_t index)
{
    voiceIndex = index;
    const uint8_t identity = patch != nullptr ? patch->GetVoiceGroupKey() : 0;
    // The voice key hashes the patch's voice group key, then the index cut to 8 bits; index -1
    // enters as 255.
    voiceKey = VoiceKeyStep(VoiceKeyStep(0, identity), static_cast<uint8_t>(index));
}

bool ProgramVoice::CountDownStartDelay(int32_t blocks)
{
    // The decrement never passes zero; a delay of 3 with 5 blocks becomes 0 and returns true.
    startDelay -= std::min(blocks, startDelay);
    return startDelay <= 0;
}

bool ProgramVoice::IsNoteInKeyZone() const
{
    Program* program = patch != nullptr ? patch->GetProgram() : nullptr;
    const int32_t key = GetNoteNumber();
    if (program != nullptr)
    {
        VoiceAssignmentSettings& assignment = program->GetVoiceAssignment();
        DiscreteRange& range = assignment.GetHoldRange();
        // The hold range check is inclusive at both ends and applies only while Hold is nonzero.
        if (assignment.GetHold().GetValue().GetInt() != 0 && key >= range.GetMinimumValue() &&
            key <= range.GetMaximumValue())
            return true;
    }
    return patch != nullptr && patch->IsNoteHeld(key);
}

//==============================================================================
bool ProgramVoice::IsMonoAssigned() const
{
    Program* program = patch != nullptr ? patch->GetProgram() : nullptr;
    return program != nullptr && program->GetVoiceAssignment().IsMono();
}

bool ProgramVoice::IsReleaseStretchedByDamper() const
{
    return patch != nullptr && patch->SupportsHalfDamper() && patch->GetHalfDamper().GetValue().GetInt() != 0;
}

int32_t ProgramVoice::GetNoteNumber() const
{
    // Only the low 8 bits of the lane's stored note count; without a vector the voice's own note
    // is used.
    return vector != nullptr ? vector->noteNumbers[LaneIndex(lane)] & 0xFF : note;
}

int32_t ProgramVoice::GetPairNoteNumber() const
{
    return vector != nullptr ? vector->pairNoteNumbers[LaneIndex(lane)] & 0xFF : note;
}

int32_t ProgramVoice::GetVoiceWeight() const
{
    // Before a record is assigned, the weight the voice model set is used.
    return noteRecord != nullptr ? noteRecord->voiceWeight : weight;
}

void ProgramVoice::UpdateLaneNoteValues()
{
    const VoiceNoteRecord& record = *noteRecord;
    // The chord offset is added before MidiMessage::FoldNote, for both the note and the pair note.
    const int32_t laneNote = MidiMessage::FoldNote(record.chordOffset + record.noteMessage.GetData1());
    const int32_t pairNote = MidiMessage::FoldNote(record.chordOffset + record.pairNoteMessage.GetData1());
    int32_t laneVelocity = MessageVelocity(record.noteMessage);
    if (record.chordIndex != -1)
    {
        ProgramChordProcessor* chord = ChordProcessorOf(patch);
        const bool fixed = chord != nullptr && chord->GetFixedVelocityParameter().GetValue().GetInt() != 0;
        laneVelocity = ProgramChordProcessor::GetChordVelocity(record.chordVelocity, laneVelocity, fixed);
    }
    // Clamped so that chord scaling can never leave 0..127; a result of 140 becomes 127.
    laneVelocity = std::clamp(laneVelocity, 0, 127);

    // The model reads the voice's own note and velocity.
    note = laneNote;
    velocity = laneVelocity;
    if (vector == nullptr)
        return;
    const size_t index = LaneIndex(lane);
    vector->noteNumbers[index] = laneNote;
    vector->pairNoteNumbers[index] = pairNote;
    vector->velocities[index] = laneVelocity;
    // A new note starts with no release velocity in its lane.
    vector->releaseVelocities[index] = 0;
    vector->noteRandom[index] = record.bipolarRandom;
    vector->InitLayerValue(lane);
}

void ProgramVoice::WriteReleaseVelocity(int32_t keyVelocity)
{
    if (vector != nullptr)
        vector->releaseVelocities[LaneIndex(lane)] = std::clamp(keyVelocity, 0, maxReleaseVelocity);
}

void ProgramVoice::StampVector()
{
    // Without a patch or an engine context, the vector is stamped with block 0.
    EngineContext* context = patch != nullptr ? EngineContextOf(patch->GetObjectTree()) : nullptr;
    if (vector != nullptr)
        vector->StampStateChange(context != nullptr ? context->GetCurrentBlock() : 0);
}

} // namespace Corvane
