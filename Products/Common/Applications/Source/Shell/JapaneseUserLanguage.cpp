#include "JapaneseUserLanguage.h"

#include "BinaryData.h"

#include <cstdlib>
#include <mutex>
#include <optional>

namespace Corvane::Common
{
namespace
{
std::mutex overrideLock;
std::optional<juce::String> displayLanguageOverride;

juce::String Environment(const char* name)
{
    const char* value = std::getenv(name);
    return value != nullptr ? juce::String::fromUTF8(value) : juce::String();
}

// "ja_JP.UTF-8@variant" -> "ja-JP"; the C and POSIX locales name no language.
juce::String LocaleToLanguageTag(const juce::String& locale)
{
    const auto name = locale.upToFirstOccurrenceOf(".", false, false).upToFirstOccurrenceOf("@", false, false);
    if (name == "C" || name == "POSIX")
        return {};
    return name.replaceCharacter('_', '-');
}
} // namespace

juce::String GetSystemDisplayLanguage()
{
    // The toolkit answers with the locale's English names on this platform ("Japanese-Japan"), so the
    // user's first interface language is read the way the system's own programs read it: the locale
    // of messages, and the LANGUAGE preference list when that locale names a language at all.
    juce::String locale = Environment("LC_ALL");
    if (locale.isEmpty())
        locale = Environment("LC_MESSAGES");
    if (locale.isEmpty())
        locale = Environment("LANG");

    const auto tag = LocaleToLanguageTag(locale);
    if (tag.isEmpty())
        return "en";

    const auto preferred = LocaleToLanguageTag(Environment("LANGUAGE").upToFirstOccurrenceOf(":", false, false));
    return preferred.isNotEmpty() ? preferred : tag;
}

juce::String GetUserDisplayLanguage()
{
    {
        const std::lock_guard<std::mutex> lock(overrideLock);
        if (displayLanguageOverride.has_value())
            return *displayLanguageOverride;
    }
    return GetSystemDisplayLanguage();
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
