/*
 * Creates empty, numbered temporary files in the given folder.
 */
#include "Platform/SimulatedTemporaryFiles.h"

namespace Corvane::Platform
{

SimulatedTemporaryFiles::SimulatedTemporaryFiles(juce::File folderToUse)
    : folder(std::move(folderToUse))
{
}

juce::File SimulatedTemporaryFiles::CreateUniqueFile(const juce::String& prefix)
{
    if (failing)
        return {};
    auto file = folder.getChildFile(prefix + juce::String(++created) + ".tmp");
    // Numbers whose file already exists are skipped, so an SC1.tmp left on disk makes the first
    // call yield SC2.tmp; a failed create returns an empty File.
    while (file.exists())
        file = folder.getChildFile(prefix + juce::String(++created) + ".tmp");
    return file.create().wasOk() ? file : juce::File();
}

} // namespace Corvane::Platform
