/*
 * Builds the voice records a program starts for one MIDI note-on, and answers a few program-wide
 * questions about its patches. PrepareNoteOn makes two passes over the patch list. The first
 * settles one layout for the whole note: the unison count, whether the chord processor applies,
 * and how many chord notes it has. The second lets each engaged patch add its own voices to an
 * entry, then takes copies from the voice pool until the entry holds passes × voices × unison
 * records, and fills in each record's chord, unison and random fields. The layout is cached for
 * GetNoteOnLayout, and the pool may run out partway, leaving a note with fewer voices.
 */
#include "Bank/Program/Program.h"

#include "Bank/Program/ProgramTrack.h"
#include "Bank/Program/Voices/NoteOnRecord.h"
#include "Bank/Program/Voices/ProgramVoice.h"
#include "Bank/Program/Voices/ProgramVoicePool.h"
#include "MIDI/NoteAndVelocity.h"
#include "Parameter/Signal/RandomSeed.h"
#include "Parameter/Signal/SeedSource.h"
#include "SubRate/Components/PanOutput/PanLaws.h"
#include "SubRate/Components/PitchMod/PitchTables.h"
#include "SubRate/Modulation/ChannelValues/ChannelValues.h"

#include <algorithm>

namespace Corvane
{

namespace
{

// Upper bound of the clamp on the modulated unison count; the lower bound is 1, so a modulated 0
// plays one voice and 20 plays 16.
constexpr int32_t maxUnisonVoices = 16;
// Turns tenths of a cent into semitones, at 1000 tenths per semitone: 250 becomes 0.25.
constexpr float randomPitchScale = 0.001f;

// Reads the activation state, not the patch's own engaged flag: pending activation, active and
// pending deactivation all count as engaged. This relies on those states being numbered in that
// order.
bool IsEngaged(ProgramPatchBase& patch)
{
    const int32_t state = patch.GetState();
    return state >= DelayedActivationBase::activationPending &&
           state <= DelayedActivationBase::deactivationPending;
}

// Used for bool parameters as well, where any nonzero value means on.
int32_t ValueOf(ServerObject& parameter)
{
    return parameter.GetValue().GetInt();
}

/** The start mode of a patch's voices: at the note-off, later (delayed or not yet active), or now. */
int32_t StartModeOf(ProgramPatchBase& patch, int32_t delay)
{
    // Trigger on key off takes precedence, so a patch that has it ignores its delay.
    if (patch.SupportsTriggerOnKeyOff() && ValueOf(patch.GetTriggerOnKeyOff()) != 0)
        return ProgramVoice::startAtNoteOff;
    if (delay > 0 || patch.GetState() == DelayedActivationBase::activationPending || patch.IsSlotPaused())
        return ProgramVoice::startLater;
    return ProgramVoice::startNow;
}

/** The pair of a voice's cluster for its copy: seeds derived from the model cluster's. */
VoiceCluster* PairCluster(ProgramVoicePool& pool, const VoiceCluster& model, int32_t performanceSlot)
{
    // Null when the pool has no free cluster; the caller then leaves the copy without a cluster.
    VoiceCluster* cluster = pool.TakeCluster(performanceSlot);
    if (cluster == nullptr)
        return nullptr;
    // All four seeds of the pair are derived from the model cluster's first seed, so the copy's
    // randomness follows from the model's.
    const uint32_t c = model.seeds[0];
    cluster->source = model.source;
    cluster->performanceSlot = performanceSlot;
    cluster->mark = VoiceCluster::copied;
    cluster->seeds = {c, ~(5u * c), 25u * c + 4u, 0u - 125u * c - 21u};
    // Links the copy's cluster back to the cluster it was made from.
    cluster->linked = const_cast<VoiceCluster*>(&model);
    return cluster;
}

} // namespace

//==============================================================================
bool Program::PrepareNoteOn(const MidiMessage& message, NoteOnRecord& noteOnRecord)
{
    // May be null; the damper then counts as up, so damper-controlled patches stay silent.
    const ChannelValues* controllers = GetNoteControllers();
    // Resets the counters so that a record reused from an earlier note starts empty.
    noteOnRecord.entryCount = 0;
    noteOnRecord.totalVoices = 0;
    noteOnRecord.totalWeight = 0;

    // The layout: any patch can take unison or the chord away from the whole note.
    int32_t unisonCount =
        std::clamp(voiceAssign.GetNumUnisonVoices().GetModulatedValues(controllers)[0], 1, maxUnisonVoices);
    bool chordAllowed = true;
    // First pass: only engaged patches are checked, and every patch of the note gets the result,
    // so one patch without unison support makes the whole note play with unison 1.
    for (int32_t i = 0; i < patches.GetNumChildren(); ++i)
    {
        ProgramPatchBase* patch = patches.GetEntry(i) != nullptr ? patches.GetEntry(i)->GetPatch() : nullptr;
        if (patch == nullptr || !IsEngaged(*patch))
            continue;
        if (!patch->SupportsUnison())
            unisonCount = 1;
        if (!patch->SupportsChordProcessor())
            chordAllowed = false;
    }
    ProgramChordProcessor& chord = voiceAssign.GetChordProcessor();
    const bool chordOn = chordAllowed && chord.GetEnableParameter().GetModulatedValues(controllers)[0] != 0;
    const int32_t chordCount = chordOn ? chord.GetNumActiveNotes() : 0;
    noteOnRecord.unisonCount = unisonCount;
    noteOnRecord.chordCount = chordCount;
    noteOnRecord.chordOn = chordOn;
    // Cached so GetNoteOnLayout can report the layout of the most recent note.
    noteOnLayout = {unisonCount, chordCount, chordOn};

    const bool damperIsDown = controllers != nullptr && controllers->IsDamperDown();
    // A chord with a single note gives one pass, just as no chord does. The chord fields are only
    // filled in when there is more than one pass.
    const int32_t passes = chordOn && chordCount > 1 ? chordCount : 1;
    ProgramVoicePool* pool = GetVoicePool();

    // Once maxEntries entries are filled, later patches add no voices to this note.
    for (int32_t i = 0; i < patches.GetNumChildren() && noteOnRecord.entryCount < NoteOnRecord::maxEntries;
         ++i)
    {
        ProgramPatchBase* patch = patches.GetEntry(i) != nullptr ? patches.GetEntry(i)->GetPatch() : nullptr;
        if (patch == nullptr || !IsEngaged(*patch))
            continue;
        if (ValueOf(patch->GetDamperControl()) != 0 && !damperIsDown)
            continue;
        // The slot is only counted (entryCount is incremented below) when the patch made voices,
        // so an empty result leaves it free for the next patch.
        NoteOnEntry& entry = noteOnRecord.entries[static_cast<size_t>(noteOnRecord.entryCount)];
        entry.Clear();
        patch->NoteOn(message, unisonCount, entry);
        const int32_t made = entry.count;
        if (made <= 0)
            continue;
        ++noteOnRecord.entryCount;

        const int32_t delay = ValueOf(patch->GetDelay());
        const int32_t startMode = StartModeOf(*patch, delay);
        // Only the patch's own voices are visited here, before any copies are appended, so
        // totalWeight sums their weights alone.
        for (ProgramVoice* voice = entry.head; voice != nullptr; voice = voice->next)
        {
            voice->patch = patch;
            voice->delay = delay;
            voice->startMode = startMode;
            noteOnRecord.totalWeight += voice->weight;
        }

        ProgramVoice* first = entry.head;
        // Example: 3 chord passes, 2 voices and unison 4 give 24 records, so 22 copies are taken
        // from the pool.
        int32_t wanted = passes * made * unisonCount;
        first->seed = first->cluster != nullptr ? first->cluster->seeds[0]
                                                : RandomSeed::Advance(SeedSource::Take(&wanted));

        // The copies cycle over the model's voices; the copy of a clustered first voice gets a cluster
        // of its own, paired with the copy after it.
        VoiceCluster* pairing = nullptr;
        ProgramVoice* model = first;
        // Each copy takes the voice at index copy % made as its model. With made = 2, copies 2, 3,
        // 4 copy the first, second and first voice. Each clustered first voice's copy gets a fresh
        // cluster at index 0, and the copy after it joins that cluster at index 1, even when made
        // is 1.
        for (int32_t copy = made; copy < wanted; ++copy)
        {
            ProgramVoice* voice = pool != nullptr ? pool->TakeVoiceRecord() : nullptr;
            if (voice == nullptr)
            {
                // The pool ran dry: the note sounds with the voices it has.
                wanted = copy;
                break;
            }
            voice->CopyNoteFieldsFrom(*model);
            if (pairing != nullptr)
            {
                VoiceCluster::AttachVoice(*pairing, *voice, 1);
                pairing = nullptr;
            }
            else if (model == first && first->cluster != nullptr)
            {
                pairing = PairCluster(*pool, *first->cluster, GetPerformanceSlot());
                if (pairing != nullptr)
                    VoiceCluster::AttachVoice(*pairing, *voice, 0);
            }
            entry.Append(*voice);
            model = (copy + 1) % made == 0 ? first : model->next;
        }
        // Counts only the records actually made, because wanted is cut short when the pool runs
        // dry.
        noteOnRecord.totalVoices += wanted;

        // Chord passes, each with one fresh shared random value, then unison index, then voice.
        const int32_t lowest = chord.GetLowestNote();
        // Walks the list in the order the copies were laid out: pass, then unison index, then
        // model voice.
        ProgramVoice* voice = entry.head;
        for (int32_t pass = 0; pass < passes && voice != nullptr; ++pass)
        {
            uint8_t chordIndex = ProgramVoice::noChord;
            int8_t offset = 0;
            uint8_t velocity = 127;
            // Without a second pass or an active note at that index, the voice gets noChord,
            // offset 0 and velocity 127.
            if (passes > 1)
                if (NoteAndVelocity* note = chord.GetActiveNote(pass))
                {
                    chordIndex = static_cast<uint8_t>(pass);
                    // The offset is measured from the chord's lowest note.
                    offset = static_cast<int8_t>(note->GetNote() - lowest);
                    velocity = static_cast<uint8_t>(note->GetVelocity());
                }
            const float shared = RandomSeed::ToBipolar(NextRandom());
            ProgramVoice* leader = voice;
            for (int32_t j = 0; j < unisonCount; ++j)
                for (int32_t k = 0; k < made && voice != nullptr; ++k, voice = voice->next)
                {
                    voice->chordIndex = chordIndex;
                    voice->chordNoteOffset = offset;
                    voice->chordVelocity = velocity;
                    // -1 marks a note played without unison.
                    voice->unisonPosition = static_cast<int8_t>(unisonCount > 1 ? j : -1);
                    voice->unisonLayout = GetUnisonCurve(j, unisonCount);
                    voice->unisonSide = static_cast<int8_t>(UnisonSpreadSide(j, unisonCount));
                    // The voice at unison index 0 gets the rank unisonCount - 1, and every other
                    // voice gets 0.
                    voice->unisonRank = static_cast<uint8_t>(j == 0 ? unisonCount - 1 : 0);
                    voice->sharedRandom = shared;
                    // The first voice of each pass is that pass's leader and holds null; every
                    // later voice in the pass points to it.
                    voice->leader = voice == leader ? nullptr : leader;
                    // Outside pass 0 and unison index 0, a voice that holds a vector envelope gets
                    // a new one from the pool, which replaces the pointer it held.
                    if ((pass > 0 || j > 0) && voice->vectorEnvelope != nullptr && pool != nullptr)
                        voice->vectorEnvelope = pool->TakeVectorEnvelope(*patch, *voice);
                }
        }
    }
    // False when no patch made any voice, or the pool could not supply any.
    return noteOnRecord.totalVoices > 0;
}

void Program::GetNoteOnLayout(NoteOnRecord& out) const
{
    out.unisonCount = noteOnLayout.unisonCount;
    out.chordCount = noteOnLayout.chordCount;
    out.chordOn = noteOnLayout.chordOn;
}

// Patches of every state count, not only engaged ones; empty entries are skipped, and a program
// with no patches is ready.
bool Program::AllPatchesReady()
{
    for (int32_t i = 0; i < patches.GetNumChildren(); ++i)
        if (ProgramPatchBase* patch =
                patches.GetEntry(i) != nullptr ? patches.GetEntry(i)->GetPatch() : nullptr)
            if (patch->GetVoiceStartMode() == ProgramPatchBase::voiceStartNotReady)
                return false;
    return true;
}

// Stricter than AllPatchesReady: a patch reporting a normal start already fails this check.
bool Program::CheckAllPatches()
{
    for (int32_t i = 0; i < patches.GetNumChildren(); ++i)
        if (ProgramPatchBase* patch =
                patches.GetEntry(i) != nullptr ? patches.GetEntry(i)->GetPatch() : nullptr)
            if (patch->GetVoiceStartMode() != ProgramPatchBase::voiceStartImmediate)
                return false;
    return true;
}

FloatLanes Program::GetRandomPitchRange()
{
    // Both ranges are in tenths of a cent.
    int32_t tenths = ValueOf(randomPitchRange);
    // The performance may add its own "Random Pitch Range" child; it is ignored when absent or not
    // a ServerObject.
    ServerObject* performance = GetPerformance();
    if (auto* range = performance != nullptr
                          ? dynamic_cast<ServerObject*>(performance->FindChild("Random Pitch Range"))
                          : nullptr)
        tenths += ValueOf(*range);
    // Only lane 0 carries the range. Example: 300 + 200 tenths gives 0.5.
    return {static_cast<float>(tenths) * randomPitchScale, 0.0f, 0.0f, 0.0f};
}

} // namespace Corvane
