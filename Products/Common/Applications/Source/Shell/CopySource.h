#pragma once

#include "Shell/ObjectClipboard.h"

namespace Corvane::Common
{

//==============================================================================
/**
    What a copyable widget is bound to: the framework object it copies from and pastes into, the
    kind text that names what is copied, and the clipboard while the application offers copy and
    paste. The source must outlive the widgets bound to it.
*/
class CopySource
{
public:
    virtual ~CopySource() = default;

    /** The object to copy from and paste into; null when none is bound. */
    virtual Corvane::Object* GetCopyObject() const = 0;

    /** Names what is copied, in the menu texts and for the clipboard. */
    virtual juce::String GetCopyKind() const = 0;

    /** The clipboard while the application offers copy and paste; null otherwise. */
    virtual ObjectClipboard* GetOfferedClipboard() const = 0;
};

} // namespace Corvane::Common
