/*
 * Exercises the MIDI input and output selectors, parameters whose integer value is an index into a
 * loopback device type's port list, with -1 for None. Selecting an index opens that port through
 * the type and holds the shared device. When a refreshed list loses the port, the selector drops
 * to -1 and releases the device but keeps the name. When a later list holds that name again, it
 * selects the port at its new index. Input selectors pass their device's messages on to their own
 * listeners, and a stored selection is the port's name.
 */
#include "MIDI/Devices/MidiDeviceSelectors.h"

#include "LoopbackMidiDeviceType.h"

#include <gtest/gtest.h>

// A namespace of its own: the test sources are compiled in batches.
namespace MidiDeviceSelectorsTests
{

using namespace MidiTesting;

namespace
{

class Selectors : public testing::Test
{
protected:
    // Replaces the loopback's port lists and refreshes at once, since the tests expect the
    // selectors to have followed the new lists when this returns.
    void SetPorts(std::vector<std::string> inputs, std::vector<std::string> outputs)
    {
        type.SetPorts(std::move(inputs), std::move(outputs));
        type.RefreshDeviceLists();
    }

    static void Select(ServerObject& selector, int32_t index)
    {
        selector.SetValue(Value(index), ServerObject::directChangeMode);
    }

    static int32_t Selected(ServerObject& selector) { return selector.GetValue().GetInt(); }

    // A note-on of key 60, velocity 100 on the first channel, delivered through the loopback
    // ports.
    const MidiMessage noteOn = Message({0x90, 60, 100});
    LoopbackMidiDeviceType type;
    RecordingListener recorder;
};

} // namespace

TEST_F(Selectors, AnInputSelectorFollowsAPortThatDisappearsAndReturns)
{
    SetPorts({"A", "B"}, {});
    MidiInputSelector selector("Input", &type);
    EXPECT_EQ(Selected(selector), -1);
    EXPECT_EQ(selector.GetSelectedInput(), nullptr);
    EXPECT_EQ(selector.GetParameterDescriptor(), &type.GetInputDescriptor());
    EXPECT_EQ(selector.GetListenerName(), "MidiInputSelector Input");

    Select(selector, 1);
    std::weak_ptr<MidiInputDevice> first = selector.GetSelectedInput();
    ASSERT_FALSE(first.expired());
    EXPECT_EQ(first.lock()->GetName(), "B");
    EXPECT_EQ(selector.GetSelectedName(), "B");
    EXPECT_EQ(selector.GetValueAsString(false), "B");

    SetPorts({"A"}, {});
    EXPECT_EQ(Selected(selector), -1);
    EXPECT_EQ(selector.GetSelectedInput(), nullptr);
    // The selector held the only reference, so losing the port destroys the device.
    EXPECT_TRUE(first.expired()) << "the port is released";
    EXPECT_EQ(selector.GetSelectedName(), "B") << "and remembered";

    SetPorts({"C"}, {});
    EXPECT_EQ(Selected(selector), -1);
    EXPECT_EQ(selector.GetSelectedName(), "B");

    SetPorts({"B", "C"}, {});
    // B is back at index 0, so the remembered name picks the new index, not the old 1.
    EXPECT_EQ(Selected(selector), 0);
    ASSERT_NE(selector.GetSelectedInput(), nullptr);
    EXPECT_EQ(selector.GetSelectedInput()->GetName(), "B");
    EXPECT_EQ(type.inputsCreated.load(), 2) << "opened again";
}

TEST_F(Selectors, APortThatKeepsItsIndexIsStillFollowed)
{
    SetPorts({"A", "B"}, {});
    MidiInputSelector selector("Input", &type);
    Select(selector, 1);
    std::shared_ptr<MidiInputDevice> opened = selector.GetSelectedInput();

    // B keeps index 1 in the new list, so the selector keeps its device instead of reopening it.
    SetPorts({"C", "B"}, {});
    EXPECT_EQ(Selected(selector), 1);
    EXPECT_EQ(selector.GetSelectedInput(), opened) << "the same port stays open";
    EXPECT_EQ(selector.GetSelectedName(), "B");

    opened.reset();
    SetPorts({"C"}, {});
    EXPECT_EQ(Selected(selector), -1);
    SetPorts({"C", "D", "B"}, {});
    EXPECT_EQ(Selected(selector), 2) << "the name was kept through the list that left the index alone";
}

TEST_F(Selectors, TheSelectedInputsMessagesReachTheSelectorsListeners)
{
    SetPorts({"A", "B"}, {});
    MidiInputSelector selector("Input", &type);
    selector.AddListener(&recorder);
    Select(selector, 0);
    std::shared_ptr<MidiInputDevice> a = selector.GetSelectedInput();
    type.Deliver("A", noteOn);
    const std::vector<RecordingListener::Received> received = recorder.Take();
    ASSERT_EQ(received.size(), 1u);
    EXPECT_EQ(received[0].source, a.get());
    EXPECT_EQ(received[0].bytes, BytesOf(noteOn));

    Select(selector, 1);
    type.Deliver("A", noteOn);
    // After a change, the old input has lost the selector as a listener, so its messages stop
    // here.
    EXPECT_EQ(recorder.GetCount(), 0u) << "nothing of the old input after a change of selection";
    EXPECT_EQ(a->GetNumListeners(), 0u);
    type.Deliver("B", noteOn);
    EXPECT_EQ(recorder.Take().size(), 1u);

    Select(selector, -1);
    EXPECT_EQ(selector.GetSelectedInput(), nullptr) << "\"None\" closes the port";
    EXPECT_EQ(selector.GetSelectedName(), "None");
    // Deliver reports false here because no device for B is open any more.
    EXPECT_FALSE(type.Deliver("B", noteOn));
    selector.RemoveListener(&recorder);
}

TEST_F(Selectors, AnOutputSelectorOpensItsPortForItsOwnerToSendTo)
{
    SetPorts({"A"}, {"X", "Y"});
    MidiOutputSelector selector("Output", &type);
    EXPECT_EQ(selector.GetParameterDescriptor(), &type.GetOutputDescriptor());
    Select(selector, 1);
    std::shared_ptr<MidiOutputDevice> output = selector.GetSelectedOutput();
    ASSERT_NE(output, nullptr);
    EXPECT_EQ(output->GetName(), "Y");
    // The loopback output records the bytes it was sent, which GetSent reads back.
    output->SendMessage(noteOn);
    EXPECT_EQ(std::dynamic_pointer_cast<LoopbackMidiDeviceType::Output>(output)->GetSent(),
              std::vector<std::vector<uint8_t>>{BytesOf(noteOn)});

    std::weak_ptr<MidiOutputDevice> held = output;
    output.reset();
    SetPorts({"A"}, {"X"});
    EXPECT_EQ(Selected(selector), -1);
    EXPECT_TRUE(held.expired());
    SetPorts({"A"}, {"Y"});
    EXPECT_EQ(Selected(selector), 0);
    EXPECT_NE(selector.GetSelectedOutput(), nullptr);
}

TEST_F(Selectors, AStoredSelectionIsAPortName)
{
    SetPorts({"A", "B"}, {});
    MidiInputSelector selector("Input", &type);
    Select(selector, 1);
    Value stored;
    // The stored value is the name, so it survives a list whose indexes differ.
    selector.GetValueForStorage(stored);
    EXPECT_EQ(stored, Value(std::string("B")));

    MidiInputSelector loaded("Input", &type);
    loaded.SetValueFromStorage(stored);
    EXPECT_EQ(Selected(loaded), 1);
    // The loaded selector finds B at index 1 and, since the port is still open, the type hands it
    // the same device.
    EXPECT_EQ(loaded.GetSelectedInput(), selector.GetSelectedInput()) << "both hold the one open port";
}

} // namespace MidiDeviceSelectorsTests
