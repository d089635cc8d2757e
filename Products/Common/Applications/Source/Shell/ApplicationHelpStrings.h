// The help-text cache of a shell application.

#pragma once

#include <juce_core/juce_core.h>

#include <functional>
#include <map>

namespace Corvane::Common
{
class ApplicationContext;

/** Help texts read from embedded text resources, one resource per help name, cached per resource.

    A resource holds lines of the form
        "key" "text"  or  "key" {"text", "text", ...}  optionally followed by  "product"
    where a line whose product is given and is not the application's product is skipped. Only lines
    that begin with a double quote count; \" \' \t \r \n \{ \} are unescaped.
*/
class ApplicationHelpStrings
{
public:
    /** Finds a resource by symbol name, as BinaryData::getNamedResource does. */
    using ResourceLookup = std::function<const char*(const char* resourceName, int& size)>;

    /** A map from key to its texts. */
    using Table = std::map<juce::String, juce::StringArray>;

    explicit ApplicationHelpStrings(const ApplicationContext& context);
    ApplicationHelpStrings(const ApplicationContext& context, ResourceLookup resourceLookup);
    virtual ~ApplicationHelpStrings();

    /** The first text for the key in the help resource of the given name, or defaultText when there
        is no such resource or key.
    */
    juce::String GetHelpString(const juce::String& name, const juce::String& key,
                               const juce::String& defaultText);

    /** Reads and caches the help resource of the given name; false when it is missing, empty or holds
        no usable line (nothing is cached then).
    */
    bool LoadHelpResource(const juce::String& name);

    /** The cache key of a help name: the name without blanks, slashes, parentheses, full stops and
        hyphens, then "_" and the language code.
    */
    juce::String GetResourceBaseName(const juce::String& name) const;

    /** The table of a help text, without the lines meant for other products than productName. */
    static Table ParseHelpText(const juce::String& text, const juce::String& productName);

private:
    std::map<juce::String, Table> tables;
    const ApplicationContext& context;
    juce::String languageCode{"En"};
    ResourceLookup lookup;
};
} // namespace Corvane::Common
