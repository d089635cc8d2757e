/*
 * Keeps an arpeggiator's step clock and one process-wide table of step lengths in ticks, indexed
 * by resolution 0 to 7. ResetTiming and SetTicksPerQuarter rebuild the table, Advance moves the
 * tick and reports when the next step is due, and SetResolution and Rewind re-align the tick and
 * the step count.
 */
#include "SubRate/Components/Arpeggiator/ArpStep.h"

#include <algorithm>

namespace Corvane
{

namespace
{

// "1/32 triplet", "1/32", "1/16 triplet", "1/16", "1/8 triplet", "1/8", "1/4 triplet", "1/4".
constexpr std::array<int16_t, ArpStep::numResolutions> initialStepLengths{40,  60,  80,  120,
                                                                          160, 240, 320, 480};
constexpr std::array<int32_t, ArpStep::numResolutions> stepLengthsInClocks{2, 3, 4, 6, 8, 12, 16, 24};

int32_t ClampResolution(int32_t resolution)
{
    return std::clamp(resolution, 0, ArpStep::numResolutions - 1);
}

} // namespace

std::array<int16_t, ArpStep::numResolutions> ArpStep::stepLengths = initialStepLengths;

ArpStep::ArpStep()
{
    // Every new ArpStep puts the shared table back to its 480-tick lengths, for all arpeggiators
    // at once.
    stepLengths = initialStepLengths;
}

// Example q = 480: 2 x 60 / 3 = 40, then 60, 80, 120, 160, 240, 320, 480, the initial table; q =
// 100 gives 8, 12, 16, 25, 33, 50, 66, 100.
void ArpStep::SetTicksPerQuarter(int32_t q)
{
    // Left to right, integer divisions: a triplet is 2/3 of the straight length.
    stepLengths = {static_cast<int16_t>(2 * (q / 8) / 3), static_cast<int16_t>(q / 8),
                   static_cast<int16_t>(2 * (q / 4) / 3), static_cast<int16_t>(q / 4),
                   static_cast<int16_t>(2 * (q / 2) / 3), static_cast<int16_t>(q / 2),
                   static_cast<int16_t>(2 * q / 3),       static_cast<int16_t>(q)};
}

int32_t ArpStep::GetStepLength(int32_t resolution)
{
    return stepLengths[static_cast<size_t>(ClampResolution(resolution))];
}

int32_t ArpStep::GetStepLengthInClocks(int32_t resolution)
{
    return stepLengthsInClocks[static_cast<size_t>(ClampResolution(resolution))];
}

void ArpStep::ResetTiming(int32_t q)
{
    SetTicksPerQuarter(q);
    length = stepLengths[3];
}

ArpStep::Result ArpStep::Advance(int32_t ticks, bool started)
{
    if (!started)
        return notStarted;
    previousTick = currentTick;
    currentTick += ticks;
    return currentTick < nextStepTick ? stepNotDue : stepDue;
}

int32_t ArpStep::GetStepTick(int32_t n, bool swung, int32_t swing) const
{
    int32_t tick = n * length;
    if (swung)
        tick += (length >> 1) * swing / 50;
    return tick;
}

void ArpStep::SetResolution(int32_t resolution)
{
    const int32_t newLength = GetStepLength(resolution);
    // A zero length, which a q below 8 gives for the shortest steps, is refused.
    if (newLength == length || newLength <= 0)
        return;
    // Unsigned, as a clock that was reset to -1 must not divide as a negative number.
    const auto l = static_cast<uint32_t>(newLength);
    const auto current = static_cast<uint32_t>(currentTick);
    // Example: length 120 to 80 with currentTick 250 and previousTick 245 gives 240 + 5 = 245,
    // counter 245 / 80 + 1 = 4, and the next step at 320.
    const uint32_t moved = current - current % l + static_cast<uint32_t>(previousTick) % l;
    currentTick = static_cast<int32_t>(moved);
    length = newLength;
    counter = static_cast<int32_t>(moved / l + 1);
    nextStepTick = static_cast<int32_t>(l * static_cast<uint32_t>(counter));
}

void ArpStep::Rewind(int32_t period)
{
    currentTick = counter != 0 ? currentTick % std::max(period, 1) : 0;
    counter = 0;
}

} // namespace Corvane
