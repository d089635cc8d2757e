/*
 * Takes MIDI from the device groups on each delivering input's thread and sends it down one of two
 * paths. On the input path, HandleMidiMessage drops input that is suspended, empty or malformed,
 * then builds the message's context. It echoes the own keyboard's notes to the external group and
 * answers or hands on System Exclusive messages. Every other message goes to the queue function,
 * if one is set. The queued message later comes back through HandleMidiInput, which applies the
 * velocity and aftertouch curves and hands it to the performance port and the product handler.
 * Preferences and installed ports sit in atomics read without locks, while the echo tracker is
 * guarded by echoMutex.
 */
#include "Engine/Midi/EngineMidiInput.h"

#include "Engine/Midi/MidiCiIdentity.h"
#include "Engine/Midi/MidiCiResponderPort.h"
#include "Engine/Midi/MidiCurves.h"
#include "Engine/Midi/PerformanceMidiPort.h"
#include "Engine/Sync/MidiClockBroadcaster.h"
#include "MIDI/Devices/MidiDeviceGroup.h"
#include "MIDI/Message/MidiNumbers.h"
#include "Object/EditLockIfAny.h"
#include "Object/Product/MainOutputStage.h"
#include "Object/Product/ProductBase.h"
#include "Object/Product/ProductMidiHandler.h"

#include <algorithm>
#include <chrono>
#include <thread>
#include <vector>

namespace Corvane
{

namespace
{

using Midi::channelPressure;
using Midi::noteOff;
using Midi::noteOn;
using Midi::polyPressure;

/** Universal non-real-time System Exclusive: identity requests and MIDI-CI. */
constexpr uint8_t universalNonRealTime = 0x7E;
constexpr uint8_t generalInformation = 0x06;
constexpr uint8_t identityRequest = 0x01;
constexpr uint8_t midiCi = 0x0D;

/** The identity request's device id that every device answers. */
constexpr uint8_t allDevices = 0x7F;

/** The length of the product's Identity Reply between F0 and F7. */
constexpr size_t identityReplyLength = 13;

// An empty message yields 0, which IsChannelMessage rejects and HandleMidiMessage drops as below
// noteOff.
uint8_t FirstByte(const MidiMessage& message)
{
    return message.GetLength() > 0 ? message.GetData()[0] : uint8_t{0};
}

// Status bytes from noteOff up to, but not including, System Exclusive: every channel voice
// message on all 16 channels.
bool IsChannelMessage(uint8_t first)
{
    return first >= noteOff && first < Midi::systemExclusive;
}

/** A transposition held to a range that any key can take without overflow, keeping its pitch class. */
int32_t HeldTranspose(int32_t semitones)
{
    // A multiple of 12 keeps the pitch class; for example, 300 becomes 240 + 0 = 240, and -250
    // becomes -240 + (-10) = -250, so results stay within ±251.
    constexpr int32_t limit = 240;
    if (semitones > limit)
        return limit + semitones % 12;
    if (semitones < -limit)
        return -limit + semitones % 12;
    return semitones;
}

MidiMessage ThreeBytes(int32_t status, int32_t data1, int32_t data2)
{
    const uint8_t bytes[3]{static_cast<uint8_t>(status), static_cast<uint8_t>(data1),
                           static_cast<uint8_t>(data2)};
    return MidiMessage(bytes, 3);
}

MidiMessage TwoBytes(int32_t status, int32_t data1)
{
    const uint8_t bytes[2]{static_cast<uint8_t>(status), static_cast<uint8_t>(data1)};
    return MidiMessage(bytes, 2);
}

/** Lets the broadcaster's ticks go again however the replies' sending ends. */
struct SendHoldRelease
{
    // May be null when no clock broadcaster is installed; the destructor then releases nothing.
    MidiClockBroadcaster* broadcaster;

    ~SendHoldRelease()
    {
        if (broadcaster != nullptr)
            broadcaster->ReleaseSends();
    }
};

} // namespace

EngineMidiInput::EngineMidiInput(EngineContext* engineContext, ProductBase* productBase,
                                 MidiDeviceGroup* internal, MidiDeviceGroup* external,
                                 QueueFunction queueFunction)
    : Listener("Engine")
    , context(engineContext)
    , product(productBase)
    , internalGroup(internal)
    , externalGroup(external)
    , queue(std::move(queueFunction))
{
}

EngineMidiInput::~EngineMidiInput() = default;

void EngineMidiInput::SetPreferences(const MidiInputPreferences& preferences)
{
    // Out-of-range preferences are held to the nearest valid value; for example, a global channel
    // of 20 becomes Midi::lastChannel.
    globalChannel.store(std::clamp(preferences.globalChannel, 0, Midi::lastChannel));
    localControl.store(preferences.localControl);
    velocityCurvePreference.store(
        std::clamp(preferences.velocityCurve, 0, MidiCurves::numVelocityCurves - 1));
    aftertouchCurvePreference.store(
        std::clamp(preferences.aftertouchCurve, 0, MidiCurves::numAftertouchCurves - 1));
    convertPosition.store(std::clamp(preferences.convertPosition, -1, 1));
    externalInputEnabled.store(preferences.externalInputEnabled);
    // Runs after every preference is stored, so the curves in use follow the new convert position
    // and curve choices together.
    ApplyCurveSettings();
}

void EngineMidiInput::ApplyCurveSettings()
{
    const int32_t convert = convertPosition.load();
    // With -1 or 1 the engine applies the chosen curves; with 0 they were applied before the
    // engine, so the normal curves pass values through.
    const bool inEngine = convert < 0 || convert == 1;
    velocityCurve.store(inEngine ? velocityCurvePreference.load() : MidiCurves::normalVelocityCurve);
    aftertouchCurve.store(inEngine ? aftertouchCurvePreference.load() : MidiCurves::normalAftertouchCurve);
}

//==============================================================================
bool EngineMidiInput::IsInternalInput(MidiInputDevice* source) const
{
    if (source == nullptr || internalGroup == nullptr)
        return false;
    // Without waiting: an input whose membership is changing this moment counts as external.
    bool member = false;
    internalGroup->TryForEachInput([&](MidiInputDevice& input) { member = member || &input == source; });
    return member;
}

MidiMessageContext EngineMidiInput::BuildMidiContext(MidiInputDevice* source, const MidiMessage& message)
{
    MidiMessageContext result;
    result.source = source;
    const bool internal = IsInternalInput(source);
    // Only an external message is split by channel: one on the global channel counts as
    // externalGlobalChannel.
    if (internal)
        result.origin = MidiMessageContext::ownKeyboard;
    else if (message.GetChannel() == globalChannel.load())
        result.origin = MidiMessageContext::externalGlobalChannel;
    else
        result.origin = MidiMessageContext::externalOtherChannel;
    // Set only for the own keyboard while local control is off.
    result.localOff = internal && !localControl.load() ? 1 : 0;

    const uint8_t first = FirstByte(message);
    // A message shorter than three bytes gives 0 here.
    const uint8_t value = message.GetLength() > 2 ? message.GetData()[2] : uint8_t{0};
    if ((first & 0xF0) == noteOff)
        result.velocity = value;
    else if ((first & 0xF0) == noteOn)
        result.velocity = value > 0 ? value : Midi::impliedReleaseVelocity;

    const int32_t convert = convertPosition.load();
    // -1, meaning the product has no such preference, is reported as 1.
    result.convertPosition = static_cast<uint8_t>(convert < 0 ? 1 : convert);
    return result;
}

void EngineMidiInput::HandleMidiMessage(MidiInputDevice* source, const MidiMessage& message)
{
    // Suspension is checked first, so nothing is echoed, answered or queued while the preload
    // runs.
    if (suspendedFlag.load() || message.GetLength() == 0)
        return;
    const uint8_t first = FirstByte(message);
    // Bytes that are no complete channel message never reach the tables of 128 entries behind.
    if (first < noteOff ||
        (IsChannelMessage(first) && (message.GetLength() > 3 || !message.HasValidDataBytes())))
        return;

    const MidiMessageContext messageContext = BuildMidiContext(source, message);
    // Note-offs go through the echo too, so that the tracker can release the notes it echoed.
    if ((first & 0xF0) == noteOff || (first & 0xF0) == noteOn)
        EchoNote(messageContext, message);
    if (first == Midi::systemExclusive)
    {
        // System Exclusive never reaches the queue.
        HandleSysEx(message);
        return;
    }
    if (queue)
        queue(messageContext, message);
}

void EngineMidiInput::EchoNote(const MidiMessageContext& messageContext, const MidiMessage& message)
{
    bool live = false;
    int32_t transpose = 0;
    // The port's live transpose is read under the root's edit lock before the origin check, so
    // this lookup happens for every note.
    if (PerformanceMidiPort* port = performances.load())
    {
        EditLockIfAny editLock(context);
        live = port->GetLiveTranspose(transpose);
    }
    // Transposition applies only when the port reports it live and the curves run in the engine
    // with convert position 0.
    if (!live || messageContext.convertPosition != 0)
        transpose = 0;

    if (messageContext.origin != MidiMessageContext::ownKeyboard || externalGroup == nullptr)
        return;

    const uint8_t key = message.GetData1();
    const bool isNoteOn = (FirstByte(message) & 0xF0) == noteOn && message.GetData2() > 0;
    std::lock_guard lock(echoMutex);
    if (isNoteOn)
    {
        // Without a live transpose no note-on is echoed, but a note-off still releases anything
        // echoed earlier.
        if (!live)
            return;
        // For example, key 60 with a transpose of 3 gives note 63; the mask keeps the result
        // within 0 to 127.
        const int32_t note = MidiMessage::FoldNote(key + HeldTranspose(transpose)) & 0x7F;
        const int32_t channel = globalChannel.load();
        externalGroup->SendMessage(ThreeBytes(
            noteOn | channel, note, std::min<int32_t>(messageContext.velocity, Midi::maxDataValue)));
        // The tracker stores the echoed note by the played key, so the later note-off reaches the
        // same note even if the transpose has changed since.
        echoedNotes.AddNote(key, static_cast<uint8_t>(note), channel);
    }
    else
        echoedNotes.SendNoteOffs(*externalGroup, key, messageContext.velocity);
}

bool EngineMidiInput::IsIdentityRequest(const MidiMessage& message) const
{
    // An identity request is exactly six bytes: F0, 7E, device id, 06, 01, F7.
    if (message.GetLength() != 6)
        return false;
    const uint8_t* bytes = message.GetData();
    // The device id matches either all devices or the global channel number.
    const bool ourDevice = bytes[2] == allDevices || bytes[2] == globalChannel.load();
    return bytes[0] == Midi::systemExclusive && bytes[1] == universalNonRealTime && ourDevice &&
           bytes[3] == generalInformation && bytes[4] == identityRequest && bytes[5] == Midi::endOfExclusive;
}

void EngineMidiInput::HandleSysEx(const MidiMessage& message)
{
    // The product's handler gets the first chance; a message it consumes goes no further.
    if (ProductMidiHandler* handler = productMidiHandler.load();
        handler != nullptr && handler->HandleSysEx(message))
        return;
    if (IsIdentityRequest(message))
    {
        SendIdentityReply();
        return;
    }
    // The performance port and the main output both hear every System Exclusive message that
    // reaches this point, before the MIDI-CI check.
    if (PerformanceMidiPort* port = performances.load())
        port->HandleDeviceControlSysEx(message);
    if (MainOutputStage* output = mainOutput.load())
        output->HandleMidiMessage(message);

    // A MIDI-CI message cut off before its end is not answered.
    MidiCiResponderPort* responder = midiCiResponder.load();
    const uint8_t* bytes = message.GetData();
    const int32_t length = message.GetLength();
    // A length of at least 5 makes bytes 1 to 3 readable; the last byte must be F7.
    if (responder == nullptr || length < 5 || bytes[length - 1] != Midi::endOfExclusive ||
        bytes[1] != universalNonRealTime || bytes[2] != allDevices || bytes[3] != midiCi)
        return;

    std::vector<MidiMessage> replies;
    // The responder gets the bytes without F0 and F7; for example, a 20-byte message passes 18
    // bytes starting at bytes + 1.
    responder->ProcessMessage(bytes + 1, length - 2, replies);
    if (replies.empty())
        return;

    // Timing clock ticks that fall due while the replies go out are dropped rather than sent late.
    MidiClockBroadcaster* broadcaster = clockBroadcaster.load();
    if (broadcaster != nullptr)
        broadcaster->HoldSends();
    // The guard releases the hold when the function ends, even if a send throws.
    const SendHoldRelease release{broadcaster};
    for (const MidiMessage& reply : replies)
    {
        SendExternal(reply);
        // The pause runs on the delivering input's thread, blocking it for 5 ms per reply.
        std::this_thread::sleep_for(std::chrono::milliseconds(midiCiReplyPauseMilliseconds));
    }
}

//==============================================================================
void EngineMidiInput::HandleMidiInput(const MidiMessageContext& messageContext, const MidiMessage& message)
{
    // A message with no source device counts as internal and is never dropped here.
    if (messageContext.origin != MidiMessageContext::ownKeyboard && messageContext.source != nullptr &&
        !externalInputEnabled.load())
        return;

    PerformanceMidiPort* port = performances.load();
    ProductMidiHandler* handler = productMidiHandler.load();
    if (port == nullptr && handler == nullptr)
        return;

    // Only the rewritten channel messages are built anew: the audio side copies nothing else.
    const uint8_t first = FirstByte(message);
    const int32_t channel = first & 0x0F;
    // The context's velocity is limited to a valid data byte before any curve lookup.
    const int32_t velocity = std::min<int32_t>(messageContext.velocity, Midi::maxDataValue);
    const int32_t data1 = message.GetData1() & 0x7F;
    MidiMessage rewritten;
    if (IsChannelMessage(first))
    {
        switch (first & 0xF0)
        {
        case noteOn:
            // Only note-ons with velocity above 0 go through the velocity curve; velocity 0 falls
            // through to a note-off carrying the context's release velocity.
            if (message.GetData2() > 0)
            {
                rewritten = ThreeBytes(first, data1, MidiCurves::MapVelocity(velocityCurve.load(), velocity));
                break;
            }
            [[fallthrough]];
        case noteOff:
            rewritten = ThreeBytes(noteOff | channel, data1, velocity);
            break;
        case channelPressure:
            rewritten =
                TwoBytes(channelPressure | channel, MidiCurves::MapAftertouch(aftertouchCurve.load(), data1));
            break;
        case polyPressure:
            rewritten = ThreeBytes(polyPressure | channel, data1,
                                   MidiCurves::MapAftertouch(aftertouchCurve.load(), message.GetData2()));
            break;
        // Other channel messages, such as controllers and pitch bend, are delivered unchanged.
        default:
            break;
        }
    }
    // When nothing was rewritten, the original message is delivered.
    const MidiMessage& delivered = rewritten.GetLength() > 0 ? rewritten : message;
    if (port != nullptr)
        port->HandleMidiMessage(messageContext, delivered);
    // Program changes reach the product's handler after the performance port has seen them.
    if (handler != nullptr && IsChannelMessage(first) && (first & 0xF0) == Midi::programChange)
        handler->HandleProgramChange(messageContext, delivered);
}

//==============================================================================
void EngineMidiInput::SendExternal(const MidiMessage& message)
{
    // With no external group, nothing is sent.
    if (externalGroup != nullptr)
        externalGroup->SendMessage(message);
}

void EngineMidiInput::SendMidiOut(const MidiMessage& message)
{
    const uint8_t first = FirstByte(message);
    if (!IsChannelMessage(first))
    {
        SendExternal(message);
        return;
    }
    std::vector<uint8_t> bytes(message.GetData(), message.GetData() + message.GetLength());
    // The status nibble is replaced; for example, 0x93 with global channel 5 goes out as 0x95.
    bytes[0] = static_cast<uint8_t>((first & 0xF0) | globalChannel.load());
    SendExternal(MidiMessage(bytes.data(), static_cast<int32_t>(bytes.size())));
}

void EngineMidiInput::SendIdentityReply()
{
    std::vector<uint8_t> reply;
    // Any reply not exactly 13 bytes long is dropped without sending.
    if (product == nullptr || !product->BuildIdentityReply(context, reply) ||
        reply.size() != identityReplyLength)
        return;
    SendExternal(MidiMessage::CreateSysEx(reply.data(), static_cast<int32_t>(reply.size())));
}

void EngineMidiInput::SetUpMidiCiIdentity()
{
    MidiCiResponderPort* responder = midiCiResponder.load();
    // Nothing happens unless both a responder and a product are present.
    if (responder != nullptr && product != nullptr)
        responder->SetIdentity(MidiCiIdentity::FromProduct(*product));
}

} // namespace Corvane
