/*
 * Implements the shared parts of a program voice and of the two structures that group voices. The
 * voice's accessors use its note record first and its own fields only before it has one. The scale
 * offset is resolved through a fixed fallback chain. NoteOnEntry::Append chains a note-on's voice
 * records through each voice's next pointer. VoiceCluster either keeps every voice of a key press
 * in an intrusive list (AddVoice, LeaveCluster) or pairs a voice with its copy in the fixed
 * two-slot voices array (AttachVoice, RemoveVoice).
 */
#include "Bank/Program/Voices/ProgramVoice.h"

#include "Bank/Performance/Performance.h"
#include "Bank/Program/PatchVoiceVector.h"
#include "Bank/Program/Program.h"
#include "Bank/Program/ProgramPatchBase.h"
#include "Bank/Program/Voices/NoteOnRecord.h"
#include "Bank/Scales/ScaleAndKeyList.h"
#include "Bank/System/SystemPreferences.h"
#include "Engine/EngineContext.h"
#include "Engine/Voices/VoiceNoteRecord.h"
#include "MIDI/Message/MidiNumbers.h"
#include "SubRate/Modulation/VectorEG/PerformanceVectorEG.h"

#include <algorithm>
#include <utility>

namespace Corvane
{

ModulationSourceData* ProgramVoice::GetVoiceVector()
{
    return vector;
}

void ProgramVoice::CopyNoteFieldsFrom(const ProgramVoice& model)
{
    note = model.note;
    velocity = model.velocity;
    weight = model.weight;
    vectorEnvelope = model.vectorEnvelope;
    patch = model.patch;
    chordIndex = model.chordIndex;
    chordNoteOffset = model.chordNoteOffset;
    chordVelocity = model.chordVelocity;
    unisonPosition = model.unisonPosition;
    unisonLayout = model.unisonLayout;
    unisonSide = model.unisonSide;
    unisonRank = model.unisonRank;
    leader = model.leader;
    sharedRandom = model.sharedRandom;
    zoneGain = model.zoneGain;
    delay = model.delay;
    startMode = model.startMode;
    seed = model.seed;
    // The copy is never placed in the model's cluster, and source points back at the model it was
    // copied from.
    cluster = nullptr;
    source = &model;
}

const int16_t* ProgramVoice::GetUnisonCurve() const
{
    // Once a note record is assigned, its unison layout wins over the one the note-on gave the
    // voice.
    return noteRecord != nullptr ? noteRecord->unisonLayout : unisonLayout;
}

float ProgramVoice::GetRandomPitchOffset() const
{
    Program* program = patch != nullptr ? patch->GetProgram() : nullptr;
    // Gives 0 without a program or outside a cluster; otherwise, for example, a first range entry
    // of 2.0 and a cluster randomValue of -0.5 give -1.0.
    if (program == nullptr || cluster == nullptr)
        return 0.0f;
    return program->GetRandomPitchRange()[0] * cluster->randomValue;
}

float ProgramVoice::GetScaleOffset(int32_t key) const
{
    Program* program = patch != nullptr ? patch->GetProgram() : nullptr;
    if (program == nullptr)
        return 0.0f;
    EngineContext* context = EngineContextOf(program->GetObjectTree());
    auto* preferences = context != nullptr
                            ? dynamic_cast<SystemPreferences*>(context->GetSystemPreferencesSource())
                            : nullptr;
    // Without system preferences the key is only clamped into 0..Midi::maxDataValue, so any key
    // above that reads the top entry.
    const uint8_t scaleKey = preferences != nullptr
                                 ? preferences->GetScaleKey(key, patch->GetTransposedNote())
                                 : static_cast<uint8_t>(std::clamp<int32_t>(key, 0, Midi::maxDataValue));
    float offset = 0.0f;
    // A global scale offset, when the preferences report one, wins over every other scale.
    if (preferences != nullptr && preferences->GetGlobalScaleOffset(scaleKey, offset))
        return offset;
    // The voice's own performance: during a transition each slot's voices keep to theirs.
    if (auto* performance = dynamic_cast<Performance*>(patch->GetPerformance());
        performance != nullptr && performance->GetPerformanceScaleOffset(vector, scaleKey, offset))
        return offset;
    // The patch's own scale counts only when both its list and its selection are set; otherwise
    // the program's scale is the last fallback.
    const ProgramPatchBase::OwnScale own = patch->GetOwnScale();
    if (own.list != nullptr && own.selection != nullptr)
        return own.list->GetModulatedNoteOffset(*own.selection, vector, scaleKey);
    return program->GetScaleList().GetModulatedNoteOffset(program->GetScale(), vector, scaleKey);
}

//==============================================================================
ModulationSourceData::LaneBlock& ProgramVoice::GetLaneBlock()
{
    // The envelopes write only into voices that started in a vector; this is for one that did not.
    thread_local ModulationSourceData::LaneBlock unread;
    // Because it is thread_local, each thread writes into its own unread block, so voices outside
    // a vector on different threads never share one.
    return vector != nullptr ? vector->laneBlock : unread;
}

std::array<FloatLanes, 4>& ProgramVoice::GetVolumeWeights()
{
    return GetLaneBlock().vectorVolumeWeights;
}

VectorEGPerformance* ProgramVoice::GetVectorEGPerformance()
{
    return patch != nullptr ? patch->GetVectorEGPerformance() : nullptr;
}

void ProgramVoice::LeaveVectorEnvelope()
{
    // The pointer is cleared before DetachVoice, so a second call, for example from Free after an
    // earlier leave, does nothing.
    if (PerformanceVectorEG* list = std::exchange(vectorEnvelope, nullptr))
        list->DetachVoice(*this);
}

//==============================================================================
void NoteOnEntry::Append(ProgramVoice& voice)
{
    // The voice becomes the new tail, so its next is cleared; any chain it was in before through
    // next is lost.
    voice.next = nullptr;
    if (tail != nullptr)
        tail->next = &voice;
    else
        head = &voice;
    tail = &voice;
    ++count;
}

//==============================================================================
VoiceCluster::VoiceCluster(EngineContext* context, int32_t index)
    : engineContext(context)
    , clusterIndex(index)
{
}

void VoiceCluster::AddVoice(ProgramVoice& voice)
{
    // The voice joins the end of the list, so voiceList keeps the order in which voices were
    // added.
    voiceList.PushBack(voice);
    voice.cluster = this;
}

void VoiceCluster::LeaveCluster(ProgramVoice& voice)
{
    // A voice whose clusterLink belongs to no list is left alone, so calling this twice is
    // harmless.
    if (voice.clusterLink.list != nullptr)
    {
        VoiceList::Unlink(voice);
        voice.cluster = nullptr;
    }
}

void VoiceCluster::AttachVoice(VoiceCluster& cluster, ProgramVoice& voice, int32_t k)
{
    // k must be 0 or 1; it indexes the two-slot array without any check.
    cluster.voices[static_cast<size_t>(k)] = &voice;
    voice.cluster = &cluster;
}

bool VoiceCluster::RemoveVoice(ProgramVoice& voice)
{
    VoiceCluster* cluster = voice.cluster;
    if (cluster == nullptr)
        return false;
    // Every slot that holds the voice is cleared, even if it was attached twice.
    for (ProgramVoice*& member : cluster->voices)
        if (member == &voice)
            member = nullptr;
    voice.cluster = nullptr;
    // With both slots empty, the caller hands the cluster back; with one voice left, the cluster
    // is marked parted instead.
    if (cluster->voices[0] == nullptr && cluster->voices[1] == nullptr)
        return true;
    cluster->mark = parted;
    return false;
}

} // namespace Corvane
