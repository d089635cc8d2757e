/*
 * Checks MixerSlots, which the engine root owns. It hands out a fixed pool of mixer channel slots
 * whose records live in the engine's mixer channel snapshots. The tests cover allocation and
 * release and the fields each one resets, doubly linked channel chains built through the records'
 * next and previous fields, and range handling. The AudioBus tests check port lists with a fixed
 * capacity and case-insensitive lookup by name or alias, where the first matching port in order
 * wins.
 */
#include "Bank/Mixer/MixerSlots.h"

#include "Bank/ModelServices.h"
#include "Engine/EngineContext.h"
#include "Engine/Mixer/MixerChannelSnapshots.h"
#include "ModelTesting.h"

#include <gtest/gtest.h>

#include <memory>
#include <set>
#include <stdexcept>
#include <string>
#include <vector>

using namespace Corvane;

namespace
{

// Routing is off when the target is the all-zero code, every output and send gain checked here is
// zero, and every insert effect slot holds 0xFF.
void ExpectRoutingOff(const MixerChannelRecord& record)
{
    EXPECT_EQ(record.output.target, MixerRoutingCode());
    EXPECT_EQ(record.output.gainLL, 0.0f);
    EXPECT_EQ(record.output.gainRR, 0.0f);
    for (const MixerOutputEntry& send : record.sends)
    {
        EXPECT_EQ(send.target, MixerRoutingCode());
        EXPECT_EQ(send.gainLR, 0.0f);
        EXPECT_EQ(send.gainRL, 0.0f);
    }
    for (const uint8_t effect : record.insertEffectSlots)
        EXPECT_EQ(effect, 0xFF);
}

/** Everything a previous user of the slot may have left in its record. */
void Dirty(MixerChannelRecord& record)
{
    // Every field gets a value different from what allocation or release resets it to, so each
    // reset shows up in the checks.
    record.flags = 0x5A;
    record.insertEffectSlots = {1, 2, 3, 4};
    record.eq.enabled = 1;
    record.eq.trim = 0.5f;
    record.eq.low.b1 = 0.25f;
    record.eq.mid.f2 = -0.5f;
    record.eq.high.b0 = 2.0f;
    record.input = {1, {MixerRoutingCode::inputPort, 2, 0}, 3, 1.0f};
    record.output = {{MixerRoutingCode::bus, 1, 0}, 1.0f, 0.0f, 0.0f, 1.0f};
    for (MixerOutputEntry& send : record.sends)
        send = {{MixerRoutingCode::outputPort, 0, 0}, 0.5f, 0.5f, 0.5f, 0.5f};
    record.transitionGain = 0.25f;
}

/** The engine root's mixer slots, whose records and chains are the root's mixer channel table. */
class MixerSlotsTest : public ::testing::Test
{
protected:
    // Declared before mixer so the context exists when the mixer reference is taken from it.
    std::unique_ptr<EngineContext> context = ModelTesting::MakeEngineContext();
    MixerSlots& mixer = *MixerSlotsOf(context.get());
};

TEST_F(MixerSlotsTest, TheRootOwnsTenChannelSlotsWithTheDefaultCapacities)
{
    EXPECT_EQ(mixer.GetEngine(), context.get());
    EXPECT_EQ(mixer.channelSlots.capacity, 10);
    EXPECT_EQ(context->GetMixerChannelSnapshots()->GetNumRecords(), 10);
    EXPECT_EQ(mixer.inputs.GetNumPorts(), 0);
    EXPECT_EQ(mixer.outputs.GetNumPorts(), 1);
}

TEST_F(MixerSlotsTest, TheEleventhChannelIsRefusedUntilOneIsReleased)
{
    // Allocation hands out slots in ascending order; the generations are kept to prove that a
    // later refusal changes no record.
    std::vector<uint32_t> generations;
    for (int32_t expected = 0; expected < 10; ++expected)
    {
        ASSERT_EQ(mixer.AllocateMixerChannel(), expected);
        generations.push_back(mixer.GetChannelRecord(expected).generation);
    }

    // All ten slots are taken, so allocation returns -1.
    EXPECT_EQ(mixer.AllocateMixerChannel(), -1);
    for (int32_t slot = 0; slot < 10; ++slot)
        EXPECT_EQ(mixer.GetChannelRecord(slot).generation, generations[static_cast<size_t>(slot)])
            << "a refusal touches no record";
    EXPECT_EQ(mixer.channelSlots.usedCount, 10);

    // The released slot is the only free one and is handed out again.
    mixer.ReleaseMixerChannel(4);
    EXPECT_EQ(mixer.AllocateMixerChannel(), 4);
    EXPECT_EQ(mixer.AllocateMixerChannel(), -1);
}

TEST_F(MixerSlotsTest, AllocationResetsTheRoutingRecord)
{
    MixerChannelRecord& record = mixer.GetChannelRecord(0);
    Dirty(record);
    // Allocation advances the generation by one, from 41 to 42.
    record.generation = 41;

    ASSERT_EQ(mixer.AllocateMixerChannel(), 0);
    EXPECT_EQ(record.generation, 42u) << "the next user of the slot is told apart";
    EXPECT_EQ(record.flags, 0);
    EXPECT_EQ(record.eq.enabled, 0);
    EXPECT_EQ(record.eq.trim, 1.0f);
    for (const auto& shelf : {record.eq.low, record.eq.high})
    {
        EXPECT_EQ(shelf.b0, 1.0f);
        EXPECT_EQ(shelf.b1, 0.0f);
        EXPECT_EQ(shelf.f1, 0.0f);
    }
    EXPECT_EQ(record.eq.mid.b0, 1.0f);
    EXPECT_EQ(record.eq.mid.b1, 0.0f);
    EXPECT_EQ(record.eq.mid.b2, 0.0f);
    EXPECT_EQ(record.eq.mid.f1, 0.0f);
    EXPECT_EQ(record.eq.mid.f2, 0.0f);
    EXPECT_EQ(record.input.gain, 0.0f);
    EXPECT_EQ(record.input.performanceSlot, 1) << "the input's source is the next audio track's";
    EXPECT_EQ(record.input.source.kind, MixerRoutingCode::inputPort);
    EXPECT_EQ(record.input.channelSelect, 3);
    ExpectRoutingOff(record);
    EXPECT_EQ(record.transitionGain, 1.0f);
}

TEST_F(MixerSlotsTest, ReleaseClearsTheRoutingAndIgnoresSlotsNotTaken)
{
    // Set by hand so the test can see that only a real release reduces the count.
    mixer.channelSlots.pendingReleaseCount = 1;
    const int32_t slot = mixer.AllocateMixerChannel();
    MixerChannelRecord& record = mixer.GetChannelRecord(slot);
    Dirty(record);

    // -1, 10 and 35 are outside the pool; 1 and 9 are inside but not allocated. None of them may
    // change a count or the dirty record.
    for (const int32_t other : {-1, 1, 9, 10, 35})
    {
        SCOPED_TRACE(other);
        mixer.ReleaseMixerChannel(other);
    }
    EXPECT_EQ(mixer.channelSlots.usedCount, 1);
    EXPECT_EQ(mixer.channelSlots.pendingReleaseCount, 1);
    EXPECT_EQ(record.output.target.kind, MixerRoutingCode::bus);

    mixer.ReleaseMixerChannel(slot);
    EXPECT_EQ(mixer.channelSlots.usedCount, 0);
    EXPECT_EQ(mixer.channelSlots.pendingReleaseCount, 0);
    ExpectRoutingOff(record);
    EXPECT_EQ(record.transitionGain, 0.25f) << "only the routing is cleared";

    mixer.ReleaseMixerChannel(slot);
    EXPECT_EQ(mixer.channelSlots.usedCount, 0) << "a second release changes nothing";
}

TEST_F(MixerSlotsTest, ChainsLinkSlotsInOrderAndClearingUnlinksThem)
{
    // Appends to chain 1 in the order 4, 1, 7. Walking from the head along next must give that
    // order and end at a negative link.
    for (const int32_t slot : {4, 1, 7})
        mixer.AppendToChannelChain(1, slot);
    mixer.AppendToChannelChain(0, 2);

    std::vector<int32_t> walked;
    for (int32_t slot = mixer.GetChainHead(1); slot >= 0; slot = mixer.GetChannelRecord(slot).next)
        walked.push_back(slot);
    EXPECT_EQ(walked, (std::vector<int32_t>{4, 1, 7}));
    EXPECT_EQ(mixer.GetChannelRecord(4).previous, -1);
    EXPECT_EQ(mixer.GetChannelRecord(1).previous, 4);
    EXPECT_EQ(mixer.GetChannelRecord(7).previous, 1);

    // Clearing resets the head and each member's next link but leaves chain 0 alone.
    mixer.ClearChannelChain(1);
    EXPECT_EQ(mixer.GetChainHead(1), -1);
    for (const int32_t slot : {4, 1, 7})
        EXPECT_EQ(mixer.GetChannelRecord(slot).next, -1);
    EXPECT_EQ(mixer.GetChainHead(0), 2) << "the other chain keeps its slots";

    // After clearing, the chain starts again from an empty head, so the new first slot has no
    // previous.
    mixer.AppendToChannelChain(1, 1);
    EXPECT_EQ(mixer.GetChainHead(1), 1);
    EXPECT_EQ(mixer.GetChannelRecord(1).previous, -1) << "an empty chain starts afresh";
}

TEST_F(MixerSlotsTest, ChainOperationsOutsideTheirRangesDoNothing)
{
    // Only chains 0 and 1 exist, so -1 and 2 are ignored and report an empty head.
    for (const int32_t chain : {-1, 2})
    {
        mixer.AppendToChannelChain(chain, 0);
        mixer.ClearChannelChain(chain);
        EXPECT_EQ(mixer.GetChainHead(chain), -1);
    }
    const int32_t numRecords = context->GetMixerChannelSnapshots()->GetNumRecords();
    // Slots -1 and numRecords are out of range, so appending them leaves chain 0 empty.
    for (const int32_t slot : {-1, numRecords})
        mixer.AppendToChannelChain(0, slot);
    EXPECT_EQ(mixer.GetChainHead(0), -1);
    EXPECT_THROW(mixer.GetChannelRecord(numRecords), std::out_of_range);
    EXPECT_THROW(MixerSlots(nullptr).GetChannelRecord(0), std::out_of_range) << "no engine, no records";
}

//==============================================================================
TEST(AudioBusTest, TheMainOutputIsFoundByNameAndAliasInAnyCase)
{
    // Even without an engine the port lists are built, with Main as output 0.
    MixerSlots mixer(nullptr);
    const AudioOutput& main = *mixer.outputs.GetPort(0);
    EXPECT_EQ(main.name, "Main");
    EXPECT_EQ(main.displayName, "Main Out");
    // Aliases are stored in upper case. Lookup ignores case but needs a whole match with no
    // trimming, and the display name does not match.
    EXPECT_EQ(main.aliases, (std::set<std::string>{"", "MASTER"}));

    const struct
    {
        const char* text;
        int32_t expected;
    } cases[] = {{"Main", 0},     {"MAIN", 0},   {"main", 0},      {"mAiN", 0},      {"Master", 0},
                 {"master", 0},   {"MaStEr", 0}, {"", 0},          {"Main Out", -1}, {"Mai", -1},
                 {"Masters", -1}, {" Main", -1}, {"Main Out ", -1}};
    for (const auto& row : cases)
    {
        SCOPED_TRACE(row.text);
        EXPECT_EQ(AudioBus::FindPortByName(mixer.outputs, row.text), row.expected);
    }
    EXPECT_EQ(AudioBus::FindPortByName(mixer.inputs, "Main"), -1);
}

TEST(AudioBusTest, TheFirstMatchingPortWinsAndAliasesAreKeptOnce)
{
    Mixer::AudioBusList<AudioOutput, 4> outputs;
    auto first = std::make_unique<AudioOutput>("A", "Out A");
    first->AddAlias("shared");
    // Aliases that differ only in case are stored once.
    first->AddAlias("SHARED");
    first->AddAlias("Shared");
    EXPECT_EQ(first->aliases.size(), 1u);
    outputs.Add(std::move(first));
    auto second = std::make_unique<AudioOutput>("B", "Out B");
    second->AddAlias("shared");
    second->AddAlias("a");
    outputs.Add(std::move(second));

    // Ports are searched in order, so "a" matches port 0's name before port 1's alias.
    EXPECT_EQ(AudioBus::FindPortByName(outputs, "Shared"), 0);
    EXPECT_EQ(AudioBus::FindPortByName(outputs, "b"), 1);
    EXPECT_EQ(AudioBus::FindPortByName(outputs, "a"), 0) << "the name of port 0 comes first in order";
}

TEST(AudioBusTest, APortListHoldsAtMostFourPorts)
{
    Mixer::AudioBusList<AudioInput, 4> inputs;
    // The second template argument caps the list at four ports. Add returns false beyond that,
    // GetPort past the end gives nullptr, and the refused port cannot be found.
    for (int i = 0; i < 4; ++i)
        EXPECT_TRUE(inputs.Add(std::make_unique<AudioInput>("In " + std::to_string(i), "")));
    EXPECT_FALSE(inputs.Add(std::make_unique<AudioInput>("In 4", "")));
    EXPECT_EQ(inputs.GetNumPorts(), 4);
    EXPECT_EQ(inputs.GetPort(3)->name, "In 3");
    EXPECT_EQ(inputs.GetPort(4), nullptr);
    EXPECT_EQ(AudioBus::FindPortByName(inputs, "in 4"), -1);
}

} // namespace
