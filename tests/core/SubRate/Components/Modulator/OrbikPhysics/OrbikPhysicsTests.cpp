/*
 * Tests a modulator that moves a ball over a 0 to 100 square in frames, under tilt, a gravity
 * point, friction, walls, launches, outside touch and MIDI controllers, and that glides its
 * outputs between frames. The fixture hangs the modulator under a test performance that hands out
 * the physics block and serves one movable source as id 330. It also sets the engine's system
 * preferences for the controller assignment and builds the block in a buffer. Blocks runs whole
 * blocks on all lanes, Outputs reads lane 0 of the four outputs, Controller sends a three-byte
 * message, and Place sets the ball between frames. Further tests cover storage, pausing during
 * edits, the contour and controller tables, and the block's reset and lane copy.
 */
#include "SubRate/Components/Modulator/OrbikPhysics/OrbikPhysics.h"

#include "ModelTesting.h"
#include "ModulationDataTesting.h"
#include "ObjectValueTesting.h"
#include "TestEngine.h"

#include "MIDI/Message/MidiMessage.h"

#include <gtest/gtest.h>

#include <cmath>
#include <vector>

using namespace Corvane;
using namespace ModelTesting;
using namespace ModulationDataTesting;
using EngineTesting::TestPreferences;
using ObjectTesting::Set;

namespace
{

using Block = OrbikPhysicsSubRateParams;

/** A performance that keeps the physics block, with the system preferences' controller assignment
    as the test sets it.
*/
class PhysicsPerformance : public TestPerformance, public OrbikPhysics::BlockHolder
{
public:
    using TestPerformance::TestPerformance;
    // Hands the modulator the block the test built.
    Block* GetPhysicsBlock() override { return block; }
    ModulationSource* FindModulationSource(int32_t sourceId) override
    {
        // Only 330 resolves, to the launch source the fixture sets.
        return sourceId == 330 ? launcher : nullptr;
    }

    Block* block = nullptr;
    ModulationSource* launcher = nullptr;
};

/** A source whose value the test moves, to trigger a launch. */
class MovingSource : public ModulationSource
{
public:
    MovingSource()
        : ModulationSource("Moving")
    {
    }
    // Every lane carries the same value.
    FloatLanes GetValue(const ModulationSourceData*, int32_t) override { return AllLanes(value); }
    float value = 0.0f;
};

class OrbikPhysicsTest : public ::testing::Test
{
protected:
    OrbikPhysicsTest()
    {
        // The modulator reads its controller assignment from these preferences. The destructor
        // detaches them, so the engine holds no pointer to them once the fixture's members are
        // destroyed.
        engine->SetSystemPreferencesSource(&preferences);
        root.AddChild(&performance);
        performance.AddChild(&physics);
        performance.block = &block;
        performance.launcher = &launcher;
    }
    ~OrbikPhysicsTest() override { engine->SetSystemPreferencesSource(nullptr); }

    void Blocks(int count)
    {
        // All four lanes are on in every block.
        for (int i = 0; i < count; ++i)
            physics.Process(nullptr, &block, {-1, -1, -1, -1});
    }

    FloatLanes Outputs()
    {
        return {block.outputs[0].values[0], block.outputs[1].values[0], block.outputs[2].values[0],
                block.outputs[3].values[0]};
    }

    void Controller(int32_t number, int32_t value, uint8_t status = 0xB0)
    {
        // The default status 0xB0 is a control change on the first MIDI channel.
        const uint8_t bytes[] = {status, static_cast<uint8_t>(number), static_cast<uint8_t>(value)};
        physics.HandleMidiController(block, MidiMessage(bytes, 3));
    }

    /** The ball at a place and speed, between frames. */
    void Place(float x, float y, float velocityX, float velocityY)
    {
        block.current.x = x;
        block.current.y = y;
        block.current.velocityX = velocityX;
        block.current.velocityY = velocityY;
        // Equal frames leave no motion to glide between.
        block.previous = block.current;
    }

    std::unique_ptr<EngineContext> engine = MakeEngineContext();
    TestPreferences preferences;
    TestRoot root{engine.get()};
    MovingSource launcher;
    PhysicsPerformance performance{engine.get()};
    // The modulator is built under the performance, which also serves as its block holder.
    OrbikPhysics physics{&performance, 1, true, TriggerDescriptors(), &performance};
    alignas(std::max_align_t) unsigned char buffer[ModulatorBaseSubRateParams::bufferSize];
    // The block is placed in the buffer, as it is in a modulator slot.
    Block& block = *static_cast<Block*>(physics.ConstructSubRateParams(buffer));
};

} // namespace

TEST_F(OrbikPhysicsTest, AtRestTheBallStaysInTheMiddle)
{
    const std::vector<std::string> names{"Trigger",
                                         "Name",
                                         "X Tilt",
                                         "Y Tilt",
                                         "Gravity Point X",
                                         "Gravity Point Y",
                                         "Inverse Gravity Point Strength",
                                         "Gravity Contour",
                                         "Friction",
                                         "Edge Reflection Top",
                                         "Edge Reflection Bottom",
                                         "Edge Reflection Left",
                                         "Edge Reflection Right",
                                         "Remove Walls",
                                         "Time",
                                         "Launch Point X",
                                         "Launch Point Y",
                                         "Launch Direction",
                                         "Launch Force",
                                         "Enable Physics",
                                         "Hold Position",
                                         "Lag Time"};
    // The children's names and count are fixed, with the trigger first.
    ASSERT_EQ(physics.GetNumChildren(), static_cast<int32_t>(names.size()));
    for (size_t i = 0; i < names.size(); ++i)
        EXPECT_EQ(physics.GetChild(static_cast<int32_t>(i))->GetName(), names[i]);
    EXPECT_FALSE(physics.GetTrigger().HasNoteOnSwitch());
    EXPECT_EQ(physics.GetTypeName(), "Orbik Physics");
    EXPECT_EQ(physics.GetCategory(), 2);
    EXPECT_EQ(physics.GetFixedCost(), 1300);
    // The fourth output's name has a leading space.
    EXPECT_EQ(physics.GetOutputName(3), " Theta");
    EXPECT_EQ(physics.GetDatabaseTypes()[0], 18);
    EXPECT_EQ(physics.GetTimeParameter().GetValue().GetInt(), 100);
    EXPECT_EQ(physics.GetEnablePhysicsParameter().GetValue().GetInt(), 1);
    EXPECT_EQ(physics.GetTrigger().GetSourceSelector().GetContext(), &performance);

    // With no launch, tilt or touch, the ball stays at 50, 50, and every output reads 0 there.
    Blocks(100);
    EXPECT_EQ(block.current.x, 50.0f);
    EXPECT_EQ(block.current.y, 50.0f);
    EXPECT_EQ(Outputs(), (FloatLanes{0.0f, 0.0f, 0.0f, 0.0f}));
    EXPECT_EQ(block.outputs[2].values, AllLanes(0.0f));
}

TEST_F(OrbikPhysicsTest, ALaunchSetsTheBallGoingFromTheLaunchPoint)
{
    Set(physics.GetLaunchForceParameter(), 100);
    block.physicsEnabled = 1;
    // The default direction 0 sends the ball along +x at 0.4 per frame. The launch also steps one
    // frame, from 50 to 50.4, and leaves the previous x at 50.
    physics.OnTrigger(nullptr, &block, 0);
    EXPECT_FLOAT_EQ(block.current.velocityX, 0.4f);
    EXPECT_NEAR(block.current.velocityY, 0.0f, 1e-6f);
    EXPECT_FLOAT_EQ(block.current.x, 50.4f);
    EXPECT_EQ(block.previous.x, 50.0f);
    EXPECT_EQ(block.nextFrameNumber, 1);

    // A trigger source crossing its threshold launches from the launch point, straight up.
    Set(physics.GetLaunchPointXParameter(), 20);
    Set(physics.GetLaunchPointYParameter(), 10);
    Set(physics.GetLaunchDirectionParameter(), 90);
    Set(physics.GetTrigger().GetSourceSelector(), 330);
    // The source is still 0, so nothing crosses the threshold.
    Blocks(1);
    EXPECT_FLOAT_EQ(block.current.velocityX, 0.4f) << "no crossing yet";
    launcher.value = 1.0f;
    // The jump to 1 crosses the threshold and launches from 20, 10 at 90 degrees, so all the speed
    // is in y.
    Blocks(1);
    EXPECT_NEAR(block.current.velocityX, 0.0f, 1e-6f);
    EXPECT_FLOAT_EQ(block.current.velocityY, 0.4f);
    EXPECT_NEAR(block.current.x, 20.0f, 1e-5f);
}

TEST_F(OrbikPhysicsTest, TheFrameRateSetsHowOftenTheBallMovesAndTheOutputsGlideBetween)
{
    Set(physics.GetLaunchForceParameter(), 100); // 0.4 per frame
    Set(physics.GetTimeParameter(), 25);         // a frame every fourth block
    Blocks(1);
    physics.OnTrigger(nullptr, &block, 0);
    std::vector<float> positions;
    for (int i = 0; i < 8; ++i)
    {
        Blocks(1);
        positions.push_back(block.outputX);
    }
    // Eight blocks at one frame in four make two frames.
    EXPECT_EQ(block.framesStepped, 2);
    for (size_t i = 1; i < positions.size(); ++i)
        EXPECT_GT(positions[i], positions[i - 1]) << "a smooth climb, block " << i;
    // Blocks 3 and 7 are four blocks apart, which is one frame, so the output has moved by that
    // frame's 0.4.
    EXPECT_NEAR(positions[7] - positions[3], 0.4f, 1e-4f) << "four blocks move one frame's way";
}

TEST_F(OrbikPhysicsTest, WallsReflectWithTheirStrengthOrLetTheBallThrough)
{
    // Left at -100 %: both velocities stop.
    Set(physics.GetEdgeReflectionLeftParameter(), -100);
    // The ball is 0.5 from the left wall, moving 1 per frame toward it.
    Place(0.5f, 50.0f, -1.0f, 0.5f);
    Blocks(1);
    EXPECT_EQ(block.current.velocityX, 0.0f);
    EXPECT_EQ(block.current.velocityY, 0.0f);
    // The ball stays where it was.
    EXPECT_EQ(block.current.x, 0.5f);

    // Right at 0 %: the same speed back; the latch skips the side walls for one frame.
    block.wallLatch = 0;
    Place(99.5f, 50.0f, 1.0f, 0.0f);
    Blocks(1);
    EXPECT_EQ(block.current.velocityX, -1.0f);
    // The velocity reverses, and the new position is 99.5 - 1 = 98.5.
    EXPECT_EQ(block.current.x, 98.5f);
    // A side-wall bounce sets the latch for the next frame, and that frame clears it again.
    EXPECT_EQ(block.wallLatch, 1);
    Blocks(1);
    EXPECT_EQ(block.wallLatch, 0);

    // Top at 100 %: twice the speed back down.
    Set(physics.GetEdgeReflectionTopParameter(), 100);
    Place(50.0f, 99.0f, 0.0f, 2.0f);
    Blocks(1);
    // At 100 % the speed 2 comes back as -4, so y moves from 99 to 95.
    EXPECT_EQ(block.current.velocityY, -4.0f);
    EXPECT_EQ(block.current.y, 95.0f);

    // Without walls a ball leaving at the right comes in at the left with its speed.
    Set(physics.GetRemoveWallsParameter(), 1);
    // Cleared again, so the side walls are not skipped.
    block.wallLatch = 0;
    Place(99.5f, 50.0f, 1.0f, 0.0f);
    Blocks(1);
    // Passing 100 puts the ball at exactly 0, not at the 0.5 overshoot, and its speed is kept.
    EXPECT_EQ(block.current.x, 0.0f);
    EXPECT_EQ(block.current.velocityX, 1.0f);
    Place(50.0f, 0.5f, 0.0f, -1.0f);
    Blocks(1);
    // Passing below 0 puts the ball at exactly 100.
    EXPECT_EQ(block.current.y, 100.0f);
    EXPECT_EQ(block.current.velocityY, -1.0f);
}

TEST_F(OrbikPhysicsTest, GravityFollowsItsContour)
{
    // Close to a repelling point: "Steep" has no force there and pushes with a fixed strength,
    // "Gravity" uses its table value 0.5.
    Set(physics.GetInverseGravityStrengthParameter(), 100);
    struct Case
    {
        int32_t contour;
        float velocityX;
    };
    // The expected speeds: contour 3 gives 0.0000055 × 0.5, about 2.75e-6, and contour 0 gives 100
    // × 0.5 × 0.000064 × 0.5 = 0.0016. Both push the ball, which sits 0.5 right of the point at
    // 50, further to the right.
    for (const Case& c : {Case{3, -0.0000055f * -0.5f}, Case{0, -100.0f * 0.5f * 0.000064f * -0.5f}})
    {
        SCOPED_TRACE(c.contour);
        Set(physics.GetGravityContourParameter(), c.contour);
        Place(50.5f, 50.0f, 0.0f, 0.0f);
        Blocks(1);
        EXPECT_FLOAT_EQ(block.current.velocityX, c.velocityX);
        EXPECT_EQ(block.current.velocityY, 0.0f);
        // A repelling point does not run the close-orbit counter.
        EXPECT_EQ(block.closeOrbitCounter, 0);
        EXPECT_EQ(block.gravityStrength, 100.0f);
    }

    // An attracting point pulls the ball toward it; close by, the orbit counter runs.
    Set(physics.GetInverseGravityStrengthParameter(), -100);
    Set(physics.GetGravityContourParameter(), 1);
    // 20 to the left of the point, the pull is toward +x.
    Place(30.0f, 50.0f, 0.0f, 0.0f);
    Blocks(1);
    EXPECT_GT(block.current.velocityX, 0.0f);
    EXPECT_EQ(block.closeOrbitCounter, 0);
    Place(51.0f, 50.0f, 0.0f, 0.0f);
    Blocks(3);
    // Near the point the counter gains one per block, three in all, and the pull is back toward
    // 50.
    EXPECT_EQ(block.closeOrbitCounter, 3);
    EXPECT_LT(block.current.velocityX, 0.0f);
}

TEST_F(OrbikPhysicsTest, TheLagTimeSmoothsTheOutputs)
{
    // Held at the right edge: x jumps to 1 without lag.
    physics.SetTouchState(block, {1, 1.0f, 0.5f, 0.0f, 0.0f});
    Blocks(1);
    EXPECT_FLOAT_EQ(Outputs()[0], 1.0f);
    // At 100, 50 output 2 reads 1 and the angle output reads 0.
    EXPECT_FLOAT_EQ(Outputs()[2], 1.0f);
    EXPECT_FLOAT_EQ(Outputs()[3], 0.0f);

    // One second of lag takes the outputs 99 % of the way to a step in one second.
    Set(physics.GetLagTimeParameter(), 1000);
    physics.SetTouchState(block, {1, 0.5f, 1.0f, 0.0f, 0.0f});
    Blocks(750);
    // x steps from 1 to 0 and y from 0 to 1, and after 750 blocks each is still 1 % short.
    EXPECT_NEAR(Outputs()[0], 0.01f, 0.002f);
    EXPECT_NEAR(Outputs()[1], 0.99f, 0.002f);
    EXPECT_NEAR(Outputs()[3], 0.5f, 0.01f) << "straight up is half of pi";
}

TEST_F(OrbikPhysicsTest, ControllersOfTheFirstProtocolPlaceAndReleaseTheBall)
{
    // Assignment 1 uses controller 20 for touch, 18 for x high, 19 for y high, and 107 and 108 for
    // the x velocity.
    preferences.orbikPhysicsCcAssignment = 1;
    Controller(20, 100); // touch
    EXPECT_EQ(block.heldFromOutside, 1);
    // Touch alone does not move the ball.
    EXPECT_FLOAT_EQ(block.current.x, 50.0f);
    Controller(18, 127); // X high
    // 127 as the high byte with a low byte of 0 makes 16256. That is 127 steps below 16383, the
    // value that maps to 100.
    EXPECT_NEAR(block.current.x, (16256 - 16383) * 0.0061042607f + 100.0f, 1e-4f);
    EXPECT_NEAR(block.current.x, 99.22f, 0.01f);
    // A placement sets both frames and the output at once, with no glide.
    EXPECT_EQ(block.previous.x, block.current.x);
    EXPECT_EQ(block.outputX, block.current.x);

    Controller(107, 127); // velocity X high and low: 16383, which is -1 as a signed 14-bit value
    Controller(108, 127);
    EXPECT_NEAR(block.current.velocityX, -1 * 0.0008138518f, 1e-7f);

    Controller(20, 0); // released, and placed once more
    EXPECT_EQ(block.heldFromOutside, 0);
    // Releasing keeps the ball where it was placed.
    EXPECT_NEAR(block.current.x, 99.22f, 0.01f);

    // Without touch only the controller state changes.
    Controller(19, 0);
    EXPECT_EQ(block.controller.yHigh, 0);
    EXPECT_NE(block.current.y, 0.0f);
}

TEST_F(OrbikPhysicsTest, TheFifthProtocolPlacesCoarselyAndHolds)
{
    // Assignment 5 maps 127 to the edge at 100, 64 to 50 and 32 to 25. A placement stops the ball
    // and counts as holding it.
    preferences.orbikPhysicsCcAssignment = 5;
    Place(20.0f, 20.0f, 1.0f, 1.0f);
    Controller(18, 127);
    EXPECT_FLOAT_EQ(block.current.x, 100.0f);
    EXPECT_EQ(block.current.velocityX, 0.0f);
    EXPECT_EQ(block.previous.velocityY, 0.0f);
    EXPECT_EQ(block.heldFromOutside, 1);
    Controller(19, 64);
    EXPECT_FLOAT_EQ(block.current.y, 50.0f);
    Controller(19, 32);
    EXPECT_FLOAT_EQ(block.outputY, 25.0f);
    // Assignment 5 has no touch controller (-1 in the table), so controller 20 does nothing.
    Controller(20, 127); // not a controller of this protocol
    EXPECT_EQ(block.controller.touch, 0);
}

TEST_F(OrbikPhysicsTest, OtherMessagesAndProtocolsChangeNothing)
{
    Place(20.0f, 30.0f, 0.0f, 0.0f);
    // Under assignments 0, 6, -1 and 1000, neither controller has any effect.
    for (const int32_t protocol : {0, 6, -1, 1000})
    {
        preferences.orbikPhysicsCcAssignment = protocol;
        Controller(18, 127);
        Controller(20, 127);
    }
    preferences.orbikPhysicsCcAssignment = 1;
    // Only control changes with two data bytes of at most 127 count; this message and those below
    // are all ignored.
    Controller(20, 127, 0x90); // a note-on
    Controller(20, 127, 0xA3); // poly pressure
    Controller(20, 200);       // a data byte beyond 127
    const uint8_t truncated[] = {0xB0, 20};
    physics.HandleMidiController(block, MidiMessage(truncated, 2));
    physics.HandleMidiController(block, MidiMessage());
    const uint8_t payload[] = {20, 127, 18, 127};
    physics.HandleMidiController(block, MidiMessage::CreateSysEx(payload, 4));
    EXPECT_EQ(block.heldFromOutside, 0);
    EXPECT_EQ(block.current.x, 20.0f);
    EXPECT_EQ(block.controller.touch, 0);

    // Any channel steers.
    Controller(20, 127, 0xBF);
    EXPECT_EQ(block.heldFromOutside, 1);
}

TEST_F(OrbikPhysicsTest, ReleasedWithoutPhysicsTheBallReturnsToTheMiddle)
{
    Set(physics.GetEnablePhysicsParameter(), 0);
    // Touch with physics off places the ball at 25, 75.
    physics.SetTouchState(block, {1, 0.25f, 0.75f, 0.1f, 0.0f});
    Blocks(2);
    EXPECT_EQ(block.outputX, 25.0f);
    physics.SetTouchState(block, {0, 0.25f, 0.75f, 0.0f, 0.0f});
    Blocks(1);
    // Release returns both frames to the middle, and the output follows at once.
    EXPECT_EQ(block.current.x, 50.0f);
    EXPECT_EQ(block.outputY, 50.0f);

    // Held in place, it stays.
    Set(physics.GetHoldPositionParameter(), 1);
    Place(10.0f, 10.0f, 0.0f, 0.0f);
    block.outputX = 10.0f;
    // With physics off and hold on, three blocks leave the output at 10.
    Blocks(3);
    EXPECT_EQ(block.outputX, 10.0f);
}

TEST_F(OrbikPhysicsTest, SwitchingPhysicsOffRecentresTheRunningBallOnTheEngineThread)
{
    AudioDriverThread driver(*engine);
    driver.StartBlocks();
    Place(10.0f, 90.0f, 1.0f, 1.0f);
    Set(physics.GetEnablePhysicsParameter(), 0);
    EXPECT_EQ(block.current.x, 10.0f) << "the performance is not in the engine";

    performance.AddToEngineCounter(1);
    // Physics is switched on first, so that the next set to 0 is a change.
    Set(physics.GetEnablePhysicsParameter(), 1);
    Set(physics.GetEnablePhysicsParameter(), 0);
    // With the performance in the engine, switching physics off recentres both frames and stops
    // the ball.
    EXPECT_EQ(block.current.x, 50.0f);
    EXPECT_EQ(block.previous.y, 50.0f);
    EXPECT_EQ(block.current.velocityX, 0.0f);
    performance.AddToEngineCounter(-1);
    driver.Stop(-1);
}

TEST_F(OrbikPhysicsTest, StoredAndReadBack)
{
    Set(physics.GetXTiltParameter(), -30);
    Set(physics.GetGravityContourParameter(), 2);
    Set(physics.GetLaunchDirectionParameter(), 270);
    Set(physics.GetLagTimeParameter(), 2500);
    Set(physics.GetRemoveWallsParameter(), 1);
    // Time 40 is stored as a frame rate of 0.4.
    Set(physics.GetTimeParameter(), 40);
    physics.GetNameParameter().SetValue(Value(std::string("Bounce")), ServerObject::directChangeMode);
    Set(physics.GetTrigger().GetThresholdParameter(), -20);

    ZelmProtocolMessage::OrbikPhysics message;
    physics.WriteToMessage(message);
    EXPECT_EQ(message.name(), "Bounce");
    EXPECT_FLOAT_EQ(message.tilt_x_percent().value(), -30.0f);
    EXPECT_FLOAT_EQ(message.lag_time_seconds().value(), 2.5f);
    EXPECT_FLOAT_EQ(message.frame_rate().value(), 0.4f);
    // The gravity point's default of 50 is stored as 0.5.
    EXPECT_FLOAT_EQ(message.gravity_point_x().value(), 0.5f);
    EXPECT_TRUE(message.has_trigger());

    // A second modulator to read into, built without the holder argument.
    OrbikPhysics read(&performance, 1, false, TriggerDescriptors());
    ASSERT_TRUE(read.ReadFromBuffer(message.SerializeAsString()));
    // The loop starts at 1 because child 0 is the trigger, which is checked through its threshold
    // below.
    for (int32_t i = 1; i < physics.GetNumChildren(); ++i)
        EXPECT_EQ(read.GetChild(i)->GetValue(), physics.GetChild(i)->GetValue())
            << physics.GetChild(i)->GetName();
    EXPECT_EQ(read.GetTrigger().GetThresholdParameter().GetValue().GetInt(), -20);

    // Absent fields read their defaults: no frame rate is "Time" 0; an absent trigger stays.
    message.clear_frame_rate();
    message.clear_trigger();
    read.ReadFromMessage(message);
    EXPECT_EQ(read.GetTimeParameter().GetValue().GetInt(), 0);
    EXPECT_EQ(read.GetTrigger().GetThresholdParameter().GetValue().GetInt(), -20);
}

TEST_F(OrbikPhysicsTest, WithoutAFrameRateTheBallDoesNotMove)
{
    ZelmProtocolMessage::OrbikPhysics message;
    physics.WriteToMessage(message);
    // Removing the frame rate sets Time to 0.
    message.clear_frame_rate();
    physics.ReadFromMessage(message);
    Set(physics.GetLaunchForceParameter(), 100);
    physics.OnTrigger(nullptr, &block, 0);
    Blocks(50);
    // Only the launch's own step moved the ball; fifty blocks step no frame.
    EXPECT_FLOAT_EQ(block.current.x, 50.4f);
    EXPECT_EQ(block.framesStepped, 0);
}

TEST_F(OrbikPhysicsTest, AnEditFromAnotherThreadPausesTheObject)
{
    // Touch at the top right corner, so an unpaused block puts 1 on output 0.
    physics.SetTouchState(block, {1, 1.0f, 1.0f, 0.0f, 0.0f});
    AudioDriverThread driver(*engine);
    driver.StartBlocks();
    performance.AddToEngineCounter(1);
    int32_t pausedDuringEdit = 0;
    float outputDuringEdit = -1.0f;
    // The edit runs while the performance is in the engine and a driver thread runs blocks, and
    // the modulator counts one pause for it.
    physics.PerformEdit(
        [&]
        {
            pausedDuringEdit = physics.GetPauseCount();
            Blocks(1);
            outputDuringEdit = block.outputs[0].values[0];
        });
    EXPECT_EQ(pausedDuringEdit, 1);
    EXPECT_EQ(outputDuringEdit, 0.0f) << "a paused object computes nothing";
    EXPECT_EQ(physics.GetPauseCount(), 0);
    performance.AddToEngineCounter(-1);
    driver.Stop(-1);
    // After the edit, with the driver stopped, a block computes again and output 0 reaches 1.
    Blocks(1);
    EXPECT_EQ(block.outputs[0].values[0], 1.0f);
}

TEST(OrbikPhysicsTables, ContoursAndControllerNumbers)
{
    // Samples values from each of the four contour tables at a few indices.
    EXPECT_EQ(OrbikPhysics::GetContourValue(0, 0), 0.5f);
    EXPECT_FLOAT_EQ(OrbikPhysics::GetContourValue(0, 1), 0.25f);
    EXPECT_FLOAT_EQ(OrbikPhysics::GetContourValue(1, 0), 0.1f);
    EXPECT_FLOAT_EQ(OrbikPhysics::GetContourValue(1, 127), 0.1f / 128.0f);
    EXPECT_FLOAT_EQ(OrbikPhysics::GetContourValue(2, 0), 1.0f / 300.0f);
    EXPECT_NEAR(OrbikPhysics::GetContourValue(2, 9), 1.0f / (300.0f + 100.0f * std::log(10.0f)), 1e-7f);
    EXPECT_EQ(OrbikPhysics::GetContourValue(3, 0), 0.0f);
    EXPECT_EQ(OrbikPhysics::GetContourValue(3, 1), 0.95f);
    EXPECT_FLOAT_EQ(OrbikPhysics::GetContourValue(3, 2), 10.0f / 27.0f);

    using Numbers = std::array<int32_t, OrbikPhysics::numControllerRoles>;
    EXPECT_EQ(OrbikPhysics::GetControllerNumbers(3), (Numbers{102, 103, 104, 105, 106, 107, 108, 109, 110}));
    EXPECT_EQ(OrbikPhysics::GetControllerNumbers(2), (Numbers{18, 19, 20, 114, 115, 116, 117, 118, 119}));
    EXPECT_EQ(OrbikPhysics::GetControllerNumbers(5)[2], -1);
    // An assignment past the known ones gives the numbers of assignment 0.
    EXPECT_EQ(OrbikPhysics::GetControllerNumbers(9), OrbikPhysics::GetControllerNumbers(0));
}

TEST(OrbikPhysicsBlock, AResetStartsTheBallAfreshAndALaneCopyTakesTheBallButNotItsCounters)
{
    Block moved;
    // In this initializer, x comes first and velocityY last.
    moved.current = {10.0f, 20.0f, 30.0f, 40.0f, 1.0f, -1.0f};
    moved.previous = moved.current;
    moved.heldFromOutside = 1;
    moved.closeOrbitCounter = 7;
    moved.framesStepped = 3;
    moved.nextFrameNumber = 4;
    moved.frameAccumulator = 3.5f;
    moved.outputX = 12.0f;
    moved.wallLatch = 1;
    moved.controller.touch = 1;
    moved.controller.xHigh = 3;
    moved.lag = {0.5, 0.5, 0.5, 0.5};

    Block copy;
    // A lane copy takes the ball's frames, hold, output, wall latch and lag. It does not take the
    // orbit counter, stepped frames, accumulator or controller state, which go back to their
    // defaults, such as xHigh 64.
    copy.CopyLane(0, 0, moved);
    EXPECT_EQ(copy.current.x, 10.0f);
    EXPECT_EQ(copy.previous.velocityY, -1.0f);
    EXPECT_EQ(copy.heldFromOutside, 1);
    EXPECT_EQ(copy.outputX, 12.0f);
    EXPECT_EQ(copy.wallLatch, 1);
    EXPECT_EQ(copy.lag[3], 0.5);
    EXPECT_EQ(copy.closeOrbitCounter, 0);
    EXPECT_EQ(copy.framesStepped, 0);
    EXPECT_EQ(copy.frameAccumulator, 0.0f);
    EXPECT_EQ(copy.controller.touch, 0);
    EXPECT_EQ(copy.controller.xHigh, 64);

    // A reset returns each part checked below to a fresh block's value, including the controller
    // defaults.
    moved.ResetBall();
    const Block fresh;
    // Both frames are checked.
    for (const Block::Frame* frame : {&moved.current, &moved.previous})
    {
        EXPECT_EQ(frame->x, 50.0f);
        EXPECT_EQ(frame->gravityY, 50.0f);
        EXPECT_EQ(frame->velocityX, 0.0f);
    }
    EXPECT_EQ(moved.heldFromOutside, 0);
    EXPECT_EQ(moved.closeOrbitCounter, 0);
    EXPECT_EQ(moved.nextFrameNumber, fresh.nextFrameNumber);
    EXPECT_EQ(moved.frameAccumulator, 0.0f);
    EXPECT_EQ(moved.outputX, 50.0f);
    EXPECT_EQ(moved.wallLatch, 0);
    EXPECT_EQ(moved.controller.xHigh, 64);
    EXPECT_EQ(moved.controller.touch, 0);
    EXPECT_EQ(moved.lag, fresh.lag);
}
