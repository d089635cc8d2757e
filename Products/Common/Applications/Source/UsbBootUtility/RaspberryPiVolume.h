#pragma once

#include <juce_core/juce_core.h>

#include <functional>

/*
    Finding, flushing and dismounting the volume the instrument's Raspberry Pi module presents once it
    has booted. Volumes come from Corvane::Platform::VolumeManager::Current(), waits from
    Corvane::Platform::Clock::Current().
*/

/** Looks at drives C to Y in order for a volume whose label contains "raspberrypi" (exactly so, in
    lower case); on success prints "mount disk is <root>" and gives the volume's root. */
bool FindRaspberryPiVolume(juce::String& root);

/** FindRaspberryPiVolume up to 10 times, each after a pause of 2000 ms: the module's storage appears
    some seconds after its boot. A stop that answers true ends the wait at once (no further look), and
    the answer is false as when no volume appeared. */
bool WaitForRaspberryPiVolume(juce::String& root, const std::function<bool()>& stop);

/** Flushes the volume, then locks and dismounts it, so that the instrument can be switched off.
    Answers the (translated) error text when the volume could not be flushed, in which case it is left
    mounted; otherwise an empty text (how the lock and dismount went is not examined). */
juce::String FlushAndDismountVolume(const juce::String& root);
