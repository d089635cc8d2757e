#pragma once

#include "Platform/CurrentLayer.h"

#include <juce_core/juce_core.h>

namespace Corvane::Platform
{

/**
    New files with unique names in the user's temporary folder, as Windows makes them for a prefix.

    The host form creates them in the system's temporary folder (TMPDIR, else /tmp);
    SimulatedTemporaryFiles makes them in a folder of the test's choosing and can be told to fail.
*/
class TemporaryFiles
{
public:
    virtual ~TemporaryFiles() = default;

    /** Creates a new, empty file whose name begins with prefix; a file that does not exist on failure. */
    virtual juce::File CreateUniqueFile(const juce::String& prefix) = 0;

    static TemporaryFiles& Current() { return CurrentLayer<TemporaryFiles>::Get(); }

    static TemporaryFiles& Host();
};

} // namespace Corvane::Platform
