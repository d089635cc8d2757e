#pragma once

#include "SubRate/Modulation/Modulators/ModulatorBaseSubRateParams.h"

#include <array>

namespace Corvane
{

/** The running state of an analog ADSR for the four voices of a vector, one word per lane in every
    row. The envelope's level is kept in double precision, so that long segments of tiny steps still
    arrive exactly at their targets.
*/
struct AnalogAdsrSubRateParams : ModulatorWithTriggerBaseSubRateParams
{
    /** The length of one update in seconds: the analog ADSR always runs once per sub-rate block. */
    static constexpr float updatePeriod = 1.0f / 750.0f;

    /** A countdown per lane from 1.0 to 0 over a duration, in steps of one update. */
    struct Countdown
    {
        /** Started lanes (-1) begin at 1.0, or at 0 for a duration under half an update; the others
            move down by dt / duration. Answers the lanes that expired in this step: those at 0 now
            that were above 0 before or were started now.
        */
        IntLanes Step(const IntLanes& starts, const FloatLanes& durations);

        float dt = updatePeriod;
        FloatLanes c{};
    };

    /** The level of each lane, moving exponentially toward a point beyond its target and stopping
        exactly at the target.
    */
    struct LevelFollower
    {
        /** One update toward the targets with the curve ratios k (how far beyond the target the
            segment aims) and the segment times in seconds. A segment of height 1 with k >= 0.01
            arrives after rate x time updates; a time of 0 arrives at once; a level never passes its
            target.
        */
        void Step(const FloatLanes& targets, const FloatLanes& ratios, const FloatLanes& times);

        double rate = 750.0;
        std::array<double, 4> level{};
    };

    /** Every row of the lane, the base rows among them; masks as masks, dt and rate stay. */
    void CopyLane(int32_t destinationLane, int32_t sourceLane,
                  const ModulatorBaseSubRateParams& source) override;

    /** Clears the lane's outputs, trigger rows, masks, stage, countdowns and level; the random values
        that PrepareVoice drew stay.
    */
    void ClearLane(int32_t lane);

    IntLanes releasedAtStart{}; // the note was released before the voice started: never sustains
    FloatLanes delayRandom{};
    FloatLanes attackRandom{};
    FloatLanes holdRandom{};
    FloatLanes decayRandom{};
    FloatLanes releaseRandom{};
    IntLanes previousNoteOnTriggering{};
    IntLanes previousLoop{};
    IntLanes gate{};
    IntLanes stage{};
    Countdown retriggerWindow;
    Countdown delay;
    Countdown hold;
    LevelFollower follower;
};

static_assert(sizeof(AnalogAdsrSubRateParams) <= ModulatorBaseSubRateParams::bufferSize,
              "an analog ADSR's state must fit the modulator buffer");

} // namespace Corvane
