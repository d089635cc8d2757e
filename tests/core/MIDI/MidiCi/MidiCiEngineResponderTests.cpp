/*
 * Drives MIDI-CI end to end through an engine root: a loopback device's input "X" and output "O"
 * are placed in the root's External MIDI group. A Discovery fed into "X" is then checked against
 * what appears on "O". The fixture is parameterised on whether the test product registers Property
 * Exchange resources, since without them the root has no MidiCiDeviceSource and MIDI-CI traffic
 * gets no reply. The tests cover the Discovery reply, the Invalidate MUID sent when the same MUID
 * shows up again or the engine withdraws its own, and the clock broadcaster holding its ticks
 * while the replies go out.
 */
#include "MIDI/MidiCi/MidiCiEngineResponder.h"

#include "Engine/Engine.h"
#include "Engine/Midi/MidiCiIdentity.h"
#include "Engine/Sync/MidiSyncManager.h"
#include "MIDI/Devices/MidiDeviceGroup.h"
#include "MIDI/MidiCi/MidiCiDeviceManager.h"
#include "Object/Product/MidiCiDeviceSource.h"

#include "LoopbackMidiDeviceType.h"
#include "MidiCiTesting.h"
#include "ModelTesting.h"
#include "SeedTesting.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

// A namespace of its own: the test sources are compiled in batches.
namespace MidiCiEngineResponderTests
{

using namespace Corvane;
using namespace Corvane::Midi::MidiCi;
using namespace MidiCiTesting;

// The remote device's MUID, within 28 bits and outside the broadcast value.
constexpr int32_t remoteMuid = 0x0234567;
// The outside device's 16-byte identity block; only its first byte is checked after it is stored.
const ByteList remoteIdentity{0x41, 0, 0, 1, 0, 2, 0, 1, 0, 0, 0, 0x0E, 0, 0x10, 0, 0};

/** A product with Property Exchange resources, or without any. */
class ResourceProduct : public ModelTesting::TestProduct
{
public:
    // Resources are registered in the constructor, before the fixture builds the engine root that
    // looks for them.
    explicit ResourceProduct(bool offersResources)
    {
        if (offersResources)
            RegisterPropertyExchangeResources();
    }

    std::string GetProductVersion() const override { return "2.1.3"; }
    void MidiCiIdentityInvalidated(ObjectTree* tree) override
    {
        // Records which engine root reported the invalidation, so a test can check it came once
        // from the fixture's root.
        invalidated.push_back(EngineContextOf(tree));
    }

    std::vector<EngineContext*> invalidated;
};

/** An engine root whose "External MIDI" holds the outside device's input "X" and output "O"; what
    the device sends arrives at "X" as a driver delivers it.
*/
class ExternalMidiCi : public ::testing::TestWithParam<bool>
{
protected:
    // Members are built in declaration order, so the seed source and the product exist before the
    // root is made and before the ports are opened here.
    ExternalMidiCi()
    {
        type.SetPorts({"X"}, {"O"});
        type.RefreshDeviceLists();
        input = type.OpenInputDevice(root.get(), "X");
        output = std::dynamic_pointer_cast<MidiTesting::LoopbackMidiDeviceType::Output>(
            type.OpenOutputDevice("O"));
        MidiDeviceGroup& external = root->GetEngine()->GetExternalMidiGroup();
        external.AddInput(input.get());
        external.AddOutput(output.get());
    }

    // The devices leave the group before the members holding them are destroyed.
    ~ExternalMidiCi() override
    {
        MidiDeviceGroup& external = root->GetEngine()->GetExternalMidiGroup();
        external.RemoveInput(input.get());
        external.RemoveOutput(output.get());
    }

    /** The outside device's Discovery, to every device. */
    void SendDiscovery()
    {
        ByteList bytes{0xF0};
        // Reserves the 13 header bytes after 0xF0 that WriteMessageHeader fills: the sub-IDs, the
        // message type, the version and two MUIDs.
        bytes.resize(14);
        WriteMessageHeader(bytes.data() + 1, SubId2::discovery, remoteMuid, broadcastMuid);
        bytes.insert(bytes.end(), remoteIdentity.begin(), remoteIdentity.end());
        bytes.push_back(0xF7);
        type.Deliver("X", MidiTesting::Message(bytes));
    }

    /** What reached "O" but Active Sensing. */
    std::vector<ByteList> Sent()
    {
        std::vector<ByteList> sent;
        for (const ByteList& bytes : output->GetSent())
            if (bytes != ByteList{0xFE})
                sent.push_back(bytes);
        return sent;
    }

    // Seed 23 makes the root's own MUID the same on every run.
    SeedTesting::ScopedSeedSource seeds{23};
    ResourceProduct product{GetParam()};
    std::unique_ptr<EngineContext> root = std::make_unique<EngineContext>(0, "", 0, 0, 0.0, 0, false, false);
    MidiTesting::LoopbackMidiDeviceType type;
    std::shared_ptr<MidiInputDevice> input;
    std::shared_ptr<MidiTesting::LoopbackMidiDeviceType::Output> output;
};

TEST_P(ExternalMidiCi, ADiscoveryInGetsOneReplyOutWhenTheProductOffersResources)
{
    const bool offersResources = GetParam();
    MidiCiDeviceSource* devices = root->GetMidiCiDeviceSource();
    ASSERT_EQ(devices != nullptr, offersResources);

    SendDiscovery();
    if (!offersResources)
    {
        EXPECT_TRUE(Sent().empty()) << "MIDI-CI is ignored without resources";
        return;
    }

    // The engine told the manager its identity at the start; the reply carries it.
    const MidiCiIdentity identity = MidiCiIdentity::FromProduct(product);
    EXPECT_EQ(devices->GetOwnIdentity(), identity.block);
    const std::string deviceInfo = devices->BuildDeviceInfo();
    EXPECT_NE(deviceInfo.find("2.1.3"), std::string::npos) << deviceInfo;
    // The reply's device information must carry both the product version and the responder's
    // manufacturer name.
    EXPECT_NE(deviceInfo.find(MidiCiEngineResponder::manufacturerName), std::string::npos) << deviceInfo;
    const int32_t ownMuid = static_cast<int32_t>(devices->GetOwnMuid());

    ByteList expected{0xF0, 0x7E, 0x7F, 0x0D, SubId2::replyToDiscovery, 0x01};
    for (const ByteList& muid : {MuidBytes(ownMuid), MuidBytes(remoteMuid)})
        expected.insert(expected.end(), muid.begin(), muid.end());
    expected.insert(expected.end(), identity.block.begin(), identity.block.end());
    expected.push_back(0xF7);
    EXPECT_EQ(Sent(), std::vector<ByteList>{expected});
    // After the reply, the remote device is stored under its MUID with the identity it sent.
    EXPECT_EQ(devices->GetRemoteDevice(remoteMuid)[0], remoteIdentity[0]) << "known from now on";

    // The same Discovery again: the device's MUID is taken, so it is told to change it.
    SendDiscovery();
    const std::vector<ByteList> sent = Sent();
    ASSERT_EQ(sent.size(), 2u);
    // The second Discovery adds exactly one message: Invalidate MUID from the own MUID naming the
    // remote one.
    EXPECT_EQ(sent[1], WireBytes(BuildInvalidateMuid(ownMuid, remoteMuid)));
}

TEST_P(ExternalMidiCi, WithdrawingTheMuidSendsOneInvalidateMuidAndThenTellsTheProduct)
{
    root->GetEngine()->SendInvalidateMuid();
    if (!GetParam())
    {
        EXPECT_TRUE(Sent().empty()) << "a product without resources has no MUID";
        EXPECT_TRUE(product.invalidated.empty());
        return;
    }
    const auto own = static_cast<int32_t>(root->GetMidiCiDeviceSource()->GetOwnMuid());
    ByteList expected{0xF0, 0x7E, 0x7F, 0x0D, SubId2::invalidateMuid, 0x01};
    // The source is the own MUID, the destination is broadcast, and the MUID being withdrawn, the
    // own one again, follows as the payload.
    for (const ByteList& muid : {MuidBytes(own), MuidBytes(broadcastMuid), MuidBytes(own)})
        expected.insert(expected.end(), muid.begin(), muid.end());
    expected.push_back(0xF7);
    EXPECT_EQ(Sent(), std::vector<ByteList>{expected});
    // The product is told once, and with the fixture's own root.
    EXPECT_EQ(product.invalidated, std::vector<EngineContext*>{root.get()});
}

/** Notes, for each System Exclusive message it is sent, whether the clock held its ticks back. */
class HoldWatcher : public MidiOutputDevice
{
public:
    explicit HoldWatcher(const MidiClockBroadcaster& clock)
        : MidiOutputDevice(nullptr, "Hold Watcher")
        , broadcaster(clock)
    {
    }

    void SendMessage(const MidiMessage& message) override
    {
        // Only System Exclusive messages, those starting with 0xF0, are sampled.
        if (message.GetLength() > 0 && message.GetData()[0] == 0xF0)
            held.push_back(broadcaster.IsHoldingSends());
    }

    // Held by reference, so the broadcaster must outlive the watcher.
    const MidiClockBroadcaster& broadcaster;
    std::vector<bool> held;
};

TEST_P(ExternalMidiCi, TheRootsClockHoldsItsTicksBackWhileTheRepliesGoOut)
{
    const MidiSyncManager* sync = root->GetEngine()->GetMidiSyncManager();
    ASSERT_NE(sync->GetBroadcaster(), nullptr);
    HoldWatcher watcher(*sync->GetBroadcaster());
    MidiDeviceGroup& external = root->GetEngine()->GetExternalMidiGroup();
    external.AddOutput(&watcher);
    SendDiscovery();
    external.RemoveOutput(&watcher);

    // With resources, exactly one SysEx reply goes out and the clock is holding at that moment;
    // without resources nothing is sent.
    EXPECT_EQ(watcher.held, GetParam() ? std::vector<bool>{true} : std::vector<bool>{});
    // The hold must be released once the replies are done, or clock ticks would stay blocked.
    EXPECT_FALSE(sync->GetBroadcaster()->IsHoldingSends()) << "released after the replies";
}

// Runs every test in the fixture once with resources (true) and once without (false).
INSTANTIATE_TEST_SUITE_P(WithAndWithoutResources, ExternalMidiCi, ::testing::Bool());

} // namespace MidiCiEngineResponderTests
