#pragma once

#include <cstdint>

namespace Corvane
{

class MixerMidiControl;
class MixerSignalSelector;
class SoundingDataEffectRack;

/** What the sounding data of an audio or aux track reads of its track: the input it routes (none
    for an aux track), whether it monitors it, the mixer MIDI switches, the effect rack and the fixed
    cost of the track's modulators. The audio and aux tracks implement it.
*/
class SoundingAudioTrack
{
public:
    virtual ~SoundingAudioTrack() = default;

    /** The "Audio Input" selector; null for a track without an input. */
    virtual MixerSignalSelector* GetInputSelector() = 0;

    /** "Monitor Audio Input". */
    virtual bool IsMonitoringInput() = 0;

    /** "Audio Input Channel Select". */
    virtual int32_t GetAudioInputChannelSelect() = 0;

    /** The track's "Mixer MIDI Control". */
    virtual MixerMidiControl* GetTrackMixerMidiControl() = 0;

    /** The track's "Effect Rack"; null for none. */
    virtual SoundingDataEffectRack* GetTrackEffectRack() = 0;

    /** The sum of the fixed synthesis costs of the track's modulators. */
    virtual int32_t GetModulatorsFixedCost() = 0;
};

} // namespace Corvane
