/*
 * Tests the device manager and the device type contract, mostly through the loopback type, which
 * lets a test set its port names, deliver messages and count the devices it creates. A fresh
 * manager's current type is a Dummy type with no ports, whose descriptors offer only None.
 * RefreshDeviceLists reports a list that differs from the last one, and broadcasts it to change
 * listeners and to both descriptors' listeners. Opened devices are shared per port while any
 * reference lives and are created afresh once the last goes, even when threads race or a dying
 * device's successor opens first. Port parameters convert between indexes, texts and stored names.
 */
#include "MIDI/Devices/MidiDeviceManager.h"
#include "MIDI/Devices/MidiDeviceParameterDescriptor.h"
#include "MIDI/Devices/MidiDeviceType.h"

#include "LoopbackMidiDeviceType.h"

#include <gtest/gtest.h>

#include <thread>

// A namespace of its own: the test sources are compiled in batches.
namespace MidiDeviceTypeTests
{

using namespace MidiTesting;

namespace
{

/** Counts the change messages of a device type. */
struct ChangeCounter : ChangeListener
{
    void ChangeListenerCallback(ChangeBroadcaster*) override { ++count; }
    int32_t count = 0;
};

/** Counts the change notifications of a descriptor. */
struct DescriptorWatcher : ParameterDescriptor::Listener
{
    void DescriptorChanged(ParameterDescriptor*) override { ++count; }
    int32_t count = 0;
};

class DeviceTypes : public testing::Test
{
protected:
    void SetPorts(std::vector<std::string> inputs, std::vector<std::string> outputs)
    {
        type.SetPorts(std::move(inputs), std::move(outputs));
        type.RefreshDeviceLists();
    }

    LoopbackMidiDeviceType type;
};

} // namespace

TEST(MidiDeviceManager, AFreshManagerOffersOnlyTheDummyTypeWithoutPorts)
{
    MidiDeviceManager manager;
    MidiDeviceType* dummy = manager.GetCurrentDeviceType();
    ASSERT_NE(dummy, nullptr);
    EXPECT_STREQ(dummy->GetTypeName(), "Dummy");
    EXPECT_STREQ(dummy->GetInputDescriptor().GetName(), "Dummy Input");
    EXPECT_STREQ(dummy->GetOutputDescriptor().GetName(), "Dummy Output");
    for (ParameterDescriptor* descriptor : {static_cast<ParameterDescriptor*>(&dummy->GetInputDescriptor()),
                                            static_cast<ParameterDescriptor*>(&dummy->GetOutputDescriptor())})
    {
        // With no ports, both descriptors span only -1, which reads as None, and the Dummy type
        // opens nothing.
        EXPECT_EQ(descriptor->GetMinInt(), -1);
        EXPECT_EQ(descriptor->GetMaxInt(), -1);
        EXPECT_EQ(descriptor->ConvertValueToText(Value(-1)), "None");
    }
    EXPECT_EQ(dummy->OpenInputDevice(nullptr, "A"), nullptr);
    EXPECT_EQ(dummy->OpenOutputDevice("A"), nullptr);
}

TEST(MidiDeviceManager, AnAddedTypeHasReadItsPortsAndBecomesCurrentOnlyWhenAsked)
{
    MidiDeviceManager manager;
    auto first = std::make_unique<LoopbackMidiDeviceType>();
    first->SetPorts({"In"}, {"Out 1", "Out 2"});
    LoopbackMidiDeviceType* added = first.get();
    // Adding reads the type's port lists, as the counts show without a RefreshDeviceLists call;
    // false leaves the Dummy type current.
    manager.AddDeviceType(std::move(first), false);
    EXPECT_STREQ(manager.GetCurrentDeviceType()->GetTypeName(), "Dummy");
    EXPECT_EQ(added->GetNumPorts(true), 1);
    EXPECT_EQ(added->GetNumPorts(false), 2);

    auto second = std::make_unique<LoopbackMidiDeviceType>();
    LoopbackMidiDeviceType* current = second.get();
    manager.AddDeviceType(std::move(second), true);
    // A null type is passed over: the current type stays the one added before it.
    manager.AddDeviceType(nullptr, true);
    EXPECT_EQ(manager.GetCurrentDeviceType(), current);
}

TEST_F(DeviceTypes, OnlyAChangedListTellsTheListeners)
{
    ChangeCounter counter;
    DescriptorWatcher inputWatcher;
    DescriptorWatcher outputWatcher;
    type.AddChangeListener(&counter);
    type.GetInputDescriptor().AddListener(&inputWatcher);
    type.GetOutputDescriptor().AddListener(&outputWatcher);

    struct Case
    {
        const char* what;
        std::vector<std::string> inputs;
        std::vector<std::string> outputs;
        bool changed;
    };
    // Each case is compared with the lists of the case before it, so the order of the table
    // matters: the same names in another order count as changed, and going from empty to empty
    // does not.
    const Case cases[] = {
        {"first ports", {"A", "B"}, {"X"}, true},
        {"the same lists", {"A", "B"}, {"X"}, false},
        {"the same names in another order", {"B", "A"}, {"X"}, true},
        {"only an output changed", {"B", "A"}, {"Y"}, true},
        {"a name one byte longer", {"B", "A "}, {"Y"}, true},
        {"nothing", {}, {}, true},
        {"still nothing", {}, {}, false},
    };
    int32_t expected = 0;
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.what);
        type.SetPorts(c.inputs, c.outputs);
        EXPECT_EQ(type.RefreshDeviceLists(), c.changed);
        // expected counts the changed lists so far, and each of the three counters must equal it.
        expected += c.changed ? 1 : 0;
        EXPECT_EQ(counter.count, expected);
        EXPECT_EQ(inputWatcher.count, expected) << "the descriptors tell their own listeners";
        EXPECT_EQ(outputWatcher.count, expected);
    }
    type.RemoveChangeListener(&counter);
    type.GetInputDescriptor().RemoveListener(&inputWatcher);
    type.GetOutputDescriptor().RemoveListener(&outputWatcher);
}

TEST_F(DeviceTypes, AnOpenPortIsSharedAndOpenedAfreshOnceReleased)
{
    SetPorts({"A", "B"}, {"X"});

    std::shared_ptr<MidiInputDevice> first = type.OpenInputDevice(nullptr, "A");
    ASSERT_NE(first, nullptr);
    EXPECT_EQ(first->GetName(), "A");
    EXPECT_EQ(first->GetDeviceType(), &type);
    std::shared_ptr<MidiInputDevice> second = type.OpenInputDevice(nullptr, "A");
    EXPECT_EQ(second, first) << "the same device while a reference lives";
    EXPECT_EQ(type.inputsCreated.load(), 1);

    std::weak_ptr<MidiInputDevice> old = first;
    first.reset();
    second.reset();
    EXPECT_TRUE(old.expired()) << "the type keeps no port open by itself";
    std::shared_ptr<MidiInputDevice> reopened = type.OpenInputDevice(nullptr, "A");
    ASSERT_NE(reopened, nullptr);
    EXPECT_EQ(type.inputsCreated.load(), 2) << "a new device after the last reference went";
    EXPECT_EQ(type.OpenInputDevice(nullptr, "A"), reopened);

    std::shared_ptr<MidiOutputDevice> output = type.OpenOutputDevice("X");
    ASSERT_NE(output, nullptr);
    EXPECT_EQ(type.OpenOutputDevice("X"), output);
    output.reset();
    EXPECT_NE(type.OpenOutputDevice("X"), nullptr);
    // One output was created for the first two opens, and one more after the reset.
    EXPECT_EQ(type.outputsCreated.load(), 2);

    EXPECT_EQ(type.OpenInputDevice(nullptr, "C"), nullptr) << "a port that cannot be opened";
    // A is only an input port, so opening it as an output gives nothing.
    EXPECT_EQ(type.OpenOutputDevice("A"), nullptr);
}

TEST_F(DeviceTypes, ADyingDeviceLeavesTheEntryOfItsSuccessorAlone)
{
    // The last reference goes on one thread while another thread opens the port again: the new
    // device takes the table's entry before the old one has left it.
    SetPorts({"A"}, {});
    std::shared_ptr<MidiInputDevice> successor;
    // The hook runs as an input device is destroyed and, the first time, opens the same port
    // again, so the new device enters the type's table while the dying one has not yet left it.
    type.onInputDestroyed = [&](const std::string& name)
    {
        if (successor == nullptr)
            successor = type.OpenInputDevice(nullptr, name);
    };
    // The temporary is the only reference, so reset destroys the device at once and runs the hook.
    type.OpenInputDevice(nullptr, "A").reset();
    ASSERT_NE(successor, nullptr);
    EXPECT_EQ(type.inputsCreated.load(), 2);

    // Cleared so that the successor's own destruction at the end of the test does not run a hook
    // that refers to this test's local.
    type.onInputDestroyed = nullptr;
    EXPECT_EQ(type.OpenInputDevice(nullptr, "A"), successor) << "the successor is still the port's device";
    EXPECT_EQ(type.inputsCreated.load(), 2);
}

TEST_F(DeviceTypes, PortsAreOpenedAndReleasedOnManyThreadsAtOnce)
{
    SetPorts({"A", "B"}, {"X", "Y"});
    constexpr int32_t threads = 4;
    constexpr int32_t rounds = 2000;
    std::atomic<int32_t> failures{0};
    std::vector<std::thread> workers;
    for (int32_t t = 0; t < threads; ++t)
        workers.emplace_back(
            [&, t]
            {
                // Threads 0 and 2 use A and X, threads 1 and 3 use B and Y, so two threads contend
                // for each port, each round releasing its devices while the other may be opening
                // them.
                const std::string input = t % 2 == 0 ? "A" : "B";
                const std::string output = t % 2 == 0 ? "X" : "Y";
                for (int32_t round = 0; round < rounds; ++round)
                {
                    std::shared_ptr<MidiInputDevice> in = type.OpenInputDevice(nullptr, input);
                    std::shared_ptr<MidiOutputDevice> out = type.OpenOutputDevice(output);
                    // Any null device, or one named for another port, counts as a failure.
                    if (in == nullptr || out == nullptr || in->GetName() != input || out->GetName() != output)
                        failures.fetch_add(1);
                    // The references go here, on this thread, while the others open the ports.
                }
            });
    for (std::thread& worker : workers)
        worker.join();
    EXPECT_EQ(failures.load(), 0);

    // Everything was released: the ports open afresh, once.
    std::shared_ptr<MidiInputDevice> in = type.OpenInputDevice(nullptr, "A");
    // created is read after the first open, so the second open can be shown to create nothing.
    const int32_t created = type.inputsCreated.load();
    EXPECT_EQ(type.OpenInputDevice(nullptr, "A"), in);
    EXPECT_EQ(type.inputsCreated.load(), created);
}

TEST_F(DeviceTypes, APortParameterIsStoredByName)
{
    SetPorts({"A", "B", "C"}, {});
    const MidiDeviceParameterDescriptor<1>& descriptor = type.GetInputDescriptor();
    // Three ports give indexes 0 to 2.
    EXPECT_EQ(descriptor.GetMaxInt(), 2);
    EXPECT_EQ(descriptor.ConvertValueToStorage(Value(2)), Value(std::string("C")));
    EXPECT_EQ(descriptor.ConvertValueToStorage(Value(-1)), Value(std::string("None")));

    struct Case
    {
        const char* what;
        Value value;
        std::string text;
    };
    // Index 3 lies beyond the list and gives empty text; a string value is read as index 0.
    const Case texts[] = {
        {"a port", Value(1), "B"},
        {"none", Value(-1), "None"},
        {"beyond the list", Value(3), ""},
        {"not an integer: index 0", Value(std::string("B")), "A"},
    };
    for (const Case& c : texts)
    {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(descriptor.ConvertValueToText(c.value), c.text);
    }

    // The list changes: stored names find their ports again, or none.
    SetPorts({"C", "D"}, {});
    // Against the new list of C and D, C has moved from index 2 to 0 and B is gone; an empty text
    // in the table marks a stored value that is not a text.
    const Case stored[] = {
        {"a port that moved", Value(0), "C"},
        {"a port that went", Value(-1), "B"},
        {"none", Value(-1), "None"},
        {"not a text", Value(-1), ""},
    };
    for (const Case& c : stored)
    {
        SCOPED_TRACE(c.what);
        // The non-text case stores the integer 7.
        const Value storedValue = c.text.empty() ? Value(7) : Value(c.text);
        EXPECT_EQ(descriptor.ConvertValueFromStorage(storedValue), c.value);
        // Reading the stored value's text as text gives the same index, and -1 in the non-text
        // case.
        EXPECT_EQ(descriptor.ConvertTextToValue(storedValue.ToText()).GetInt(),
                  c.text.empty() ? -1 : c.value.GetInt());
    }
    // The output list is empty, so even C, an input, gives -1.
    EXPECT_EQ(type.GetOutputDescriptor().ConvertValueFromStorage(Value(std::string("C"))), Value(-1))
        << "the output descriptor reads the output list";
}

TEST(MidiDeviceParameterDescriptor, WithoutATypeOnlyNoneIsOffered)
{
    MidiDeviceParameterDescriptor<1> descriptor("Detached Input", nullptr);
    EXPECT_TRUE(MidiDeviceParameterDescriptor<1>::GetEmptyNameList().empty());
    // Both instantiations hand out the one same empty list.
    EXPECT_EQ(&MidiDeviceParameterDescriptor<1>::GetEmptyNameList(),
              &MidiDeviceParameterDescriptor<0>::GetEmptyNameList());
    EXPECT_EQ(descriptor.GetMaxInt(), -1);
    EXPECT_EQ(descriptor.ConvertValueToText(Value(-1)), "None");
    EXPECT_EQ(descriptor.ConvertValueToText(Value(0)), "");
    // With no type, no name matches, so any text gives -1.
    EXPECT_EQ(descriptor.ConvertTextToValue("A"), Value(-1));
}

} // namespace MidiDeviceTypeTests
