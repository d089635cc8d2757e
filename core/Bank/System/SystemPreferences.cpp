/*
 * Holds the instrument's global preferences and connects them to the engine context, the host and
 * the preferences file. The constructor registers the settings and adds convert position and the
 * physics CC assignment only when the product supports them. It then registers itself as the
 * context's preferences source and external clock meter. Reads from a message and recalls of
 * defaults run inside a RecallScope, where changes schedule no write and the server name is not
 * derived; the derivation runs once the scope ends. ChildValueChanged queues play-state resets to
 * the engine thread only while audio runs, and any other change schedules a global settings write.
 */
#include "Bank/System/SystemPreferences.h"

#include "Bank/System/SystemPreferencesHost.h"
#include "Database/Selector/DatabaseSelectorParameterDescriptor.h"
#include "Database/SoundDatabase.pb.h"
#include "Engine/Engine.h"
#include "Engine/EngineCallQueue.h"
#include "Engine/EngineContext.h"
#include "Engine/Timers/SharedThreadTimer.h"
#include "MIDI/DeviceControlSysEx.h"
#include "MIDI/Message/MidiMessage.h"
#include "MIDI/Message/MidiNumbers.h"
#include "Object/EditLockIfAny.h"
#include "Object/EditReadLockUnlessHeld.h"
#include "Object/ObjectDirectory.h"
#include "Object/Product/ProductBase.h"
#include "Parameter/Signal/SeedSource.h"
#include "Parameter/Static/SharedDescriptors.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <iostream>
#include <optional>

namespace Corvane
{

namespace
{

/** What the random bytes start from: a seed for a stack slot. */
uint32_t StartingSeed()
{
    const int32_t slot = 0;
    return SeedSource::Take(&slot);
}

/** The CMT ID a fresh object starts with. */
int32_t InitialCmtId()
{
    // The mask keeps the initial CMT ID within 0 to 255.
    return static_cast<int32_t>((StartingSeed() * 196314165u + 907633515u) & 0xFFu);
}

Value Int64Value(int64_t number)
{
    Value value;
    value.SetInt64(number);
    return value;
}

const ProductBase* Product()
{
    return ProductBase::GetCurrentProduct();
}

bool ProductHasConvertPosition()
{
    // With no current product, the convert position setting is kept.
    return Product() == nullptr || Product()->HasConvertPositionSetting();
}

bool ProductHasPhysicsController()
{
    // With no current product, there is no physics controller.
    return Product() != nullptr && Product()->SupportsPhysicsModulator();
}

// The hold time counts half-seconds; the engine runs 64-frame blocks at 48 kHz.
constexpr int32_t framesPerSecond = 48000;
// h half-seconds are h * 24000 frames, which is h * 375 blocks. Dividing h * 48000 by 2 * 64 gives
// the same count.
constexpr int32_t halvesTimesBlockFrames = 2 * 64;

constexpr int32_t semitonesPerKeyboardOctave = 12;

} // namespace

//==============================================================================
/** Sets the recalling flag for its lifetime. */
class SystemPreferences::RecallScope
{
public:
    explicit RecallScope(SystemPreferences& owner)
        : preferences(owner)
    {
        // A counter rather than a flag, so nested scopes keep the preferences recalling until the
        // outermost one ends.
        preferences.recallDepth.fetch_add(1);
    }

    ~RecallScope() { preferences.recallDepth.fetch_sub(1); }

private:
    SystemPreferences& preferences;
};

//==============================================================================
SystemPreferences::SystemPreferences(EngineContext* context)
    : StorableServerObject(objectName)
    , engineContext(context)
{
    SharedDescriptors& shared = SharedDescriptors::Get();
    SystemSettingDescriptors& system = SystemSettingDescriptors::Get();
    ParameterDescriptor* const name = &shared.nameString;
    ParameterDescriptor* const onOff = &shared.boolFixed;
    constexpr int32_t disabled = 0;

    AddParameter(serverName, "Server Name", name, Value(std::string()));
    AddParameter(adhocSsid, "Ad-hoc SSID", name, Value(std::string()));
    AddParameter(updateNetworkIpAddress, "Update Network IP Address", onOff, Value(0));
    AddParameter(networkIpAddress, "Network IP Address", name, Value(std::string()), disabled);
    AddParameter(networkIpNode, "Network IP Node", &system.networkNode, Value(1));
    AddParameter(cmtId, "CMT ID", &system.cmtId, Value(InitialCmtId()));
    AddParameter(masterTune, "Master Tune", &system.masterTune, Value(0));
    AddParameter(globalChannel, "Global Channel", &shared.midiChannel, Value(0));
    AddParameter(localControl, "Local Control", onOff, Value(1));
    AddParameter(midiClockSource, "Midi Clock Source", &system.midiClockSource,
                 Value(ZelmProtocolMessage::SystemPreferences::MIDI_CLOCK_AUTO));
    AddParameter(zqjHoldTime, "ZQJ Hold Time", &system.zqjHoldTime, Value(10));
    AddParameter(usingExtClock, "Using Ext Clock", onOff, Value(0), disabled);
    usingExtClock.StartUpdates(false);
    AddParameter(autoPowerOff, "Auto Power Off", &system.autoPowerOffTime, Value(1));
    AddParameter(autoLcdDarkState, "Auto LCD Dark State", onOff, Value(0), disabled);
    AddParameter(usbGadgetMode, "USB Gadget Mode", &system.usbGadgetMode,
                 Value(ZelmProtocolMessage::SystemPreferences::USB_GADGET_MODE_NCM));
    AddParameter(velocityCurve, "Velocity Curve", &system.velocityCurve,
                 Value(ZelmProtocolMessage::SystemPreferences::VELOCITY_CURVE_NORMAL));
    AddParameter(aftertouchCurve, "Aftertouch Curve", &system.aftertouchCurve,
                 Value(ZelmProtocolMessage::SystemPreferences::AFTERTOUCH_CURVE_NORMAL));
    AddParameter(aftertouchSource, "Aftertouch Source", &system.aftertouchSource,
                 Value(ZelmProtocolMessage::SystemPreferences::AFTERTOUCH_SOURCE_CHANNEL_AND_POLY));
    // Without product support, convert position is initialised but not added as a child.
    // IsAttached is then false, so it is never stored, recalled or reset.
    if (ProductHasConvertPosition())
        AddParameter(convertPosition, "Convert Position", &system.convertPosition, Value(0));
    else
        convertPosition.Initialise("Convert Position", &system.convertPosition, Value(0), 1);
    AddParameter(transpose, "Transpose", &system.globalTranspose, Value(0));
    AddParameter(octaveShift, "Octave Shift", &system.globalOctaveShift, Value(0));
    AddParameter(patchProgPerfTranspose, "Patch/Prog/Perf Transpose", &system.patchProgPerfTranspose,
                 Value(0));
    AddParameter(useGlobalScale, "Use Global Scale", onOff, Value(0));

    // The global scale list and its selector start disabled; ChildValueChanged enables both with
    // Use Global Scale.
    scaleList.SetEnabled(false);
    scale.SetEnabled(false);
    AddChild(&scaleList);
    AddChild(&scale);

    if (ProductHasPhysicsController())
    {
        // The descriptor is owned here and built only for products with a physics controller.
        // Without it, orbikPhysicsCcAssignment is never attached and reads as 0.
        physicsProtocol =
            std::make_unique<SystemSettingDescriptors::OrbikPhysicsMidiProtocolParameterDescriptor>(
                Product()->SupportsOrbikPhysicsSysExProtocol());
        AddParameter(orbikPhysicsCcAssignment, "Orbik Physics CC Assignment", physicsProtocol.get(),
                     Value(1));
    }

    AddChild(&debugSettings);
    AddChild(&version);

    // Initialised but not added as a child. It only receives the stored UUID, while writing takes
    // the UUID from the performance now selected.
    lastSelectedPerformance.Initialise("Last Selected Performance",
                                       DatabaseSelectorParameterDescriptor::GetForDataType(
                                           ZelmProtocolMessage::SoundDatabase::DATA_TYPE_PERFORMANCE),
                                       Int64Value(0), 1);

    networkAddressTimer = SharedThreadTimer::CreateFunctionCallTimer(engineContext, [] {});
    // A change of Server Name starts this timer; when it fires, the name goes to the host.
    serverNameTimer =
        SharedThreadTimer::CreateFunctionCallTimer(engineContext, [this] { ServerNameTimerFired(); });

    // Registration makes these preferences and the clock status parameter reachable through the
    // context. The destructor undoes each only if it still points here.
    if (engineContext != nullptr)
    {
        engineContext->SetSystemPreferencesSource(this);
        engineContext->SetExternalClockMeter(&usingExtClock);
    }
}

SystemPreferences::~SystemPreferences()
{
    if (engineContext != nullptr && engineContext->GetSystemPreferencesSource() == this)
        engineContext->SetSystemPreferencesSource(nullptr);
    if (engineContext != nullptr && engineContext->GetExternalClockMeter() == &usingExtClock)
        engineContext->SetExternalClockMeter(nullptr);
    // The server-name timer first: its callback reads the settings.
    serverNameTimer.reset();
    networkAddressTimer.reset();
}

//==============================================================================
void SystemPreferences::WriteToMessage(ZelmProtocolMessage::SystemPreferences& message)
{
    debugSettings.WriteToMessage(*message.mutable_debug_settings());
    midiClockSource.CopyToIntParameterMessage(*message.mutable_midi_clock_source());
    zqjHoldTime.CopyToFloatParameterMessage(*message.mutable_zqj_hold_time_seconds());
    message.set_server_name(serverName.GetValue().GetText());
    message.set_adhoc_ssid(adhocSsid.GetValue().GetText());
    masterTune.CopyToFloatParameterMessage(*message.mutable_master_tune_cents());
    globalChannel.CopyToIntParameterMessage(*message.mutable_global_midi_channel());
    localControl.CopyToBoolParameterMessage(*message.mutable_local_control());
    autoPowerOff.CopyToIntParameterMessage(*message.mutable_auto_power_off_minutes());
    networkIpNode.CopyToIntParameterMessage(*message.mutable_network_node());
    // Writes the performance selected now, not the value of lastSelectedPerformance.
    WriteCurrentPerformance(message);
    useGlobalScale.CopyToBoolParameterMessage(*message.mutable_use_scale_selector());
    scale.CopyToIntParameterMessage(*message.mutable_scale_selection());
    // Children that are not ScaleAndKey are skipped, so the message can hold fewer entries than
    // the list.
    for (int32_t i = 0; i < scaleList.GetNumChildren(); ++i)
        if (auto* entry = dynamic_cast<ScaleAndKey*>(scaleList.GetChild(i)))
            entry->WriteToMessage(*message.add_scale_and_key());
    transpose.CopyToIntParameterMessage(*message.mutable_transpose_semitones());
    octaveShift.CopyToIntParameterMessage(*message.mutable_octave_shift());
    // Settings not attached for this product are left out of the message.
    if (IsAttached(convertPosition))
        convertPosition.CopyToIntParameterMessage(*message.mutable_midi_convert_position());
    patchProgPerfTranspose.CopyToIntParameterMessage(*message.mutable_patch_prog_perf_scale_transpose());
    velocityCurve.CopyToIntParameterMessage(*message.mutable_velocity_curve_index());
    aftertouchCurve.CopyToIntParameterMessage(*message.mutable_aftertouch_curve());
    aftertouchSource.CopyToIntParameterMessage(*message.mutable_aftertouch_source());
    if (IsAttached(orbikPhysicsCcAssignment))
        orbikPhysicsCcAssignment.CopyToIntParameterMessage(*message.mutable_orbik_physics_midi_protocol());
    cmtId.CopyToIntParameterMessage(*message.mutable_cmt_id());
}

void SystemPreferences::WriteCurrentPerformance(ZelmProtocolMessage::SystemPreferences& message)
{
    ObjectDirectory* directory = engineContext != nullptr ? engineContext->GetObjectDirectory() : nullptr;
    if (directory == nullptr)
        return;
    // A missing object or Select child leaves the UUID field unset.
    const boost::intrusive_ptr<Object> selection =
        directory->FindObjectByPath(ProductBase::currentPerformancePath);
    auto* select =
        dynamic_cast<ParameterBase*>(selection != nullptr ? selection->FindChild("Select") : nullptr);
    // The selection holds none while its row is -1 (nothing chosen yet) or 0.
    if (select != nullptr && select->GetValue().ToInt64() > 0)
        select->CopyToUuidParameterMessage(*message.mutable_last_selected_performance_uuid());
}

void SystemPreferences::ReadFromMessage(const ZelmProtocolMessage::SystemPreferences& message)
{
    {
        // Values set inside this block schedule no write and skip the server name derivation.
        const RecallScope recall(*this);

        debugSettings.ReadFromMessage(message.debug_settings());

        // Fields guarded by has_ keep their current value when the message lacks them.
        if (message.has_midi_clock_source())
            midiClockSource.CopyFromIntParameterMessage(message.midi_clock_source());
        if (message.has_zqj_hold_time_seconds())
            zqjHoldTime.CopyFromFloatParameterMessage(message.zqj_hold_time_seconds());

        SetDirect(serverName, message.server_name());
        SetDirect(adhocSsid, message.adhoc_ssid());
        masterTune.CopyFromFloatParameterMessage(message.master_tune_cents());
        globalChannel.CopyFromIntParameterMessage(message.global_midi_channel());

        if (message.has_local_control())
            localControl.CopyFromBoolParameterMessage(message.local_control());
        if (message.has_auto_power_off_minutes())
            autoPowerOff.CopyFromIntParameterMessage(message.auto_power_off_minutes());
        if (message.has_last_selected_performance_uuid())
            lastSelectedPerformance.CopyFromUuidParameterMessage(message.last_selected_performance_uuid());

        useGlobalScale.CopyFromBoolParameterMessage(message.use_scale_selector());
        // The list is first resized to the message's entry count, then each entry reads its own
        // message. The loop also stops at the list's size if the list ends up shorter.
        scaleList.SetNumChildren(message.scale_and_key_size());
        for (int32_t i = 0; i < scaleList.GetNumChildren() && i < message.scale_and_key_size(); ++i)
            if (auto* entry = dynamic_cast<ScaleAndKey*>(scaleList.GetChild(i)))
                entry->ReadFromMessage(message.scale_and_key(i));
        // The selection index is read after the list has its entries.
        scale.CopyFromIntParameterMessage(message.scale_selection());
        transpose.CopyFromIntParameterMessage(message.transpose_semitones());
        octaveShift.CopyFromIntParameterMessage(message.octave_shift());
        networkIpNode.CopyFromIntParameterMessage(message.network_node());

        // Older files may hold the other mode, which the instrument no longer offers.
        SetDirect(usbGadgetMode, ZelmProtocolMessage::SystemPreferences::USB_GADGET_MODE_NCM);

        // On products without the setting, a stored convert position is ignored.
        if (message.has_midi_convert_position() && IsAttached(convertPosition))
            convertPosition.CopyFromIntParameterMessage(message.midi_convert_position());
        if (message.has_patch_prog_perf_scale_transpose())
            patchProgPerfTranspose.CopyFromIntParameterMessage(message.patch_prog_perf_scale_transpose());
        if (message.has_velocity_curve_index())
            velocityCurve.CopyFromIntParameterMessage(message.velocity_curve_index());
        if (message.has_aftertouch_curve())
            aftertouchCurve.CopyFromIntParameterMessage(message.aftertouch_curve());
        if (message.has_aftertouch_source())
            aftertouchSource.CopyFromIntParameterMessage(message.aftertouch_source());
        if (message.has_orbik_physics_midi_protocol() && IsAttached(orbikPhysicsCcAssignment))
            orbikPhysicsCcAssignment.CopyFromIntParameterMessage(message.orbik_physics_midi_protocol());
        if (message.has_cmt_id())
            cmtId.CopyFromIntParameterMessage(message.cmt_id());
    }
    // Runs after the scope closes, because it returns at once while recalling. On products that
    // derive the name, this replaces the server name just read with the one for the node.
    UpdateServerNameFromNetworkNode();
}

// Resets settings to their constructor defaults inside a recall scope, then derives the server
// name. The server name, SSID, CMT ID, debug settings and scale entries stay as they are. Always
// returns true.
bool SystemPreferences::RecallDefaultSettings()
{
    {
        const RecallScope recall(*this);
        SetDirect(networkIpNode, 1);
        SetDirect(masterTune, 0);
        SetDirect(globalChannel, 0);
        SetDirect(localControl, 1);
        SetDirect(midiClockSource, ZelmProtocolMessage::SystemPreferences::MIDI_CLOCK_AUTO);
        SetDirect(zqjHoldTime, 10);
        SetDirect(usingExtClock, 0);
        SetDirect(autoPowerOff, 1);
        SetDirect(autoLcdDarkState, 0);
        SetDirect(usbGadgetMode, ZelmProtocolMessage::SystemPreferences::USB_GADGET_MODE_NCM);
        SetDirect(velocityCurve, ZelmProtocolMessage::SystemPreferences::VELOCITY_CURVE_NORMAL);
        SetDirect(aftertouchCurve, ZelmProtocolMessage::SystemPreferences::AFTERTOUCH_CURVE_NORMAL);
        SetDirect(aftertouchSource,
                  ZelmProtocolMessage::SystemPreferences::AFTERTOUCH_SOURCE_CHANNEL_AND_POLY);
        if (IsAttached(convertPosition))
            SetDirect(convertPosition, 0);
        SetDirect(transpose, 0);
        SetDirect(octaveShift, 0);
        SetDirect(patchProgPerfTranspose, 0);
        SetDirect(useGlobalScale, 0);
        SetDirect(scale, 0);
        if (IsAttached(orbikPhysicsCcAssignment))
            SetDirect(orbikPhysicsCcAssignment, 1);
    }
    UpdateServerNameFromNetworkNode();
    return true;
}

//==============================================================================
void SystemPreferences::ChildValueChanged(Object* child, ChangeMode changeMode)
{
    StorableServerObject::ChildValueChanged(child, changeMode);
    Engine* engine = engineContext != nullptr ? engineContext->GetEngine() : nullptr;

    // ServerNameTimerFired stops the timer and publishes the name as it is when the timer fires.
    if (child == &serverName)
        serverNameTimer->StartTimer(engineContext, serverNameDelayMilliseconds);
    else if (child == &useGlobalScale)
    {
        const bool isEnabled = useGlobalScale.GetIntValue() != 0;
        scaleList.SetEnabled(isEnabled);
        scale.SetEnabled(isEnabled);
    }
    else if (child == &localControl)
    {
        // Only switching local control off resets the play state.
        if (localControl.GetIntValue() == 0)
            CallWhileAudioRuns(&SystemPreferencesHost::ResetPlayState);
    }
    else if (child == &convertPosition)
        CallWhileAudioRuns(&SystemPreferencesHost::ClearPolyPressure);
    else if (child == &transpose || child == &octaveShift)
    {
        // Before MIDI conversion the transposition changes the incoming keys, not the notes.
        if (TransposesAfterConversion())
            CallWhileAudioRuns(&SystemPreferencesHost::ClearPolyPressure);
    }
    else if (child == &networkIpNode)
        UpdateServerNameFromNetworkNode();
    else if (child == &updateNetworkIpAddress)
    {
        // Switching on starts the network address timer; switching off stops it.
        if (updateNetworkIpAddress.GetIntValue() != 0)
            networkAddressTimer->StartTimer(engineContext, networkAddressPeriodMilliseconds);
        else
            networkAddressTimer->StopTimer(engineContext, true);
    }
    else if (child == &usingExtClock)
    {
        // A status that the meter's tick shows on the shared timer thread, outside the edit lock:
        // it is not stored, so its changes leave nothing to write.
        return;
    }
    else if (child == &orbikPhysicsCcAssignment)
        CallWhileAudioRuns(&SystemPreferencesHost::ResetOrbikPhysicsMidiState);

    // Changes made while recalling are not written back, so reading the file does not schedule
    // writing it.
    if (!IsRecalling() && engine != nullptr)
        engine->ScheduleGlobalSettingsWrite();
}

void SystemPreferences::CallWhileAudioRuns(void (SystemPreferencesHost::*request)())
{
    Engine* engine = engineContext != nullptr ? engineContext->GetEngine() : nullptr;
    EngineCallQueue* queue = engineContext != nullptr ? engineContext->GetEngineCallQueue() : nullptr;
    SystemPreferencesHost* target = host.load();
    // Nothing is queued when the engine, queue or host is missing or audio is not live.
    if (engine == nullptr || queue == nullptr || target == nullptr || !engine->IsAudioLive())
        return;
    // The host pointer and the member function pointer are captured by value, so the queued call
    // does not read these preferences.
    queue->CallOnEngineThread([target, request] { (target->*request)(); });
}

ObjectTree* SystemPreferences::GetObjectTree()
{
    return engineContext;
}

bool SystemPreferences::CanModifyDirectly()
{
    // As a sounding performance's: a voice that starts mid-block must not find an entry gone or its
    // scale let go.
    return engineContext == nullptr || !engineContext->IsAudioLive() || !IsNotOnAudioThread();
}

//==============================================================================
void SystemPreferences::HandleDeviceControlSysEx(const MidiMessage& message)
{
    using SysEx = DeviceControlSysEx;
    // Only master fine and coarse tuning messages pass; all others return before the edit lock is
    // taken.
    const std::optional<SysEx> parsed = SysEx::Parse(message, SysEx::Length::atLeast);
    if (!parsed || (parsed->subId != SysEx::masterFineTuning && parsed->subId != SysEx::masterCoarseTuning))
        return;

    // The address check reads the global channel, so it comes after the lock.
    EditLockIfAny editLock(engineContext);
    if (!parsed->IsAddressedTo(globalChannel.GetIntValue()))
        return;
    // Signed distance of the received value from the centre.
    const int32_t value = parsed->value - SysEx::centreValue;
    // Fine tuning scales the distance to cents, where a distance equal to centreValue gives 100.
    // Coarse tuning counts whole semitones in steps of 128 and floors, so a distance of -1 gives
    // -1 and 255 gives 1.
    if (parsed->subId == SysEx::masterFineTuning)
        SetDirect(masterTune, static_cast<int32_t>(
                                  std::lround(static_cast<float>(value) * (100.0f / SysEx::centreValue))));
    else
        SetDirect(transpose, static_cast<int32_t>(std::floor(value / 128.0)));
}

float SystemPreferences::GetMasterTuneSemitones()
{
    // Master tune is held in cents, so 50 gives 0.5 semitones.
    return static_cast<float>(masterTune.GetIntValue()) * 0.01f;
}

bool SystemPreferences::TransposesAfterConversion()
{
    // Without a convert position setting, the transposition always counts as applied after
    // conversion.
    return !IsAttached(convertPosition) ||
           convertPosition.GetIntValue() ==
               ZelmProtocolMessage::SystemPreferences::MIDI_CONVERT_POSITION_POST;
}

// Example: key 64 with octave shift 1 and transpose 2 applied after conversion reads the scale at
// 64 - 14 = 50. If a program transposition of 3 also transposes the scale, it reads at 47. The
// result is clamped to 0 through Midi::maxDataValue.
uint8_t SystemPreferences::GetScaleKey(int32_t key, int32_t programTransposition)
{
    // A transposition taken off again moves the scale with the note: it is read at the key before it.
    int64_t scaleKey = key;
    if (TransposesAfterConversion())
        scaleKey -= semitonesPerKeyboardOctave * octaveShift.GetIntValue() + transpose.GetIntValue();
    if (patchProgPerfTranspose.GetIntValue() ==
        ZelmProtocolMessage::SystemPreferences::PATCHPROGPERF_SCALE_TRANSPOSE_TRANSPOSES_SCALE)
        scaleKey -= programTransposition;
    return static_cast<uint8_t>(std::clamp<int64_t>(scaleKey, 0, Midi::maxDataValue));
}

// Returns false and leaves offset untouched while the global scale is off. Otherwise offset is 0
// when the selection names no entry or the entry has no scale.
bool SystemPreferences::GetGlobalScaleOffset(uint8_t key, float& offset)
{
    if (useGlobalScale.GetIntValue() == 0)
        return false;
    offset = scaleList.GetNoteOffset(scale, key);
    return true;
}

int32_t SystemPreferences::GetAutoPowerOffMinutes()
{
    // Only setting 1 turns auto power off on, for autoPowerOffMinutes; any other value gives 0.
    return autoPowerOff.GetIntValue() == 1 ? autoPowerOffMinutes : 0;
}

void SystemPreferences::RandomizeCmtId()
{
    SetDirect(cmtId, MakeRandomByte());
}

int32_t SystemPreferences::MakeRandomByte()
{
    // The result always lies within 0 to 255.
    return static_cast<int32_t>(((StartingSeed() & 0xFFu) * 53u + 107u) % 256u);
}

std::string SystemPreferences::GetServerName()
{
    return serverName.GetValue().GetText();
}

void SystemPreferences::PublishServerName()
{
    if (SystemPreferencesHost* target = host.load())
        target->SetServerName(serverName.GetValue().GetText());
}

void SystemPreferences::ServerNameTimerFired()
{
    // Stopping the timer makes each start fire once. The name is read under the edit lock and
    // handed to the host after the lock is released.
    serverNameTimer->StopTimer(engineContext, true);
    std::string name;
    {
        EditLockIfAny editLock(engineContext);
        name = serverName.GetValue().GetText();
    }
    if (SystemPreferencesHost* target = host.load())
        target->SetServerName(name);
}

void SystemPreferences::UpdateServerNameFromNetworkNode()
{
    // Recalls call this once after their scope has ended instead.
    if (IsRecalling())
        return;
    const ProductBase* product = Product();
    // Only a product that derives the name from the node overwrites the server name.
    if (product != nullptr && product->DerivesServerNameFromNetworkNode())
        SetDirect(serverName, product->GetServerNameForNetworkNode(networkIpNode.GetIntValue()));
}

void SystemPreferences::EngineStarted() {}

void SystemPreferences::EnableProgress()
{
    EditLockIfAny editLock(engineContext);
    debugSettings.GetEnableProgressParameter().SetValue(Value(1), directChangeMode);
}

std::unique_ptr<ServerObject> SystemPreferences::Factory::CreateSystemPreferences(EngineContext* context)
{
    auto preferences = std::make_unique<SystemPreferences>(context);
    // Every preferences object the factory makes gets the factory's host.
    preferences->SetHost(host);
    return preferences;
}

//==============================================================================
std::filesystem::path SystemPreferences::GetPreferencesFilePath()
{
    return Engine::GetPreferencesFilePath();
}

bool SystemPreferences::ReadPreferences()
{
    const ProductBase* product = Product();
    const std::filesystem::path path = GetPreferencesFilePath();
    // Returns false without touching the settings when the product uses no preferences file or
    // there is no path.
    if ((product != nullptr && !product->UsesPreferencesFile()) || path.empty())
        return false;
    // The read sets every value while recalling, so it schedules no write of what it read.
    EditLockIfAny editLock(engineContext);
    return LoadFromFileWithBackup(path.string());
}

bool SystemPreferences::WritePreferences()
{
    const std::filesystem::path path = GetPreferencesFilePath();
    if (path.empty())
        return false;
    // Saving only reads the tree, so readers go on meanwhile; a caller that holds a side keeps it.
    const EditReadLockUnlessHeld reading(engineContext);
    // Writers that share the read side still take turns: each write goes through the same
    // temporary file.
    const std::lock_guard writing(writeMutex);
    if (SaveToFileSafely(path.string()))
        return true;
    // A failed save is reported on standard error and returns false.
    std::cerr << "Cannot save the system preferences: " << path.string() << std::endl;
    return false;
}

//==============================================================================
int32_t SystemPreferences::GetGlobalMidiChannel()
{
    return globalChannel.GetIntValue();
}

int64_t SystemPreferences::GetLastSelectedPerformance()
{
    return lastSelectedPerformance.GetValue().GetInt64();
}

int32_t SystemPreferences::GetCmtId()
{
    return cmtId.GetValue().GetInt();
}

int32_t SystemPreferences::GetZqjHoldTimeInBlocks()
{
    // Rounds up to whole blocks: the default 10 half-seconds gives (480000 + 127) / 128 = 3750
    // blocks.
    return (zqjHoldTime.GetIntValue() * framesPerSecond + halvesTimesBlockFrames - 1) /
           halvesTimesBlockFrames;
}

int32_t SystemPreferences::GetAftertouchSource()
{
    return aftertouchSource.GetIntValue();
}

int32_t SystemPreferences::GetOrbikPhysicsCcAssignment()
{
    // 0 on products without the physics controller.
    return IsAttached(orbikPhysicsCcAssignment) ? orbikPhysicsCcAssignment.GetIntValue() : 0;
}

bool SystemPreferences::IsRecalling()
{
    return recallDepth.load() > 0;
}

//==============================================================================
bool SystemPreferences::IsAttached(ServerObject& setting)
{
    // Settings that were built but not added for this product have another parent or none.
    return setting.GetParentObject() == this;
}

void SystemPreferences::SetDirect(ServerObject& setting, int32_t value)
{
    // A setting that is not attached is left unchanged.
    if (IsAttached(setting))
        setting.SetValue(Value(value), directChangeMode);
}

void SystemPreferences::SetDirect(ServerObject& setting, const std::string& text)
{
    setting.SetValue(Value(text), directChangeMode);
}

} // namespace Corvane
