#pragma once

#include "Bank/Scales/ScaleAndKeyList.h"
#include "Bank/System/DebugSettings.h"
#include "Engine/Meters/TimedMeterValue.h"
#include "Engine/Ports/SystemPreferencesFactory.h"
#include "Engine/SystemPreferences.pb.h"
#include "Engine/VersionInformation.h"
#include "Object/Product/SystemPreferencesSource.h"
#include "Object/ServerObject.h"
#include "Object/Storable/StorableServerObject.h"
#include "Parameter/ObjectIndex.h"
#include "Parameter/Objects/IntParameter.h"
#include "Parameter/Objects/ObjectIdParameter.h"
#include "Parameter/Objects/ReadOnlyBoolParameter.h"
#include "Parameter/Objects/ReadOnlyStringParameter.h"
#include "Parameter/Objects/StringParameter.h"
#include "Parameter/Static/SystemSettingDescriptors.h"

#include <atomic>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <mutex>
#include <string>

namespace Corvane
{

class MidiMessage;
class SharedThreadTimer;
class SystemPreferencesHost;

/** "System Preferences": the instrument-wide settings that belong to no performance (network
    identity, tuning, MIDI channel and clock, keyboard curves, global transpose and scale, power and
    display states, the physics modulator's controllers), plus the engine's debug settings and
    version as children.

    The engine creates one, reads it from the preferences file at start-up (ReadPreferences) and
    writes it back one second after the last change: every change of a setting outside a read asks
    the engine to schedule the write (Engine::ScheduleGlobalSettingsWrite), which ends in
    WritePreferences; the "Using Ext Clock" status is not stored, and its changes ask for nothing.
    The object installs itself as the engine root's SystemPreferencesSource for its lifetime.

    Which settings exist depends on the product: "Convert Position" only with
    ProductBase::HasConvertPositionSetting, "Orbik Physics CC Assignment" only with
    ProductBase::SupportsPhysicsModulator. A setting left out is never a child, is never stored and
    is skipped by every operation below.

    Callers hold the engine root's edit lock while they change settings; HandleDeviceControlSysEx
    and the server-name timer take it themselves.
*/
class SystemPreferences
    : public StorableServerObject<ZelmProtocolMessage::SystemPreferences, ServerObject, false>,
      public SystemPreferencesSource
{
public:
    // The private IsAttached(setting) below would otherwise hide the object tree's form.
    using ServerObject::IsAttached;

    /** Builds the settings the product offers and installs the object as the engine root's
        preferences.
    */
    explicit SystemPreferences(EngineContext* context);

    /** Stops both timers and uninstalls the object when it is still the installed one. */
    ~SystemPreferences() override;

    //==============================================================================
    void WriteToMessage(ZelmProtocolMessage::SystemPreferences& message) override;

    /** Reads every stored setting with the recalling flag set, so that the read schedules no write;
        "USB Gadget Mode" becomes "NCM" whatever the file holds. Absent optional fields leave their
        settings alone.
    */
    void ReadFromMessage(const ZelmProtocolMessage::SystemPreferences& message) override;

    /** Resets the settings that have a usual value; names, network identity, CMT ID, the scale list,
        "Last Selected Performance" and the debug settings keep theirs. True.
    */
    bool RecallDefaultSettings() override;

    void ChildValueChanged(Object* child, ChangeMode changeMode) override;
    ObjectTree* GetObjectTree() override;

    /** False while the engine's blocks run, except on its audio threads: the voices read the
        settings, the scale list and its entries as they start, so that changes of the list and
        stores of settings that need engine synchronisation then run on the engine thread.
    */
    bool CanModifyDirectly() override;

    //==============================================================================
    /** The universal real-time device-control messages F0 7F <device> 04 <03|04> <lsb> <msb> F7 for
        this device (the global channel, or 7F for all): master fine tuning sets "Master Tune",
        master coarse tuning sets "Transpose". Anything else, and a value byte that is not a data
        byte, is ignored. Takes the edit lock.
    */
    void HandleDeviceControlSysEx(const MidiMessage& message);

    /** "Master Tune" in semitones. */
    float GetMasterTuneSemitones() override;

    /** True when "Convert Position" is "Post" or not offered: "Transpose" and "Octave Shift" move the
        notes after the MIDI conversion, not the incoming keys.
    */
    bool TransposesAfterConversion();

    /** 240 with "Auto Power Off" on, else 0. */
    int32_t GetAutoPowerOffMinutes();

    /** Gives "CMT ID" a fresh random byte. */
    void RandomizeCmtId();

    /** A byte from the time-stamp counter and a stack address: unpredictable enough for an id that
        only has to differ between instruments.
    */
    static int32_t MakeRandomByte();

    /** Hands "Server Name" to the engine's server, when there is one. */
    void PublishServerName();

    /** With a product that derives the server name from the network node, sets "Server Name" from
        "Network IP Node"; nothing during a read.
    */
    void UpdateServerNameFromNetworkNode();

    /** Called by the engine once it has started; nothing to do yet. */
    void EngineStarted() override;
    void ApplyStealingSwitches() override { debugSettings.ApplyStealingSwitches(); }
    void EnableProgress() override;

    /** "Server Name". */
    std::string GetServerName() override;

    /** The engine's side of the preferences; null for none. */
    void SetHost(SystemPreferencesHost* newHost) { host.store(newHost); }

    //==============================================================================
    // What a voice's pitch reads of the scale, on the synthesis threads.

    /** The key at which a voice reads its scale, given the floor of its sloped note: less "Octave
        Shift" x 12 + "Transpose" when they move the notes (TransposesAfterConversion), less the
        program's and patch's transposition when "Patch/Prog/Perf Transpose" is "Transposes Scale";
        kept to 0..127.
    */
    uint8_t GetScaleKey(int32_t key, int32_t programTransposition);

    /** With "Use Global Scale" on: the offset in semitones of the selected global scale at the key,
        and true. False otherwise.
    */
    bool GetGlobalScaleOffset(uint8_t key, float& offset);

    //==============================================================================
    // The preferences file.

    /** Internal/Corvane.preferences below the file-system root; empty while there is no root. */
    static std::filesystem::path GetPreferencesFilePath();

    /** Reads the preferences file (or its backup) under the edit lock, unless the product keeps no
        preferences file; false when there is none that reads.
    */
    bool ReadPreferences();

    //==============================================================================
    // As the engine's preferences source.
    int32_t GetGlobalMidiChannel() override;
    int64_t GetLastSelectedPerformance() override;

    /** ("ZQJ Hold Time" x 48000 + 127) / 128: the half-seconds in 64-frame blocks at 48 kHz. */
    int32_t GetZqjHoldTimeInBlocks() override;
    int32_t GetCmtId() override;
    int32_t GetAftertouchSource() override;

    /** The list index of "Orbik Physics CC Assignment"; 0 ("None") when the product has no physics
        modulator.
    */
    int32_t GetOrbikPhysicsCcAssignment() override;
    bool IsRecalling() override;

    /** Saves the object to the preferences file (keeping the last good one until the new one is
        complete); nothing without a file-system root. A save that fails is reported on the standard
        error stream and answers false; the file before it stays as it was. Reads the tree under the
        shared side of the edit lock (or the caller's exclusive side); one write at a time.
    */
    bool WritePreferences() override;

    /** "Always Load Original Program" of the debug settings; read under the edit lock. */
    bool AlwaysLoadsOriginalProgram() override { return debugSettings.AlwaysLoadsOriginalProgram(); }

    DebugSettings& GetDebugSettings() { return debugSettings; }

    //==============================================================================
    /** What the engine makes its preferences with. */
    class Factory : public SystemPreferencesFactory
    {
    public:
        /** The preferences it makes ask their requests of the host (not owned; none for null). */
        explicit Factory(SystemPreferencesHost* preferencesHost = nullptr)
            : host(preferencesHost)
        {
        }

        std::unique_ptr<ServerObject> CreateSystemPreferences(EngineContext* context) override;

    private:
        SystemPreferencesHost* host;
    };

    //==============================================================================
    static constexpr const char* objectName = "System Preferences";
    static constexpr int32_t serverNameDelayMilliseconds = 2000;
    static constexpr int32_t networkAddressPeriodMilliseconds = 1000;
    static constexpr int32_t autoPowerOffMinutes = 240;

    /** How often "Using Ext Clock" shows what the MIDI sync manager found. */
    static constexpr int32_t usingExtClockIntervalMilliseconds = 250;

private:
    /** Recalls run with the flag set; a nested one keeps it set until the outer one ends. */
    class RecallScope;

    /** True when the setting is one of this object's children (an optional one may not be). */
    bool IsAttached(ServerObject& setting);

    void SetDirect(ServerObject& setting, int32_t value);
    void SetDirect(ServerObject& setting, const std::string& text);

    /** Runs the function on the engine thread, waiting, while the audio threads run; else nothing. */
    void CallWhileAudioRuns(void (SystemPreferencesHost::*request)());

    /** Stores the selected performance of the server's "Current Performance" when it holds one. */
    void WriteCurrentPerformance(ZelmProtocolMessage::SystemPreferences& message);

    void ServerNameTimerFired();

    EngineContext* const engineContext;
    std::atomic<int32_t> recallDepth{0};
    std::mutex writeMutex;
    std::atomic<SystemPreferencesHost*> host{nullptr};

    StringParameter serverName;
    StringParameter adhocSsid;
    BoolParameter updateNetworkIpAddress;
    ReadOnlyStringParameter networkIpAddress;
    IntParameter networkIpNode;
    IntParameter cmtId;
    IntParameter masterTune;
    IntParameter globalChannel;
    BoolParameter localControl;
    IntParameter midiClockSource;
    IntParameter zqjHoldTime;
    TimedMeterValue usingExtClock{usingExtClockIntervalMilliseconds};
    IntParameter autoPowerOff;
    ReadOnlyBoolParameter autoLcdDarkState;
    IntParameter usbGadgetMode;
    IntParameter velocityCurve;
    IntParameter aftertouchCurve;
    IntParameter aftertouchSource;
    IntParameter convertPosition;
    IntParameter transpose;
    IntParameter octaveShift;
    IntParameter patchProgPerfTranspose;
    BoolParameter useGlobalScale;
    ScaleAndKeyList scaleList{true};
    ObjectIndex scale{"Scale", &scaleList};
    std::unique_ptr<SystemSettingDescriptors::OrbikPhysicsMidiProtocolParameterDescriptor> physicsProtocol;
    IntParameter orbikPhysicsCcAssignment;

    // The engine's own children keep their place. The root has no MIDI device manager yet, so the
    // debug settings' MIDI thru routes offer no ports.
    DebugSettings debugSettings{engineContext};
    VersionInformation version;

    DatabaseIdParameter lastSelectedPerformance;

    std::unique_ptr<SharedThreadTimer> networkAddressTimer;
    std::unique_ptr<SharedThreadTimer> serverNameTimer;
};

} // namespace Corvane
