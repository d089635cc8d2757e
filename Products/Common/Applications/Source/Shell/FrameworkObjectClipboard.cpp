/*
 * Forwards each ObjectClipboard call to a Corvane::Clipboard held by reference, converting every
 * juce::String to a std::string, and maps retaining and releasing onto the object's own Retain and
 * Release.
 */
#include "Shell/FrameworkObjectClipboard.h"

#include "Object/Clipboard.h"

namespace Corvane::Common
{

FrameworkObjectClipboard::FrameworkObjectClipboard(Corvane::Clipboard& clipboardToUse)
    : clipboard(clipboardToUse)
{
}

bool FrameworkObjectClipboard::CopyObject(Corvane::Object* object, const juce::String& kind)
{
    return clipboard.CopyObject(object, kind.toStdString());
}

bool FrameworkObjectClipboard::CanPasteTo(Corvane::Object* object, const juce::String& kind)
{
    return clipboard.CanPasteTo(object, kind.toStdString());
}

bool FrameworkObjectClipboard::Paste(const std::vector<Corvane::Object*>& targets, bool beginTransaction,
                                     const juce::String& description, int maxChildren)
{
    // Each target pointer builds one Clipboard::ObjectRef, in the same order, so the clipboard
    // gets exactly as many references as there are targets.
    std::vector<Corvane::Clipboard::ObjectRef> references(targets.begin(), targets.end());
    return clipboard.Paste(std::move(references), beginTransaction, description.toStdString(), maxChildren);
}

void FrameworkObjectClipboard::RetainObject(Corvane::Object* object)
{
    // A null object is ignored here and in ReleaseObject, so callers may pass an unbound object.
    if (object != nullptr)
        object->Retain();
}

void FrameworkObjectClipboard::ReleaseObject(Corvane::Object* object)
{
    if (object != nullptr)
        object->Release();
}

} // namespace Corvane::Common
