#pragma once

#include "MIDI/Devices/MidiInputDevice.h"
#include "MIDI/Devices/MidiNoteTracker.h"
#include "MIDI/Message/MidiMessage.h"

#include <atomic>
#include <cstdint>
#include <functional>
#include <mutex>

namespace Corvane
{

class EngineContext;
class MainOutputStage;
class MidiCiResponderPort;
class MidiClockBroadcaster;
class MidiDeviceGroup;
class PerformanceMidiPort;
class ProductBase;
class ProductMidiHandler;

/** The system preferences that the engine's MIDI input follows. */
struct MidiInputPreferences
{
    int32_t globalChannel = 0; // 0 to 15
    bool localControl = true;
    int32_t velocityCurve = 3;   // 0 to 8
    int32_t aftertouchCurve = 2; // 0 to 7

    /** "Convert Position": 0 applies the curves before the engine (the engine applies none), 1 in
        the engine; -1 when the product has no such preference, which counts as 1.
    */
    int32_t convertPosition = -1;

    /** The debug setting "Enable External MIDI Input". */
    bool externalInputEnabled = false;
};

/** The engine's MIDI input: it listens to the "Internal MIDI" and "External MIDI" groups, echoes
    the own keyboard's notes to the external outputs, answers identity requests and hands device
    control and MIDI-CI messages on, and queues every other message for the audio side, where
    HandleMidiInput applies the velocity and aftertouch curves before the performances get it.

    MIDI from outside is hostile input: channel messages cut short or with a data byte of 128 or more
    are dropped on arrival, and preferences out of range are held to the nearest valid value.
*/
class EngineMidiInput : public MidiInputDevice::Listener
{
public:
    /** Queues a message with its context for the next audio block (the sub-rate event processor). */
    using QueueFunction = std::function<void(const MidiMessageContext&, const MidiMessage&)>;

    /** Any pointer may be null: a missing group sends and recognises nothing, a missing product
        answers no identity request, and without a root no edit lock is taken.
    */
    EngineMidiInput(EngineContext* context, ProductBase* product, MidiDeviceGroup* internalGroup,
                    MidiDeviceGroup* externalGroup, QueueFunction queue);
    ~EngineMidiInput() override;

    /** Installs the performances' side; null takes it out. The caller keeps it alive while installed
        and no message is in flight.
    */
    void SetPerformancePort(PerformanceMidiPort* port) { performances.store(port); }

    /** Installs the product's handler of program changes and System Exclusive messages; null takes
        it out. The caller keeps it alive while installed and no message is in flight.
    */
    void SetProductMidiHandler(ProductMidiHandler* handler) { productMidiHandler.store(handler); }

    /** Installs the product's main output, which hears the System Exclusive messages after the
        engine's device control; null takes it out. The caller keeps it alive while installed and no
        message is in flight.
    */
    void SetMainOutput(MainOutputStage* output) { mainOutput.store(output); }

    /** Installs the MIDI-CI responder; null takes it out and MIDI-CI messages are ignored again. */
    void SetMidiCiResponder(MidiCiResponderPort* responder) { midiCiResponder.store(responder); }

    /** The MIDI sync manager's clock broadcaster, which holds its ticks back while MIDI-CI replies
        are sent; null when there is none.
    */
    void SetClockBroadcaster(MidiClockBroadcaster* broadcaster) { clockBroadcaster.store(broadcaster); }

    /** Takes the preferences (held to their ranges) and applies the curve settings. */
    void SetPreferences(const MidiInputPreferences& preferences);

    /** While suspended (the product's data preload runs) every incoming message is ignored. */
    void SetSuspended(bool suspended) { suspendedFlag.store(suspended); }

    //==============================================================================
    /** The input side, on the delivering input's thread: echo, System Exclusive, queueing. */
    void HandleMidiMessage(MidiInputDevice* source, const MidiMessage& message) override;

    /** The context the engine hands beside the message. */
    MidiMessageContext BuildMidiContext(MidiInputDevice* source, const MidiMessage& message);

    /** The audio side of one queued message: drops external input unless it is enabled, applies the
        curves, turns note-ons with velocity 0 into note-offs and hands the message to the
        performances.
    */
    void HandleMidiInput(const MidiMessageContext& context, const MidiMessage& message);

    /** Recomputes the curves in use from the preferences: with "Convert Position" 0 the normal ones. */
    void ApplyCurveSettings();

    /** Sends a copy through the external group; a channel message goes on the global channel. */
    void SendMidiOut(const MidiMessage& message);

    /** Sends F0, the product's 13-byte Identity Reply, F7 through the external group, when the
        product builds one.
    */
    void SendIdentityReply();

    /** Builds the engine's MIDI-CI identity from the product and hands it to the responder, when one
        is installed. Never throws.
    */
    void SetUpMidiCiIdentity();

    int32_t GetVelocityCurve() const { return velocityCurve.load(); }
    int32_t GetAftertouchCurve() const { return aftertouchCurve.load(); }

    /** The pause after each MIDI-CI reply, so that a receiver is not flooded. */
    static constexpr int32_t midiCiReplyPauseMilliseconds = 5;

private:
    void EchoNote(const MidiMessageContext& context, const MidiMessage& message);
    void HandleSysEx(const MidiMessage& message);
    bool IsIdentityRequest(const MidiMessage& message) const;
    bool IsInternalInput(MidiInputDevice* source) const;
    void SendExternal(const MidiMessage& message);

    EngineContext* const context;
    ProductBase* const product;
    MidiDeviceGroup* const internalGroup;
    MidiDeviceGroup* const externalGroup;
    const QueueFunction queue;

    std::atomic<PerformanceMidiPort*> performances{nullptr};
    std::atomic<MidiCiResponderPort*> midiCiResponder{nullptr};
    std::atomic<ProductMidiHandler*> productMidiHandler{nullptr};
    std::atomic<MainOutputStage*> mainOutput{nullptr};
    std::atomic<MidiClockBroadcaster*> clockBroadcaster{nullptr};
    std::atomic<bool> suspendedFlag{false};

    // The preferences, read without locks on the input threads and the audio side.
    std::atomic<int32_t> globalChannel{0};
    std::atomic<bool> localControl{true};
    std::atomic<int32_t> velocityCurvePreference{3};
    std::atomic<int32_t> aftertouchCurvePreference{2};
    std::atomic<int32_t> convertPosition{-1};
    std::atomic<bool> externalInputEnabled{false};

    // The curves in use.
    std::atomic<int32_t> velocityCurve{3};
    std::atomic<int32_t> aftertouchCurve{2};

    /** The notes echoed to the outputs, by the key that played them. */
    MidiNoteTracker echoedNotes;
    std::mutex echoMutex;

    EngineMidiInput(const EngineMidiInput&) = delete;
    EngineMidiInput& operator=(const EngineMidiInput&) = delete;
};

} // namespace Corvane
