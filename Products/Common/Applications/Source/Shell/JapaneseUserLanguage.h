// Whether the user interface runs in Japanese.

#pragma once

#include <juce_core/juce_core.h>

#include <optional>

/** True when the user's display language is "ja" or begins with "ja-" (compared case-sensitively).
    Callable from any thread.
*/
bool IsJapaneseUserLanguage();

namespace Corvane::Common
{
/** The Japanese interface condition: the user's language is Japanese and the Japanese typeface is
    embedded. It chooses the language file, the typeface and the package instructions alike.
*/
bool IsJapaneseInterface();

/** The user's display language as the functions above see it: the system's, unless a
    ScopedDisplayLanguage is alive.
*/
juce::String GetUserDisplayLanguage();

/** The user's first interface language from the system, as a tag such as "ja-JP", or "en" when the
    system does not tell.
*/
juce::String GetSystemDisplayLanguage();

/** For tests: makes the functions above see the given display language while it lives, in place of
    the system's. Scopes nest; the innermost wins.
*/
class ScopedDisplayLanguage
{
public:
    explicit ScopedDisplayLanguage(const juce::String& displayLanguage);
    ~ScopedDisplayLanguage();

    ScopedDisplayLanguage(const ScopedDisplayLanguage&) = delete;
    ScopedDisplayLanguage& operator=(const ScopedDisplayLanguage&) = delete;

private:
    std::optional<juce::String> previous;
};
} // namespace Corvane::Common
