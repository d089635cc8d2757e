#pragma once

#include "Bank/MixerMidiControl.pb.h"
#include "Object/ServerObject.h"
#include "Parameter/Objects/IntParameter.h"

#include <cstdint>

namespace Corvane
{

/** The switches that let a channel's MIDI volume (CC 7), pan (CC 10) and expression (CC 11) act on
    a mixer level or pan: a child of output channels, programs and audio and aux tracks, stored by
    its owner through WriteToMessage and ReadFromMessage.

    Owners without a pan leave CC 10 out: its switch then exists but is not a child, is never
    stored and reads as off.
*/
class MixerMidiControl : public ServerObject
{
public:
    MixerMidiControl(const char* name, bool withCc10, bool defaultEnable);

    //==============================================================================
    /** Writes the switches that are children. */
    void WriteToMessage(ZelmProtocolMessage::MixerMidiControl& message);

    /** Reads each switch that is a child from its field; an absent field or message (the default
        instance) sets the switch to its default.
    */
    void ReadFromMessage(const ZelmProtocolMessage::MixerMidiControl& message);

    /** Every switch that is a child to its default, without modulations. */
    void ResetToDefaults();

    bool IsCc7Enabled();
    bool IsCc10Enabled();
    bool IsCc11Enabled();
    bool GetDefaultEnable() const { return defaultEnable != 0; }

    //==============================================================================
    /** The factor by which CC 7 or CC 11 at a 7-bit value scales a linear level: g(v) squared, with
        g rising linearly to 0.5 at 64 and on to 1 at 127.
    */
    static float GetControllerGain(int32_t value);

    /** A pan position (-1 left to 1 right) moved by CC 10 at a 7-bit value: 64 leaves it, 0 moves
        it fully left and 127 fully right, values between part of the way.
    */
    static float GetPanWithController(float pan, int32_t value);

private:
    void SetToDefault(BoolParameter& enable);

    uint8_t defaultEnable;
    BoolParameter enableCc7;
    BoolParameter enableCc10;
    BoolParameter enableCc11;
};

} // namespace Corvane
