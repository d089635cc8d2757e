/*
 * Exercises EngineMidiInput as a listener on an internal and an external device group, with fakes
 * for the performances, the MIDI-CI responder and the product. Play hands bytes to a device, whose
 * group forwards them to the input. The input then echoes keyboard notes, answers identity
 * requests or routes SysEx, sending through the external output, or it pushes the message and its
 * context onto queued. RunBlock feeds that queue to HandleMidiInput, the audio side, which applies
 * the curves and delivers to FakePerformances. Tests then read the output's sent list, the queue
 * or the fakes' records.
 */
#include "Engine/Midi/EngineMidiInput.h"

#include "Engine/Midi/MidiCiIdentity.h"
#include "Engine/Midi/MidiCiResponderPort.h"
#include "Engine/Midi/MidiCurves.h"
#include "Engine/Midi/PerformanceMidiPort.h"
#include "Engine/Sync/MidiClockBroadcaster.h"
#include "MIDI/Devices/MidiDeviceGroup.h"

#include "MidiDeviceTesting.h"
#include "ModelTesting.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <utility>
#include <vector>

// A namespace of its own: the test sources are compiled in batches.
namespace EngineMidiInputTests
{

using namespace MidiTesting;

/** The performances' side: a current performance that the test makes live and transposes, and the
    messages the performances and the device control receive.
*/
class FakePerformances : public PerformanceMidiPort
{
public:
    // Reports the test's transposition and whether a performance is live; the input echoes
    // keyboard notes only while this returns true.
    bool GetLiveTranspose(int32_t& semitones) override
    {
        semitones = transpose;
        return live;
    }

    void HandleMidiMessage(const MidiMessageContext& context, const MidiMessage& message) override
    {
        delivered.push_back(BytesOf(message));
        contexts.push_back(context);
        // Only the address is kept, never read through, so a test can check that the audio side
        // passed on the very object it was given rather than a copy.
        lastMessage = &message;
    }

    void HandleDeviceControlSysEx(const MidiMessage& message) override
    {
        deviceControl.push_back(BytesOf(message));
    }

    bool live = true;
    int32_t transpose = 0;
    ByteList delivered;
    std::vector<MidiMessageContext> contexts;
    const MidiMessage* lastMessage = nullptr;
    ByteList deviceControl;
};

/** A responder that records what it gets and answers with the replies the test gives. */
class FakeResponder : public MidiCiResponderPort
{
public:
    void SetIdentity(const MidiCiIdentity& identity) override { identities.push_back(identity); }

    void ProcessMessage(const uint8_t* bytes, int32_t length, std::vector<MidiMessage>& out) override
    {
        received.emplace_back(bytes, bytes + length);
        // Replaces whatever out held with the same replies on every call, so one inquiry yields
        // exactly the replies the test set.
        out = replies;
    }

    MidiMessage BuildInvalidateOwnMuid() override { return {}; }

    std::vector<MidiCiIdentity> identities;
    ByteList received;
    std::vector<MidiMessage> replies;
};

/** A product that answers identity requests with the 13 bytes the test sets. */
class ReplyingProduct : public ModelTesting::TestProduct
{
public:
    bool BuildIdentityReply(ObjectTree*, std::vector<uint8_t>& bytes) override
    {
        bytes = reply;
        return answers;
    }

    bool answers = true;
    // The input frames these bytes in F0 and F7, as the identity test builds its expectation; a
    // false answer or a length other than 13 makes the input send nothing.
    std::vector<uint8_t> reply{0x7E, 0x7F, 0x06, 0x02, 0x7D, 1, 2, 3, 4, 0, 0, 0, 0};
};

/** The own keyboard "K" in "Internal MIDI", an outside device "X" in "External MIDI", whose one output
    "O" leads nowhere back; the engine's input listens to both groups.
*/
class EngineMidiInputTest : public LoopbackDevices
{
protected:
    // Only the external group owns output "O", so every echo and reply the input sends lands
    // there, and "O" has no matching input, so nothing sent comes back in. Port and preferences
    // are set before the groups start calling the listener.
    EngineMidiInputTest()
    {
        SetPorts({"K", "X"}, {"O"});
        keyboard = Input("K");
        outsider = Input("X");
        output = Output("O");
        internalGroup.AddInput(keyboard.get());
        externalGroup.AddInput(outsider.get());
        externalGroup.AddOutput(output);
        input.SetPerformancePort(&performances);
        input.SetPreferences(preferences);
        internalGroup.AddListener(&input);
        externalGroup.AddListener(&input);
    }

    // The body runs before any member is destroyed, so both groups drop the input before input,
    // declared last and therefore destroyed first, goes away.
    ~EngineMidiInputTest() override
    {
        internalGroup.RemoveListener(&input);
        externalGroup.RemoveListener(&input);
    }

    void Play(const std::shared_ptr<MidiInputDevice>& from, std::vector<uint8_t> bytes)
    {
        // The group calls its listeners before Play returns, so a test can check the output or the
        // queue right after it.
        from->HandleIncomingMessage(from.get(), Message(std::move(bytes)), 0);
    }

    /** Hands the queued messages to the audio side, as the sub-rate event processor does. */
    void RunBlock()
    {
        // Clearing afterwards keeps a later block from delivering the same messages twice.
        for (const auto& [messageContext, message] : queued)
            input.HandleMidiInput(messageContext, message);
        queued.clear();
    }

    ByteList SentSince(size_t count)
    {
        const ByteList sent = output->GetSent();
        // The min turns a start index beyond the end into an empty result instead of an
        // out-of-range iterator.
        return ByteList(sent.begin() + static_cast<long>(std::min(count, sent.size())), sent.end());
    }

    ByteList QueuedBytes() const
    {
        ByteList bytes;
        for (const auto& entry : queued)
            bytes.push_back(BytesOf(entry.second));
        return bytes;
    }

    ReplyingProduct product;
    std::shared_ptr<MidiInputDevice> keyboard;
    std::shared_ptr<MidiInputDevice> outsider;
    std::shared_ptr<LoopbackMidiDeviceType::Output> output;
    MidiDeviceGroup internalGroup{context, "Internal MIDI"};
    MidiDeviceGroup externalGroup{context, "External MIDI"};
    FakePerformances performances;
    MidiInputPreferences preferences;
    std::vector<std::pair<MidiMessageContext, MidiMessage>> queued;
    // Declared after everything it points to, so it is built last; the lambda stands in for the
    // handoff to the audio side by appending to queued, which already exists by then.
    EngineMidiInput input{context, &product, &internalGroup, &externalGroup,
                          [this](const MidiMessageContext& messageContext, const MidiMessage& message)
                          { queued.emplace_back(messageContext, message); }};
};

TEST_F(EngineMidiInputTest, KeyboardNotesEchoTransposedAndFoldedOnTheGlobalChannel)
{
    struct Case
    {
        int32_t transpose;
        uint8_t key;
        uint8_t echoed;
    };
    // Key plus transpose is folded into 0..127 by whole octaves: 0 − 1 = −1 becomes 11, 127 + 24 =
    // 151 becomes 127, 60 + 100000 = 100060 (pitch class 4) becomes 124, and 60 − 100000 = −99940
    // (pitch class 8) becomes 8. The status nibble carries global channel 3.
    const std::vector<Case> cases{
        {0, 60, 60}, {5, 60, 65},    {12, 120, 120}, // 132 folds into the top octave
        {-12, 5, 5},                                 // -7 folds into the lowest octave
        {-1, 0, 11}, {24, 127, 127}, {100000, 60, 124}, {-100000, 60, 8}};
    // The keyboard's transposition is echoed when the curves are applied before the engine.
    preferences.globalChannel = 3;
    preferences.convertPosition = 0;
    input.SetPreferences(preferences);
    for (const Case& one : cases)
    {
        SCOPED_TRACE("transpose " + std::to_string(one.transpose) + " key " + std::to_string(one.key));
        performances.transpose = one.transpose;
        // Counting the sent list first lets each case see only what it caused.
        const size_t before = output->GetSent().size();
        Play(keyboard, {0x90, one.key, 100});
        Play(keyboard, {0x80, one.key, 30});
        EXPECT_EQ(SentSince(before), (ByteList{{0x93, one.echoed, 100}, {0x83, one.echoed, 30}}));
    }
}

TEST_F(EngineMidiInputTest, OnlyTheKeyboardsNotesAreEchoedAndOnlyWhileAPerformanceIsLive)
{
    struct Case
    {
        std::string name;
        bool live;
        int32_t convertPosition;
        bool fromKeyboard;
        ByteList sent;
    };
    // With convertPosition 1 or −1 the echo keeps key 60. In every echoed case the release goes
    // out as a note-off with velocity 64, and both messages leave on channel 0 here.
    const std::vector<Case> cases{
        {"curves before the engine: transposed", true, 0, true, {{0x90, 67, 90}, {0x80, 67, 64}}},
        {"curves in the engine: not transposed", true, 1, true, {{0x90, 60, 90}, {0x80, 60, 64}}},
        {"no convert position: not transposed", true, -1, true, {{0x90, 60, 90}, {0x80, 60, 64}}},
        {"no live performance", false, 0, true, {}},
        {"outside device", true, 0, false, {}},
    };
    performances.transpose = 7;
    for (const Case& one : cases)
    {
        SCOPED_TRACE(one.name);
        performances.live = one.live;
        preferences.convertPosition = one.convertPosition;
        input.SetPreferences(preferences);
        const size_t before = output->GetSent().size();
        Play(one.fromKeyboard ? keyboard : outsider, {0x90, 60, 90});
        Play(one.fromKeyboard ? keyboard : outsider, {0x90, 60, 0}); // a release as note-on with velocity 0
        EXPECT_EQ(SentSince(before), one.sent);
    }

    // A release of a key that never echoed sends nothing.
    const size_t before = output->GetSent().size();
    // A note-off is echoed only for a key whose note-on was echoed; key 61 never was, so nothing
    // goes out.
    Play(keyboard, {0x80, 61, 10});
    EXPECT_EQ(SentSince(before), ByteList{});
}

TEST_F(EngineMidiInputTest, EveryOtherMessageIsQueuedWithItsContext)
{
    preferences.globalChannel = 2;
    // With local control off, the keyboard's context carries localOff 1 and the outside device's
    // carries 0.
    preferences.localControl = false;
    input.SetPreferences(preferences);
    Play(keyboard, {0x90, 60, 0});
    Play(outsider, {0x82, 60, 20});
    Play(outsider, {0xB5, 7, 100});
    ASSERT_EQ(queued.size(), 3u);
    EXPECT_EQ(QueuedBytes(), (ByteList{{0x90, 60, 0}, {0x82, 60, 20}, {0xB5, 7, 100}}));

    const MidiMessageContext& own = queued[0].first;
    EXPECT_EQ(own.source, keyboard.get());
    EXPECT_EQ(own.origin, MidiMessageContext::ownKeyboard);
    EXPECT_EQ(own.localOff, 1);
    // A note-on with velocity 0 counts as a release and takes velocity 64 in its context; a
    // controller has no velocity and gets 0.
    EXPECT_EQ(own.velocity, 64);
    EXPECT_EQ(own.convertPosition, 1);
    // The channel of 0x82 is 2, equal to the global channel, which is what separates the two
    // external origins.
    EXPECT_EQ(queued[1].first.origin, MidiMessageContext::externalGlobalChannel);
    EXPECT_EQ(queued[1].first.localOff, 0);
    EXPECT_EQ(queued[1].first.velocity, 20);
    EXPECT_EQ(queued[2].first.origin, MidiMessageContext::externalOtherChannel);
    EXPECT_EQ(queued[2].first.velocity, 0);

    // While suspended, incoming messages are not queued.
    input.SetSuspended(true);
    Play(keyboard, {0x90, 60, 100});
    EXPECT_EQ(queued.size(), 3u);
}

TEST_F(EngineMidiInputTest, TheAudioSideAppliesTheCurvesBeforeThePerformances)
{
    struct Case
    {
        std::string name;
        int32_t convertPosition;
        std::vector<uint8_t> played;
        std::vector<uint8_t> delivered;
    };
    // Velocity curve 0 turns 64 into 22, and aftertouch curve 4 turns 48 into 103 and 16 into 48.
    // With convertPosition 0 the audio side leaves both alone. A note-on with velocity 0 reaches
    // the performances as a note-off with velocity 64, while a real note-off keeps its own
    // velocity.
    const std::vector<Case> cases{
        {"velocity through the heavy curve", 1, {0x91, 60, 64}, {0x91, 60, 22}},
        {"pressure through the light curve", 1, {0xD1, 48}, {0xD1, 103}},
        {"poly pressure through the light curve", 1, {0xA1, 60, 16}, {0xA1, 60, 48}},
        {"release with velocity 0", 1, {0x91, 60, 0}, {0x81, 60, 64}},
        {"note-off keeps its velocity", 1, {0x81, 60, 33}, {0x81, 60, 33}},
        {"controller unchanged", 1, {0xB1, 1, 64}, {0xB1, 1, 64}},
        {"curves before the engine: velocity unchanged", 0, {0x91, 60, 64}, {0x91, 60, 64}},
        {"curves before the engine: pressure unchanged", 0, {0xD1, 48}, {0xD1, 48}},
    };
    preferences.velocityCurve = 0;
    preferences.aftertouchCurve = 4;
    for (const Case& one : cases)
    {
        SCOPED_TRACE(one.name);
        preferences.convertPosition = one.convertPosition;
        input.SetPreferences(preferences);
        // Cleared per case so each expectation sees a single delivery.
        performances.delivered.clear();
        Play(keyboard, one.played);
        RunBlock();
        EXPECT_EQ(performances.delivered, ByteList{one.delivered});
    }
}

TEST_F(EngineMidiInputTest, OutsideInputReachesThePerformancesOnlyWhenEnabled)
{
    for (const bool enabled : {false, true})
    {
        SCOPED_TRACE(enabled ? "enabled" : "disabled");
        preferences.externalInputEnabled = enabled;
        input.SetPreferences(preferences);
        performances.delivered.clear();
        Play(outsider, {0x90, 60, 0});
        RunBlock();
        // When enabled, the outsider's velocity-0 note-on arrives rewritten as note-off 64, as
        // from the keyboard.
        EXPECT_EQ(performances.delivered, (enabled ? ByteList{{0x80, 60, 64}} : ByteList{}));
    }

    // A message with no source device (the engine's own) always goes through.
    preferences.externalInputEnabled = false;
    input.SetPreferences(preferences);
    performances.delivered.clear();
    MidiMessageContext none;
    none.origin = MidiMessageContext::externalOtherChannel;
    input.HandleMidiInput(none, Message({0xC0, 5}));
    EXPECT_EQ(performances.delivered, (ByteList{{0xC0, 5}}));
}

TEST_F(EngineMidiInputTest, TheAudioSideHandsOnWhatItDoesNotRewriteWithoutACopy)
{
    // Six bytes live on the heap, and a copy on the audio side would allocate.
    const MidiMessage longSystemMessage = Message({0xF1, 1, 2, 3, 4, 5});
    input.HandleMidiInput(MidiMessageContext{}, longSystemMessage);
    // Equal addresses prove no copy was made between the call and the performances.
    EXPECT_EQ(performances.lastMessage, &longSystemMessage);
    EXPECT_EQ(performances.delivered, (ByteList{{0xF1, 1, 2, 3, 4, 5}}));
}

TEST_F(EngineMidiInputTest, IdentityRequestsAreAnsweredForTheGlobalChannelOrEveryDevice)
{
    struct Case
    {
        int32_t globalChannel;
        std::vector<uint8_t> request;
        bool answered;
    };
    // A request is F0 7E, a device byte, 06 01, F7, exactly six bytes. Device 7F always matches;
    // otherwise the device byte must equal the global channel, so on channel 9 device 09 is
    // answered and 08 is not.
    const std::vector<Case> cases{
        {0, {0xF0, 0x7E, 0x7F, 0x06, 0x01, 0xF7}, true},
        {9, {0xF0, 0x7E, 0x7F, 0x06, 0x01, 0xF7}, true},
        {9, {0xF0, 0x7E, 0x09, 0x06, 0x01, 0xF7}, true},
        {9, {0xF0, 0x7E, 0x08, 0x06, 0x01, 0xF7}, false},
        {0, {0xF0, 0x7E, 0x00, 0x06, 0x01, 0xF7}, true},
        {0, {0xF0, 0x7E, 0x10, 0x06, 0x01, 0xF7}, false},       // no device 16
        {0, {0xF0, 0x7E, 0x7F, 0x06, 0x02, 0xF7}, false},       // a reply, not a request
        {0, {0xF0, 0x7E, 0x7F, 0x06, 0x01, 0x00, 0xF7}, false}, // one byte too many
        {0, {0xF0, 0x7E, 0x7F, 0x06, 0x01}, false},             // cut off before its end
        {0, {0xF0, 0x7E, 0x7F, 0x06, 0x01, 0x80}, false},       // cut off by a status byte
    };
    for (const Case& one : cases)
    {
        SCOPED_TRACE(::testing::PrintToString(one.request) + " on channel " +
                     std::to_string(one.globalChannel));
        preferences.globalChannel = one.globalChannel;
        input.SetPreferences(preferences);
        const size_t before = output->GetSent().size();
        Play(outsider, one.request);
        // The expected reply is the product's 13 bytes framed by F0 and F7.
        std::vector<uint8_t> reply{0xF0};
        reply.insert(reply.end(), product.reply.begin(), product.reply.end());
        reply.push_back(0xF7);
        EXPECT_EQ(SentSince(before), (one.answered ? ByteList{reply} : ByteList{}));
    }

    // A product that builds no reply, or a reply of the wrong length, sends nothing.
    for (const bool answers : {false, true})
    {
        product.answers = answers;
        // Neither a false return nor a 14-byte reply produces output.
        product.reply.resize(answers ? 14 : 13);
        const size_t before = output->GetSent().size();
        Play(outsider, {0xF0, 0x7E, 0x7F, 0x06, 0x01, 0xF7});
        EXPECT_EQ(SentSince(before), ByteList{});
    }
    // Identity requests, answered or not, never reach the audio-side queue.
    EXPECT_TRUE(queued.empty());
}

TEST_F(EngineMidiInputTest, BrokenBytesFromOutsideGoNowhere)
{
    // Each entry is sent from both devices, and none may be queued, echoed, answered or passed to
    // device control.
    const ByteList broken{
        {0x90, 60},         // cut short
        {0x90, 200, 100},   // a key of 128 or more
        {0x90, 60, 0x80},   // a velocity of 128 or more
        {0xD0},             // pressure without its value
        {0x90, 60, 100, 5}, // a byte too many
        {0x45},             // a data byte without status
        {},                 // nothing
    };
    for (const std::vector<uint8_t>& bytes : broken)
    {
        SCOPED_TRACE(::testing::PrintToString(bytes));
        Play(keyboard, bytes);
        Play(outsider, bytes);
    }
    EXPECT_TRUE(queued.empty());
    EXPECT_TRUE(output->GetSent().empty());
    EXPECT_TRUE(performances.deviceControl.empty());
}

TEST_F(EngineMidiInputTest, PreferencesOutOfRangeAreHeldToTheirRanges)
{
    // 99 is held to channel 15, −5 to velocity curve 0 and 42 to the last aftertouch curve.
    preferences.globalChannel = 99;
    preferences.velocityCurve = -5;
    preferences.aftertouchCurve = 42;
    preferences.convertPosition = 7;
    input.SetPreferences(preferences);
    EXPECT_EQ(input.GetVelocityCurve(), 0);
    EXPECT_EQ(input.GetAftertouchCurve(), MidiCurves::numAftertouchCurves - 1);

    Play(keyboard, {0x90, 60, 100});
    // The transpose is 0, so the echo keeps key 60 and shows only the clamped channel in 0x9F.
    EXPECT_EQ(output->GetSent(), (ByteList{{0x9F, 60, 100}}));
    // SendMidiOut moves a channel message onto the global channel (0xB3 becomes 0xBF) and leaves a
    // system message such as 0xF8 as it is; skipping the first entry hides the echo above.
    input.SendMidiOut(Message({0xB3, 7, 100}));
    input.SendMidiOut(Message({0xF8}));
    EXPECT_EQ(SentSince(1), (ByteList{{0xBF, 7, 100}, {0xF8}}));
}

TEST_F(EngineMidiInputTest, SysExGoesToDeviceControlAndMidiCiToTheResponderOnceInstalled)
{
    // A Universal SysEx message with sub-ID 0D; the cut-off copy lacks the closing F7.
    const std::vector<uint8_t> inquiry{0xF0, 0x7E, 0x7F, 0x0D, 0x70, 0x01, 0xF7};
    const std::vector<uint8_t> cutOff{0xF0, 0x7E, 0x7F, 0x0D, 0x70, 0x01};
    Play(outsider, inquiry);
    // With no responder the inquiry goes to device control and nothing is sent.
    EXPECT_EQ(performances.deviceControl, ByteList{inquiry});
    EXPECT_TRUE(output->GetSent().empty());

    FakeResponder responder;
    responder.replies = {Message({0xF0, 0x7E, 0x7F, 0x0D, 0x71, 0xF7}), Message({0xF0, 0x01, 0xF7})};
    input.SetMidiCiResponder(&responder);
    Play(outsider, inquiry);
    Play(outsider, cutOff);
    Play(outsider, {0xF0, 0x7E, 0x7F, 0xF7});
    // The responder gets the body without F0 and F7, and only for the complete inquiry; neither
    // the cut-off message nor the short one reaches it.
    EXPECT_EQ(responder.received, (ByteList{{0x7E, 0x7F, 0x0D, 0x70, 0x01}}));
    // The replies go out unchanged, each once, because only one message reached the responder.
    EXPECT_EQ(output->GetSent(), (ByteList{{0xF0, 0x7E, 0x7F, 0x0D, 0x71, 0xF7}, {0xF0, 0x01, 0xF7}}));
    EXPECT_TRUE(queued.empty());

    // Passes the product's identity to the responder; with this product its version reads
    // "unknown".
    input.SetUpMidiCiIdentity();
    ASSERT_EQ(responder.identities.size(), 1u);
    EXPECT_EQ(responder.identities[0].version, "unknown");
    // Detached before the local responder is destroyed.
    input.SetMidiCiResponder(nullptr);
}

/** Records, for every message it sends, whether the clock broadcaster held its ticks back. */
class HoldWatchingOutput : public MidiOutputDevice
{
public:
    explicit HoldWatchingOutput(const MidiClockBroadcaster& clock)
        : MidiOutputDevice(nullptr, "W")
        , broadcaster(clock)
    {
    }

    // Records the hold state at the moment each reply is sent, not the message itself.
    void SendMessage(const MidiMessage&) override { held.push_back(broadcaster.IsHoldingSends()); }

    const MidiClockBroadcaster& broadcaster;
    std::vector<bool> held;
};

TEST_F(EngineMidiInputTest, TheTimingClockIsHeldWhileMidiCiRepliesGoOut)
{
    std::shared_ptr<LoopbackMidiDeviceType::Output> clockOutput = Output("O");
    // A second handle on output "O", giving the broadcaster somewhere to send.
    MidiClockBroadcaster broadcaster(*clockOutput);
    HoldWatchingOutput watcher(broadcaster);
    externalGroup.AddOutput(&watcher);
    FakeResponder responder;
    input.SetMidiCiResponder(&responder);
    input.SetClockBroadcaster(&broadcaster);

    for (const size_t count : {3u, 0u})
    {
        SCOPED_TRACE(std::to_string(count) + " replies");
        responder.replies.assign(count, Message({0xF0, 0x7E, 0x7F, 0x0D, 0x71, 0xF7}));
        watcher.held.clear();
        Play(outsider, {0xF0, 0x7E, 0x7F, 0x0D, 0x70, 0x01, 0xF7});
        // Every reply goes out while the clock is held, and the hold is lifted afterwards, also
        // when there are no replies to send.
        EXPECT_EQ(watcher.held, std::vector<bool>(count, true));
        EXPECT_FALSE(broadcaster.IsHoldingSends());
    }

    // Detached before watcher, broadcaster and responder go out of scope.
    input.SetClockBroadcaster(nullptr);
    input.SetMidiCiResponder(nullptr);
    externalGroup.RemoveOutput(&watcher);
}

} // namespace EngineMidiInputTests
