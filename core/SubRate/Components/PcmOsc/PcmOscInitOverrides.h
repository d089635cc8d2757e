#pragma once

#include <cstdint>

namespace Corvane
{

class MultiSampleBase;

/** How a sample oscillator starts a voice's sample in place of its own settings: what a step of a
    wave sequence asks for.
*/
struct PcmOscInitOverrides
{
    enum PcmOscChannelSelectType : int32_t
    {
        stereo = 0,
        left = 1,
        right = 2
    };

    /** Stored as ZelmProtocolMessage::FixedPitchSelect of the same number. */
    enum FixedPitchSelect : int32_t
    {
        original = 0,
        off = 1,
        on = 2,
        onPlusPitchLane = 3
    };

    /** The bank's; not owned. */
    MultiSampleBase* multiSample = nullptr;
    /** 0 normal, 1 to 6 additional, 7 legato, 8 loop only. */
    int32_t startOffset = 0;
    bool reverse = false;
    int32_t octave = 0;
    /** Semitones. */
    int32_t transpose = 0;
    /** Cents. */
    float tune = 0.0f;
    /** A linear gain factor. */
    float trim = 1.0f;
    /** Semitones. */
    float pitchLaneOffset = 0.0f;
    PcmOscChannelSelectType channelSelect = stereo;
    FixedPitchSelect fixedPitchSelect = original;
};

} // namespace Corvane
