#pragma once

#include "Database/SoundLibrary/SoundLibrary.h"

#include <juce_core/juce_core.h>

#include <filesystem>

/*
    What the parsers of outside input write into: a folder of the process's own, and the process's
    sound library over a storage root inside it. Both are made at first use and go when the process
    ends; the engine root of the services' and the MIDI's targets serves the same storage root.
*/
namespace HostileInputs
{

/** A folder of this process's own, made at first use and removed when the process ends. */
const juce::File& ScratchFolder();

/** The storage root of the process's sound library: "Home/Storage" in the scratch folder, two
    folders deep, so that a path that climbs out of it lands in the scratch folder still.
*/
std::filesystem::path ScratchStorageRoot();

/** The process's sound library over the storage root, with a few sounds to find; deleted when the
    process ends.
*/
Corvane::SoundLibrary& ScratchLibrary();

} // namespace HostileInputs
