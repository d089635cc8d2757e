/*
 * Simulates one ball on a 100 by 100 field and turns its place into four outputs: X and Y as -1 to
 * 1, R as the distance from the centre and Theta as a folded angle. Process advances a frame
 * counter by the Time parameter and calls Step once a whole frame is due. Step applies friction,
 * tilt, the gravity point through ApplyGravity and the walls to the current frame, while Process
 * draws the outputs on a line from the previous frame to the current one and WriteOutputs lags
 * them. A trigger launches the ball from the launch point, and MIDI controllers or a touch surface
 * can hold and place it. All moving state lives in the block; edits that cannot go direct run
 * through the pauser, and Process skips its update while the pauser holds.
 */
#include "SubRate/Components/Modulator/OrbikPhysics/OrbikPhysics.h"

#include "Engine/EngineCallQueue.h"
#include "Engine/EngineContext.h"
#include "MIDI/Message/MidiMessage.h"
#include "MIDI/Message/MidiNumbers.h"
#include "Object/Product/SystemPreferencesSource.h"
#include "Parameter/Static/SharedDescriptors.h"
#include "Parameter/Static/TempoDescriptors.h"

#include <algorithm>
#include <cmath>

namespace Corvane
{

namespace
{

using Block = OrbikPhysicsSubRateParams;

// Positions run from 0 to 100 on both axes: ToField clamps to this range and Bipolar maps it to -1
// to 1.
constexpr float fieldSize = 100.0f;
constexpr float maximumBallSpeed = 5.3333335f; // 16/3 per frame
// Tilt percent to velocity per frame: a tilt of 100 adds 0.00055 every frame.
constexpr float tiltScale = 0.0000055f;
// Turns the signed strength times the contour value into a pull per unit of distance in
// ApplyGravity.
constexpr float gravityScale = 0.000064f;
constexpr float distanceToIndex = 0.9078014f; // 128/141: the field's diagonal spans the table
// Repels with this fixed pull when the contour gives no force at the ball's distance, such as the
// steep contour's first entry.
constexpr float flatContourPush = -0.0000055f;
// Each frame spent in the close orbit lowers the slowdown factor by this much, up to 0.1 at the
// cap of 15000 frames.
constexpr float orbitCountScale = 0.0000066666666f;
constexpr int32_t maximumOrbitCount = 15000;
constexpr float degreesToRadians = 0.017453292f;
// Launch Force percent to speed: 100 % launches at 0.4 per frame.
constexpr float launchForceScale = 0.004f;
constexpr float inversePi = 0.31830987f;
constexpr double lagDecibelsPerBlock = 0.00015350568; // ln 10 / 20 / 750: 40 dB over the lag time
// Touch velocities are multiplied by this before they become ball speeds.
constexpr float touchSpeedScale = 0.13333334f;

// The close orbit near an attracting point, per contour: within range the ball slows down, the
// more the longer it circles, and moving toward the point is damped by the approach factor.
struct CloseOrbit
{
    // The table index below which the close orbit applies.
    int32_t range;
    // Speed lost per frame at index 0; the loss shrinks as the index grows toward range.
    float slowdown;
    // Multiplies a velocity that points toward the gravity point.
    float approach;
};
// Rows are indexed by the clamped contour number. For the first row with a fresh counter, the
// factor is 0.9992 at index 0 and 0.99968 at index 3.
constexpr CloseOrbit closeOrbits[OrbikPhysics::numContours] = {
    {4, 0.0008f, 0.9975f}, {4, 0.0008f, 0.999f}, {4, 0.0008f, 0.9995f}, {4, 0.0016f, 0.991f}};

using ContourTables =
    std::array<std::array<float, OrbikPhysics::contourTableSize>, OrbikPhysics::numContours>;

// Builds each contour as a falloff over n = i + 1. At i = 2, for example, gravity gives 1/9,
// linear 0.1/3, shallow 1/(300 + 100 ln 3) and steep 10/27.
ContourTables MakeContourTables()
{
    ContourTables tables{};
    for (int32_t i = 0; i < OrbikPhysics::contourTableSize; ++i)
    {
        const double n = i + 1.0;
        const auto index = static_cast<size_t>(i);
        // The first gravity entry is held at 0.5 instead of 1/1.
        tables[OrbikPhysics::contourGravity][index] = i == 0 ? 0.5f : static_cast<float>(1.0 / (n * n));
        tables[OrbikPhysics::contourLinear][index] = static_cast<float>(0.1 / n);
        tables[OrbikPhysics::contourShallow][index] = static_cast<float>(1.0 / (300.0 + 100.0 * std::log(n)));
        // Steep gives no force at the point itself, 0.95 just beside it, then falls off with the
        // cube.
        tables[OrbikPhysics::contourSteep][index] = i == 0   ? 0.0f
                                                    : i == 1 ? 0.95f
                                                             : static_cast<float>(10.0 / (n * n * n));
    }
    return tables;
}

const ContourTables& GetContourTables()
{
    // Built once on first use; a function-local static is initialised once even across threads.
    static const ContourTables tables = MakeContourTables();
    return tables;
}

constexpr int32_t none = -1;
using ControllerNumbers = std::array<int32_t, OrbikPhysics::numControllerRoles>;
// One row per MIDI protocol and one column per controller role. Row 0 assigns nothing, so protocol
// 0 ignores every controller.
constexpr ControllerNumbers controllerNumbers[OrbikPhysics::numMidiProtocols] = {
    {none, none, none, none, none, none, none, none, none},
    {18, 19, 20, 105, 106, 107, 108, 109, 110},
    {18, 19, 20, 114, 115, 116, 117, 118, 119},
    {102, 103, 104, 105, 106, 107, 108, 109, 110},
    {111, 112, 113, 114, 115, 116, 117, 118, 119},
    {18, 19, none, none, none, none, none, none, none},
};
// Its row assigns only two roles, and HandleMidiController reads them as coarse 7-bit positions.
constexpr int32_t sysExProtocol = 5;

float ToField(float value)
{
    return std::clamp(value, 0.0f, fieldSize);
}

// Limits a velocity component to plus or minus 16/3 per frame.
float ToSpeed(float value)
{
    return std::clamp(value, -maximumBallSpeed, maximumBallSpeed);
}

// A 14-bit controller position: 8192 is the centre, both ends reach the field's edges.
float PositionFrom14Bits(int32_t value)
{
    // Two slopes around the centre: 0 gives 0, 8192 about 50 and 16383 exactly 100.
    return value <= 8192 ? static_cast<float>(value) * 0.0061035156f
                         : static_cast<float>(value - 16383) * 0.0061042607f + fieldSize;
}

// A 7-bit controller position: 64 is the centre.
float PositionFrom7Bits(int32_t value)
{
    // 0 gives 0, 64 gives 50 and 127 gives 100.
    return value <= 64 ? static_cast<float>(value) * 0.78125f
                       : static_cast<float>(value - 127) * 0.79365087f + fieldSize;
}

float SpeedFromSigned14Bits(uint8_t high, uint8_t low)
{
    // The high byte gives the upper seven bits. Values from 8192 up are negative, e.g. high 127
    // with low 127 is 16383, which becomes -1.
    int32_t value = (high << 7) | low;
    if (value >= 8192)
        value -= 16384;
    // Full scale is about plus or minus 6.67 per frame, above the 16/3 limit that ToSpeed applies
    // when Step next runs.
    return static_cast<float>(value) * 0.0008138518f;
}

// The field's 0 to 100 as -1 to 1.
float Bipolar(float position)
{
    // 0 gives -1, 50 gives 0 and 100 gives 1.
    return position * 0.01f * 2.0f - 1.0f;
}

} // namespace

// Registers every parameter. physicsOn sets the initial Enable Physics, positions start at the
// block's centre, and holder lets ChildValueChanged reach the running block.
OrbikPhysics::OrbikPhysics(ServerObject* ownerObject, int32_t updateInterval, bool physicsOn,
                           const ModulatorTrigger::Descriptors& triggerDescriptors, BlockHolder* holder)
    : StorableServerObject("Orbik Physics", updateInterval, false, triggerDescriptors, ownerObject)
    , owner(ownerObject)
    , blockHolder(holder)
{
    SharedDescriptors& shared = SharedDescriptors::Get();
    TempoDescriptors& tempo = TempoDescriptors::Get();
    const Value centre(static_cast<int32_t>(Block::centre));
    AddParameter(name, "Name", &GetNameStringParameterDescriptor(), Value(std::string()));
    AddParameter(xTilt, "X Tilt", &shared.percentSigned, Value(0));
    AddParameter(yTilt, "Y Tilt", &shared.percentSigned, Value(0));
    AddParameter(gravityPointX, "Gravity Point X", &tempo.physicsPosition, centre);
    AddParameter(gravityPointY, "Gravity Point Y", &tempo.physicsPosition, centre);
    AddParameter(inverseGravityStrength, "Inverse Gravity Point Strength", &shared.percentSigned, Value(0));
    AddParameter(gravityContour, "Gravity Contour", &tempo.gravityContour, Value(contourGravity));
    AddParameter(friction, "Friction", &shared.percentUnsigned, Value(0));
    AddParameter(edgeReflectionTop, "Edge Reflection Top", &shared.percentSigned, Value(0));
    AddParameter(edgeReflectionBottom, "Edge Reflection Bottom", &shared.percentSigned, Value(0));
    AddParameter(edgeReflectionLeft, "Edge Reflection Left", &shared.percentSigned, Value(0));
    AddParameter(edgeReflectionRight, "Edge Reflection Right", &shared.percentSigned, Value(0));
    AddParameter(removeWalls, "Remove Walls", &shared.boolModulatable, Value(0));
    // Time 100 means one frame per Process call, because the accumulator adds Time times 0.01.
    AddParameter(time, "Time", &tempo.physicsTime, Value(100));
    AddParameter(launchPointX, "Launch Point X", &tempo.physicsPositionFixed, centre);
    AddParameter(launchPointY, "Launch Point Y", &tempo.physicsPositionFixed, centre);
    AddParameter(launchDirection, "Launch Direction", &tempo.physicsDegrees, Value(0));
    AddParameter(launchForce, "Launch Force", &shared.percentUnsigned, Value(0));
    AddParameter(enablePhysics, "Enable Physics", &shared.boolModulatable, Value(physicsOn ? 1 : 0));
    AddParameter(holdPosition, "Hold Position", &shared.boolModulatable, Value(0));
    // A lag time of 0 passes the outputs through without lag.
    AddParameter(lagTime, "Lag Time", &tempo.physicsLagTime, Value(0));
}

std::string OrbikPhysics::GetTypeName()
{
    return "Orbik Physics";
}

int32_t OrbikPhysics::GetCategory()
{
    return CategoryIndex(ModulatorCategory::LFO);
}

int32_t OrbikPhysics::GetFixedCost()
{
    return oscillatorFixedCost;
}

std::string OrbikPhysics::GetOutputName(int32_t outputIndex)
{
    static const char* const names[] = {" X", " Y", " R", " Theta"};
    // The four outputs' names carry a leading space; any other index gets an empty name.
    return outputIndex >= 0 && outputIndex < 4 ? names[outputIndex] : "";
}

const int32_t* OrbikPhysics::GetDatabaseTypes()
{
    static const int32_t types[] = {18, 0};
    return types;
}

ModulationContext* OrbikPhysics::GetModulationScope()
{
    // With an owner, modulation resolves in the owner's scope.
    return owner != nullptr ? owner->GetModulationScope() : StorableServerObject::GetModulationScope();
}

ObjectTree* OrbikPhysics::GetObjectTree()
{
    return owner != nullptr ? owner->GetObjectTree() : StorableServerObject::GetObjectTree();
}

float OrbikPhysics::GetContourValue(int32_t contour, int32_t index)
{
    // Both the contour and the index are clamped, so out-of-range input reads the nearest edge
    // entry.
    return GetContourTables()[static_cast<size_t>(std::clamp(contour, 0, numContours - 1))]
                             [static_cast<size_t>(std::clamp(index, 0, contourTableSize - 1))];
}

const std::array<int32_t, OrbikPhysics::numControllerRoles>&
OrbikPhysics::GetControllerNumbers(int32_t protocol)
{
    // An unknown protocol falls back to row 0, which assigns nothing.
    return controllerNumbers[protocol >= 0 && protocol < numMidiProtocols ? protocol : 0];
}

//==============================================================================
void OrbikPhysics::Process(const ModulationSourceData* data, ModulatorBaseSubRateParams* params,
                           const IntLanes&)
{
    // While an edit holds the pauser, the block and the outputs stay as they were.
    if (pauser.pauseCount.load() != 0)
        return;
    Block& block = *static_cast<Block*>(params);

    // Only lane 0 counts, because one ball serves all four lanes.
    block.physicsEnabled = enablePhysics.GetModulatedValues(data)[0] != 0 ? 1 : 0;
    // The enable flag is read first so that OnTrigger seeds the lag from the current setting.
    if (GetTrigger().DetectTriggers(data, block.trigger, {-1, 0, 0, 0})[0] != 0)
        OnTrigger(data, &block, 0);
    block.hold = holdPosition.GetModulatedValues(data)[0] != 0 ? 1 : 0;

    // Held by MIDI or touch: the ball stays where it was put and only the gravity readouts follow
    // the parameters. wasHeld makes the next unheld call take the release branch.
    if (block.heldFromOutside != 0)
    {
        block.wasHeld = 1;
        block.outputX = ToField(block.outputX);
        block.outputY = ToField(block.outputY);
        const float gravityX = gravityPointX.GetModulatedFloatValue(data);
        block.gravityReadoutX = gravityX;
        block.current.gravityX = gravityX;
        block.previous.gravityX = gravityX;
        block.gravityReadoutY = gravityPointY.GetModulatedFloatValue(data);
    }
    else if (block.wasHeld != 0)
    {
        // Released: the ball goes on from where it was held.
        block.previous = block.current;
        block.wasHeld = 0;
        block.previous.gravityX = gravityPointX.GetModulatedFloatValue(data);
        block.previous.gravityY = gravityPointY.GetModulatedFloatValue(data);
        // The frame counters restart as after a trigger, so interpolation begins again at the
        // released place.
        block.framesStepped = 0;
        block.nextFrameNumber = 1;
        block.frameAccumulator = 0.0f;
        // With physics off and no hold, the ball returns to the centre at once.
        if (block.physicsEnabled == 0 && block.hold == 0)
            block.Recentre();
    }
    else if (block.physicsEnabled != 0)
    {
        // Time 25 adds a quarter frame per call, so the fourth call reaches 1.0 and steps.
        block.frameAccumulator += time.GetModulatedFloatValue(data) * 0.01f;
        // The 0.001 margin lets sums of inexact fractions such as 0.1 still reach the frame
        // number. Step runs at most once per call, so above Time 100 the accumulator runs ahead
        // and f stays at 1.
        if (static_cast<double>(block.frameAccumulator) + 0.001 >= static_cast<double>(block.nextFrameNumber))
            Step(data, block);
        // Between frames the outputs move on a straight line, so that slow frame rates stay smooth.
        const float f =
            std::clamp(block.frameAccumulator - static_cast<float>(block.framesStepped), 0.0f, 1.0f);
        // Both frames are the ends of the line; the gravity readouts move along the same line as
        // the ball.
        const Block::Frame& from = block.previous;
        const Block::Frame& to = block.current;
        block.outputX = ToField(from.x + (to.x - from.x) * f);
        block.outputY = ToField(from.y + (to.y - from.y) * f);
        block.gravityReadoutX = from.gravityX + (to.gravityX - from.gravityX) * f;
        block.gravityReadoutY = from.gravityY + (to.gravityY - from.gravityY) * f;
    }
    else
    {
        // Physics off: the ball is recentred on every call unless Hold Position keeps it.
        if (block.hold == 0)
            block.Recentre();
        const float gravityX = gravityPointX.GetModulatedFloatValue(data);
        block.gravityReadoutX = gravityX;
        block.current.gravityX = gravityX;
        block.gravityReadoutY = gravityPointY.GetModulatedFloatValue(data);
    }

    // All unpaused branches end here, so the lag keeps running while the ball is held.
    WriteOutputs(data, block);
}

void OrbikPhysics::WriteOutputs(const ModulationSourceData* data, Block& block)
{
    const float x = Bipolar(block.outputX);
    const float y = Bipolar(block.outputY);
    // R is 0 at the centre, 1 at an edge's midpoint and about 1.414 at a corner.
    const float r = std::sqrt(x * x + y * y);
    // Theta folds both halves: |atan2| over pi runs 0 to 1, so (0, 1) and (0, -1) both give 0.5
    // and (-1, 0) gives 1. The centre is set to 0 directly.
    const float theta = x == 0.0f && y == 0.0f ? 0.0f : std::fabs(std::atan2(y, x)) * inversePi;

    // The parameter times 0.001 gives the lag in seconds.
    const float seconds = lagTime.GetModulatedFloatValue(data) * 0.001f;
    // A one-pole rate per call: at 1 second the exponent is -40 times 0.00015350568, so the rate
    // is about 0.0061. A time of 0 or less gives 1, which means no lag.
    const double rate =
        seconds > 0.0f
            ? 1.0 - std::exp(-std::max(40.0 / static_cast<double>(seconds), 0.0) * lagDecibelsPerBlock)
            : 1.0;
    const float targets[] = {x, y, r, theta};
    for (size_t i = 0; i < block.lag.size(); ++i)
    {
        // Each output moves the share rate of the way to its target; every lane gets the same
        // value.
        block.lag[i] += (static_cast<double>(targets[i]) - block.lag[i]) * rate;
        block.outputs[i].values = AllLanes(static_cast<float>(block.lag[i]));
        block.outputs[i].auxiliary = {};
    }
}

//==============================================================================
void OrbikPhysics::Step(const ModulationSourceData* data, Block& block)
{
    // The old current frame becomes the start of the interpolation line.
    block.framesStepped += 1;
    block.nextFrameNumber += 1;
    block.previous = block.current;
    Block::Frame& ball = block.current;

    // The new place uses the velocity from before this frame's friction, tilt and gravity; those
    // show from the next frame on unless a wall recomputes the place.
    float nx = ball.x + ball.velocityX;
    float ny = ball.y + ball.velocityY;

    const float f = friction.GetModulatedFloatValue(data);
    // Friction is squared: 100 % gives 0.99 per frame and 50 % gives 0.9975.
    const float damping = 1.0f - (f * f * 0.0001f) * 0.01f;
    ball.velocityX *= damping;
    ball.velocityY *= damping;

    ball.velocityX += xTilt.GetModulatedFloatValue(data) * tiltScale;
    ball.velocityY += yTilt.GetModulatedFloatValue(data) * tiltScale;

    // Gravity comes after tilt and before the walls, so a bounce reflects the velocity gravity
    // already changed.
    ApplyGravity(data, block);

    // A wall bounces the ball back with its own strength: -100 % stops it, 100 % doubles its speed.
    // Without walls the ball comes in from the opposite side. After a side wall the next frame
    // checks the side walls no more, so that a ball cannot stick in a wall.
    const bool walls = removeWalls.GetModulatedValues(data)[0] == 0;
    bool sideWall = false;
    // Side walls are checked only when the previous frame hit none.
    if (block.wallLatch == 0)
    {
        // A wall counts only when the ball moves out through it; a ball already outside that moves
        // back in passes.
        const bool left = nx < 0.0f && ball.velocityX < 0.0f;
        const bool right = nx > fieldSize && ball.velocityX > 0.0f;
        if (left || right)
        {
            sideWall = true;
            block.wallLatch = 1;
            // Without walls the ball wraps to the opposite edge and keeps its velocity.
            if (!walls)
                nx = right ? 0.0f : fieldSize;
            else
            {
                ball.velocityX = -ball.velocityX;
                const float e =
                    (right ? edgeReflectionRight : edgeReflectionLeft).GetModulatedFloatValue(data);
                // Both components are scaled: e = 50 gives 1.5, e = -50 halves them.
                const float strength = 1.0f + e * 0.01f;
                ball.velocityX *= strength;
                ball.velocityY *= strength;
                // The place is recomputed from the reflected velocity.
                nx = ball.x + ball.velocityX;
                ny = ball.y + ball.velocityY;
            }
        }
    }
    // Top and bottom are skipped on a frame that hit a side wall.
    if (!sideWall)
    {
        const bool bottom = ny < 0.0f && ball.velocityY < 0.0f;
        const bool top = ny > fieldSize && ball.velocityY > 0.0f;
        // A frame that reaches no top or bottom wall clears the side latch, so the next frame
        // checks the sides again.
        if (!bottom && !top)
            block.wallLatch = 0;
        else if (!walls)
            ny = top ? 0.0f : fieldSize;
        else
        {
            ball.velocityY = -ball.velocityY;
            const float e = (bottom ? edgeReflectionBottom : edgeReflectionTop).GetModulatedFloatValue(data);
            // A top or bottom bounce also clears the side latch.
            block.wallLatch = 0;
            const float strength = 1.0f + e * 0.01f;
            ball.velocityX *= strength;
            ball.velocityY *= strength;
            nx = ball.x + ball.velocityX;
            ny = ball.y + ball.velocityY;
        }
    }

    // A ball beyond the field after a bounce lands on the edge, and the speeds are limited to
    // 16/3.
    ball.x = ToField(nx);
    ball.y = ToField(ny);
    ball.velocityX = ToSpeed(ball.velocityX);
    ball.velocityY = ToSpeed(ball.velocityY);
}

void OrbikPhysics::ApplyGravity(const ModulationSourceData* data, Block& block)
{
    Block::Frame& ball = block.current;
    // A negative Inverse Gravity strength attracts (g > 0) and a positive one repels. At 0 the
    // function returns with no force, after storing the gravity point in the frame for the
    // readouts.
    const float inverse = inverseGravityStrength.GetModulatedFloatValue(data);
    const float g = -inverse;
    block.gravityStrength = inverse;
    ball.gravityX = gravityPointX.GetModulatedFloatValue(data);
    ball.gravityY = gravityPointY.GetModulatedFloatValue(data);
    if (g == 0.0f)
        return;

    const float dx = ball.gravityX - ball.x;
    const float dy = ball.gravityY - ball.y;
    const float distance = std::sqrt(dx * dx + dy * dy);
    // The contour is clamped, so closeOrbits and the tables are always indexed in range.
    const int32_t contour = std::clamp(gravityContour.GetModulatedValues(data)[0], 0, numContours - 1);
    // Distance 0 gives index 0, and the diagonal of about 141.4 gives about 128, capped at the
    // table's last entry.
    const int32_t index = std::min(static_cast<int32_t>(distance * distanceToIndex), contourTableSize - 1);
    // Example: g = 50 with a contour value of 0.01 gives 50 times 0.01 times 0.000064, which is
    // 0.000032 per unit of distance.
    const float a = g * GetContourValue(contour, index) * gravityScale;

    if (g > 0.0f)
    {
        // The velocity gains a times the offset, so the pull is the distance times the contour
        // value at that distance.
        ball.velocityX += a * dx;
        ball.velocityY += a * dy;
        const CloseOrbit& orbit = closeOrbits[contour];
        // Outside the close range the orbit counter restarts.
        if (index >= orbit.range)
        {
            block.closeOrbitCounter = 0;
            return;
        }
        // Example: first row, index 0, after 1000 frames in the orbit gives 0.9992 - 0.0067, about
        // 0.9925.
        const float factor =
            orbit.slowdown / static_cast<float>(orbit.range + 1) * static_cast<float>(index) +
            (1.0f - orbit.slowdown) - static_cast<float>(block.closeOrbitCounter) * orbitCountScale;
        // The counter stops at 15000, which caps its share of the factor at 0.1.
        if (block.closeOrbitCounter < maximumOrbitCount)
            block.closeOrbitCounter += 1;
        ball.velocityX *= factor;
        ball.velocityY *= factor;
        // An x motion toward the point is damped by the approach factor.
        if (ball.velocityX * dx > 0.0f)
            ball.velocityX *= orbit.approach;
        if (ball.velocityY * dy > 0.0f)
        {
            ball.velocityX *= orbit.approach;
            ball.velocityY *= orbit.approach;
        }
        return;
    }

    // Repelled; a contour without force at the point pushes with a small fixed strength.
    const float push = a < 0.0f ? a : flatContourPush;
    ball.velocityX += push * dx;
    ball.velocityY += push * dy;
    // A repelled ball never builds up an orbit count.
    block.closeOrbitCounter = 0;
}

void OrbikPhysics::OnTrigger(const ModulationSourceData*, Block* params, int32_t)
{
    Block& block = *params;
    // The frame counters restart, so the first frames after a launch interpolate from the launch
    // point.
    block.framesStepped = 0;
    block.nextFrameNumber = 1;
    block.frameAccumulator = 0.0f;

    // Launch settings are read unmodulated.
    const float angle = static_cast<float>(launchDirection.GetIntValue()) * degreesToRadians;
    // 100 % force gives 0.4 per frame; direction 90 sends the ball along +y.
    const float force = static_cast<float>(launchForce.GetIntValue()) * launchForceScale;
    Block::Frame& ball = block.current;
    ball.velocityX = ToSpeed(std::cos(angle) * force);
    ball.velocityY = ToSpeed(std::sin(angle) * force);
    // previous is the launch point and current is one step along it, so the next calls draw the
    // line out of the launch point.
    block.previous.x = ToField(static_cast<float>(launchPointX.GetIntValue()));
    block.previous.y = ToField(static_cast<float>(launchPointY.GetIntValue()));
    ball.x = ToField(block.previous.x + ball.velocityX);
    ball.y = ToField(block.previous.y + ball.velocityY);

    // The lag restarts at 0. With physics on, X and Y start at the launch place so they do not
    // glide in from the centre, while R and Theta still start at 0.
    block.lag = {};
    if (block.physicsEnabled != 0)
    {
        block.lag[0] = Bipolar(block.previous.x);
        block.lag[1] = Bipolar(block.previous.y);
    }
}

//==============================================================================
int32_t OrbikPhysics::GetMidiProtocol()
{
    // Without an engine context or preferences this is 0, which makes HandleMidiController ignore
    // every message.
    EngineContext* context = EngineContextOf(GetObjectTree());
    SystemPreferencesSource* preferences =
        context != nullptr ? context->GetSystemPreferencesSource() : nullptr;
    return preferences != nullptr ? preferences->GetOrbikPhysicsCcAssignment() : 0;
}

void OrbikPhysics::HandleMidiController(Block& block, const MidiMessage& message)
{
    // Only complete control changes with valid data bytes.
    if (message.GetLength() != 3 || (message.GetStatus() & 0xF0) != Midi::controlChange ||
        !message.HasValidDataBytes())
        return;
    const int32_t protocol = GetMidiProtocol();
    // Protocol 0 and unknown protocols assign nothing.
    if (protocol <= 0 || protocol >= numMidiProtocols)
        return;
    const ControllerNumbers& numbers = controllerNumbers[protocol];
    const int32_t controller = message.GetData1();
    const uint8_t value = message.GetData2();
    // The column of the controller number; a number that is not found gives numControllerRoles.
    // Entries of -1 match no controller number.
    const auto role =
        static_cast<int32_t>(std::find(numbers.begin(), numbers.end(), controller) - numbers.begin());
    if (role >= numControllerRoles)
        return;

    if (protocol == sysExProtocol)
    {
        // Coarse positions only; the ball stops and stays where it was put.
        const float position = PositionFrom7Bits(value);
        // The role for x sets x; any other matched role sets y.
        if (role == roleXHigh)
            block.previous.x = block.current.x = block.outputX = position;
        else
            block.previous.y = block.current.y = block.outputY = position;
        block.previous.velocityX = block.previous.velocityY = 0.0f;
        block.current.velocityX = block.current.velocityY = 0.0f;
        block.heldFromOutside = 1;
        return;
    }

    Block::ControllerState& state = block.controller;
    // Kept so that a release can still place the ball once more.
    const bool touchBefore = state.touch != 0;
    const auto stopVelocity = [&state]
    {
        state.velocityXLow = state.velocityXHigh = 0;
        state.velocityYLow = state.velocityYHigh = 0;
    };
    switch (role)
    {
    case roleTouch:
        // A new touch (above 63 after none) zeroes the velocity bytes, so the placed ball starts
        // still unless velocities follow.
        if (value > 63 && !touchBefore)
            stopVelocity();
        state.touch = value > 63 ? 1 : 0;
        break;
    case roleXHigh:
        // A coarse byte clears its fine byte, so coarse bytes alone give exact steps: coarse 64
        // gives 8192, which is 50. A new position also stops the ball.
        state.xLow = 0;
        state.xHigh = value;
        stopVelocity();
        break;
    case roleXLow:
        state.xLow = value;
        break;
    case roleYHigh:
        state.yLow = 0;
        state.yHigh = value;
        stopVelocity();
        break;
    case roleYLow:
        state.yLow = value;
        break;
    case roleVelocityXHigh:
        // A coarse velocity byte likewise clears its fine byte.
        state.velocityXLow = 0;
        state.velocityXHigh = value;
        break;
    case roleVelocityXLow:
        state.velocityXLow = value;
        break;
    case roleVelocityYHigh:
        state.velocityYLow = 0;
        state.velocityYHigh = value;
        break;
    // The last role left is the fine byte of the Y velocity.
    default:
        state.velocityYLow = value;
        break;
    }

    // The message that lifts the finger places the ball once more and lets it go.
    const bool place = role == roleTouch ? state.touch != 0 || touchBefore : state.touch != 0;
    // Example: touch 127 then 0 places the ball once more with touch 0, which clears
    // heldFromOutside, so Process runs physics from there.
    if (place)
        PlaceFromControllers(block);
}

void OrbikPhysics::PlaceFromControllers(Block& block)
{
    const Block::ControllerState& state = block.controller;
    // The coarse byte is shifted over the fine byte, so coarse 127 with fine 127 gives 16383,
    // which is 100.
    const float x = PositionFrom14Bits((state.xHigh << 7) | state.xLow);
    const float y = PositionFrom14Bits((state.yHigh << 7) | state.yLow);
    const float velocityX = SpeedFromSigned14Bits(state.velocityXHigh, state.velocityXLow);
    const float velocityY = SpeedFromSigned14Bits(state.velocityYHigh, state.velocityYLow);
    // Both frames get the same place and speed, so interpolation shows no jump.
    for (Block::Frame* frame : {&block.previous, &block.current})
    {
        frame->x = x;
        frame->y = y;
        frame->velocityX = velocityX;
        frame->velocityY = velocityY;
    }
    block.outputX = x;
    block.outputY = y;
    // The ball stays held only while the touch flag is set.
    block.heldFromOutside = state.touch;
}

void OrbikPhysics::SetTouchState(Block& block, const TouchState& touch)
{
    // x and y are taken as 0 to 1 field shares, so 0.5 becomes 50. They are not clamped here, but
    // the held branch of Process clamps the outputs.
    block.heldFromOutside = touch.touch;
    for (Block::Frame* frame : {&block.previous, &block.current})
    {
        frame->x = touch.x * fieldSize;
        frame->y = touch.y * fieldSize;
        frame->velocityX = touch.velocityX * touchSpeedScale;
        frame->velocityY = touch.velocityY * touchSpeedScale;
    }
    block.outputX = touch.x * fieldSize;
    block.outputY = touch.y * fieldSize;
}

//==============================================================================
void OrbikPhysics::ChildValueChanged(Object* child, ChangeMode changeMode)
{
    // The base class sees the change first.
    StorableServerObject::ChildValueChanged(child, changeMode);
    // Acts only when Enable Physics is switched off while the owner is active in the engine and a
    // block holder exists.
    if (child != &enablePhysics || enablePhysics.GetIntValue() != 0 || blockHolder == nullptr ||
        owner == nullptr || !owner->IsActiveInEngine())
        return;

    // Recentres the running block; a holder without a block does nothing.
    const auto recentre = [this]
    {
        if (Block* block = blockHolder->GetPhysicsBlock())
            block->Recentre();
    };
    // Runs on the engine thread when a call queue exists, otherwise at once.
    EngineContext* context = EngineContextOf(GetObjectTree());
    if (EngineCallQueue* calls = context != nullptr ? context->GetEngineCallQueue() : nullptr)
        calls->CallOnEngineThread(recentre);
    else
        recentre();
}

bool OrbikPhysics::CanModifyDirectly()
{
    // While the pauser holds, edits go straight to the parameters; otherwise the parent decides,
    // and without a parent edits are direct.
    if (pauser.pauseCount.load() != 0)
        return true;
    ServerObject* parentObject = GetParentObject();
    return parentObject == nullptr || parentObject->CanModifyDirectly();
}

void OrbikPhysics::PerformEdit(const std::function<void()>& edit)
{
    // Edits that cannot go direct run through the pauser, which makes Process return early
    // meanwhile.
    if (CanModifyDirectly())
        edit();
    else
        pauser.PerformPaused(edit);
}

//==============================================================================
void OrbikPhysics::WriteToMessage(ZelmProtocolMessage::OrbikPhysics& message)
{
    const Value text = name.GetValue();
    const char* nameText = text.GetText();
    // A name without text is stored as an empty string.
    message.set_name(nameText != nullptr ? nameText : "");
    xTilt.CopyToFloatParameterMessage(*message.mutable_tilt_x_percent());
    yTilt.CopyToFloatParameterMessage(*message.mutable_tilt_y_percent());
    gravityPointX.CopyToFloatParameterMessage(*message.mutable_gravity_point_x());
    gravityPointY.CopyToFloatParameterMessage(*message.mutable_gravity_point_y());
    inverseGravityStrength.CopyToFloatParameterMessage(
        *message.mutable_inverse_gravity_point_strength_percent());
    friction.CopyToFloatParameterMessage(*message.mutable_friction_percent());
    edgeReflectionTop.CopyToFloatParameterMessage(*message.mutable_edge_reflection_top_percent());
    removeWalls.CopyToBoolParameterMessage(*message.mutable_remove_walls());
    gravityContour.CopyToIntParameterMessage(*message.mutable_gravity_point_contour_table());
    edgeReflectionBottom.CopyToFloatParameterMessage(*message.mutable_edge_reflection_bottom_percent());
    edgeReflectionLeft.CopyToFloatParameterMessage(*message.mutable_edge_reflection_left_percent());
    edgeReflectionRight.CopyToFloatParameterMessage(*message.mutable_edge_reflection_right_percent());
    time.CopyToFloatParameterMessage(*message.mutable_frame_rate());
    launchPointX.CopyToFloatParameterMessage(*message.mutable_launch_cannon_point_x());
    launchPointY.CopyToFloatParameterMessage(*message.mutable_launch_cannon_point_y());
    launchDirection.CopyToFloatParameterMessage(*message.mutable_launch_cannon_direction_degrees());
    launchForce.CopyToFloatParameterMessage(*message.mutable_launch_cannon_gunpowder_percent());
    enablePhysics.CopyToBoolParameterMessage(*message.mutable_enable_physics());
    GetCopiedFromUuidBytes(*message.mutable_copied_from_uuid());
    holdPosition.CopyToBoolParameterMessage(*message.mutable_hold_position());
    GetTrigger().WriteToMessage(*message.mutable_trigger());
    lagTime.CopyToFloatParameterMessage(*message.mutable_lag_time_seconds());
}

void OrbikPhysics::ReadFromMessage(const ZelmProtocolMessage::OrbikPhysics& message)
{
    // The name is set with directChangeMode.
    name.SetValue(Value(message.name()), directChangeMode);
    xTilt.CopyFromFloatParameterMessage(message.tilt_x_percent());
    yTilt.CopyFromFloatParameterMessage(message.tilt_y_percent());
    gravityPointX.CopyFromFloatParameterMessage(message.gravity_point_x());
    gravityPointY.CopyFromFloatParameterMessage(message.gravity_point_y());
    inverseGravityStrength.CopyFromFloatParameterMessage(message.inverse_gravity_point_strength_percent());
    friction.CopyFromFloatParameterMessage(message.friction_percent());
    edgeReflectionTop.CopyFromFloatParameterMessage(message.edge_reflection_top_percent());
    removeWalls.CopyFromBoolParameterMessage(message.remove_walls());
    gravityContour.CopyFromIntParameterMessage(message.gravity_point_contour_table());
    edgeReflectionBottom.CopyFromFloatParameterMessage(message.edge_reflection_bottom_percent());
    edgeReflectionLeft.CopyFromFloatParameterMessage(message.edge_reflection_left_percent());
    edgeReflectionRight.CopyFromFloatParameterMessage(message.edge_reflection_right_percent());
    time.CopyFromFloatParameterMessage(message.frame_rate());
    launchPointX.CopyFromFloatParameterMessage(message.launch_cannon_point_x());
    launchPointY.CopyFromFloatParameterMessage(message.launch_cannon_point_y());
    launchDirection.CopyFromFloatParameterMessage(message.launch_cannon_direction_degrees());
    launchForce.CopyFromFloatParameterMessage(message.launch_cannon_gunpowder_percent());
    enablePhysics.CopyFromBoolParameterMessage(message.enable_physics());
    // The row id follows the stored copied-from id.
    UpdateRowIdFromUuid(message.copied_from_uuid());
    holdPosition.CopyFromBoolParameterMessage(message.hold_position());
    // Without a trigger in the message, the current trigger settings stay.
    if (message.has_trigger())
        GetTrigger().ReadFromMessage(message.trigger());
    lagTime.CopyFromFloatParameterMessage(message.lag_time_seconds());
}

} // namespace Corvane
