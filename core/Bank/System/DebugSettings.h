#pragma once

#include "Engine/DebugSettings.pb.h"
#include "Engine/Mixer/TestSignalGenerator.h"
#include "MIDI/Devices/SoftwareMidiThru.h"
#include "Object/ServerObject.h"
#include "Object/Storable/StorableServerObject.h"
#include "Parameter/Objects/IntParameter.h"

#include <array>
#include <cstdint>
#include <memory>

namespace Corvane
{

class MidiDeviceType;

/** "Debug Settings": the engine's service switches and tuning values (keyboard scanning, voice
    stealing and its CPU limits, voice starts and thread assignment), a panic button, two software
    MIDI thru routes and the test signal generator.

    A change acts at once on the one engine field it stands for, which the audio threads read
    without locks. Only "Keyboard Type", "Enable Progress" and "Always Load Original Program" are
    stored; everything else starts from its default at every start. The system preferences own it.
*/
class DebugSettings : public StorableServerObject<ZelmProtocolMessage::DebugSettings, ServerObject, false>
{
public:
    /** The MIDI thru routes offer the ports of the device type (none for null). */
    explicit DebugSettings(EngineContext* context, MidiDeviceType* midiType = nullptr);
    ~DebugSettings() override;

    void ChildValueChanged(Object* child, ChangeMode changeMode) override;
    ObjectTree* GetObjectTree() override;

    /** Hands the three stealing switches to the voice pool and the system cost; the engine calls it
        as it starts.
    */
    void ApplyStealingSwitches();

    void WriteToMessage(ZelmProtocolMessage::DebugSettings& message) override;
    void ReadFromMessage(const ZelmProtocolMessage::DebugSettings& message) override;

    bool AlwaysLoadsOriginalProgram() const { return alwaysLoadOriginalProgram.GetIntValue() != 0; }
    bool IsExternalMidiInputEnabled() const { return enableExternalMidiInput.GetIntValue() != 0; }

    BoolParameter& GetEnableProgressParameter() { return enableProgress; }
    BoolParameter& GetPanicParameter() { return panic; }
    SoftwareMidiThru& GetMidiThru(int32_t index) { return *midiThrus[static_cast<size_t>(index)]; }
    TestSignalGenerator& GetTestSignalGenerator() { return testSignalGenerator; }

    static constexpr const char* objectName = "Debug Settings";
    static constexpr int32_t numMidiThrus = 2;

private:
    /** The cycles of the percentage of one block, with the CPU's cycles per block now. */
    int32_t CyclesOfPercent(int32_t percent) const;

    void ApplyCpuLimit(IntParameter& limit);
    void RunPanic();

    EngineContext* const engineContext;

    IntParameter keyboardType;
    IntParameter keyContactIntervalBias;
    IntParameter keyContactIntervalOffset;
    IntParameter lastOnVelocity;
    IntParameter lastOnInterval;
    IntParameter lastOffVelocity;
    IntParameter lastOffInterval;
    BoolParameter enableProgress;
    IntParameter maxVoicesToStart;
    BoolParameter enablePredictiveStealing;
    BoolParameter enableReactiveStealing;
    BoolParameter enableFixedCostStealing;
    IntParameter synthesisPredictiveLimit;
    IntParameter fixedSynthesisPredictiveLimit;
    IntParameter reactiveLimit;
    IntParameter forceInTrackMidiChannel;
    BoolParameter enablePianoTypeEdit;
    BoolParameter panic;
    std::array<std::unique_ptr<SoftwareMidiThru>, numMidiThrus> midiThrus;
    BoolParameter enableExternalMidiInput;
    BoolParameter enableExternalMidiOutput;
    BoolParameter alwaysLoadOriginalProgram;
    BoolParameter voiceLoadBalancing;
    BoolParameter balancedVoiceVectorAllocation;
    IntParameter forceSynthesisThread;
    TestSignalGenerator testSignalGenerator;
};

} // namespace Corvane
