#pragma once

#include <juce_graphics/juce_graphics.h>

namespace Corvane::Common
{

/** The embedded image of that resource name from the toolkit's image cache (keyed by the data's
    address), or an invalid image when the program carries no such resource. */
juce::Image GetResourceImage(const char* resourceName);

} // namespace Corvane::Common
