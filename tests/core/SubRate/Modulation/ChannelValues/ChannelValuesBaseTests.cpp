/*
 * Tests ChannelValuesBase, the per-channel state built from MIDI messages: held notes,
 * controllers, poly pressure, smoothed controller lanes and scalars, and the gate and trigger
 * flags. HandleMidiMessage takes the engine block number with each message, and the gates use it
 * to detect a note-on in the block of a release. SmoothBlock moves each smoothed value one step
 * per block toward its target, at the rate the size of the jump chose. Snapshot turns every field
 * into text so whole states can be compared, and ChannelValuesPrototype supplies the resting state
 * that defaults, filters and resets are checked against.
 */
#include "SubRate/Modulation/ChannelValues/ChannelValuesBase.h"

#include "MIDI/Message/MidiMessage.h"
#include "SubRate/Modulation/ChannelValues/ChannelValuesPrototype.h"

#include <gtest/gtest.h>

#include <initializer_list>
#include <limits>
#include <sstream>
#include <string>
#include <vector>

using namespace Corvane;

namespace
{

MidiMessage Message(std::initializer_list<uint8_t> bytes)
{
    // Taking the length from the list lets short and empty messages be built the same way.
    const std::vector<uint8_t> data(bytes);
    return MidiMessage(data.data(), static_cast<int32_t>(data.size()));
}

// The three smoothing rates, chosen per message by the size of the jump from the previous target.
constexpr float slow = ChannelValuesBase::slowRate;
constexpr float medium = ChannelValuesBase::mediumRate;
constexpr float fast = ChannelValuesBase::fastRate;

/** Every field as text, so that two states compare in one line. */
std::string Snapshot(const ChannelValuesBase& v)
{
    std::ostringstream text;
    // The two accept flags come first as single digits; ReceiveFilters relies on this when it
    // drops the first two characters.
    text << int(v.acceptDamper) << int(v.acceptControllers) << " held";
    for (uint8_t note : v.heldNotes)
        text << ' ' << int(note);
    text << " notes " << int(v.lastNote) << ' ' << int(v.lastVelocity) << ' ' << int(v.lastReleaseVelocity)
         << ' ' << int(v.latestHeldNote) << " cc";
    for (const auto& controller : v.controllers)
        text << ' ' << int(controller.value) << '/' << int(controller.received);
    text << " poly";
    for (uint8_t pressure : v.polyPressure)
        text << ' ' << int(pressure);
    for (size_t lane = 0; lane < 4; ++lane)
        text << " lane " << v.controllerLanes.target[lane] << ' ' << v.controllerLanes.rate[lane] << ' '
             << v.controllerLanes.current[lane];
    for (const auto* s : {&v.pitchBend, &v.channelPressure, &v.latestNotePressure})
        text << " scalar " << s->target << ' ' << s->rate << ' ' << s->current;
    text << " flags " << int(v.gate) << int(v.gatePlusDamper) << int(v.noteOnTrigger)
         << int(v.noteOnTriggerPlusDamper) << ' ' << int(v.triggerHoldBlocks) << ' '
         << int(v.gateRetriggerBlocks) << ' ' << v.releaseBlock;
    return text.str();
}

class Channel : public testing::Test
{
protected:
    // Every message goes in with the fixture's current block, so messages sent between two
    // NextBlock calls share a block.
    void Send(std::initializer_list<uint8_t> bytes) { values.HandleMidiMessage(block, Message(bytes)); }

    /** The end of an engine block. */
    void NextBlock()
    {
        // Smoothing before advancing makes each NextBlock one finished engine block.
        values.SmoothBlock();
        ++block;
    }

    ChannelValuesBase values;
    // Starts at 100, so the fixture's block differs from block 0, where fresh objects receive
    // their messages.
    int32_t block = 100;
};

} // namespace

TEST_F(Channel, DefaultsAreTheRestingState)
{
    EXPECT_EQ(values.acceptDamper, 1);
    EXPECT_EQ(values.acceptControllers, 1);
    EXPECT_TRUE(values.heldNotes.empty());
    // Room for 16 held notes is reserved from the start.
    EXPECT_GE(values.heldNotes.capacity(), 16u);
    EXPECT_EQ(values.lastNote, 60);
    EXPECT_EQ(values.lastVelocity, 100);
    EXPECT_EQ(values.latestHeldNote, 60);
    for (int32_t controller = 0; controller < 128; ++controller)
    {
        // Controllers 7 and 11 rest at 127; 10, 16 and 17 rest at 64; all others rest at 0, and
        // none counts as received.
        const int expected = controller == 7 || controller == 11                        ? 127
                             : controller == 10 || controller == 16 || controller == 17 ? 64
                                                                                        : 0;
        EXPECT_EQ(values.controllers[controller].value, expected) << controller;
        EXPECT_EQ(values.controllers[controller].received, 0) << controller;
    }
    // Lane 1, which controller 16 drives, starts at 64, so the first controller 16 message picks
    // its rate by the jump from 64.
    EXPECT_EQ(values.controllerLanes.target, (std::array<float, 4>{0, 64, 64, 0}));
    EXPECT_EQ(values.controllerLanes.current, (std::array<double, 4>{0, 64, 64, 0}));
    // The prototype holds the same resting state, field for field.
    EXPECT_EQ(Snapshot(values), Snapshot(ChannelValuesPrototype::GetInstance()->GetState()));
}

TEST_F(Channel, PitchBendMapsBothHalvesExactlyAndPicksItsRateByTheJump)
{
    const struct
    {
        uint8_t low, high;
        float bend;
    } mapping[] = {{0, 0, -1.0f},        {0, 64, 0.0f},           {127, 127, 1.0f},
                   {1, 64, 1.0f / 8191}, {127, 63, -1.0f / 8192}, {0, 96, 4096.0f / 8191}};
    // The bend is (low + 128 * high - 8192), divided by 8191 above the centre and by 8192 below
    // it, so both ends reach exactly ±1. For example, 0/96 gives 12288 - 8192 = 4096, over 8191.
    for (const auto& c : mapping)
    {
        ChannelValuesBase fresh;
        fresh.HandleMidiMessage(0, Message({0xE3, c.low, c.high}));
        // 0xE3 is a bend on the fourth channel; the channel does not change the mapping.
        EXPECT_EQ(fresh.pitchBend.target, c.bend) << int(c.low) << ' ' << int(c.high);
    }

    // The jump from the previous target: up to 0.1 slow, up to 0.2 medium, beyond fast.
    const struct
    {
        uint8_t high;
        float rate;
    } jumps[] = {{64, slow}, {64 + 6, slow}, {64 + 7, medium}, {64 + 12, medium}, {64 + 13, fast}, {0, fast}};
    // Each fresh target starts from 0. High byte 70 lands 768/8191 ≈ 0.094 away and stays slow, 71
    // lands ≈ 0.109 away and is medium, and 77 lands ≈ 0.203 away and is fast.
    for (const auto& c : jumps)
    {
        ChannelValuesBase fresh;
        fresh.HandleMidiMessage(0, Message({0xE0, 0, c.high}));
        EXPECT_EQ(fresh.pitchBend.rate, c.rate) << int(c.high);
    }

    Send({0xE0, 0, 0});
    NextBlock();
    // Each block moves current toward the target by rate times the gap, so one block from 0 gives
    // -fast.
    EXPECT_DOUBLE_EQ(values.pitchBend.current, -1.0 * static_cast<double>(fast));
    NextBlock();
    // The second block again closes the gap by fast, starting from -0.75, the value this
    // expectation takes the first block to have left.
    EXPECT_DOUBLE_EQ(values.pitchBend.current, -0.75 + (-1.0 + 0.75) * static_cast<double>(fast));
}

TEST_F(Channel, SmoothedControllersAndPressuresPickTheirRateByTheJump)
{
    Send({0xB0, 1, 127});
    // From the resting 0, a jump to 127 picks fast.
    EXPECT_EQ(values.controllerLanes.rate[0], fast);
    EXPECT_EQ(values.controllers[1].value, 127);
    EXPECT_EQ(values.controllers[1].received, 1);
    NextBlock();
    // One block from 0 reaches 127 * fast.
    EXPECT_DOUBLE_EQ(values.controllerLanes.current[0], 127.0 * static_cast<double>(fast));

    const struct
    {
        uint8_t from, to;
        float rate;
    } lanes[] = {{50, 52, slow}, {50, 53, medium}, {50, 54, fast}, {52, 50, slow}};
    // Controller 16 drives lane 1. From 50, a rise of 2 is slow, 3 is medium and 4 is fast, and a
    // fall of 2 is slow too, so only the size of the jump counts.
    for (const auto& c : lanes)
    {
        ChannelValuesBase fresh;
        fresh.HandleMidiMessage(0, Message({0xB0, 16, c.from}));
        fresh.HandleMidiMessage(0, Message({0xB0, 16, c.to}));
        EXPECT_EQ(fresh.controllerLanes.rate[1], c.rate) << int(c.from) << " to " << int(c.to);
        EXPECT_EQ(fresh.controllerLanes.target[1], c.to);
    }

    // Controller 7 has no lane: its value is there at once.
    Send({0xB0, 7, 20});
    EXPECT_EQ(values.controllers[7].value, 20);
    // Lane 3 stays at its resting 0, so controller 7 drives no lane.
    EXPECT_EQ(values.controllerLanes.target[3], 0.0f);

    // Pressures, from 0: up to 2 slow, up to 6 medium, beyond fast.
    const struct
    {
        uint8_t pressure;
        float rate;
    } pressures[] = {{2, slow}, {3, medium}, {6, medium}, {7, fast}};
    for (const auto& c : pressures)
    {
        ChannelValuesBase fresh;
        // The single data byte is the pressure, and the target takes it unscaled.
        fresh.HandleMidiMessage(0, Message({0xD0, c.pressure}));
        EXPECT_EQ(fresh.channelPressure.rate, c.rate) << int(c.pressure);
        EXPECT_EQ(fresh.channelPressure.target, c.pressure);
    }
}

TEST_F(Channel, ResetAllControllersRestoresTheRestingValuesAtOnce)
{
    // Moves the controllers that have resting values, plus controllers 1 and 20 and the damper,
    // away from rest.
    for (uint8_t controller : {1, 7, 10, 11, 16, 17, 20, 64})
        Send({0xB0, controller, 100});
    Send({0xE0, 0, 0});
    Send({0xD0, 90});
    Send({0x90, 60, 100});
    Send({0xA0, 60, 70});
    NextBlock();

    // Controller 121 resets all controllers.
    Send({0xB0, 121, 0});
    // Each controller goes back to its resting value from the defaults test; 1, 20 and 64 go to 0.
    const int expected[] = {0, 127, 64, 127, 64, 64, 0, 0};
    const uint8_t numbers[] = {1, 7, 10, 11, 16, 17, 20, 64};
    for (size_t i = 0; i < 8; ++i)
        EXPECT_EQ(values.controllers[numbers[i]].value, expected[i]) << int(numbers[i]);
    for (const auto& controller : values.controllers)
        EXPECT_EQ(controller.received, 0);
    // The smoothers take their resting targets at once, with bend's rate set to 1, so nothing
    // glides back.
    EXPECT_EQ(values.pitchBend.current, 0.0);
    EXPECT_EQ(values.pitchBend.rate, 1.0f);
    EXPECT_EQ(values.channelPressure.current, 0.0);
    EXPECT_EQ(values.latestNotePressure.current, 0.0);
    EXPECT_EQ(values.polyPressure[60], 0);
    EXPECT_EQ(values.controllerLanes.current[0], 0.0);
    EXPECT_EQ(values.controllerLanes.current[1], 64.0);
    EXPECT_EQ(values.heldNotes, (std::vector<uint8_t>{60})) << "keys stay down";
    // The gate stays open because the key is still held.
    EXPECT_EQ(values.gate, 1);
}

TEST_F(Channel, TheDamperIsDownFrom80)
{
    // At 79 the pedal is still up, so the note-off closes both gates.
    Send({0xB0, 64, 79});
    Send({0x90, 60, 100});
    Send({0x80, 60, 0});
    EXPECT_EQ(values.gate, 0);
    EXPECT_EQ(values.gatePlusDamper, 0) << "79 is up";

    // Moving to a new block keeps the next note-on out of the block of the last release, where the
    // gates would be held back.
    ++block;
    Send({0xB0, 64, 80});
    Send({0x90, 60, 100});
    Send({0x80, 60, 0});
    EXPECT_EQ(values.gate, 0);
    EXPECT_EQ(values.gatePlusDamper, 1) << "80 is down";

    ++block;
    Send({0xB0, 64, 100});
    // Raising the pedal further keeps it down.
    EXPECT_EQ(values.gatePlusDamper, 1);
    Send({0xB0, 64, 60});
    EXPECT_EQ(values.gatePlusDamper, 0) << "the pedal lifted after the last key";
    // Lifting the pedal ends the sound here, so the release is stamped with the current block.
    EXPECT_EQ(values.releaseBlock, block);
}

TEST(ChannelPedals, TheDamperIsDownFrom80AndTheSostenutoFrom64EachOnlyByItsOwnController)
{
    const struct
    {
        uint8_t controller;
        uint8_t value;
        bool damper;
        bool sostenuto;
    } rows[] = {
        {64, 79, false, false},   {64, 80, true, false},  {64, 127, true, false},  {66, 63, false, false},
        {66, 64, false, true},    {66, 127, false, true}, {67, 127, false, false}, {65, 127, false, false},
        {66, 0xC0, false, false}, // not a data byte: dropped
    };
    // Each row uses a fresh channel, so only that one controller message counts; controllers 65
    // and 67 move neither pedal.
    for (const auto& row : rows)
    {
        SCOPED_TRACE(testing::Message() << int(row.controller) << " at " << int(row.value));
        ChannelValuesBase values;
        values.HandleMidiMessage(0, Message({0xB0, row.controller, row.value}));
        EXPECT_EQ(values.IsDamperDown(), row.damper);
        EXPECT_EQ(values.IsSostenutoDown(), row.sostenuto);
    }
}

TEST_F(Channel, NotesGatesAndTriggers)
{
    // Two note-ons of one note and one note-off leave one entry, and the gate open.
    Send({0x90, 64, 90});
    Send({0x90, 64, 91});
    Send({0x80, 64, 30});
    EXPECT_EQ(values.heldNotes, (std::vector<uint8_t>{64}));
    EXPECT_EQ(values.gate, 1);
    // The last note-on's velocity is kept, and the note-off's velocity becomes the release
    // velocity.
    EXPECT_EQ(values.lastVelocity, 91);
    EXPECT_EQ(values.lastReleaseVelocity, 30);

    // The triggers fall on every note-on and rise 16 blocks later while keys are down.
    Send({0x90, 67, 80});
    EXPECT_EQ(values.noteOnTrigger, 0);
    // Fifteen blocks are not enough; the sixteenth NextBlock raises both triggers while a key is
    // down.
    for (int i = 0; i < 15; ++i)
        NextBlock();
    EXPECT_EQ(values.noteOnTrigger, 0);
    NextBlock();
    EXPECT_EQ(values.noteOnTrigger, 1);
    EXPECT_EQ(values.noteOnTriggerPlusDamper, 1);

    // A note-on with velocity 0 is a note-off with release velocity 64.
    Send({0x90, 67, 0});
    // Note 64 is released by a real note-off carrying 10, which is kept as is.
    Send({0x80, 64, 10});
    EXPECT_EQ(values.lastReleaseVelocity, 10);
    EXPECT_TRUE(values.heldNotes.empty());
    // With no key held, the gate closes and the trigger falls.
    EXPECT_EQ(values.gate, 0);
    EXPECT_EQ(values.noteOnTrigger, 0);
    // A zero-velocity note-on for a note that is not held still sets the release velocity to 64.
    Send({0x90, 50, 0});
    EXPECT_EQ(values.lastReleaseVelocity, 64);
}

TEST_F(Channel, ANoteOnInTheBlockOfTheReleaseKeepsTheGatesClosedForTwoBlocks)
{
    // A block passes after the first note-on, so the release and the next note-on then fall in one
    // block together.
    Send({0x90, 60, 100});
    NextBlock();
    Send({0x80, 60, 0});
    Send({0x90, 62, 100});
    // The new note is held, but the gate stays closed for this block and the next, and opens only
    // after the second NextBlock.
    EXPECT_EQ(values.gate, 0);
    NextBlock();
    EXPECT_EQ(values.gate, 0);
    NextBlock();
    EXPECT_EQ(values.gate, 1);
    EXPECT_EQ(values.gatePlusDamper, 1);

    // In a later block the gates open at once.
    NextBlock();
    // Here the note-off and note-on are a block apart, so no hold applies.
    Send({0x80, 62, 0});
    NextBlock();
    Send({0x90, 62, 100});
    EXPECT_EQ(values.gate, 1);
}

TEST_F(Channel, ANoteOnBeforeAnyReleaseOpensTheGatesAtOnceWhateverTheBlock)
{
    // Without an engine every message arrives in block 0, and the engine's count wraps.
    for (const int32_t noteOnBlock :
         {0, 1, -1, std::numeric_limits<int32_t>::min(), std::numeric_limits<int32_t>::max()})
    {
        SCOPED_TRACE(noteOnBlock);
        ChannelValuesBase fresh;
        // With no earlier release, even the extreme block numbers open the gates at once.
        fresh.HandleMidiMessage(noteOnBlock, Message({0x90, 60, 100}));
        EXPECT_EQ(fresh.gate, 1);
        EXPECT_EQ(fresh.gatePlusDamper, 1);
        EXPECT_EQ(fresh.gateRetriggerBlocks, 0);

        // A reset forgets the release, too.
        fresh.HandleMidiMessage(noteOnBlock, Message({0x80, 60, 0}));
        // ResetNoteState drops the release just made, so a note-on in that same block opens the
        // gates at once again.
        fresh.ResetNoteState();
        fresh.HandleMidiMessage(noteOnBlock, Message({0x90, 62, 100}));
        EXPECT_EQ(fresh.gate, 1);
        EXPECT_EQ(fresh.gatePlusDamper, 1);
    }
}

TEST_F(Channel, ANoteThatEndsWhileItsGatesAreHeldBackLeavesThemClosed)
{
    // A zero-length note right after a release (an arpeggio step with a short gate): once the
    // countdown runs out no key is down, so the gates must stay as the release left them.
    const struct
    {
        const char* name;
        uint8_t damper;
        bool noteOffInNextBlock;
        uint8_t gatePlusDamper;
    } cases[] = {
        {"damper up, note-off in the same block", 0, false, 0},
        {"damper up, note-off in the next block", 0, true, 0},
        {"damper down, note-off in the same block", 127, false, 1},
        {"damper down, note-off in the next block", 127, true, 1},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.name);
        // Each case starts from a cleared note state on the shared fixture; the damper set first
        // decides where gatePlusDamper should end.
        values.ResetNoteState();
        Send({0xB0, 64, c.damper});
        Send({0x90, 60, 100});
        NextBlock();
        Send({0x80, 60, 0});
        Send({0x90, 62, 100});
        // The note-on in the release's block starts the hold countdown at its full length.
        ASSERT_EQ(values.gateRetriggerBlocks, ChannelValuesBase::gateRetriggerHoldBlocks);
        if (c.noteOffInNextBlock)
            NextBlock();
        Send({0x80, 62, 0});
        // Three blocks outlast the two-block hold. When it runs out no key is down, so the gate
        // stays 0 and gatePlusDamper follows the damper.
        for (int i = 0; i < 3; ++i)
            NextBlock();
        EXPECT_EQ(values.gate, 0);
        EXPECT_EQ(values.gatePlusDamper, c.gatePlusDamper);
        EXPECT_TRUE(values.heldNotes.empty());
    }
}

TEST_F(Channel, TheLatestNotePressureFollowsTheLastHeldKey)
{
    Send({0xA0, 64, 90});
    Send({0x90, 60, 100});
    Send({0x90, 64, 100});
    // Note 64 was pressed last, so its pressure, received before its note-on, now drives the
    // value.
    EXPECT_EQ(values.latestHeldNote, 64);
    EXPECT_EQ(values.latestNotePressure.current, 90.0) << "jumps in";
    Send({0xA0, 64, 95});
    EXPECT_EQ(values.latestNotePressure.target, 95.0f);
    // 90 to 95 is a jump of 5, which the pressure rule above makes medium.
    EXPECT_EQ(values.latestNotePressure.rate, medium);
    Send({0xA0, 60, 40});
    EXPECT_EQ(values.latestNotePressure.target, 95.0f) << "another key's pressure";
    Send({0x80, 64, 0});
    EXPECT_EQ(values.latestHeldNote, 60);
    // Releasing 64 makes 60 the latest key, and its pressure of 40 is taken at once rather than
    // glided to.
    EXPECT_EQ(values.latestNotePressure.current, 40.0);
}

TEST_F(Channel, ReceiveFilters)
{
    ChannelValuesBase source;
    // source holds volume 33 and the damper down, the values an accepting channel would take.
    source.HandleMidiMessage(0, Message({0xB0, 7, 33}));
    source.HandleMidiMessage(0, Message({0xB0, 64, 127}));
    const ChannelValuesBase& defaults = ChannelValuesPrototype::GetInstance()->GetState();

    values.acceptControllers = 0;
    // With controllers refused, volume, bend, channel pressure and poly pressure all change
    // nothing.
    for (auto bytes : {std::vector<uint8_t>{0xB0, 7, 1}, {0xE0, 0, 0}, {0xD0, 50}, {0xA0, 60, 50}})
        values.HandleMidiMessage(block, MidiMessage(bytes.data(), static_cast<int32_t>(bytes.size())));
    // Dropping the first two characters leaves the accept flags out of the comparison.
    EXPECT_EQ(Snapshot(values).substr(2), Snapshot(defaults).substr(2)) << "controllers refused";
    Send({0xB0, 64, 90});
    EXPECT_EQ(values.controllers[64].value, 90) << "the damper has its own flag";
    values.acceptDamper = 0;
    // Once the damper is refused, 10 is ignored.
    Send({0xB0, 64, 10});
    EXPECT_EQ(values.controllers[64].value, 90);

    // Switching controllers on takes the source's; off again takes the defaults, keeping the damper.
    ChannelValuesBase switched;
    switched.HandleMidiMessage(0, Message({0xB0, 7, 99}));
    switched.HandleMidiMessage(0, Message({0xB0, 64, 85}));
    // The pair is {acceptDamper, acceptControllers}. Controllers switched off take the defaults'
    // 127 for volume, while the accepted damper keeps its 85.
    switched.SetReceiveFilter(block, {1, 0}, defaults, source);
    EXPECT_EQ(switched.controllers[7].value, 127);
    EXPECT_EQ(switched.controllers[64].value, 85);
    switched.SetReceiveFilter(block, {1, 1}, defaults, source);
    // Controllers switched on take the source's 33; the damper was already accepted and stays at
    // 85.
    EXPECT_EQ(switched.controllers[7].value, 33);
    EXPECT_EQ(switched.controllers[64].value, 85);

    // The damper refused: the defaults' damper, which is up, closes the damper gate.
    switched.HandleMidiMessage(block, Message({0x90, 60, 100}));
    switched.HandleMidiMessage(block, Message({0x80, 60, 100}));
    // The damper at 85 keeps the damper gate open after the key goes up.
    EXPECT_EQ(switched.gatePlusDamper, 1);
    // Refusing the damper takes the defaults' 0, which lifts it, and the release is stamped with
    // the block passed to the filter.
    switched.SetReceiveFilter(block + 1, {0, 1}, defaults, source);
    EXPECT_EQ(switched.controllers[64].value, 0);
    EXPECT_EQ(switched.gatePlusDamper, 0);
    EXPECT_EQ(switched.releaseBlock, block + 1);
    switched.SetReceiveFilter(block + 2, {1, 1}, defaults, source);
    // Accepting the damper again takes the source's 127.
    EXPECT_EQ(switched.controllers[64].value, 127);

    // Starting with a filter: the accepted parts from the source, the rest from the defaults.
    ChannelValuesBase started;
    started.HandleMidiMessage(0, Message({0x90, 60, 100}));
    // Initialising clears the held notes. The accepted damper comes from the source at 127, so the
    // damper gate opens with no key down.
    started.InitializeWithReceiveFilter({1, 0}, defaults, source);
    EXPECT_EQ(started.controllers[7].value, 127);
    EXPECT_EQ(started.controllers[64].value, 127);
    EXPECT_TRUE(started.heldNotes.empty());
    EXPECT_EQ(started.gatePlusDamper, 1);
    started.InitializeWithReceiveFilter({0, 1}, defaults, source);
    // With controllers accepted and the damper refused, volume is the source's 33 and the damper
    // is the defaults' 0.
    EXPECT_EQ(started.controllers[7].value, 33);
    EXPECT_EQ(started.controllers[64].value, 0);
}

TEST_F(Channel, DataBytesWithTheTopBitSetChangeNothing)
{
    Send({0x90, 60, 100});
    Send({0xB0, 1, 50});
    const std::string before = Snapshot(values);
    // Each message either has a data byte with the top bit set or lacks data bytes, and each must
    // leave the state as it was.
    const std::vector<std::vector<uint8_t>> hostile = {{0x90, 0x80, 100},
                                                       {0x90, 200, 100},
                                                       {0x90, 60, 0x80},
                                                       {0x80, 0xFF, 0},
                                                       {0x80, 60, 0xFF},
                                                       {0xB0, 0x80, 1},
                                                       {0xB0, 0xC0, 127},
                                                       {0xB0, 64, 0x80},
                                                       {0xB0, 121, 0x81},
                                                       {0xA0, 0xFF, 1},
                                                       {0xA0, 60, 0x90},
                                                       {0xD0, 0x80},
                                                       {0xE0, 0xFF, 0xFF},
                                                       {0xE0, 0, 0x80},
                                                       // Cut short: the missing bytes would read as zeros.
                                                       {0xB0, 121},
                                                       {0x90, 60},
                                                       {0x80},
                                                       {0xA0, 60},
                                                       {0xD0}};
    for (const auto& bytes : hostile)
        values.HandleMidiMessage(block, MidiMessage(bytes.data(), static_cast<int32_t>(bytes.size())));
    EXPECT_EQ(Snapshot(values), before);

    // Short, empty, system and program-change messages pass and change nothing.
    for (const auto& bytes : std::vector<std::vector<uint8_t>>{
             {}, {0x90}, {0xF0, 0x7E, 0xF7}, {0xF8}, {0xC0, 5}, {0xFF, 0x2F, 0x00}})
        values.HandleMidiMessage(block, MidiMessage(bytes.data(), static_cast<int32_t>(bytes.size())));
    EXPECT_EQ(Snapshot(values), before);
}

TEST_F(Channel, CopiesAndResets)
{
    Send({0x90, 60, 100});
    Send({0xB0, 7, 5});
    Send({0xE0, 0, 0});
    ChannelValuesBase copy;
    // Assignment copies every field that Snapshot covers.
    copy = values;
    EXPECT_EQ(Snapshot(copy), Snapshot(values));

    // Controllers only: the note state stays, and the smoothers jump.
    ChannelValuesBase controllersOnly;
    controllersOnly.HandleMidiMessage(0, Message({0x90, 40, 20}));
    controllersOnly.CopyControllers(values);
    EXPECT_EQ(controllersOnly.controllers[7].value, 5);
    // The bend's current value is already -1, not just its target.
    EXPECT_EQ(controllersOnly.pitchBend.current, -1.0);
    EXPECT_EQ(controllersOnly.heldNotes, (std::vector<uint8_t>{40}));

    // CopyFrom with the prototype restores the resting state completely.
    values.CopyFrom(ChannelValuesPrototype::GetInstance()->GetState());
    EXPECT_EQ(Snapshot(values), Snapshot(ChannelValuesPrototype::GetInstance()->GetState()));
}
