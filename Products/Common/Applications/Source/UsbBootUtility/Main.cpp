// The program's entry: JUCE's start-up around the utility's application object, where a display is found.

#include "UsbBootUtility/UsbBootUtilityApplication.h"

START_ZELM_APPLICATION(Corvane::Common::UsbBootUtilityApplication)
