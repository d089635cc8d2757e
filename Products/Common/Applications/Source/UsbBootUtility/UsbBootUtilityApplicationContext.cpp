/*
 * Sets up the whole program's look while the context is constructed. It builds a look and feel
 * with the utility's list colours, installs the Japanese translations when the interface is
 * Japanese, and then hands the look and feel and the Roboto typeface to the base.
 * InstallJapaneseTranslations reads the embedded language file and makes it JUCE's current
 * mapping.
 */
#include "UsbBootUtility/UsbBootUtilityApplicationContext.h"

#include "BinaryData.h"
#include "Shell/CommonLookAndFeel.h"
#include "Shell/JapaneseUserLanguage.h"
#include "Shell/UpdaterLookAndFeel.h"

namespace Corvane::Common
{

UsbBootUtilityApplicationContext::UsbBootUtilityApplicationContext()
{
    auto lookAndFeel = std::make_unique<UpdaterLookAndFeel>();
    lookAndFeel->setColour(juce::ListBox::outlineColourId, juce::Colour(0xffb3b3b3));
    lookAndFeel->setColour(CommonLookAndFeel::evenRowColourId, juce::Colour(0x10ffffff));
    lookAndFeel->setColour(CommonLookAndFeel::oddRowColourId, juce::Colour(0x05ffffff));

    if (IsJapaneseInterface())
        InstallJapaneseTranslations();

    // The look and feel is moved into the base, so the local pointer is empty after this line.
    SetLookAndFeel(std::move(lookAndFeel), CommonLookAndFeel::GetRobotoFont());
}

UsbBootUtilityApplicationContext::~UsbBootUtilityApplicationContext() = default;

juce::String UsbBootUtilityApplicationContext::GetProductName() const
{
    return productName;
}

juce::String UsbBootUtilityApplicationContext::GetIconResourceName() const
{
    return iconResourceName;
}

void UsbBootUtilityApplicationContext::InstallJapaneseTranslations()
{
    int size = 0;
    // The size excludes the trailing 0 byte, and createStringFromData reads exactly that many
    // bytes.
    const auto* data = BinaryData::getNamedResource("jaJP_txt", size);
    // A missing resource leaves the mappings already in force untouched.
    if (data == nullptr)
        return;

    // Keys are compared case-sensitively; JUCE deletes the mappings it replaces.
    juce::LocalisedStrings::setCurrentMappings(
        new juce::LocalisedStrings(juce::String::createStringFromData(data, size), false));
}

} // namespace Corvane::Common
