/*
 * Implements the model track: its main output and sends, its stored common settings, MIDI routing
 * to its sounding data, and the routing it writes into each data's mixer channel record. A track
 * holds one current sounding data and a list of retiring ones. SetSoundingData starts a new one;
 * RetireSoundingData moves the current one to the end of the list and stops the oldest beyond
 * naturallyDecayingLimit; CollectReleasedSoundingData removes idle or finished ones. MIDI reaches
 * the track's own channel values first, then the current data, and only a filtered subset reaches
 * retiring data. In each block BeginBlock, ProcessBlock and MixBlock run over every sounding data,
 * and ComputeOutputs turns mute, solo, volume, pan and sends into gain matrices per data.
 */
#include "Bank/Track/Track.h"

#include "Bank/Mixer/MixerMidiControl.h"
#include "Bank/Mixer/MixerSignalSources.h"
#include "Bank/Track/DynamicTrack.h"
#include "Bank/Track/SoundingTrackData.h"
#include "Bank/Track/TrackPerformance.h"
#include "Engine/EngineContext.h"
#include "Engine/Mixer/MixerChannelRecord.h"
#include "MIDI/Message/MidiMessage.h"
#include "MIDI/Message/MidiNumbers.h"
#include "Object/Product/SystemPreferencesSource.h"
#include "Parameter/Descriptors/ControlChange/ControlChangeDescriptorTable.h"
#include "Parameter/Descriptors/Gain/MinusInfinityGainDecibelParameterDescriptor.h"
#include "Parameter/Static/PerformanceDescriptors.h"
#include "Parameter/Static/SharedDescriptors.h"
#include "SubRate/Components/PanOutput/PanGains.h"
#include "SubRate/Modulation/ChannelValues/ChannelValuesPrototype.h"

#include <algorithm>
#include <array>

namespace Corvane
{

namespace
{

using TrackMessage = ZelmProtocolMessage::TrackCommon;
using PathMessage = ZelmProtocolMessage::TrackCommon_OutputPath;

constexpr int32_t silentTenths = MinusInfinityGainDecibelParameterDescriptor::silentTenths;

// The track's performance seen as the list of signal sources the bus selectors choose from; null
// when there is no track or the performance is not such a list.
MixerSignalSources* SignalSourcesOf(Track* track)
{
    return track != nullptr ? dynamic_cast<MixerSignalSources*>(track->GetPerformance()) : nullptr;
}

// Children are dropped before the value is set, so a reset parameter keeps its plain value and no
// modulation.
void ResetParameter(ModulatableIntParameterBase& parameter, int32_t value)
{
    parameter.SetNumChildren(0);
    parameter.SetValue(Value(value), ServerObject::directChangeMode);
}

/** An on/off switch whose field, when absent (or in the default message), reads as on. */
void ReadSwitchDefaultingOn(BoolParameter& parameter, bool present,
                            const ZelmProtocolMessage::BoolParameter& field)
{
    // When the field is absent the switch is reset to 1, because copying the field would give its
    // off default.
    if (present)
        parameter.CopyFromBoolParameterMessage(field);
    else
        ResetParameter(parameter, 1);
}

// The older key zone is kept in the message only to read older data.
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wdeprecated-declarations"
const ZelmProtocolMessage::DiscreteRange* LegacyKeyZoneOf(const TrackMessage& message)
{
    // Null when the message lacks the older field, and the caller then falls back to defaults.
    return message.has_key_zone_deprecated() ? &message.key_zone_deprecated() : nullptr;
}
#pragma GCC diagnostic pop

void SetEntry(MixerOutputEntry& entry, const MixerRoutingCode& target, const StereoGainMatrix& gains)
{
    // The matrix is read in the order left-to-left, left-to-right, right-to-left, right-to-right.
    entry.target = target;
    entry.gainLL = gains[0];
    entry.gainLR = gains[1];
    entry.gainRL = gains[2];
    entry.gainRR = gains[3];
}

} // namespace

//==============================================================================
Track::OutputPath::OutputPath(const char* name, Track* owner)
    : ServerObject(name)
    , track(owner)
    , bus("Bus", SignalSourcesOf(owner), 1, owner)
{
    AddChild(&bus);
    // Paths start silent; InitialiseParameters sets the main output back to 0.
    AddParameter(volume, "Volume", &PerformanceDescriptors::Get().trackVolume, Value(silentTenths));
    AddParameter(pan, "Pan", &SharedDescriptors::Get().pan, Value(0));
}

Track::OutputPath::~OutputPath() = default;

const char* Track::OutputPath::GetPathStorageTypeName()
{
    // The descriptor lives as long as the program, so the returned pointer stays valid after this
    // call.
    return PathMessage::descriptor()->full_name().c_str();
}

void Track::OutputPath::WriteToMessage(PathMessage& message)
{
    bus.WriteIdentifier(*message.mutable_target_signal());
    volume.CopyToFloatParameterMessage(*message.mutable_volume_db());
    pan.CopyToFloatParameterMessage(*message.mutable_pan());
}

void Track::OutputPath::ReadFromMessage(const PathMessage& message, bool resetTargetWhenAbsent)
{
    volume.CopyFromFloatParameterMessage(message.volume_db());
    pan.CopyFromFloatParameterMessage(message.pan());
    // A stored target wins; without one the main output picks the first output, while a send takes
    // the default identifier.
    if (message.has_target_signal())
        bus.SetFromIdentifier(message.target_signal());
    else if (resetTargetWhenAbsent)
        bus.SelectFirstOutput();
    else
        bus.SetFromIdentifier(ZelmProtocolMessage::MixerSignalIdentifier::default_instance());
}

void Track::OutputPath::ResetVolume(int32_t tenths)
{
    ResetParameter(volume, tenths);
}

float Track::OutputPath::GetLinearGain(const ModulationSourceData* values)
{
    return MinusInfinityGainDecibelParameterDescriptor::ParameterToLinearGain(volume, values);
}

float Track::OutputPath::GetPanPosition(const ModulationSourceData* values)
{
    // Only the first lane is used, and modulation past the ends is held to -1..1.
    return std::clamp(pan.GetScaledModulatedValues(values, AllLanes(1.0f))[0], -1.0f, 1.0f);
}

//==============================================================================
Track::TrackOutput::TrackOutput(const char* name, Track* owner)
    : StorableServerObject(name, owner)
{
}

void Track::TrackOutput::WriteToMessage(PathMessage& message)
{
    OutputPath::WriteToMessage(message);
}

void Track::TrackOutput::ReadFromMessage(const PathMessage& message)
{
    // The main output always falls back to the first output when no target is stored.
    OutputPath::ReadFromMessage(message, true);
}

//==============================================================================
Track::TrackSend::TrackSend(const char* name, Track* owner)
    : StorableServerObject(name, owner)
{
    AddParameter(routing, "Routing", &PerformanceDescriptors::Get().sendRouting, Value(postFader));
}

void Track::TrackSend::WriteToMessage(PathMessage& message)
{
    OutputPath::WriteToMessage(message);
    routing.CopyToIntParameterMessage(*message.mutable_routing());
}

void Track::TrackSend::ReadFromMessage(const PathMessage& message)
{
    // Plain reads of a send leave a missing target as the default identifier rather than the first
    // output.
    ReadSendFromMessage(message, false);
}

void Track::TrackSend::ReadSendFromMessage(const PathMessage& message, bool resetTargetWhenAbsent)
{
    OutputPath::ReadFromMessage(message, resetTargetWhenAbsent);
    // An unknown routing number reads as "Post-Fader" (the table's fallback).
    routing.CopyFromIntParameterMessage(message.routing());
}

//==============================================================================
Track::SendList::SendList(const char* name, Track* owner)
    : DynamicSizeObjectGroup(name)
    , track(owner)
{
}

ServerObject* Track::SendList::CreateNewChild(int32_t index)
{
    // Every new send starts silent and picks its bus from the track's own signal sources.
    auto* send = new TrackSend(GetIndexName(index), track);
    send->ResetVolume(silentTenths);
    send->GetBusSelector().SetSourceList(SignalSourcesOf(track));
    return send;
}

Track::TrackSend* Track::SendList::GetSend(int32_t index)
{
    // Null for an index out of range or a child that is not a send.
    return index >= 0 && index < GetNumChildren() ? dynamic_cast<TrackSend*>(GetChild(index)) : nullptr;
}

//==============================================================================
Track::TrackChannelValues::TrackChannelValues(EngineContext* context, Track& owner)
    : ChannelValues(context, 0)
    , track(owner)
{
}

const ModulationSourceData::PerformanceData* Track::TrackChannelValues::GetPerformanceData() const
{
    return dynamic_cast<const PerformanceData*>(track.GetPerformance());
}

//==============================================================================
Track::Track(DynamicTrack* slot)
    : ServerObject("Track")
    , owner(slot)
    , keyZone("Key Zone")
    , velocityZone("Velocity Zone")
    , output("Output", this)
    , sends("Sends", this)
    , channelValues(std::make_unique<TrackChannelValues>(
          slot != nullptr ? EngineContextOf(slot->GetObjectTree()) : nullptr, *this))
{
}

// Channel values go first, then every retiring data, then the current one; the sends are emptied
// last.
Track::~Track()
{
    channelValues.reset();
    retiringData.clear();
    currentData.reset();
    sends.SetNumChildren(0);
}

// Parameters are registered in this order; when withSolo is false "Solo" is never added. Called
// once by a derived constructor.
void Track::InitialiseParameters(bool withSolo)
{
    // The main output starts at 0 and the first output, while a send starts silent.
    output.ResetVolume(0);
    output.GetBusSelector().SelectFirstOutput();
    AddChild(&output);
    AddChild(&sends);

    SharedDescriptors& shared = SharedDescriptors::Get();
    PerformanceDescriptors& performance = PerformanceDescriptors::Get();
    AddParameter(enable, "Enable", &shared.boolFixed, Value(1));
    AddParameter(mute, "Mute", &shared.boolModulatable, Value(0));
    if (withSolo)
        AddParameter(solo, "Solo", &shared.boolFixed, Value(0));
    AddParameter(enableDamper, "Enable Damper", &shared.boolFixed, Value(1));
    AddParameter(enableOtherControllers, "Enable Other Controllers", &shared.boolFixed, Value(1));

    keyZone.InitializeKeyZone(&performance.keyFadeRange);
    AddChild(&keyZone);
    velocityZone.InitializeVelocityZone(&performance.velocityFadeRange);
    AddChild(&velocityZone);

    AddParameter(useGlobalMidiChannel, "Use Global MIDI Channel", &shared.boolFixed, Value(1));
    AddParameter(midiInputChannel, "MIDI Input Channel", &shared.nullableMidiChannel, Value(-1));
    // Run last, so the own channel is disabled while the global one is in use.
    UpdateMidiChannelEnablement();
}

//==============================================================================
ServerObject* Track::GetPerformance() const
{
    return owner != nullptr ? owner->GetPerformance() : nullptr;
}

TrackPerformance* Track::GetTrackPerformance() const
{
    return dynamic_cast<TrackPerformance*>(GetPerformance());
}

ObjectTree* Track::GetObjectTree()
{
    return owner != nullptr ? owner->GetObjectTree() : ServerObject::GetObjectTree();
}

bool Track::IsActiveInEngine()
{
    return owner != nullptr && owner->IsActiveInEngine();
}

ChannelValuesBase::ReceiveFilter Track::GetReceiveFilter() const
{
    ChannelValuesBase::ReceiveFilter filter;
    // Each setting maps to 0 or 1 in the filter that the channel-value banks use to drop damper or
    // other controller messages.
    filter.acceptDamper = enableDamper.GetIntValue() != 0 ? 1 : 0;
    filter.acceptControllers = enableOtherControllers.GetIntValue() != 0 ? 1 : 0;
    return filter;
}

void Track::ReportResourceWarning(const std::string& text)
{
    if (TrackPerformance* performance = GetTrackPerformance())
        performance->ReportResourceWarning(text);
}

InsertEffectPerformance* Track::GetEffectRackPerformance()
{
    return dynamic_cast<InsertEffectPerformance*>(GetPerformance());
}

//==============================================================================
int32_t Track::GetEffectiveMidiChannel()
{
    // A track that cannot play answers -1, the same value as no channel.
    if (!CanPlay())
        return -1;
    if (useGlobalMidiChannel.GetIntValue() == 0)
        return midiInputChannel.GetIntValue();
    EngineContext* context = EngineContextOf(GetObjectTree());
    SystemPreferencesSource* preferences =
        context != nullptr ? context->GetSystemPreferencesSource() : nullptr;
    // Falls back to 0 when there is no engine context or no preferences.
    return preferences != nullptr ? preferences->GetGlobalMidiChannel() : 0;
}

// True either when the track follows the global channel or when its own channel matches the global
// one; for example an own channel 3 with a global channel 3 gives true.
bool Track::ListensOnGlobalChannel()
{
    if (!CanPlay())
        return false;
    if (useGlobalMidiChannel.GetIntValue() != 0)
        return true;
    EngineContext* context = EngineContextOf(GetObjectTree());
    SystemPreferencesSource* preferences =
        context != nullptr ? context->GetSystemPreferencesSource() : nullptr;
    return midiInputChannel.GetIntValue() ==
           (preferences != nullptr ? preferences->GetGlobalMidiChannel() : 0);
}

// Retiring sounds receive only what can end or shape their release: note off, note on with
// velocity 0, pitch bend, damper, sostenuto, all sound off and all notes off. For example 0x90 60
// 0 passes, while 0x90 60 100 does not. Messages shorter than two bytes never pass.
bool Track::PassesToRetiringSounds(const MidiMessage& message)
{
    if (message.GetLength() < 2)
        return false;
    switch (message.GetStatus() & 0xF0)
    {
    case Midi::noteOff:
    case Midi::pitchBend:
        return true;
    case Midi::noteOn:
        return message.GetLength() >= 3 && message.GetData2() == 0;
    case Midi::controlChange:
    {
        const uint8_t controller = message.GetData1();
        return controller == Midi::damperController || controller == Midi::sostenutoController ||
               controller == Midi::allSoundOffController || controller == Midi::allNotesOffController;
    }
    default:
        return false;
    }
}

void Track::HandleMidiMessage(const MidiMessageContext& context, const MidiMessage& message)
{
    // Channel-mode controllers act on the track before its channel values and sounding data see
    // the message.
    if ((message.GetStatus() & 0xF0) == Midi::controlChange && message.GetLength() >= 3)
    {
        const uint8_t controller = message.GetData1();
        if (controller == Midi::allSoundOffController)
        {
            ForEachSoundingData([](SoundingTrackData& data) { data.AllSoundOff(); });
        }
        else if (controller == Midi::resetAllControllers)
        {
            // Re-enters HandleMidiMessage with made-up messages, so each one goes through the same
            // path as incoming MIDI.
            ResetAllControllers(context, message);
        }
        else if (controller >= Midi::omniOffController && controller <= Midi::polyOnController)
        {
            // The channel is passed 1-based, so MIDI channel 0 becomes 1.
            if (TrackPerformance* performance = GetTrackPerformance())
                performance->ReleaseChannelNotes(context, message.GetChannel() + 1);
        }
    }

    // Channel values take every message, even when the track is not active in the engine; only
    // dispatch to the sounding data needs the engine.
    channelValues->HandleMidiMessage(message);
    if (IsActiveInEngine())
        DispatchMidiMessage(context, message);
}

void Track::ResetAllControllers(const MidiMessageContext& context, const MidiMessage& message)
{
    // The channel is the status byte's low nibble; every fed message uses the same channel.
    const auto channel = static_cast<uint8_t>(message.GetStatus() & 0x0F);
    const ControlChangeDescriptorTable* table = ControlChangeDescriptorTable::GetInstance();
    const auto feed = [this, &context](std::array<uint8_t, 3> bytes, int32_t length)
    { HandleMidiMessage(context, MidiMessage(bytes.data(), length)); };

    // Bank select (0 and 32) is a choice of sound, not a controller position: it stays.
    for (uint8_t controller = 0; controller < Midi::firstChannelModeController; ++controller)
        if (controller != Midi::bankSelectController && controller != Midi::bankSelectLsbController)
            feed({static_cast<uint8_t>(Midi::controlChange | channel), controller,
                  table->GetEntry(controller).defaultValue},
                 3);
    // LSB 0 and MSB 0x40 make 8192, the centre of the bend range.
    feed({static_cast<uint8_t>(Midi::pitchBend | channel), 0x00, 0x40}, 3);
    // Channel pressure has one data byte, so only two bytes are passed.
    feed({static_cast<uint8_t>(Midi::channelPressure | channel), 0, 0}, 2);
    // One poly pressure of 0 for each of the 128 keys.
    for (uint8_t key = 0; key < 128; ++key)
        feed({static_cast<uint8_t>(Midi::polyPressure | channel), key, 0}, 3);
}

void Track::DispatchMidiMessage(const MidiMessageContext& context, const MidiMessage& message)
{
    // The hook sees the message first, then the current data, then the retiring data if the
    // message passes the filter.
    HandleMidiHook(message);
    if (currentData != nullptr)
        currentData->HandleMidiMessage(context, message);
    if (!retiringData.empty() && PassesToRetiringSounds(message))
        for (auto& data : retiringData)
            data->HandleMidiMessage(context, message);
}

//==============================================================================
void Track::SetSoundingData(std::unique_ptr<SoundingTrackData>& data, uint8_t startFlag)
{
    // A track that cannot play leaves the data with the caller. Otherwise the swap hands the
    // previous current data back through the same pointer, and SoundingDataAttached runs before
    // Start.
    if (!CanPlay())
        return;
    std::swap(currentData, data);
    SoundingDataAttached();
    if (currentData != nullptr)
        currentData->Start(startFlag);
}

void Track::DetachSoundingData(SoundingDataList& released)
{
    SoundingDataDetached();
    // Every data is deactivated before being moved, so each gives back its channel and cost first.
    ForEachSoundingData([](SoundingTrackData& data) { data.Deactivate(); });
    if (released.empty())
        released.emplace_back();
    // The current data takes the first node of released, and a node is created only when the list
    // is empty; the retiring nodes then follow it.
    released.front() = std::move(currentData);
    released.splice(released.end(), retiringData);
}

void Track::RetireSoundingData(SoundingDataList& room)
{
    if (currentData == nullptr)
        return;
    // EndActive runs before the move. The first node of room then carries the data into
    // retiringData through a splice, which moves the node and does not allocate it.
    currentData->EndActive();
    if (room.empty())
        room.emplace_back();
    room.front() = std::move(currentData);
    retiringData.splice(retiringData.end(), room, room.begin());

    // The number of retiring data beyond the limit; with a limit of 2 and four retiring, two are
    // stopped.
    int32_t excess = static_cast<int32_t>(retiringData.size()) - naturallyDecayingLimit;
    // First pass, oldest first: only data already holding, fading or finished, or able to end, are
    // stopped.
    for (auto& data : retiringData)
    {
        if (excess <= 0)
            break;
        const int32_t state = data->GetTransitionState();
        if (state == ZqjStateMachine::holding || state == ZqjStateMachine::fading ||
            state == ZqjStateMachine::finished || data->CanEnd())
        {
            data->Stop();
            --excess;
        }
    }
    // Second pass, still oldest first: any data that is not stopped, aborted or finished is
    // stopped until the excess is used up.
    for (auto& data : retiringData)
    {
        if (excess <= 0)
            break;
        if (!data->IsStopped() && !data->IsAborted() &&
            data->GetTransitionState() != ZqjStateMachine::finished)
        {
            data->Stop();
            --excess;
        }
    }
}

void Track::ForceReleaseAllSoundingData()
{
    ForEachSoundingData([](SoundingTrackData& data) { data.Stop(); });
}

void Track::CollectReleasedSoundingData()
{
    if (retiringData.empty())
        return;

    SoundingDataList collected;
    // next is taken before the splice, because the splice moves the node into collected and the
    // loop must go on in retiringData.
    const auto collect = [this, &collected]
    {
        for (auto data = retiringData.begin(); data != retiringData.end();)
        {
            const int32_t state = (*data)->GetTransitionState();
            auto next = std::next(data);
            if (state == ZqjStateMachine::idle || state == ZqjStateMachine::finished)
            {
                (*data)->Deactivate();
                collected.splice(collected.end(), retiringData, data);
            }
            data = next;
        }
    };
    // The scan runs on the engine thread. PrepareForDeletion and the destruction happen afterwards
    // on the calling thread, once the data are out of the engine's list.
    CallOnEngineThread(collect);

    for (auto& data : collected)
        data->PrepareForDeletion();
    collected.clear();
}

bool Track::AreAllSoundingDataSilent()
{
    for (auto& data : retiringData)
        if (!data->IsSilent())
            return false;
    // True with no sounding data at all.
    return currentData == nullptr || currentData->IsSilent();
}

//==============================================================================
void Track::BeginBlock()
{
    BeginBlockHook();
    ForEachSoundingData([](SoundingTrackData& data) { data.BeginBlock(); });
}

bool Track::ProcessBlock()
{
    ProcessBlockHook();
    // Retiring data run before the current one; the result is that of the controller smoothing.
    for (auto& data : retiringData)
        data->ProcessBlock();
    if (currentData != nullptr)
        currentData->ProcessBlock();
    return SmoothControllerBlock();
}

bool Track::MixBlock()
{
    MixBlockHook();
    ForEachSoundingData([](SoundingTrackData& data) { data.MixBlock(); });
    return ComputeMixerOutputs();
}

void Track::ResetPlayState()
{
    // The track's values go back to the prototype whether active or not; the hook runs only in the
    // engine, and every sounding data resets too.
    channelValues->CopyFrom(ChannelValuesPrototype::GetInstance()->GetState());
    if (IsActiveInEngine())
        ResetPlayStateHook();
    ForEachSoundingData([](SoundingTrackData& data) { data.ResetPlayState(); });
}

void Track::ClearPolyPressure()
{
    channelValues->polyPressure.fill(0);
    if (IsActiveInEngine())
        ClearPolyPressureHook();
    ForEachSoundingData([](SoundingTrackData& data) { data.ClearPolyPressure(); });
}

void Track::ComputeOutputs(const ModulationSourceData* values)
{
    bool muted = false;
    TrackPerformance* performance = GetTrackPerformance();
    // A soloed track elsewhere overrides mute: a track with solo then plays only if it is soloed
    // itself. A track without solo, such as an aux, follows only its mute, first lane.
    if (HasSolo() && performance != nullptr && performance->IsAnyTrackSoloed())
        muted = !IsSoloed();
    else
        muted = mute.GetModulatedValues(values)[0] != 0;

    if (currentData != nullptr)
        WriteRouting(*currentData, muted, values);
    for (auto& data : retiringData)
        WriteRouting(*data, muted, values);
}

void Track::WriteRouting(SoundingTrackData& data, bool muted, const ModulationSourceData* values)
{
    // Data that are not active or deactivating, or that have no channel record, get no routing.
    if (!data.IsActiveOrDeactivating())
        return;
    MixerChannelRecord* record = data.GetChannelRecord();
    if (record == nullptr)
        return;

    // Muting forces the gain to 0, while pan is still computed.
    float gain = muted ? 0.0f : output.GetLinearGain(values) * data.GetMixerGain();
    float pan = output.GetPanPosition(values);
    MixerMidiControl* control = data.GetMixerMidiControl();
    // CC 7 and CC 11 multiply the gain and CC 10 shifts the pan. The values are read from the
    // data's block-start bank, and only when the data names switches that enable them.
    if (const ChannelValues* controllers = data.GetChannelValues();
        control != nullptr && controllers != nullptr)
    {
        if (control->IsCc7Enabled())
            gain *= MixerMidiControl::GetControllerGain(controllers->controllers[7].value);
        if (control->IsCc10Enabled())
            pan = MixerMidiControl::GetPanWithController(pan, controllers->controllers[10].value);
        if (control->IsCc11Enabled())
            gain *= MixerMidiControl::GetControllerGain(controllers->controllers[11].value);
    }
    output.outputGain = gain;
    const StereoGainMatrix outputGains = ComputePanGains(pan, gain);
    SetEntry(record->output, output.GetBusSelector().GetRoutingCode(), outputGains);

    // Every send entry of the record is written; a slot without a send is turned off.
    for (int32_t i = 0; i < MixerChannelRecord::numSends; ++i)
    {
        MixerOutputEntry& entry = record->sends[static_cast<size_t>(i)];
        TrackSend* send = sends.GetSend(i);
        if (send == nullptr)
        {
            entry.SetOff();
            continue;
        }
        StereoGainMatrix sendGains =
            ComputePanGains(send->GetPanPosition(values), send->GetLinearGain(values));
        // A post-fader send is multiplied by the output matrix, so mute, volume and pan of the
        // output apply to it. A pre-fader send keeps its own gains even when the track is muted.
        if (!send->IsPreFader())
            sendGains = MultiplyStereoGainMatrices(outputGains, sendGains);
        SetEntry(entry, send->GetBusSelector().GetRoutingCode(), sendGains);
    }

    // The transition gain comes from the data's fade level; aborted data set flag 1.
    record->transitionGain = data.GetGain();
    if (data.IsAborted())
        record->flags = 1;
}

//==============================================================================
void Track::UpdateMidiChannelEnablement()
{
    midiInputChannel.SetEnabled(useGlobalMidiChannel.GetIntValue() == 0);
}

void Track::ChildValueChanged(Object* child, ChangeMode changeMode)
{
    ServerObject::ChildValueChanged(child, changeMode);
    // The filter is refreshed only in the engine and only for the current data; retiring data keep
    // the filter they had.
    if (child == &enableDamper || child == &enableOtherControllers)
    {
        if (IsActiveInEngine())
        {
            ReceiveFilterChanged();
            if (currentData != nullptr)
                currentData->RefreshReceiveFilter();
        }
    }
    else if (child == &useGlobalMidiChannel)
    {
        UpdateMidiChannelEnablement();
    }
}

//==============================================================================
void Track::WriteCommonToMessage(TrackMessage& message)
{
    // Only children that are sends are written, in index order.
    output.WriteToMessage(*message.mutable_output());
    for (int32_t i = 0; i < sends.GetNumChildren(); ++i)
        if (TrackSend* send = sends.GetSend(i))
            send->WriteToMessage(*message.add_send());
    enable.CopyToBoolParameterMessage(*message.mutable_enable_track());
    mute.CopyToBoolParameterMessage(*message.mutable_mute());
    if (HasSolo())
        solo.CopyToBoolParameterMessage(*message.mutable_solo());
    enableDamper.CopyToBoolParameterMessage(*message.mutable_enable_midi_damper());
    enableOtherControllers.CopyToBoolParameterMessage(*message.mutable_enable_midi_other_controllers());
    keyZone.WriteToMessage(*message.mutable_key_zone());
    velocityZone.WriteToMessage(*message.mutable_velocity_zone());
    useGlobalMidiChannel.CopyToBoolParameterMessage(*message.mutable_use_global_midi_channel());
    midiInputChannel.CopyToIntParameterMessage(*message.mutable_midi_input_channel());
}

void Track::ReadCommonFromMessage(const TrackMessage& message)
{
    // The default instance stands for all defaults; its has_ answers are all false.
    const bool isDefault = &message == &TrackMessage::default_instance();

    ReadSwitchDefaultingOn(enable, message.has_enable_track(), message.enable_track());
    // Mute and solo copy the field as is, so an absent field reads as its default, off.
    mute.CopyFromBoolParameterMessage(message.mute());
    if (HasSolo())
        solo.CopyFromBoolParameterMessage(message.solo());
    ReadSwitchDefaultingOn(enableDamper, message.has_enable_midi_damper(), message.enable_midi_damper());
    ReadSwitchDefaultingOn(enableOtherControllers, message.has_enable_midi_other_controllers(),
                           message.enable_midi_other_controllers());

    // The newer key zone wins, then the older one, then defaults.
    if (message.has_key_zone())
        keyZone.ReadFromMessage(message.key_zone());
    else if (const ZelmProtocolMessage::DiscreteRange* legacy = LegacyKeyZoneOf(message))
        keyZone.ReadFromDiscreteRangeMessage(*legacy);
    else
        keyZone.ResetToDefaults();
    if (message.has_velocity_zone())
        velocityZone.ReadFromMessage(message.velocity_zone());
    else
        velocityZone.ResetToDefaults();
    // Runs after both zones are read, so crossed stored bounds are fixed before use.
    PutBoundsInOrder(keyZone);
    PutBoundsInOrder(velocityZone);

    ReadSwitchDefaultingOn(useGlobalMidiChannel, message.has_use_global_midi_channel(),
                           message.use_global_midi_channel());
    // With no stored channel, or from the default instance, the channel becomes -1, none.
    if (!isDefault && message.has_midi_input_channel())
        midiInputChannel.CopyFromIntParameterMessage(message.midi_input_channel());
    else
        ResetParameter(midiInputChannel, -1);
    UpdateMidiChannelEnablement();

    // The main output falls back to the first output when it has no target.
    output.ReadFromMessage(message.output(), true);

    // Entries beyond the most sends a track has are dropped.
    const int32_t count = std::min(message.send_size(), maxNumSends);
    // Send targets absent from the message become the default identifier and not the first output.
    sends.SetNumChildren(count);
    for (int32_t i = 0; i < count; ++i)
        if (TrackSend* send = sends.GetSend(i))
            send->ReadSendFromMessage(message.send(i), false);
}

// For example, a stored low of 72 and high of 48 become low 48 and high 72. Equal bounds are left
// as they are.
void Track::PutBoundsInOrder(SlopedDiscreteRange& zone)
{
    // A stored zone whose bounds cross would leave the track deaf to every key; reading never
    // refits, so the bounds are swapped here, keeping both stored values.
    LinkedValueObject& low = zone.GetMinimum();
    LinkedValueObject& high = zone.GetMaximum();
    const int32_t lowValue = low.GetIntValue();
    const int32_t highValue = high.GetIntValue();
    if (lowValue <= highValue)
        return;
    low.SetValue(Value(highValue), directChangeMode);
    high.SetValue(Value(lowValue), directChangeMode);
}

} // namespace Corvane
