#pragma once

#include <juce_core/juce_core.h>

namespace Corvane::Common
{

/**
    What the USB boot client tells the screen that runs it. Both are called on the boot's worker thread,
    so an implementation must hand them to the message thread itself.

    The stages of a normal boot are 0, 1, 2, 1, 3, 4: 0 waiting for the device, 1 device found (it is
    found twice: as the boot ROM, then as the running first stage), 2 sending the first stage, 3 serving
    the files the first stage asks for, 4 boot complete.
*/
class UsbBootScreen
{
public:
    virtual ~UsbBootScreen() = default;

    /** A status text, already translated. */
    virtual void SetStatusText(const juce::String& text) = 0;

    virtual void SetBootStage(int stage) = 0;
};

} // namespace Corvane::Common
