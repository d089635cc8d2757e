#pragma once

// Stored scales whose values are easy to check.

#include "Bank/Scale.pb.h"

namespace ScaleTesting
{

/** An octave scale whose offsets tell their pitch class: step x class. */
inline ZelmProtocolMessage::Scale Stepped(float step)
{
    ZelmProtocolMessage::Scale message;
    for (int i = 0; i < 12; ++i)
        message.mutable_octave()->add_pitch_offset(step * static_cast<float>(i));
    return message;
}

} // namespace ScaleTesting
