#include "SubRate/Components/WaveSequencer/WQ6WaveSequencer.h"

#include "Engine/SoundingVoiceVector.h"
#include "Object/DynamicTypedObject.h"
#include "Parameter/Static/SharedDescriptors.h"
#include "SubRate/Components/RhythmicStepGenerator/Lanes/WQ6Lane.h"
#include "SubRate/Components/RhythmicStepGenerator/Steps/WQ6Step.h"
#include "SubRate/Components/WaveSequencer/WaveSequencerNoteState.h"
#include "SubRate/Components/WaveSequencer/WaveSequencerVoices.h"
#include "SubRate/Modulation/Modulators/Voice.h"

namespace Corvane
{

namespace
{

// The oscillator that plays the sequence starts it: the sequence has no trigger of its own.
const ModulatorTrigger::Descriptors& WaveSequencerTriggerDescriptors()
{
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
    AddParameter(name, "Name", &GetNameStringParameterDescriptor(), Value(std::string()));
    AddParameter(syncAllNotes, "Sync All Notes", &SharedDescriptors::Get().boolFixed, Value(0));

    // A lane that already has another kind keeps it; new lanes take only these.
    OfferOneLaneEach({sampleLane, pitchLane, stepSeqLane, volumeLane, gateLane, shapeLane});
    for (int32_t kind : {sampleLane, pitchLane, shapeLane, gateLane, stepSeqLane, volumeLane})
        AddValueLane(kind);
}

WQ6WaveSequencer::~WQ6WaveSequencer() = default;

std::string WQ6WaveSequencer::GetTypeName()
{
    return "Wave Sequencer";
}

const int32_t* WQ6WaveSequencer::GetDatabaseTypes()
{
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
    const Value value = name.GetValue();
    const char* text = value.GetText();
    if (text != nullptr && *text != '\0')
        return text;
    return sourceName + " " + std::to_string(index + 1);
}

void WQ6WaveSequencer::WriteToMessage(ZelmProtocolMessage::WaveSequencer& message)
{
    WriteGeneratorToMessage(*message.mutable_rhythmic_step_generator());
    const Value value = name.GetValue();
    const char* text = value.GetText();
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
bool WQ6WaveSequencer::AttachVoice(Voice& voice)
{
    WaveSequencerVoices* voices = WaveSequencerVoices::GetInstance();
    WaveSequencerNoteState* state = voices != nullptr ? voices->GetNoteState(voice) : nullptr;
    if (state == nullptr)
        return true;
    if (state->attachState != WaveSequencerNoteState::waitingForVoices)
        return false;

    const int32_t attached = state->numVoicesAttached;
    if (attached < 2)
    {
        state->voices[static_cast<size_t>(attached)] = &voice;
        if (attached == 0)
        {
            state->owner = this;
            PrepareVoiceSequences(voice.GetVoiceVector(), voice.GetLane(), state->generator);
        }
        // The first voice plays the first step; the second fades in with the next.
        voices->SetCrossfadeGain(voice, attached == 0 ? 1.0f : 0.0f);
    }
    ++state->numVoicesAttached;

    if (attached == 1)
    {
        voices->ShareNoteRandom(*state->voices[0], voice);
        if (syncAllNotes.GetValue().GetInt() != 0)
            if (WaveSequencerNoteState* running = voices->FindRunningState(voice, *this);
                running != nullptr && running != state)
            {
                state->owner = this;
                state->master = running;
            }
        StartSequence(*state);
    }
    return true;
}

void WQ6WaveSequencer::StartSequence(WaveSequencerNoteState& state)
{
    state.attachState = WaveSequencerNoteState::running;
    state.activeVoice = 0;
    state.started = true;
    if (Voice* first = state.voices[0])
        StartVoice(first->GetVoiceVector(), first->GetLane(), state.generator, false);
}

bool WQ6WaveSequencer::FillStartOverrides(Voice& voice, PcmOscInitOverrides& overrides)
{
    WQ6Lane* lane = GetSampleLane();
    WaveSequencerVoices* voices = WaveSequencerVoices::GetInstance();
    WaveSequencerNoteState* state = voices != nullptr ? voices->GetNoteState(voice) : nullptr;
    if (lane == nullptr || state == nullptr)
        return false;
    return lane->FillStartOverrides(voice.GetVoiceVector(), voice.GetLane(), state->generator, overrides);
}

int32_t WQ6WaveSequencer::SwitchActiveVoice(WaveSequencerNoteState& state)
{
    state.activeVoice = 1 - state.activeVoice;
    return state.activeVoice;
}

FloatLanes WQ6WaveSequencer::PerNoteVoice(const ModulationSourceData* data,
                                          const std::function<float(WaveSequencerNoteState&, bool)>& value)
{
    FloatLanes lanes{};
    const SoundingVoiceVector* vector = SoundingVoiceVector::From(data);
    WaveSequencerVoices* engineVoices = WaveSequencerVoices::GetInstance();
    if (vector == nullptr || engineVoices == nullptr)
        return lanes;
    for (int32_t lane = 0; lane < SoundingVoiceVector::numLanes; ++lane)
        if (Voice* voice = vector->GetVoice(lane))
            if (WaveSequencerNoteState* state = engineVoices->GetNoteState(*voice))
                lanes[static_cast<size_t>(lane)] =
                    value(*state, state->voices[static_cast<size_t>(state->activeVoice & 1)] == voice);
    return lanes;
}

FloatLanes WQ6WaveSequencer::GetActiveVoiceMask(const ModulationSourceData* voices)
{
    return PerNoteVoice(voices, [](WaveSequencerNoteState&, bool active) { return active ? 1.0f : 0.0f; });
}

FloatLanes WQ6WaveSequencer::GetValue(const ModulationSourceData* data, int32_t)
{
    return PerNoteVoice(data, [](WaveSequencerNoteState& state, bool active)
                        { return state.generator.outputs[active ? 0 : 2].values[0]; });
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
    return dynamic_cast<WQ6Lane*>(FindLaneByType(sampleLane));
}

bool WQ6WaveSequencer::AnyStep(const std::function<bool(WQ6Step&)>& visit)
{
    WQ6Lane* lane = GetSampleLane();
    if (lane == nullptr)
        return false;
    const int32_t count = lane->GetNumSteps();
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
    return AnyStep([](WQ6Step& step) { return step.GetHasReverseSample().GetValue().GetInt() != 0; });
}

} // namespace Corvane
