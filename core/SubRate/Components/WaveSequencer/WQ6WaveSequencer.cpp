/*
 * A wave sequencer that is both a stored rhythmic step generator and a modulation source playing
 * samples through a note's voices. Each note uses a WaveSequencerSubRateParams block from its note
 * record; AttachVoice stores the first two voices, prepares the sequences when the first arrives
 * and starts the sequence when the second does, optionally following a running note. Before each
 * step advance the active voice flips between the two, and queries for values, voices, sound
 * sources, pitch and volume gain resolve to the note's active or idle voice through the shared
 * WaveSequencerVoices. Sample loading helpers walk the sample lane's steps through AnyStep.
 */
#include "SubRate/Components/WaveSequencer/WQ6WaveSequencer.h"

#include "Engine/Voices/SoundingVoiceVector.h"
#include "Engine/Voices/VoiceNoteRecord.h"
#include "Object/DynamicTypedObject.h"
#include "Parameter/Static/SharedDescriptors.h"
#include "SubRate/Components/RhythmicStepGenerator/Lanes/RhythmicStepGeneratorLaneList.h"
#include "SubRate/Components/RhythmicStepGenerator/Lanes/WQ6Lane.h"
#include "SubRate/Components/RhythmicStepGenerator/Lanes/WQ6SoundSource.h"
#include "SubRate/Components/RhythmicStepGenerator/RhythmicStepGeneratorVoiceContext.h"
#include "SubRate/Components/RhythmicStepGenerator/Steps/WQ6Step.h"
#include "SubRate/Components/WaveSequencer/WaveSequencerVoices.h"
#include "SubRate/Modulation/Modulators/Voice.h"

namespace Corvane
{

namespace
{

// The oscillator that plays the sequence starts it: the sequence has no trigger of its own.
const ModulatorTrigger::Descriptors& WaveSequencerTriggerDescriptors()
{
    // Built on the first call and shared by every sequencer afterwards.
    static const ModulatorTrigger::Descriptors descriptors{&SharedDescriptors::Get().boolFixed,
                                                           &SharedDescriptors::Get().percentSigned};
    return descriptors;
}

constexpr int32_t everyBlock = 1;

} // namespace

WQ6WaveSequencer::WQ6WaveSequencer(const std::string& sequenceName, int32_t sourceIndex)
    : StorableServerObject("Wave Sequencer", everyBlock, true, WaveSequencerTriggerDescriptors(), false,
                           nullptr, false)
    , ModulationSource("")
    , sourceName(sequenceName)
    , index(sourceIndex)
{
    // The source's name is not copied: it is the sequence's own.
    ModulationSource::SetName(sourceName.c_str());
    // Starts empty, so the source name falls back to the sequence name and number until one is
    // set.
    AddParameter(name, "Name", &GetNameStringParameterDescriptor(), Value(std::string()));
    AddParameter(syncAllNotes, "Sync All Notes", &SharedDescriptors::Get().boolFixed, Value(0));

    // A lane that already has another kind keeps it; new lanes take only these.
    OfferOneLaneEach({sampleLane, pitchLane, stepSeqLane, volumeLane, gateLane, shapeLane});
    // One value lane of each of the six kinds is added.
    for (int32_t kind : {sampleLane, pitchLane, shapeLane, gateLane, stepSeqLane, volumeLane})
        AddValueLane(kind);
    // The lanes are given the note's first voice; the sequencer hands on the one that plays.
    GetValueLanes().SetSoundSources(this);
    GetValueLanes().SetVoiceTargets(this);
}

WQ6WaveSequencer::~WQ6WaveSequencer() = default;

std::string WQ6WaveSequencer::GetTypeName()
{
    return "Wave Sequencer";
}

const int32_t* WQ6WaveSequencer::GetDatabaseTypes()
{
    // A one-entry list ended by 0.
    static const int32_t types[] = {dataType, 0};
    return types;
}

int32_t WQ6WaveSequencer::GetDataType()
{
    return dataType;
}

int32_t WQ6WaveSequencer::GetGeneratorKind()
{
    return 0;
}

int32_t WQ6WaveSequencer::GetStorageVersion() const
{
    return ZelmProtocolMessage::WaveSequencer::CURRENT_VERSION;
}

std::string WQ6WaveSequencer::GetModulationSourceName()
{
    // The Value is held in a local so the text pointer stays valid while it is read.
    const Value value = name.GetValue();
    const char* text = value.GetText();
    if (text != nullptr && *text != '\0')
        return text;
    // With no name set, sequence name "Seq" and index 0 give "Seq 1".
    return sourceName + " " + std::to_string(index + 1);
}

void WQ6WaveSequencer::WriteToMessage(ZelmProtocolMessage::WaveSequencer& message)
{
    WriteGeneratorToMessage(*message.mutable_rhythmic_step_generator());
    const Value value = name.GetValue();
    const char* text = value.GetText();
    // A missing text is written as an empty name.
    message.set_name(text != nullptr ? text : "");
    syncAllNotes.CopyToBoolParameterMessage(*message.mutable_sync_all_notes());
    GetCopiedFromUuidBytes(*message.mutable_copied_from_uuid());
}

void WQ6WaveSequencer::ReadFromMessage(const ZelmProtocolMessage::WaveSequencer& message)
{
    ReadGeneratorFromMessage(message.rhythmic_step_generator());
    name.SetValue(Value(message.name()), directChangeMode);
    syncAllNotes.CopyFromBoolParameterMessage(message.sync_all_notes());
    UpdateRowIdFromUuid(message.copied_from_uuid());
}

//==============================================================================
WaveSequencerSubRateParams* WQ6WaveSequencer::GetNoteBlock(Voice& voice)
{
    const VoiceNoteRecord* record = voice.GetNoteRecord();
    // Null when the voice has no note record or the record has no block.
    return record != nullptr ? record->randomStateBlock : nullptr;
}

bool WQ6WaveSequencer::AttachVoice(Voice& voice)
{
    WaveSequencerSubRateParams* block = GetNoteBlock(voice);
    // A voice without a block has nothing to join and is accepted.
    if (block == nullptr)
        return true;
    // A block that a note took is waiting for its voices until its first voice marks it attaching.
    const bool waiting = block->state == WaveSequencerSubRateParams::attaching ||
                         (block->state == WaveSequencerSubRateParams::taken && block->numAttachedVoices == 0);
    // A running block, or one that already has voices but is not attaching, turns the voice away.
    if (!waiting)
        return false;

    // The count before this voice: 0 for the first, 1 for the second.
    const int32_t attached = block->numAttachedVoices;
    WaveSequencerVoices* voices = WaveSequencerVoices::GetInstance();
    if (attached < 2)
    {
        (attached == 0 ? block->voiceA : block->voiceB) = &voice;
        if (attached == 0)
        {
            block->state = WaveSequencerSubRateParams::attaching;
            block->sequencer = this;
            block->owner = this;
            // Sequences are prepared once per note, on the first voice's vector and lane.
            PrepareVoiceSequences(voice.GetVoiceVector(), voice.GetLane(), *block);
        }
        // The first voice plays the first step; the second fades in with the next.
        if (WQ6SoundSource* source = voices != nullptr ? voices->GetSoundSource(voice) : nullptr)
        {
            source->SetLevel(attached == 0 ? 1.0f : 0.0f);
            source->SetStartMarker(-1);
        }
    }
    ++block->numAttachedVoices;

    // The second voice completes the pair, so the sequence starts only now.
    if (attached == 1)
    {
        // Both voices of the note share one random value.
        VoiceNoteRecord* first = block->voiceA != nullptr ? block->voiceA->GetNoteRecord() : nullptr;
        if (VoiceNoteRecord* second = voice.GetNoteRecord(); first != nullptr && second != nullptr)
            second->bipolarRandom = first->bipolarRandom;
        // With Sync All Notes, another running block of this sequencer becomes the master, which
        // StartSequence checks before following it.
        if (syncAllNotes.GetValue().GetInt() != 0 && voices != nullptr)
            if (WaveSequencerSubRateParams* running = voices->FindRunningBlock(voice, *this);
                running != nullptr && running != block)
            {
                block->sequencer = this;
                block->master = running;
            }
        StartSequence(*block);
    }
    return true;
}

void WQ6WaveSequencer::StartSequence(WaveSequencerSubRateParams& block)
{
    // The block counts as running with voice 0 active even when there is no first voice to start.
    block.state = WaveSequencerSubRateParams::running;
    block.activeVoice = 0;
    Voice* first = block.voiceA;
    if (first == nullptr)
        return;

    // A note that follows a running note of this sequence takes over its position: the generator
    // continues a partner of the same owner whose identity differs.
    WaveSequencerSubRateParams* master = block.master;
    // The master is followed only if it is another block of this sequencer, started and running;
    // its identity 3 makes this block's 4.
    if (master != nullptr && master != &block && master->owner == this && master->started &&
        master->state == WaveSequencerSubRateParams::running)
    {
        block.partner = master;
        block.identity = master->identity + 1;
    }
    else
        block.partner = nullptr;
    StartVoice(first->GetVoiceVector(), first->GetLane(), block, false);
}

int32_t WQ6WaveSequencer::SwitchActiveVoice(WaveSequencerSubRateParams& block)
{
    // Flips 0 and 1; any other value is reduced to its low bit first, so 2 becomes 1 and 3 becomes
    // 0.
    block.activeVoice = 1 - (block.activeVoice & 1);
    return block.activeVoice;
}

void WQ6WaveSequencer::UpdateSequence(WaveSequencerSubRateParams& block)
{
    Voice* first = block.voiceA;
    // Nothing advances until the block is started and has a first voice.
    if (!block.started || first == nullptr)
        return;
    ProcessTimingUnlessHeld(first->GetVoiceVector(), first->GetLane(), block);
}

bool WQ6WaveSequencer::IsSyncAllNotesOn() const
{
    return syncAllNotes.GetIntValue() != 0;
}

int32_t WQ6WaveSequencer::GetSyncMode() const
{
    return 0;
}

bool WQ6WaveSequencer::IsNoteReleased(State& state)
{
    auto* block = dynamic_cast<WaveSequencerSubRateParams*>(&state);
    // Only the first voice's release counts for the note.
    return block != nullptr && block->voiceA != nullptr && block->voiceA->IsReleased();
}

void WQ6WaveSequencer::BeforeStepAdvance(const ModulationSourceData*, int32_t, State& state)
{
    // The sequencer runs only the pool's blocks; a state of any other kind has no second voice.
    if (auto* block = dynamic_cast<WaveSequencerSubRateParams*>(&state))
        SwitchActiveVoice(*block);
}

bool WQ6WaveSequencer::FillStartOverrides(Voice& voice, PcmOscInitOverrides& overrides)
{
    // Both the sample lane and the note's block are needed; without either nothing is written.
    WQ6Lane* lane = GetSampleLane();
    WaveSequencerSubRateParams* block = GetNoteBlock(voice);
    if (lane == nullptr || block == nullptr)
        return false;
    // Before the sequence starts, the note's current step is the one its sample lane starts at.
    if (lane->GetNumSteps() > 0)
        lane->GetSteps().ChooseStep(voice.GetVoiceVector(), voice.GetLane(), *block);
    // Volume, shape and gate start values are written whether or not the sample lane filled the
    // overrides, and only its result is returned.
    const bool filled = lane->FillStartOverrides(voice.GetVoiceVector(), voice.GetLane(), *block, overrides);
    WriteVolumeStartValue(voice);
    WriteShapeStartValue(voice);
    WriteGateStartValue(voice);
    return filled;
}

void WQ6WaveSequencer::WriteStartValue(int32_t laneKind, Voice& voice)
{
    RhythmicStepGeneratorLaneBase* lane = FindLaneByType(laneKind);
    WaveSequencerSubRateParams* block = GetNoteBlock(voice);
    if (lane == nullptr || block == nullptr)
        return;
    // Choose-step mode evaluates the lane at its start step for this voice and block.
    RhythmicStepGeneratorVoiceContext context;
    context.voices = voice.GetVoiceVector();
    context.lane = voice.GetLane();
    context.state = block;
    context.sequencingMode = RhythmicStepGeneratorVoiceContext::chooseStepMode;
    lane->EvaluateForVoice(context);
}

void WQ6WaveSequencer::WriteVolumeStartValue(Voice& voice)
{
    WriteStartValue(volumeLane, voice);
}

void WQ6WaveSequencer::WriteShapeStartValue(Voice& voice)
{
    WriteStartValue(shapeLane, voice);
}

void WQ6WaveSequencer::WriteGateStartValue(Voice& voice)
{
    WriteStartValue(gateLane, voice);
}

//==============================================================================
FloatLanes
WQ6WaveSequencer::PerNoteVoice(const ModulationSourceData* data,
                               const std::function<float(WaveSequencerSubRateParams&, bool)>& value)
{
    FloatLanes lanes{};
    const SoundingVoiceVector* vector = SoundingVoiceVector::From(data);
    if (vector == nullptr)
        return lanes;
    // Lanes with no voice or no block stay 0; the callback learns whether the lane's voice is the
    // note's active one.
    for (int32_t lane = 0; lane < SoundingVoiceVector::numLanes; ++lane)
        if (Voice* voice = vector->GetVoice(lane))
            if (WaveSequencerSubRateParams* block = GetNoteBlock(*voice))
                lanes[static_cast<size_t>(lane)] =
                    value(*block, block->GetNoteVoice(block->activeVoice) == voice);
    return lanes;
}

FloatLanes WQ6WaveSequencer::GetActiveVoiceMask(const ModulationSourceData* voices)
{
    return PerNoteVoice(voices,
                        [](WaveSequencerSubRateParams&, bool active) { return active ? 1.0f : 0.0f; });
}

FloatLanes WQ6WaveSequencer::GetValue(const ModulationSourceData* data, int32_t)
{
    // The active voice reads the first value of output 0, the other voice that of output 2.
    return PerNoteVoice(data, [](WaveSequencerSubRateParams& block, bool active)
                        { return block.outputs[active ? 0 : 2].values[0]; });
}

//==============================================================================
Voice* WQ6WaveSequencer::GetNoteVoice(const ModulationSourceData* voices, int32_t lane, bool playing)
{
    const SoundingVoiceVector* vector = SoundingVoiceVector::From(voices);
    Voice* voice = vector != nullptr ? vector->GetVoice(lane) : nullptr;
    WaveSequencerSubRateParams* block = voice != nullptr ? GetNoteBlock(*voice) : nullptr;
    if (block == nullptr)
        return nullptr;
    // With activeVoice 0, playing gives the note's voice 0 and otherwise voice 1.
    return block->GetNoteVoice(playing ? block->activeVoice : 1 - (block->activeVoice & 1));
}

WQ6SoundSource* WQ6WaveSequencer::GetSoundSource(const ModulationSourceData* voices, int32_t lane,
                                                 bool current)
{
    WaveSequencerVoices* engineVoices = WaveSequencerVoices::GetInstance();
    Voice* voice = engineVoices != nullptr ? GetNoteVoice(voices, lane, current) : nullptr;
    return voice != nullptr ? engineVoices->GetSoundSource(*voice) : nullptr;
}

void WQ6WaveSequencer::SetSourcePitch(const ModulationSourceData* voices, int32_t lane, float semitones)
{
    WaveSequencerVoices* engineVoices = WaveSequencerVoices::GetInstance();
    // Pitch goes only to the note's active voice.
    if (Voice* voice = engineVoices != nullptr ? GetNoteVoice(voices, lane, true) : nullptr)
        engineVoices->SetPitchLaneOffset(*voice, semitones);
}

void WQ6WaveSequencer::SetVoicePitch(const ModulationSourceData* voices, int32_t lane, float semitones)
{
    // The note's voices have no pitch component of their own: the pitch goes to the sample.
    SetSourcePitch(voices, lane, semitones);
}

FixedModulationBlock* WQ6WaveSequencer::GetFixedModulationBlock(const ModulationSourceData*, int32_t)
{
    return nullptr;
}

int32_t WQ6WaveSequencer::GetVectorController(const ModulationSourceData*, int32_t, bool)
{
    // The sequence offers no vector envelope lane.
    return 64;
}

float* WQ6WaveSequencer::GetVolumeLaneGain(const ModulationSourceData* voices, int32_t lane)
{
    WaveSequencerVoices* engineVoices = WaveSequencerVoices::GetInstance();
    Voice* voice = engineVoices != nullptr ? GetNoteVoice(voices, lane, true) : nullptr;
    // Null without the engine's voices or an active voice for the lane.
    return voice != nullptr ? engineVoices->GetVolumeLaneGain(*voice) : nullptr;
}

std::string WQ6WaveSequencer::GetSourceName(int32_t)
{
    return GetModulationSourceName();
}

ServerObject* WQ6WaveSequencer::GetSourceObject()
{
    return this;
}

//==============================================================================
WQ6Lane* WQ6WaveSequencer::GetSampleLane()
{
    // Null when no lane has the sample kind or it is not a WQ6Lane.
    return dynamic_cast<WQ6Lane*>(FindLaneByType(sampleLane));
}

bool WQ6WaveSequencer::AnyStep(const std::function<bool(WQ6Step&)>& visit)
{
    WQ6Lane* lane = GetSampleLane();
    if (lane == nullptr)
        return false;
    const int32_t count = lane->GetNumSteps();
    // Stops at the first step the visitor accepts and skips null steps; visitors that always
    // return false reach every step.
    for (int32_t i = 0; i < count; ++i)
        if (WQ6Step* step = lane->GetStep(i); step != nullptr && visit(*step))
            return true;
    return false;
}

void WQ6WaveSequencer::AcquireAllSampleStarts(PoolObject::LoadStatusListener* loadListener)
{
    AnyStep(
        [loadListener](WQ6Step& step)
        {
            step.AcquireSampleStarts(loadListener);
            return false;
        });
}

void WQ6WaveSequencer::ReloadAllMultiSamples()
{
    AnyStep(
        [](WQ6Step& step)
        {
            step.ReloadMultiSample(true);
            return false;
        });
}

void WQ6WaveSequencer::ReleaseAllSampleStarts(int32_t startOffset, bool reverse, bool unloadNow)
{
    // The arguments are captured by copy for the visitor.
    AnyStep(
        [=](WQ6Step& step)
        {
            step.ReleaseSampleStarts(startOffset, reverse, unloadNow);
            return false;
        });
}

void WQ6WaveSequencer::DetachAllMultiSamples(int32_t startOffset, bool reverse, bool unloadNow)
{
    AnyStep(
        [=](WQ6Step& step)
        {
            step.DetachMultiSample(startOffset, reverse, unloadNow);
            return false;
        });
}

bool WQ6WaveSequencer::AnyStepNeedsSampleStarts()
{
    return AnyStep([](WQ6Step& step) { return step.NeedsSampleStarts(); });
}

bool WQ6WaveSequencer::AnyStepHasReverseSample()
{
    // A nonzero value counts as having a reverse sample.
    return AnyStep([](WQ6Step& step) { return step.GetHasReverseSample().GetValue().GetInt() != 0; });
}

} // namespace Corvane
