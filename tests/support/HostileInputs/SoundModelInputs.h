#pragma once

#include <cstdint>
#include <string_view>

/*
    The sound model's entry points for outside input: its stored forms as a user's files and a peer's
    uploads bring them, and MIDI into a sounding performance.

    A stored form is read into a fresh object, stored, read into another fresh object and stored
    again: the two stored forms must agree (the input itself may differ from the first where a read
    clamps or fills in).
*/
namespace HostileInputs
{

/** A stored performance, with its tracks, buses and modulators. */
void PerformanceStoredForm(std::string_view input);

/** A stored program, with its patches. */
void ProgramStoredForm(std::string_view input);

/** A stored step generator, with its timing lane, value lanes and their steps, read by a generator
    that offers every lane kind.
*/
void StepGeneratorStoredForm(std::string_view input);

/** A stored modulator slot of any kind, with a processor's processes, read into a slot of a
    performance's and of a program's list.
*/
void ModulatorStoredForm(std::string_view input);

/** A stored performance as one length-prefixed item (the default performance when the input does
    not begin with one that reads), attached to the engine; the rest of the input is MIDI frames, fed
    with engine blocks between them. Then, with keys held, the performance leaves the engine and goes
    at once, whatever edits are still queued.

    A frame is a flags byte, a length byte and that many message bytes. Flags: bit 0 sends the
    message to the live channel values instead of the performance's MIDI handling; bits 1 and 2 are
    the origin (3: the own keyboard with local control off); bit 3 marks it carried over; bits 4 to
    7 are the engine blocks that run after it.
*/
void PerformanceMidi(std::string_view input);

/** A frame's flags byte. */
constexpr uint8_t MidiFrameFlags(bool toChannelValues, int32_t origin, bool carriedOver, int32_t blocksAfter)
{
    return static_cast<uint8_t>((toChannelValues ? 1 : 0) | (origin & 3) << 1 | (carriedOver ? 8 : 0) |
                                (blocksAfter & 15) << 4);
}

} // namespace HostileInputs
