#pragma once

// A voice model that sounds, for the engine side of programs: its patches take a patch slot, carry a
// load the test sets, finish the voices the test marks, and make the voices the test asks for at a
// note-on. Beside it, the voices of a note as a voice pool hands them out.

#include "Bank/Program/PatchNoteEntry.h"
#include "PatchTesting.h"

#include "Bank/Program/PatchSlotProcessor.h"
#include "Bank/Program/PatchVoiceVector.h"
#include "Bank/Program/Voices/NoteOnRecord.h"
#include "Bank/Program/Voices/ProgramVoice.h"
#include "Bank/Program/Voices/ProgramVoicePool.h"
#include "Engine/Cost/SystemCost.h"
#include "Engine/Engine.h"
#include "Engine/EngineContext.h"
#include "Engine/Voices/VoiceNoteRecord.h"
#include "Engine/Voices/VoiceNoteRecordPool.h"
#include "MIDI/Message/MidiMessage.h"
#include "MIDI/NoteAndVelocity.h"
#include "ObjectValueTesting.h"

#include <functional>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <utility>
#include <vector>

namespace VoiceModelTesting
{

using namespace Corvane;
using namespace PatchTesting;

class SoundingVoiceModel;

/** A patch of the sounding model. */
class SoundingPatch : public ProgramPatchBase
{
public:
    SoundingPatch(SoundingVoiceModel* model, Program* program);

    void GetCost(CostRecord& record) override
    {
        if (load >= 0)
            record = CostRecord{0, load, 0};
        else
            ProgramPatchBase::GetCost(record);
    }

    bool IsVoiceFinished(ProgramVoice& voice, bool) override;
    bool SupportsUnison() override { return unison; }
    bool SupportsChordProcessor() override { return chords; }
    bool HandlesSoftPedal() override { return softPedal; }
    bool SupportsHalfDamper() override { return halfDamper; }
    bool HasVoiceVariation() override;

    using ProgramPatchBase::NoteOn;

    /** Notes the transposed message and makes `voicesPerNote` voices of weight 2 from the pool. */
    void NoteOn(const MidiMessage& transposed, NoteOnEntry& entry) override
    {
        heard.emplace_back(transposed.GetData(), transposed.GetData() + transposed.GetLength());
        ProgramVoicePool* pool = GetProgram()->GetVoicePool();
        for (int32_t i = 0; i < voicesPerNote && pool != nullptr; ++i)
            if (ProgramVoice* voice = pool->TakeVoiceRecord())
            {
                voice->note = transposed.GetData1();
                voice->velocity = transposed.GetData2();
                voice->weight = 2;
                entry.Append(*voice);
            }
    }

    bool PlaysWaveSequences() override { return wavesequence; }
    PatchVoiceValues* GetVoiceValues(ProgramVoice& voice) override
    {
        return voiceValues ? voiceValues(voice) : nullptr;
    }
    WQ6SoundSource* GetWaveSequenceSource(ProgramVoice& voice) override
    {
        return soundSource ? soundSource(voice) : nullptr;
    }

    bool StartVoiceModel(ProgramVoice& voice) override
    {
        ++startedVoices;
        if (onStart)
            onStart(voice);
        return true;
    }
    void OnVoiceVectorStarted(PatchVoiceVector&) override { ++startedVectors; }
    void RetriggerVoiceModel(ProgramVoice&, bool legato) override
    {
        calls.push_back(legato ? "legato restart" : "restart");
    }
    void ReleaseVoiceModel(ProgramVoice&) override { calls.push_back("release"); }
    void FastReleaseVoice(ProgramVoice&) override { calls.push_back("fast release"); }
    void FinishVoice(ProgramVoice&) override { calls.push_back("finish"); }
    void StopVoice(ProgramVoice&) override { calls.push_back("free"); }
    void MoveVoiceLane(ProgramVoice& voice, PatchVoiceVector& source, int32_t sourceLane) override
    {
        movedLanes.push_back({&source, sourceLane, voice.vector, voice.lane});
    }
    void VoiceKeyReleased(ProgramVoice&, int32_t velocity, int32_t holdKind) override
    {
        calls.push_back("key released " + std::to_string(velocity) + " " + std::to_string(holdKind));
    }
    bool IsNoteHeld(int32_t note) override { return heldNotes.count(note) > 0; }
    bool HandleVoiceEvent(ProgramVoice&, uint8_t value) override
    {
        calls.push_back("event " + std::to_string(value));
        return value == acceptedEvent;
    }
    int32_t GetVoiceStartMode() override { return voiceStartMode; }
    SameNotePolicy GetSameNotePolicy(int32_t, int32_t, int32_t) override { return sameNotePolicy; }
    int32_t GetExclusiveGroup(int32_t note) override
    {
        const auto found = groups.find(note);
        return found != groups.end() ? found->second : 0;
    }
    float GetVoiceLevel(ProgramVoice& voice) override
    {
        const auto found = levels.find(&voice);
        return found != levels.end() ? found->second : 1.0f;
    }
    void OnSlotBound() override { log.push_back("slot bound"); }
    void OnDeactivate() override { log.push_back("deactivate"); }
    void ProcessBlock() override { ++blocks; }
    void DropSampleReferences() override { log.push_back("drop samples"); }
    void RefreshSamples(bool refresh) override
    {
        log.push_back(refresh ? "refresh samples" : "take samples");
    }
    void ProcessBlockBeforeEvents() override { log.push_back("before events"); }
    void ProcessBlockAfterEvents() override { log.push_back("after events"); }

    /** -1: the base's cost. */
    int32_t load = -1;
    bool unison = true;
    bool chords = true;
    bool softPedal = false;
    /** Whether the patch takes half damper; its "Enable Half-Damper" exists either way. */
    bool halfDamper = true;
    int32_t voicesPerNote = 1;
    /** Whether the patch's notes play a wave sequence, what the model does as a voice starts, and
        the values and sound it keeps for a voice (none without them).
    */
    bool wavesequence = false;
    std::function<void(ProgramVoice&)> onStart;
    std::function<PatchVoiceValues*(ProgramVoice&)> voiceValues;
    std::function<WQ6SoundSource*(ProgramVoice&)> soundSource;
    std::vector<std::vector<uint8_t>> heard;
    int32_t startedVoices = 0;
    int32_t startedVectors = 0;
    std::set<ProgramVoice*> finished;
    std::vector<std::string> log;
    /** The voice model calls after the start, in order. */
    std::vector<std::string> calls;
    /** The lanes whose model state moved with a started voice: from vector and lane, to vector and
        lane.
    */
    struct LaneMove
    {
        PatchVoiceVector* fromVector;
        int32_t fromLane;
        PatchVoiceVector* toVector;
        int32_t toLane;
    };
    std::vector<LaneMove> movedLanes;
    int32_t acceptedEvent = -1;
    /** The notes the patch's own hold test keeps. */
    std::set<int32_t> heldNotes;
    int32_t blocks = 0;
    int32_t voiceStartMode = voiceStartNormal;
    SameNotePolicy sameNotePolicy = SameNotePolicy::quickReleaseUnderSingleTrigger;
    /** The voice group of a note; 0 for the others. */
    std::map<int32_t, int32_t> groups;
    /** How loud a voice sounds; 1 for the others. */
    std::map<const ProgramVoice*, float> levels;
    SoundingVoiceModel& model;
};

/** A model whose patches take a patch slot and reserve `fixedCost`. */
class SoundingVoiceModel : public VoiceModelBase
{
public:
    SoundingVoiceModel()
        : VoiceModelBase(Uuid::MakeFactorySynthEngineUuid(20), 1)
    {
    }

    int32_t GetTypeNumber() const override { return 20; }
    const char* GetName() const override { return "Sounding"; }
    const char* GetDescription() const override { return "a test model that sounds"; }
    bool UsesPatchSlot() const override { return true; }
    std::array<int32_t, 3> GetVoiceMemorySizes() const override { return {0, 0, 0}; }
    ProgramPatchBase* CreatePatch(Program* program) override { return new SoundingPatch(this, program); }
    int32_t GetVoiceVectorCost() const override { return 1; }
    int32_t GetFixedSynthesisCost() const override { return fixedCost; }

    Poco::UUID Key() const
    {
        Poco::UUID key;
        Uuid::FromBytes(GetUuid(), key);
        return key;
    }

    int32_t fixedCost = 10;
    /** Whether the patches made from now on carry "Voice Variation". */
    bool variation = false;

    /** Whether a voice is over once it is released, as if its release took no time. */
    bool finishWhenReleased = false;
};

inline SoundingPatch::SoundingPatch(SoundingVoiceModel* soundingModel, Program* owningProgram)
    : ProgramPatchBase(soundingModel, owningProgram, true)
    , model(*soundingModel)
{
    Initialise();
}

inline bool SoundingPatch::IsVoiceFinished(ProgramVoice& voice, bool)
{
    const ProgramVoice::State state = voice.GetState();
    return finished.count(&voice) > 0 ||
           (model.finishWhenReleased &&
            (state == ProgramVoice::State::Releasing || state == ProgramVoice::State::FastReleasing ||
             state == ProgramVoice::State::Finished));
}

inline bool SoundingPatch::HasVoiceVariation()
{
    return model.variation;
}

/** "Off" and the sounding model, registered for one test. */
class ScopedSoundingModel
{
public:
    ScopedSoundingModel()
    {
        delete VoiceModelManager::GetInstance();
        VoiceModelManager::GetInstance()->NotifyEngineRootCreated(nullptr); // "Off" first
        model.SetIndex(VoiceModelManager::GetInstance()->RegisterVoiceModel(model.GetName(), model.Key(),
                                                                            nullptr, &model));
    }
    ~ScopedSoundingModel() { delete VoiceModelManager::GetInstance(); }

    SoundingVoiceModel model;
};

/** Patches of the sounding model after the program's others. */
inline void AddSoundingPatches(Program& program, const SoundingVoiceModel& model, int32_t count = 1)
{
    Program::PatchList& patches = program.GetPatches();
    const int32_t first = patches.GetNumChildren();
    patches.CreateChild(-1, count, ServerObject::directChangeMode);
    for (int32_t i = first; i < patches.GetNumChildren(); ++i)
        patches.GetEntry(i)->GetTypeParameter().SetValue(Value(model.GetIndex()),
                                                         ServerObject::directChangeMode);
}

/** A program of the engine root on the track with patches of the sounding model; its voices come
    from the pool given, or from the root's without one.
*/
inline std::shared_ptr<Program> MakeSoundingProgram(EngineContext* context, ProgramTrack* track,
                                                    const SoundingVoiceModel& model, int32_t patches = 1,
                                                    ProgramVoicePool* pool = nullptr)
{
    auto program = std::make_shared<Program>("Program", context, track);
    if (pool != nullptr)
        program->SetVoicePool(pool);
    AddSoundingPatches(*program, model, patches);
    return program;
}

/** Starts need headroom in the root's system cost, and no steal of its own interferes. */
inline void QuietCost(EngineContext& context)
{
    SystemCost& cost = *context.GetEngine()->GetSystemCost();
    cost.SetReactiveStealingEnabled(false);
    cost.Update(0.5f, 4.0f, 0);
}

/** Turns the program's chord processor on with the notes (key, velocity). */
inline void SetChord(Program& program, const std::vector<std::pair<int32_t, int32_t>>& notes,
                     bool fixedVelocity = false)
{
    ProgramChordProcessor& chord = program.GetVoiceAssignment().GetChordProcessor();
    ObjectTesting::Set(chord.GetEnableParameter(), 1);
    ObjectTesting::Set(chord.GetFixedVelocityParameter(), fixedVelocity ? 1 : 0);
    chord.GetNotes().SetNumChildren(static_cast<int32_t>(notes.size()));
    for (size_t i = 0; i < notes.size(); ++i)
    {
        NoteAndVelocity* note = chord.GetNote(static_cast<int32_t>(i));
        ObjectTesting::Set(note->GetNoteParameter(), notes[i].first);
        ObjectTesting::Set(note->GetVelocityParameter(), notes[i].second);
    }
}

/** Voices of the pool for a note of the patch, in vectors of the patch, each assigned a fresh record
    of the message with the voice cost (and the first with the unison rest); fewer when the pool runs
    short.
*/
inline std::vector<ProgramVoice*> TakeVoices(ProgramVoicePool& pool, ProgramPatchBase& patch, int32_t count,
                                             const MidiMessage& message, int32_t voiceCost = 0,
                                             int32_t unisonRest = 0)
{
    PatchNoteEntry entry;
    entry.patch = &patch;
    std::vector<VoiceNoteRecord*> records;
    for (int32_t i = 0; i < count; ++i)
    {
        VoiceNoteRecord& record = EngineContextOf(patch.GetObjectTree())->GetVoiceNoteRecordPool()->Acquire();
        record = VoiceNoteRecord();
        record.patch = &patch;
        record.noteMessage = message;
        record.pairNoteMessage = message;
        record.voiceCost = voiceCost;
        record.unisonRest = i == 0 ? unisonRest : 0;
        entry.records.PushBack(&record);
        records.push_back(&record);
    }
    std::vector<ProgramVoice*> voices(static_cast<size_t>(count));
    voices.resize(static_cast<size_t>(pool.AllocateVoices(entry, voices.data())));
    for (size_t i = 0; i < voices.size(); ++i)
        voices[i]->Assign(*records[i], false);
    return voices;
}

} // namespace VoiceModelTesting
