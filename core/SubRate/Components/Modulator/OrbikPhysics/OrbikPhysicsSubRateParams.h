#pragma once

#include "SubRate/Modulation/Modulators/ModulatorBaseSubRateParams.h"

#include <array>
#include <cstdint>

namespace Corvane
{

/** The running state of the physics modulator: one ball for the whole block (not per lane) on a
    field of 0 to 100 on both axes, the frame counting, the controllers that steer it from outside
    and the smoothing of its four outputs.
*/
struct OrbikPhysicsSubRateParams : ModulatorWithTriggerBaseSubRateParams
{
    static constexpr float centre = 50.0f;

    /** Where the ball and the gravity point are and how fast the ball moves. */
    struct Frame
    {
        float x = centre;
        float y = centre;
        float gravityX = centre;
        float gravityY = centre;
        float velocityX = 0.0f;
        float velocityY = 0.0f;
    };

    /** The controllers of the MIDI protocols: touch, the position as two 14-bit values and the
        velocity as two signed 14-bit values, each in a low and a high 7 bits.
    */
    struct ControllerState
    {
        /** Touch off, the position in the middle (8192: low 0, high 64), no velocity. */
        void Reset() { *this = ControllerState(); }

        uint8_t touch = 0;
        uint8_t xLow = 0;
        uint8_t xHigh = 64;
        uint8_t yLow = 0;
        uint8_t yHigh = 64;
        uint8_t velocityXLow = 0;
        uint8_t velocityXHigh = 0;
        uint8_t velocityYLow = 0;
        uint8_t velocityYHigh = 0;
    };

    /** The lane's trigger rows, then the ball as it is; the counters, the frame accumulator and the
        controllers stay.
    */
    void CopyLane(int32_t destinationLane, int32_t sourceLane,
                  const ModulatorBaseSubRateParams& source) override;

    /** Everything of the ball back to its constructed state: at the centre, at rest, nothing held. */
    void ResetBall();

    /** The ball at rest at the centre with its outputs; the gravity points stay. */
    void Recentre();

    Frame previous;
    Frame current;
    uint8_t physicsEnabled = 0;
    uint8_t hold = 0;
    float gravityStrength = 0.0f;
    uint8_t heldFromOutside = 0;
    uint8_t wasHeld = 0;
    int32_t closeOrbitCounter = 0;
    int32_t framesStepped = 0;
    int32_t nextFrameNumber = 0;
    float frameAccumulator = 0.0f;
    float outputX = centre;
    float outputY = centre;
    float gravityReadoutX = centre;
    float gravityReadoutY = centre;
    uint8_t wallLatch = 0;
    ControllerState controller;
    std::array<double, 4> lag{}; // x, y, r, theta after smoothing; 0 is the centre
};

static_assert(sizeof(OrbikPhysicsSubRateParams) <= ModulatorBaseSubRateParams::bufferSize,
              "the physics block must fit the buffer of a modulator block");

} // namespace Corvane
