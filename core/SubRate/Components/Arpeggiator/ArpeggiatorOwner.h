#pragma once

#include <cstdint>

namespace Corvane
{

class ArpEventPool;

/** What an arpeggiator needs of the object that owns it: somewhere to send its notes, and the
    engine's services (the engine-wide event pool, the audio block counter and the start offset of a
    running component of the performance).

    The arpeggiator's slot implements it with its engine context; tests implement it with a double.
*/
class ArpeggiatorOwner
{
public:
    virtual ~ArpeggiatorOwner() = default;

    /** Plays a note that the arpeggiator starts or ends; the velocity is 1 to 127. */
    virtual void SendNoteOn(int32_t key, int32_t velocity) = 0;
    virtual void SendNoteOff(int32_t key, int32_t velocity) = 0;

    /** The one event pool of the engine. */
    virtual ArpEventPool& GetArpEventPool() = 0;

    /** The engine's audio block counter (once per 64 frames). */
    virtual uint32_t GetAudioBlockCount() = 0;

    /** Asks the performance in the engine slot for a start offset in MIDI clocks (24 per quarter
        note) for steps of the given length; false when no running component supplies one.
    */
    virtual bool QueryArpeggiatorSyncOffset(int32_t stepLengthInClocks, int32_t engineSlot,
                                            double& offset) = 0;
};

} // namespace Corvane
