/*
 * Clamps the preferences' global MIDI channel for use as a channel nibble.
 */
#include "Object/Product/SystemPreferencesSource.h"

#include "MIDI/Message/MidiNumbers.h"

#include <algorithm>

namespace Corvane
{

int32_t SystemPreferencesSource::GlobalMidiChannelOf(SystemPreferencesSource* preferences)
{
    // Out-of-range values clamp to 0 or Midi::lastChannel; null preferences give 0.
    return preferences != nullptr ? std::clamp(preferences->GetGlobalMidiChannel(), 0, Midi::lastChannel) : 0;
}

} // namespace Corvane
