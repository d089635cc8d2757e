#pragma once

#include "Shell/ApplicationContext.h"

namespace Corvane::Common
{

//==============================================================================
/**
    The USB boot utility's context: its product name and About image, and the look of the whole
    program, set up as the context is made: the updater look and feel with the utility's list colours,
    Roboto as the default typeface, and the Japanese texts when the interface runs in Japanese.

    The translations stay in force for the rest of the process.
*/
class UsbBootUtilityApplicationContext : public ApplicationContext
{
public:
    UsbBootUtilityApplicationContext();
    ~UsbBootUtilityApplicationContext() override;

    /** "Zelm USB Boot Utility". */
    juce::String GetProductName() const override;

    /** "ZelmUsbBootUtility_png". */
    juce::String GetIconResourceName() const override;

    static constexpr const char* productName = "Zelm USB Boot Utility";
    static constexpr const char* iconResourceName = "ZelmUsbBootUtility_png";

    /** Makes the embedded Japanese language file JUCE's current translations. */
    static void InstallJapaneseTranslations();

private:
    JUCE_DECLARE_NON_COPYABLE(UsbBootUtilityApplicationContext)
};

} // namespace Corvane::Common
