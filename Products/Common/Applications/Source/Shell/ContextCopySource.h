#pragma once

#include "Shell/ApplicationContext.h"
#include "Shell/CopySource.h"

namespace Corvane::Common
{

//==============================================================================
/**
    Binds copyable widgets to an object, a kind text and the application context, which decides
    whether copy and paste are offered and holds the clipboard.
*/
class ContextCopySource : public CopySource
{
public:
    ContextCopySource(const ApplicationContext& contextToUse, const juce::String& kind,
                      Corvane::Object* objectToBind = nullptr)
        : context(contextToUse)
        , copyKind(kind)
        , object(objectToBind)
    {
    }

    /** Binds another object (or none). */
    void SetCopyObject(Corvane::Object* objectToBind) { object = objectToBind; }

    Corvane::Object* GetCopyObject() const override { return object; }
    juce::String GetCopyKind() const override { return copyKind; }

    ObjectClipboard* GetOfferedClipboard() const override
    {
        return context.OffersCopyAndPaste() ? context.GetObjectClipboard() : nullptr;
    }

private:
    const ApplicationContext& context;
    const juce::String copyKind;
    Corvane::Object* object;
};

} // namespace Corvane::Common
