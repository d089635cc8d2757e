/*
 * Checks the MIDI-CI number encoding and MIDI_CI_DeviceManager: clamping of MUIDs and
 * identity-block fields, own-MUID generation from a seed source, and the table of remote devices
 * keyed by MUID. It also covers copying the own identity, and the Discovery and Invalidate MUID
 * messages the manager emits. Outgoing messages reach the tests only through the send callback or
 * the replies vector that HandleDiscovery fills. SeedTesting::ScopedSeedSource fixes the seed, so
 * a given seed always yields the same MUID.
 */
#include "MIDI/Message/MidiCiMessage.h"
#include "MIDI/MidiCi/MidiCiDeviceManager.h"

#include "MidiCiTesting.h"
#include "SeedTesting.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <vector>

using namespace Corvane;
using namespace Corvane::Midi::MidiCi;

using namespace MidiCiTesting;

namespace
{

// Builds a remote device whose identity block differs only in its manufacturer, so the tests can
// tell which of two devices was stored.
RemoteDevice DeviceFrom(int64_t manufacturer)
{
    RemoteDevice device;
    device.identityBlock = MakeIdentityBlock(manufacturer, 1, 2, 3, 0x0E, 512);
    return device;
}

} // namespace

TEST(MidiCiNumbers, MuidsAndIdentityFieldsAreClampedBeforeTheyAreEncoded)
{
    struct Case
    {
        int64_t muid;
        ByteList bytes;
    };
    // A MUID is written as four seven-bit groups, lowest first, after clamping to 0..0x0FFFFFFF.
    // For example, 0x0123456 gives 0x56, then (>>7) 0x68, then (>>14) 0x48, then 0x00.
    const Case cases[] = {
        {-5, {0x00, 0x00, 0x00, 0x00}},         {0, {0x00, 0x00, 0x00, 0x00}},
        {0x0123456, {0x56, 0x68, 0x48, 0x00}},  {0x0FFFFFFF, {0x7F, 0x7F, 0x7F, 0x7F}},
        {0x10000000, {0x7F, 0x7F, 0x7F, 0x7F}},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.muid);
        ByteList bytes(4);
        EncodeMuid(c.muid, bytes.data());
        EXPECT_EQ(bytes, c.bytes);
        // Decoding returns the clamped value, so negative or too-large MUIDs do not round-trip.
        EXPECT_EQ(DecodeMuid(bytes.data()), std::clamp<int64_t>(c.muid, 0, 0x0FFFFFFF));
    }

    // The fields take 3 + 2 + 2 + 4 + 1 + 4 = 16 bytes, each in seven-bit groups, lowest first.
    // Family 0x101 gives 0x01 0x02, model -1 clamps to zeros, version 0x10000000 clamps to 0x7F×4,
    // and 0x4000 gives 0x00 0x00 0x01 0x00.
    const std::array<uint8_t, 16> block = MakeIdentityBlock(0x7D, 0x101, -1, 0x10000000, 0x0E, 0x4000);
    EXPECT_EQ(ByteList(block.begin(), block.end()),
              (ByteList{0x7D, 0, 0, 0x01, 0x02, 0, 0, 0x7F, 0x7F, 0x7F, 0x7F, 0x0E, 0x00, 0x00, 0x01, 0x00}));
    EXPECT_EQ(GetManufacturerId(block), 0x7D);
    // Values wider than their fields clamp to all-0x7F groups: the manufacturer clamps to
    // 0x1FFFFF, and family and model clamp to 0x3FFF.
    const std::array<uint8_t, 16> wide = MakeIdentityBlock(0x200000, 0x4000, 0x4000, 0, 0, -3);
    EXPECT_EQ(ByteList(wide.begin(), wide.begin() + 7), (ByteList{0x7F, 0x7F, 0x7F, 0x7F, 0x7F, 0x7F, 0x7F}));
    EXPECT_EQ(GetManufacturerId(wide), 0x1FFFFF);
}

TEST(MidiCiDeviceManager, TheOwnMuidFollowsTheSeedAndAvoidsReservedAndRemoteMuids)
{
    int32_t first = 0;
    {
        // Two managers built under the same seed must draw the same MUID.
        SeedTesting::ScopedSeedSource seeds(7);
        MIDI_CI_DeviceManager manager;
        first = manager.GetMuid();
    }
    {
        SeedTesting::ScopedSeedSource seeds(7);
        MIDI_CI_DeviceManager manager;
        EXPECT_EQ(manager.GetMuid(), first);
        // A remote device took the MUID the same seed gives: the next seed is drawn instead.
        manager.AddRemoteDevice(first, DeviceFrom(0x7D));
        SeedTesting::ScopedSeedSource again(7);
        manager.GenerateMuid();
        EXPECT_NE(manager.GetMuid(), first);
        // The regenerated MUID must consume two seeds: one for the MUID already taken by the
        // remote device and one for the replacement.
        EXPECT_EQ(again.Addresses().size(), 2u);
    }

    SeedTesting::ScopedSeedSource seeds(0);
    MIDI_CI_DeviceManager manager;
    // Over 2000 draws from seed 0, every own MUID stays non-negative and below 0x0FFFFF00, so it
    // never enters the reserved range at the top.
    for (int i = 0; i < 2000; ++i)
    {
        manager.GenerateMuid();
        ASSERT_GE(manager.GetMuid(), 0);
        ASSERT_LT(manager.GetMuid(), 0x0FFFFF00);
    }
}

TEST(MidiCiDeviceManager, TheUnseededSourceStillDrawsValidMuids)
{
    // This test relies on no seed source being installed, so the manager draws from its default
    // source.
    ASSERT_EQ(SeedSource::Installed(), nullptr);
    MIDI_CI_DeviceManager manager;
    EXPECT_GE(manager.GetMuid(), 0);
    EXPECT_LE(manager.GetMuid(), highestOwnMuid);
}

TEST(MidiCiDeviceManager, RemoteDevicesAreAddedOnceAndUnknownOnesReadAsEmpty)
{
    MIDI_CI_DeviceManager manager;
    EXPECT_TRUE(manager.AddRemoteDevice(0x11, DeviceFrom(0x7D)));
    // A second add under the same MUID fails and keeps the first device (0x7D, not 0x41).
    EXPECT_FALSE(manager.AddRemoteDevice(0x11, DeviceFrom(0x41)));
    EXPECT_EQ(GetManufacturerId(manager.GetRemoteDevice(0x11).identityBlock), 0x7D);
    EXPECT_TRUE(manager.HasRemoteDevice(0x11));
    // An unknown MUID gets a reference to the shared empty device rather than a new entry.
    EXPECT_EQ(&manager.GetRemoteDevice(0x12), &RemoteDevice::GetEmpty());
    EXPECT_EQ(manager.FindRemoteDevice(0x12), nullptr);
    // FindRemoteDevice returns a pointer into the stored entry, so writes through it persist.
    manager.FindRemoteDevice(0x11)->identity.simultaneousRequests = 4;
    EXPECT_EQ(manager.GetRemoteDevice(0x11).identity.simultaneousRequests, 4u);
    EXPECT_TRUE(manager.RemoveRemoteDevice(0x11));
    EXPECT_FALSE(manager.RemoveRemoteDevice(0x11));
    EXPECT_FALSE(manager.HasRemoteDevice(0x11));
}

TEST(MidiCiDeviceManager, IdentityCopiesEveryFieldAndSurvivesSelfAssignment)
{
    MIDI_CI_DeviceManager manager;
    RemoteDevice own = DeviceFrom(0x7D);
    own.identity.simultaneousRequests = 2;
    own.identity.resources = {{"DeviceInfo", 0}, {"ChannelList", 1}};
    own.identity.schemaResources = {{"X", "Title", "id", 2, 1}};
    own.identity.manufacturerName = "Maker";
    own.identity.version = "1.0";
    manager.SetIdentity(own);
    // Assigning the stored own device to itself must leave every field intact.
    manager.SetIdentity(manager.GetOwnDevice());
    const RemoteDevice& stored = manager.GetOwnDevice();
    EXPECT_EQ(stored.identityBlock, own.identityBlock);
    EXPECT_EQ(stored.identity.simultaneousRequests, 2u);
    ASSERT_EQ(stored.identity.resources.size(), 2u);
    EXPECT_EQ(stored.identity.resources[1].resource, "ChannelList");
    ASSERT_EQ(stored.identity.schemaResources.size(), 1u);
    EXPECT_EQ(stored.identity.schemaResources[0].schemaTitle, "Title");
    EXPECT_EQ(stored.identity.manufacturerName, "Maker");
    EXPECT_EQ(stored.identity.version, "1.0");
}

TEST(MidiCiDeviceManager, DiscoveryGoesOutOnlyThroughTheSendCallback)
{
    MIDI_CI_DeviceManager manager;
    // Without a send callback this call has nowhere to send and must not fail; the vector below
    // stays empty because of it.
    manager.SendDiscovery();

    std::vector<ByteList> sent;
    manager.SetSendCallback([&sent](const MidiMessage& message) { sent.push_back(WireBytes(message)); });
    manager.SetIdentity(DeviceFrom(0x7D));
    manager.SendDiscovery();
    ASSERT_EQ(sent.size(), 1u);
    ByteList expected{0xF0, 0x7E, 0x7F, 0x0D, 0x70, 0x01};
    const ByteList own = MuidBytes(manager.GetMuid());
    expected.insert(expected.end(), own.begin(), own.end());
    expected.insert(expected.end(), {0x7F, 0x7F, 0x7F, 0x7F});
    const auto& block = manager.GetOwnDevice().identityBlock;
    expected.insert(expected.end(), block.begin(), block.end());
    expected.push_back(0xF7);
    EXPECT_EQ(sent[0], expected);
    // Header of 6 bytes, two MUIDs of 4, a 16-byte identity block and 0xF7: 6 + 4 + 4 + 16 + 1 =
    // 31.
    EXPECT_EQ(sent[0].size(), 31u);

    // As one of the server's listeners, it announces the system when the synth starts running.
    ServerListener& listener = manager;
    listener.OnSynthRunning();
    ASSERT_EQ(sent.size(), 2u);
    EXPECT_EQ(sent[1], expected);
}

// A first Discovery from a MUID stores the device without replying; a second one from the same
// MUID is a conflict.
TEST(MidiCiDeviceManager, ASecondDiscoveryFromAKnownMuidIsAnsweredByOneInvalidateMuid)
{
    MIDI_CI_DeviceManager manager;
    std::vector<MidiMessage> replies;
    EXPECT_TRUE(HandleDiscovery(replies, manager, 0x0123456, DeviceFrom(0x7D)));
    EXPECT_TRUE(replies.empty());

    // The conflicting Discovery returns false and does not replace the stored device.
    EXPECT_FALSE(HandleDiscovery(replies, manager, 0x0123456, DeviceFrom(0x41)));
    ASSERT_EQ(replies.size(), 1u);
    ByteList expected{0xF0, 0x7E, 0x7F, 0x0D, 0x7E, 0x01};
    const ByteList own = MuidBytes(manager.GetMuid());
    expected.insert(expected.end(), own.begin(), own.end());
    // Invalidate MUID goes to broadcast and names the conflicting MUID 0x0123456, encoded as 0x56
    // 0x68 0x48 0x00.
    expected.insert(expected.end(), {0x7F, 0x7F, 0x7F, 0x7F, 0x56, 0x68, 0x48, 0x00, 0xF7});
    EXPECT_EQ(WireBytes(replies[0]), expected);
    // The stored identity is the first one.
    EXPECT_EQ(GetManufacturerId(manager.GetRemoteDevice(0x0123456).identityBlock), 0x7D);
}
