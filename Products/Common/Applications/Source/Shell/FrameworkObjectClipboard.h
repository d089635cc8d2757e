#pragma once

#include "Shell/ObjectClipboard.h"

namespace Corvane
{
class Clipboard;
}

namespace Corvane::Common
{

//==============================================================================
/**
    The copyable widgets' ObjectClipboard over the framework's Corvane::Clipboard: each call goes
    to the clipboard with its texts as UTF-8, and retaining and releasing go to the object model.
    The application context makes one for its clipboard.
*/
class FrameworkObjectClipboard : public ObjectClipboard
{
public:
    explicit FrameworkObjectClipboard(Corvane::Clipboard& clipboardToUse);

    bool CopyObject(Corvane::Object* object, const juce::String& kind) override;
    bool CanPasteTo(Corvane::Object* object, const juce::String& kind) override;
    bool Paste(const std::vector<Corvane::Object*>& targets, bool beginTransaction,
               const juce::String& description, int maxChildren) override;

    void RetainObject(Corvane::Object* object) override;
    void ReleaseObject(Corvane::Object* object) override;

private:
    Corvane::Clipboard& clipboard;

    JUCE_DECLARE_NON_COPYABLE(FrameworkObjectClipboard)
};

} // namespace Corvane::Common
