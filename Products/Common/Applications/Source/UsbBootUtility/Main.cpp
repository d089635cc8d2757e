// The program's entry: JUCE's start-up around the utility's application object.

#include "UsbBootUtility/UsbBootUtilityApplication.h"

START_JUCE_APPLICATION(Corvane::Common::UsbBootUtilityApplication)
