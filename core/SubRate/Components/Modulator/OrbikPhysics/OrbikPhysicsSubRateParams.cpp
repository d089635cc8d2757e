/*
 * Copies, resets and recentres the ball held in the physics block. CopyLane copies the trigger
 * rows through the base, then the ball from another physics block. ResetBall restores every field
 * to its constructed value. Recentre moves only the ball's position, its speed and its outputs.
 */
#include "SubRate/Components/Modulator/OrbikPhysics/OrbikPhysicsSubRateParams.h"

namespace Corvane
{

void OrbikPhysicsSubRateParams::CopyLane(int32_t destinationLane, int32_t sourceLane,
                                         const ModulatorBaseSubRateParams& source)
{
    ModulatorWithTriggerBaseSubRateParams::CopyLane(destinationLane, sourceLane, source);
    // A source of another block type yields null, so only the base's rows are copied; a copy onto
    // itself leaves the ball as it is.
    const auto* other = dynamic_cast<const OrbikPhysicsSubRateParams*>(&source);
    if (other == nullptr || other == this)
        return;
    previous = other->previous;
    current = other->current;
    physicsEnabled = other->physicsEnabled;
    hold = other->hold;
    gravityStrength = other->gravityStrength;
    heldFromOutside = other->heldFromOutside;
    wasHeld = other->wasHeld;
    outputX = other->outputX;
    outputY = other->outputY;
    gravityReadoutX = other->gravityReadoutX;
    gravityReadoutY = other->gravityReadoutY;
    wallLatch = other->wallLatch;
    lag = other->lag;
}

void OrbikPhysicsSubRateParams::ResetBall()
{
    previous = Frame();
    current = Frame();
    physicsEnabled = 0;
    hold = 0;
    gravityStrength = 0.0f;
    heldFromOutside = 0;
    wasHeld = 0;
    closeOrbitCounter = 0;
    framesStepped = 0;
    nextFrameNumber = 0;
    frameAccumulator = 0.0f;
    outputX = centre;
    outputY = centre;
    gravityReadoutX = centre;
    gravityReadoutY = centre;
    wallLatch = 0;
    controller.Reset();
    lag = {};
}

void OrbikPhysicsSubRateParams::Recentre()
{
    // Both frames are set, so the interpolation between previous and current stays at the centre.
    for (Frame* frame : {&previous, &current})
    {
        frame->x = centre;
        frame->y = centre;
        frame->velocityX = 0.0f;
        frame->velocityY = 0.0f;
    }
    outputX = centre;
    outputY = centre;
    // The lag values and the frame counters are left as they are.
    closeOrbitCounter = 0;
}

} // namespace Corvane
