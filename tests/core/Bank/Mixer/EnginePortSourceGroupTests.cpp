/*
 * Tests EnginePortSourceGroup, which lists one kind of engine port of a MixerSlots, inputs or
 * outputs, as the entries of one routing group. For each entry the group gives a routing code, a
 * display text and a stored identifier made of a signal type and a name, and ResolveIdentifier
 * maps such an identifier back to a position. The fixture adds two inputs and one output to a
 * mixer that already has its own main output, so each kind has two entries and an alias. Resolve
 * builds a new group on each call and checks the group and sub index of whatever it finds.
 */
#include "Bank/Mixer/EnginePortSourceGroup.h"

#include "Bank/Mixer/MixerSlots.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>

using namespace Corvane;

namespace
{

using Kind = EnginePortSourceGroup::PortKind;
using Identifier = EnginePortSourceGroup::Identifier;
using Position = EnginePortSourceGroup::Position;

// The index the group is built with, checked in every position it fills.
constexpr int32_t groupIndex = 2;

/** A mixer with two input ports and two output ports (its own "Main" and one more), each kind with
    an alias, so that a group that reads the other kind's list shows at once.
*/
class EnginePortSourceGroupTest : public testing::Test
{
protected:
    EnginePortSourceGroupTest()
    {
        auto left = std::make_unique<AudioInput>("In L", "Input Left");
        left->AddAlias("Mic");
        mixer.inputs.Add(std::move(left));
        mixer.inputs.Add(std::make_unique<AudioInput>("In R", "Input Right"));
        auto sub = std::make_unique<AudioOutput>("Sub", "Sub Out");
        sub->AddAlias("Aux Out");
        mixer.outputs.Add(std::move(sub));
    }

    /** The entry the identifier resolves to in a group of the kind, -1 when it does not. */
    int32_t Resolve(Kind kind, Identifier::SignalType type, const std::string& name)
    {
        const EnginePortSourceGroup group(kind, &mixer, groupIndex);
        Identifier identifier;
        identifier.set_type(type);
        identifier.set_name(name);
        // Filled with -1, so a resolve that succeeds without setting a field fails the checks
        // below.
        Position position{-1, -1, -1};
        if (!group.ResolveIdentifier(identifier, position))
            return -1;
        EXPECT_EQ(position.group, groupIndex);
        EXPECT_EQ(position.sub, 0);
        return position.entry;
    }

    // No owner is passed; besides the mixer's own main output, the ports are the ones the
    // constructor adds.
    MixerSlots mixer{nullptr};
};

} // namespace

TEST_F(EnginePortSourceGroupTest, EachKindListsItsOwnPortsWithTheirCodesTextsAndStoredNames)
{
    const struct
    {
        Kind kind;
        int32_t entry;
        uint8_t routingKind;
        const char* text;
        Identifier::SignalType type;
        const char* name;
    } rows[] = {
        {Kind::input, 0, MixerRoutingCode::inputPort, "Input Left", Identifier::SIGNAL_TYPE_INPUT, "In L"},
        {Kind::input, 1, MixerRoutingCode::inputPort, "Input Right", Identifier::SIGNAL_TYPE_INPUT, "In R"},
        {Kind::output, 0, MixerRoutingCode::outputPort, "Main Out", Identifier::SIGNAL_TYPE_OUTPUT, "Main"},
        {Kind::output, 1, MixerRoutingCode::outputPort, "Sub Out", Identifier::SIGNAL_TYPE_OUTPUT, "Sub"},
    };
    // Each port is one entry of width 1. Its code carries the port kind and its entry index with
    // flag 0, and the identifier it writes holds the port name, not its display text, and resolves
    // back to the same entry.
    for (const auto& row : rows)
    {
        SCOPED_TRACE(row.text);
        const EnginePortSourceGroup group(row.kind, &mixer, groupIndex);
        EXPECT_EQ(group.count, 2);
        EXPECT_EQ(group.width, 1);
        EXPECT_EQ(group.groupIndex, groupIndex);

        const Position position{groupIndex, row.entry, 0};
        const MixerRoutingCode code = group.GetRoutingCode(position);
        EXPECT_EQ(code.kind, row.routingKind);
        EXPECT_EQ(code.index, row.entry);
        EXPECT_EQ(code.flag, 0);
        EXPECT_EQ(group.GetEntryText(position), row.text);

        Identifier stored;
        group.WriteIdentifier(stored, position);
        EXPECT_EQ(stored.type(), row.type);
        EXPECT_EQ(stored.name(), row.name);
        EXPECT_EQ(Resolve(row.kind, stored.type(), stored.name()), row.entry) << "its stored form reads back";
    }
}

TEST_F(EnginePortSourceGroupTest, AStoredNameResolvesByNameOrAliasInAnyCaseOnlyInItsOwnKind)
{
    const struct
    {
        const char* what;
        Kind kind;
        Identifier::SignalType type;
        std::string name;
        int32_t entry;
    } rows[] = {
        {"an input by its name in another case", Kind::input, Identifier::SIGNAL_TYPE_INPUT, "in r", 1},
        {"an input by its alias", Kind::input, Identifier::SIGNAL_TYPE_INPUT, "MIC", 0},
        {"an output by its alias", Kind::output, Identifier::SIGNAL_TYPE_OUTPUT, "master", 0},
        {"an output by an alias with a space", Kind::output, Identifier::SIGNAL_TYPE_OUTPUT, "aux out", 1},
        {"the main output's empty alias", Kind::output, Identifier::SIGNAL_TYPE_OUTPUT, "", 0},
        {"an input of no name", Kind::input, Identifier::SIGNAL_TYPE_INPUT, "", -1},
        {"an output's name stored as an input", Kind::input, Identifier::SIGNAL_TYPE_INPUT, "Main", -1},
        {"an input's name stored as an output", Kind::output, Identifier::SIGNAL_TYPE_OUTPUT, "In L", -1},
        {"an input to an output group", Kind::output, Identifier::SIGNAL_TYPE_INPUT, "In L", -1},
        {"an output to an input group", Kind::input, Identifier::SIGNAL_TYPE_OUTPUT, "Main", -1},
        {"a bus", Kind::output, Identifier::SIGNAL_TYPE_BUS, "Main", -1},
        {"a name that only begins like a port's", Kind::input, Identifier::SIGNAL_TYPE_INPUT, "In", -1},
        {"a name with a trailing space", Kind::output, Identifier::SIGNAL_TYPE_OUTPUT, "Main ", -1},
        {"a name with a NUL inside", Kind::output, Identifier::SIGNAL_TYPE_OUTPUT, std::string("Ma\0in", 5),
         -1},
    };
    // A name matches only as a whole, in any case, against a port's name or one of its aliases,
    // and the identifier's type must match the group's kind. An input name under an output type, a
    // bus type, a prefix, a trailing space or an embedded NUL all fail, and an empty name matches
    // only the main output.
    for (const auto& row : rows)
    {
        SCOPED_TRACE(row.what);
        EXPECT_EQ(Resolve(row.kind, row.type, row.name), row.entry);
    }
}

TEST_F(EnginePortSourceGroupTest, APortAddedAfterTheGroupWasBuiltHasNoValue)
{
    // The group counts the ports when it is built, so a port added later is neither counted nor
    // resolved.
    const EnginePortSourceGroup group(Kind::input, &mixer, groupIndex);
    mixer.inputs.Add(std::make_unique<AudioInput>("In 3", "Input 3"));

    Identifier identifier;
    identifier.set_type(Identifier::SIGNAL_TYPE_INPUT);
    identifier.set_name("In 3");
    Position position;
    EXPECT_FALSE(group.ResolveIdentifier(identifier, position));
    EXPECT_EQ(group.count, 2);
}

TEST_F(EnginePortSourceGroupTest, EntriesOutsideThePortsHaveNoTextAndStoreNoName)
{
    // Entries below 0, or at or past the two ports up to 2^30, give empty text and write an empty
    // name, for both kinds.
    for (const Kind kind : {Kind::input, Kind::output})
        for (const int32_t entry : {-1, 2, 4, 255, 1 << 30})
        {
            SCOPED_TRACE(entry);
            const EnginePortSourceGroup group(kind, &mixer, groupIndex);
            const Position position{groupIndex, entry, 0};
            EXPECT_EQ(group.GetEntryText(position), "");
            Identifier stored;
            group.WriteIdentifier(stored, position);
            EXPECT_TRUE(stored.name().empty());
        }
}

TEST(EnginePortSourceGroupWithoutAMixerTest, ItHasNoPortsAndResolvesNothing)
{
    for (const Kind kind : {Kind::input, Kind::output})
    {
        // With no mixer there are no entries, yet the identifier's type still follows the kind,
        // and even the main output's name does not resolve.
        const EnginePortSourceGroup group(kind, nullptr, groupIndex);
        EXPECT_EQ(group.count, 0);
        EXPECT_EQ(group.GetEntryText({groupIndex, 0, 0}), "");

        Identifier stored;
        group.WriteIdentifier(stored, {groupIndex, 0, 0});
        EXPECT_EQ(stored.type(),
                  kind == Kind::input ? Identifier::SIGNAL_TYPE_INPUT : Identifier::SIGNAL_TYPE_OUTPUT);
        EXPECT_TRUE(stored.name().empty());

        stored.set_name("Main");
        Position position;
        EXPECT_FALSE(group.ResolveIdentifier(stored, position));
    }
}
