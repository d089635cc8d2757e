#pragma once

#include "SubRate/Modulation/ModulationSourceData.h"

namespace Corvane
{

/** The MIDI state of one channel of a performance, track, program or patch, as the channel
    modulation sources read it. The owners keep the state; this is what modulation needs of it.
*/
class ChannelValues : public ModulationSourceData
{
public:
    const ChannelValues* GetChannelValues() const override { return this; }

    /** The smoothed value for controllers 1, 16 and 17, the last received 7-bit value for the others,
        0 for numbers outside 0 to 127.
    */
    virtual float GetControllerValue(int32_t controller) const = 0;

    /** Whether a value of the controller has arrived on the channel. */
    virtual bool HasReceivedController(int32_t controller) const = 0;

    /** The smoothed pitch bend, -1.0 to 1.0. */
    virtual float GetPitchBend() const = 0;

    /** The smoothed channel pressure, 0 to 127. */
    virtual float GetChannelPressure() const = 0;

    virtual bool IsGateOn() const = 0;
    virtual bool IsGatePlusDamperOn() const = 0;
    virtual bool IsNoteOnTriggerSet() const = 0;
    virtual bool IsNoteOnTriggerPlusDamperSet() const = 0;

    virtual int32_t GetNumHeldNotes() const = 0;

    /** True while a note of the channel is held (updated once per block after a short countdown). */
    virtual bool IsNoteHeld() const = 0;

    /** The system preference "Aftertouch Source": off 0, channel 1, poly 2, channel and poly 3. */
    virtual int32_t GetAftertouchSource() const = 0;
};

} // namespace Corvane
