/*
 * Looks up an embedded resource by name and returns it as a cached image, or an invalid image when
 * it is absent.
 */
#include "Shell/ResourceImage.h"

#include "BinaryData.h"

namespace Corvane::Common
{

juce::Image GetResourceImage(const char* resourceName)
{
    int size = 0;
    const auto* data = BinaryData::getNamedResource(resourceName, size);

    if (data == nullptr || size <= 0)
        return {};

    return juce::ImageCache::getFromMemory(data, size);
}

} // namespace Corvane::Common
