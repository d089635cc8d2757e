/*
 * Exercises MidiDeviceGroup against the LoopbackDevices fixture, whose device type delivers bytes
 * to named inputs and wires an output to the input of the same name. A group listens to its member
 * inputs and redelivers their messages to its own listeners with the member as source. It also
 * sends to every member output and forwards, through its transmit listener, whatever an input
 * delivers to that listener. The tests cover membership by raw pointer or shared_ptr, letting go
 * of members on removal, on clearing or at the group's end, feedback loops between groups, timed
 * active sensing driven by the fixture's engine timers, and membership changes racing a delivering
 * thread.
 */
#include "MIDI/Devices/MidiDeviceGroup.h"

#include "MidiDeviceTesting.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <functional>
#include <future>
#include <thread>

// A namespace of its own: the test sources are compiled in batches.
namespace MidiDeviceGroupTests
{

using namespace MidiTesting;

TEST_F(LoopbackDevices, AGroupRedeliversItsMembersMessagesWithTheMemberAsSource)
{
    // The inputs first: a member that the caller keeps must outlive the group.
    std::shared_ptr<MidiInputDevice> a = Input("A", MidiInputDevice::passesRealtime);
    std::shared_ptr<MidiInputDevice> b = Input("B");
    MidiDeviceGroup group(context, "Internal MIDI");
    group.AddListener(&recorder);

    // Adding the same input twice, by raw pointer or by shared_ptr, registers the group as a
    // listener once and holds at most one reference. Null inputs of either kind are ignored.
    group.AddInput(a.get());
    group.AddInput(a.get());
    EXPECT_EQ(a->GetNumListeners(), 1u) << "the same input twice registers once";
    group.AddInput(b);
    group.AddInput(b);
    EXPECT_EQ(b.use_count(), 2) << "the same shared input twice keeps one reference";
    group.AddInput(std::shared_ptr<MidiInputDevice>());
    group.AddInput(static_cast<MidiInputDevice*>(nullptr));

    type.Deliver("A", noteOn);
    // A was made with passesRealtime, yet its timing clock still does not reach the group's
    // listeners. Only the note-on from A and the note-off from B arrive, in delivery order.
    type.Deliver("A", timingClock);
    type.Deliver("B", Message({0x80, 60, 0}));
    const std::vector<RecordingListener::Received> received = recorder.Take();
    ASSERT_EQ(received.size(), 2u) << "realtime bytes do not pass a group";
    EXPECT_EQ(received[0].source, a.get());
    EXPECT_EQ(received[0].bytes, BytesOf(noteOn));
    EXPECT_EQ(received[1].source, b.get());
    // Unregisters the fixture's recorder before the group goes out of scope.
    group.RemoveListener(&recorder);
}

TEST_F(LoopbackDevices, AnInputThatOutlivesTheGroupNoLongerReachesIt)
{
    std::shared_ptr<MidiInputDevice> shared = Input("A");
    RecordingListener other("Other user");
    // A second listener on the same input stands for another user, which must keep hearing A after
    // the group has let go.
    shared->AddListener(&other);

    struct Case
    {
        const char* how;
        std::function<void(MidiDeviceGroup&, MidiInputDevice*)> leave;
    };
    // A null leave destroys the group instead, so release in the destructor is tested too.
    const Case cases[] = {
        {"RemoveInput", [](MidiDeviceGroup& group, MidiInputDevice* input) { group.RemoveInput(input); }},
        {"ClearDevices", [](MidiDeviceGroup& group, MidiInputDevice*) { group.ClearDevices(); }},
        {"the group's end", nullptr},
    };
    // Three ways to leave times two ownership modes make six rounds, each delivering two note-ons
    // to the other user, hence 6*2 = 12 at the end.
    for (const Case& c : cases)
        for (const bool asShared : {false, true})
        {
            SCOPED_TRACE(std::string(c.how) + (asShared ? ", kept by the group" : ", kept by the caller"));
            auto group = std::make_unique<MidiDeviceGroup>(context, "External MIDI");
            group->AddListener(&recorder);
            if (asShared)
                group->AddInput(shared);
            else
                group->AddInput(shared.get());
            // The group and the other user each listen once, whichever way the group holds the
            // input.
            EXPECT_EQ(shared->GetNumListeners(), 2u);
            type.Deliver("A", noteOn);
            EXPECT_EQ(recorder.Take().size(), 1u);

            if (c.leave)
                c.leave(*group, shared.get());
            else
                group.reset();
            EXPECT_EQ(shared->GetNumListeners(), 1u) << "only the other user listens";
            // The group keeps no shared reference after it leaves, so only the test's own pointer
            // remains.
            EXPECT_EQ(shared.use_count(), 1);
            type.Deliver("A", noteOn);
            EXPECT_EQ(recorder.Take().size(), 0u);
            // After group.reset() there is no group to unregister from.
            if (group != nullptr)
                group->RemoveListener(&recorder);
        }
    EXPECT_EQ(other.Take().size(), 6u * 2u);
    shared->RemoveListener(&other);
}

TEST_F(LoopbackDevices, AGroupSendsToEveryOutputAndItsTransmitListenerForwards)
{
    MidiDeviceGroup group(context, "External MIDI");
    std::shared_ptr<LoopbackMidiDeviceType::Output> a = Output("A");
    std::shared_ptr<LoopbackMidiDeviceType::Output> b = Output("B");
    // Outputs are deduplicated like inputs. b, added twice as shared, gains one reference, and a,
    // added twice by raw pointer, receives each message once.
    group.AddOutput(b);
    group.AddOutput(a.get());
    group.AddOutput(a.get());
    group.AddOutput(b);
    EXPECT_EQ(b.use_count(), 2);

    std::shared_ptr<MidiInputDevice> input = Input("A");
    RecordingListener echo;
    input->AddListener(&echo);
    group.SendMessage(noteOn);
    EXPECT_EQ(a->GetSent(), ByteList{BytesOf(noteOn)});
    EXPECT_EQ(b->GetSent(), ByteList{BytesOf(noteOn)});
    EXPECT_EQ(echo.Take().size(), 1u) << "the loopback wires output A to input A";

    // An input whose port is not wired back to the group's outputs.
    std::shared_ptr<MidiInputDevice> other = Input("C");
    // Input C is wired to no output, so what b sends after this comes only through the transmit
    // listener forwarding C's program change.
    other->AddListener(&group.GetTransmitListener());
    type.Deliver("C", Message({0xC0, 5}));
    EXPECT_EQ(b->GetSent().back(), (std::vector<uint8_t>{0xC0, 5}));
    other->RemoveListener(&group.GetTransmitListener());

    // Removing b drops the group's reference to it. a then has the note-on, the forwarded 0xC0 5
    // and a second note-on, three sends, while b stops at two.
    group.RemoveOutput(b.get());
    EXPECT_EQ(b.use_count(), 1);
    group.SendMessage(noteOn);
    EXPECT_EQ(a->GetSent().size(), 3u);
    EXPECT_EQ(b->GetSent().size(), 2u);
    input->RemoveListener(&echo);
}

TEST_F(LoopbackDevices, AMessageThatComesBackToAGroupItIsPassingIsFeedbackAndGoesNoFurther)
{
    std::shared_ptr<MidiInputDevice> a = Input("A");
    std::shared_ptr<MidiInputDevice> c = Input("C");
    std::shared_ptr<LoopbackMidiDeviceType::Output> output = Output("A");
    MidiDeviceGroup first(context, "External MIDI");
    MidiDeviceGroup second(context, "Internal MIDI");
    RecordingListener other("Other");
    first.AddListener(&recorder);
    second.AddListener(&other);

    struct Case
    {
        const char* name;
        std::function<void()> wire;
        std::function<void()> play;
        size_t heardByFirst;
        size_t heardBySecond;
        size_t sent;
    };
    const Case cases[] = {
        {"an output wired back to a member input that the transmit listener forwards",
         [&]
         {
             first.AddInput(a.get());
             first.AddOutput(output.get());
             // A's note-on reaches first and is forwarded to output A, which loops it back to
             // input A. First hears that echo but does not forward it again, so output A sends
             // once.
             a->AddListener(&first.GetTransmitListener());
         },
         [&] { type.Deliver("A", noteOn); },
         2, // the message and its echo
         0, 1},
        {"a group that is its own member",
         [&]
         {
             first.AddInput(c.get());
             // A group listed among its own inputs passes C's note-on to its listeners once.
             first.AddInput(&first);
         },
         [&] { type.Deliver("C", noteOn); }, 1, 0, 0},
        {"two groups, each a member of the other",
         [&]
         {
             first.AddInput(c.get());
             // C's note-on goes from first to second and is not handed back to first.
             first.AddInput(&second);
             second.AddInput(&first);
         },
         [&] { type.Deliver("C", noteOn); }, 1, 1, 0},
        {"two groups, each an output of the other",
         [&]
         {
             // Sending through first reaches second, which would send back to first. Output A gets
             // the message once, and the listeners of both groups hear nothing.
             first.AddOutput(&second);
             first.AddOutput(output.get());
             second.AddOutput(&first);
         },
         [&] { first.SendMessage(noteOn); }, 0, 0, 1},
    };
    for (const Case& test : cases)
    {
        SCOPED_TRACE(test.name);
        test.wire();
        const size_t sentBefore = output->GetSent().size();
        // Plays on another thread so that a loop which never ends shows up as a timeout. The test
        // aborts there because the future's destructor would wait for that thread forever.
        auto played = std::async(std::launch::async, test.play);
        if (played.wait_for(std::chrono::minutes(1)) != std::future_status::ready)
        {
            ADD_FAILURE() << "the message goes round the loop for good";
            std::abort();
        }
        EXPECT_EQ(recorder.Take().size(), test.heardByFirst);
        EXPECT_EQ(other.Take().size(), test.heardBySecond);
        EXPECT_EQ(output->GetSent().size() - sentBefore, test.sent);
        // Unwires between cases, so each case starts with both groups empty and with A free of the
        // transmit listener.
        a->RemoveListener(&first.GetTransmitListener());
        first.ClearDevices();
        second.ClearDevices();
    }
    first.RemoveListener(&recorder);
    second.RemoveListener(&other);
}

TEST_F(LoopbackDevices, IdleOutputsHearActiveSensingEvery270Milliseconds)
{
    MidiDeviceGroup group(context, "External MIDI");
    std::shared_ptr<LoopbackMidiDeviceType::Output> output = Output("A");
    group.AddOutput(output);
    // Returns the messages sent since the previous call and moves seen past them.
    const auto sentSince = [&output](size_t& seen)
    {
        const ByteList sent = output->GetSent();
        ByteList fresh(sent.begin() + static_cast<std::ptrdiff_t>(seen), sent.end());
        seen = sent.size();
        return fresh;
    };
    size_t seen = 0;

    // Enabling sensing sends nothing while no message has gone out yet.
    group.EnableSensingTransmit();
    engine.timers.Advance(1000);
    EXPECT_TRUE(sentSince(seen).empty()) << "it starts with the next message";

    group.SendMessage(noteOn);
    engine.timers.Advance(269);
    EXPECT_EQ(sentSince(seen), ByteList{BytesOf(noteOn)});
    // The 0xFE goes out 270 ms after the last message, then every further 270 ms while the output
    // stays idle.
    engine.timers.Advance(1);
    EXPECT_EQ(sentSince(seen), ByteList{BytesOf(activeSensing)});
    engine.timers.Advance(270 * 3);
    EXPECT_EQ(sentSince(seen), ByteList(3, BytesOf(activeSensing)));

    engine.timers.Advance(100);
    group.SendMessage(noteOn);
    engine.timers.Advance(269);
    EXPECT_EQ(sentSince(seen), ByteList{BytesOf(noteOn)}) << "each message postpones the next 0xFE";
    engine.timers.Advance(1);
    EXPECT_EQ(sentSince(seen), ByteList{BytesOf(activeSensing)});

    // Once sensing is disabled, a second of idle time after a message produces no 0xFE.
    group.DisableSensingTransmit();
    engine.timers.Advance(1000);
    group.SendMessage(noteOn);
    engine.timers.Advance(1000);
    EXPECT_EQ(sentSince(seen), ByteList{BytesOf(noteOn)});
}

TEST_F(LoopbackDevices, MembersComeAndGoWhileADriverThreadDelivers)
{
    auto group = std::make_unique<MidiDeviceGroup>(context, "Internal MIDI");
    group->AddListener(&recorder);
    std::shared_ptr<MidiInputDevice> input = Input("A");
    std::atomic<bool> stop{false};
    // Delivers to A in a tight loop, so every add, remove and clear below, and finally the group's
    // destruction, races a delivery.
    std::thread driver(
        [&]
        {
            while (!stop.load())
                type.Deliver("A", noteOn);
        });
    for (int32_t round = 0; round < 500; ++round)
    {
        group->AddInput(input);
        group->RemoveInput(input.get());
        group->AddInput(input.get());
        group->ClearDevices();
    }
    // Ends with the group holding the input as shared and destroys the group while the driver
    // still runs. Afterwards the input has no listener left.
    group->AddInput(input);
    group.reset();
    stop.store(true);
    driver.join();
    EXPECT_EQ(input->GetNumListeners(), 0u);
}

} // namespace MidiDeviceGroupTests
