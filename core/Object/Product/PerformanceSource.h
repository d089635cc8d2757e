#pragma once

#include <cstddef>
#include <cstdint>

namespace Corvane
{

class ObjectTree;

/** What the product base needs of a performance: its engine, its damper and its MIDI input. The
    performance model implements it.
*/
class PerformanceSource
{
public:
    virtual ~PerformanceSource() = default;

    virtual ObjectTree* GetObjectTree() = 0;

    /** The damper pedal's current value, 0 to 127. */
    virtual int32_t GetDamperValue() = 0;

    /** Feeds one channel message to the performance as if it came from its MIDI input. */
    virtual void HandleMidiMessage(const uint8_t* message, size_t length) = 0;
};

} // namespace Corvane
