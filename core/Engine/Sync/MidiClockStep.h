#pragma once

#include <cstdint>

namespace Corvane
{

/** One block of a MIDI clock, as a clock generator or a clock follower writes it. */
struct MidiClockStep
{
    /** Whole clock ticks passed during the block; writers add to it. */
    int32_t ticks = 0;

    /** The position within the current tick after the block. */
    double fraction = 0.0;
};

/** The numbers that the clock's sender and follower share. */
namespace MidiClock
{
constexpr uint8_t timingClock = 0xF8;
constexpr uint8_t start = 0xFA;
constexpr uint8_t resume = 0xFB; // Continue
constexpr uint8_t stop = 0xFC;

/** 64 frames at 48000 Hz. */
constexpr double blockMicroseconds = 1000000.0 / 750.0;
} // namespace MidiClock

} // namespace Corvane
