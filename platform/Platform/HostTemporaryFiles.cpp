#include "Platform/TemporaryFiles.h"

#include <filesystem>
#include <string>

#include <stdlib.h>
#include <unistd.h>

namespace Corvane::Platform
{

namespace
{
class HostTemporaryFiles final : public TemporaryFiles
{
public:
    juce::File CreateUniqueFile(const juce::String& prefix) override
    {
        std::error_code error;
        const auto folder = std::filesystem::temp_directory_path(error);
        if (error)
            return {};

        // mkstemp creates the file, so no other process can take the name between choosing and opening.
        std::string pattern = (folder / (prefix.toStdString() + "XXXXXX")).string();
        const int descriptor = ::mkstemp(pattern.data());
        if (descriptor < 0)
            return {};
        ::close(descriptor);
        return juce::File(juce::String::fromUTF8(pattern.c_str()));
    }
};
} // namespace

TemporaryFiles& TemporaryFiles::Host()
{
    static HostTemporaryFiles files;
    return files;
}

} // namespace Corvane::Platform
