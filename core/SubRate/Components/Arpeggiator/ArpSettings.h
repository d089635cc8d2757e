#pragma once

#include <cstdint>

namespace Corvane
{

/** The settings an arpeggiator engine plays by. The arpeggiator keeps a pending copy, which its
    slot writes, and an applied copy, which the engine reads; changed marks the pending copy for
    application.
*/
struct ArpSettings
{
    /** 0 Up, 1 Down, 2 Alt1 (turning points once), 3 Alt2 (turning points twice), 4 Random. */
    uint16_t mode = 0;
    uint16_t reserved = 0;

    /** Index 0 to 7 of the step lengths, "1/32 triplet" to "1/4". */
    int32_t resolution = 3;

    /** The highest octave offset, 0 to 3; 0 plays one octave. */
    int32_t octaves = 0;

    uint8_t sort = 1;     // keys in ascending order instead of the order they came in
    uint8_t latch = 0;    // released keys go on playing
    uint8_t freeRun = 0;  // the first key restarts the pattern without synchronising
    uint8_t keyboard = 0; // the played keys sound too
    uint8_t gate = 80;    // percent of the step; more than 100 counts as 100

    /** A fixed velocity 1 to 127; 128 or more plays each key with its own. */
    uint8_t velocity = ownVelocity;

    int8_t swing = 0; // percent, -100 to 100, of every second step
    uint8_t keyTop = 127;
    uint8_t keyBottom = 0;
    uint8_t velocityTop = 127;
    uint8_t velocityBottom = 1;
    uint8_t changed = 0;

    static constexpr uint8_t ownVelocity = 128;
};

} // namespace Corvane
