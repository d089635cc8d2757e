/*
 * Drives an ArpEngine alone through a fixture that gives the engine and an ArpNoteTable the same
 * test owner. Strike sends a note-on to the engine. Step runs ProcessStep and flushes the events
 * gathered in the owner's pool into the table, so played notes appear in owner.sent. The tests
 * check the held-key order, how Reset moves the clock, how step modulation changes step length,
 * gate and velocity, and that an engine without settings sends nothing.
 */
#include "ArpeggiatorTesting.h"

#include "SubRate/Components/Arpeggiator/ArpEngine.h"

#include <gtest/gtest.h>

#include <vector>

using namespace ArpeggiatorTesting;

namespace
{

/** A core on its own: its events are flushed into a note table after every step. */
class ArpEngineTest : public ::testing::Test
{
protected:
    ArpEngineTest()
    {
        core.SetOwner(&owner);
        table.SetOwner(&owner);
        core.InstallSettings(&settings);
    }

    // restart and sync are passed as locals; their values after NoteOn are not checked.
    void Strike(int32_t key, int32_t velocity = 100)
    {
        bool restart = false;
        bool sync = false;
        core.NoteOn(key, velocity, restart, sync);
    }

    void Step()
    {
        core.ProcessStep(1, true, 0);
        owner.pool.Flush(table, core);
    }

    std::vector<int32_t> Order() const
    {
        std::vector<int32_t> keys;
        for (int32_t i = 0; i < core.GetOrderCount(); ++i)
            keys.push_back(core.GetOrderKey(i));
        return keys;
    }

    TestArpeggiatorOwner owner;
    ArpNoteTable table;
    ArpSettings settings;
    ArpEngine core;
};

} // namespace

// Key 64, struck twice, appears once, and the order comes out as 60, 64 although 64 was struck
// first. Keys outside 0 to 127, and key 62 with velocities 0 or 200, leave both the order and the
// held count unchanged.
TEST_F(ArpEngineTest, AHeldKeyIsNeverInsertedTwice)
{
    Strike(64, 50);
    Strike(60);
    Strike(64, 90);
    EXPECT_EQ(Order(), (std::vector<int32_t>{60, 64}));
    EXPECT_EQ(core.GetHeldCount(), 2);
    EXPECT_EQ(core.GetKeyVelocity(64), 90) << "the new velocity replaces the old";

    EXPECT_FALSE(core.NoteOff(64, 64, true));
    EXPECT_EQ(Order(), (std::vector<int32_t>{60}));
    EXPECT_LT(core.GetKeyVelocity(64), 0);
    EXPECT_EQ(core.GetKeyVelocity(64) & 0x7F, 90) << "a released key keeps its velocity";
    EXPECT_EQ(core.GetKeyVelocity(61), -1);

    // Keys that are no data bytes touch nothing.
    for (const int32_t key : {128, -1, 0x17F})
    {
        Strike(key);
        EXPECT_FALSE(core.NoteOff(key, 64, true));
    }
    Strike(62, 0);
    Strike(62, 200);
    EXPECT_EQ(Order(), (std::vector<int32_t>{60}));
    EXPECT_EQ(core.GetHeldCount(), 1);
}

// A forced reset puts the clock at -1 with the next step due at 0, so the very next Step plays key
// 60. An unforced reset by more ticks than have passed stops at -1.
TEST_F(ArpEngineTest, AResetPlaysStepZeroWithTheNextTick)
{
    Strike(60);
    core.Reset(true, 0);
    EXPECT_EQ(core.GetStep().currentTick, -1);
    EXPECT_EQ(core.GetStep().nextStepTick, 0);
    Step();
    EXPECT_EQ(owner.NoteOns(), (std::vector<int32_t>{60}));

    // Not forced, it goes back by the given ticks from the last one, or to -1 before 0.
    for (int32_t i = 0; i < 50; ++i)
        Step();
    core.Reset(false, 10);
    EXPECT_EQ(core.GetStep().currentTick, 39);
    core.Reset(false, 100);
    EXPECT_EQ(core.GetStep().currentTick, -1);
}

TEST_F(ArpEngineTest, StepModulationShortensTheStepAndShapesGateAndVelocity)
{
    struct Row
    {
        int32_t resolution;
        int8_t stepLength;
        int32_t length;
    };
    // "1/4" shortened fully is "1/32"; "1/16" by half stays straight; negative bytes change nothing.
    for (const Row& row : std::vector<Row>{{7, 64, 60}, {3, 32, 120}, {6, 64, 40}, {5, -64, 240}, {2, 0, 80}})
    {
        // Each row uses a fresh engine with no owner and reads the length straight after
        // InstallSettings. Resolution 3 with step length 32 gives 120 ticks, and 5 with -64 gives
        // 240.
        ArpSettings modulated;
        modulated.resolution = row.resolution;
        ArpStepModulation modulation;
        modulation.stepLength = row.stepLength;
        ArpEngine engine;
        engine.InstallSettings(&modulated, &modulation);
        EXPECT_EQ(engine.GetStep().length, row.length) << row.resolution << " " << int{row.stepLength};
    }

    struct Shape
    {
        int8_t gate;
        int8_t velocity;
        int32_t offTick;
        int32_t noteVelocity;
    };
    // Gate 80 of a 120-tick step, velocity 100.
    for (const Shape& shape : std::vector<Shape>{{0, 0, 96, 100}, {-32, -64, 48, 1}, {63, 63, 120, 127}})
    {
        // Each pass reinstalls the modulation, reinitializes, restrikes and clears owner.sent and
        // the table, so the single entry and the first sent note belong to this pass. Gate -32
        // halves the plain end of 96 to 48, gate 63 reaches the full 120, and velocity offsets end
        // at 1 and 127.
        ArpStepModulation modulation;
        modulation.gate = shape.gate;
        modulation.velocity = shape.velocity;
        core.InstallSettings(&settings, &modulation);
        core.Init(480, true);
        Strike(60);
        core.Reset(true, 0);
        owner.sent.clear();
        table.Clear();
        Step();
        ASSERT_EQ(table.GetCount(), 1);
        EXPECT_EQ(table.GetEntry(0).offTick, shape.offTick) << int{shape.gate};
        EXPECT_EQ(owner.sent.front().velocity, shape.noteVelocity) << int{shape.velocity};
    }
}

// With no settings installed, IsConfigured is false and a played step sends nothing; installing
// settings again restores it.
TEST_F(ArpEngineTest, WithoutSettingsEventsCarryNoFlag)
{
    core.InstallSettings(nullptr);
    EXPECT_FALSE(core.IsConfigured());
    Strike(60);
    core.Reset(true, 0);
    Step();
    EXPECT_TRUE(owner.sent.empty()) << "the table ignores unflagged events";
    core.InstallSettings(&settings);
    EXPECT_TRUE(core.IsConfigured());
}
