#pragma once

#include "Bank/Track/Track.h"

namespace Corvane
{

/** A track that sounds through one sounding data at a time, which keeps the controller state
    itself: the track writes its routing with the data's block-start channel values and has no
    controller banks of its own to smooth or feed.
*/
class SingleSoundingTrack : public Track
{
public:
    explicit SingleSoundingTrack(DynamicTrack* slot);

    /** Nothing to smooth: false. */
    bool SmoothControllerBlock() override { return false; }

    /** The routing with the current data's bank 1; false, writing nothing, without current data. */
    bool ComputeMixerOutputs() override;

    void HandleMidiHook(const MidiMessage&) override {}
    void BeginBlockHook() override {}
};

} // namespace Corvane
