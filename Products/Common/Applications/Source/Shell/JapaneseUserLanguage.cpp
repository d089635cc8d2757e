#include "JapaneseUserLanguage.h"

#include "BinaryData.h"

#include <mutex>
#include <optional>

namespace Corvane::Common
{
namespace
{
std::mutex overrideLock;
std::optional<juce::String> displayLanguageOverride;
} // namespace

juce::String GetUserDisplayLanguage()
{
    {
        const std::lock_guard<std::mutex> lock(overrideLock);
        if (displayLanguageOverride.has_value())
            return *displayLanguageOverride;
    }
    return juce::SystemStats::getDisplayLanguage();
}

bool IsJapaneseInterface()
{
    return IsJapaneseUserLanguage() &&
           BinaryData::getNamedResourceOriginalFilename("NotoSansJPRegular_ttf") != nullptr;
}

ScopedDisplayLanguage::ScopedDisplayLanguage(const juce::String& displayLanguage)
{
    const std::lock_guard<std::mutex> lock(overrideLock);
    previous = displayLanguageOverride;
    displayLanguageOverride = displayLanguage;
}

ScopedDisplayLanguage::~ScopedDisplayLanguage()
{
    const std::lock_guard<std::mutex> lock(overrideLock);
    displayLanguageOverride = previous;
}
} // namespace Corvane::Common

bool IsJapaneseUserLanguage()
{
    const auto language = Corvane::Common::GetUserDisplayLanguage();
    return language == "ja" || language.startsWith("ja-");
}
