#pragma once

#include <array>
#include <cstdint>

namespace Corvane
{

/** The step clock of an arpeggiator engine: ticks of 480 per quarter note, a step length, and the
    tick of the next step.

    The step lengths are one table that every arpeggiator of the process shares; every arpeggiator
    builds it for the same ticks per quarter note.
*/
class ArpStep
{
public:
    /** Length 120, next step at 120; the shared table holds its lengths for 480 ticks per quarter. */
    ArpStep();
    virtual ~ArpStep() = default;

    /** Rebuilds the shared table for q ticks per quarter note. */
    static void SetTicksPerQuarter(int32_t q);

    /** The shared table's length at a resolution index (clamped to 0 to 7). */
    static int32_t GetStepLength(int32_t resolution);

    /** The step lengths in MIDI clocks (24 per quarter note). */
    static int32_t GetStepLengthInClocks(int32_t resolution);

    /** Rebuilds the table for q and takes its "1/16" as the step length. */
    void ResetTiming(int32_t q);

    enum Result : int8_t
    {
        stepDue = 0,
        stepNotDue = 1,
        notStarted = 2
    };

    /** Moves the clock on by ticks; stepDue once it has reached the next step's tick. */
    virtual Result Advance(int32_t ticks, bool started);

    /** The tick of step n: n lengths, plus (length / 2) x swing / 50 when swung. */
    int32_t GetStepTick(int32_t n, bool swung, int32_t swing) const;

    /** Takes the table's length at the index (clamped to 0 to 7), keeping the position within the
        step, and counts the steps anew from there.
    */
    void SetResolution(int32_t resolution);

    /** Brings the clock back by whole periods (to 0 when no step has passed) and the count to 0. */
    void Rewind(int32_t period);

    int32_t counter = 0;
    int32_t length = 120;
    int32_t previousTick = 0;
    int32_t currentTick = 0;
    int32_t nextStepTick = 120;

    static constexpr int32_t numResolutions = 8;
    static constexpr int32_t defaultTicksPerQuarter = 480;

private:
    static std::array<int16_t, numResolutions> stepLengths;
};

} // namespace Corvane
