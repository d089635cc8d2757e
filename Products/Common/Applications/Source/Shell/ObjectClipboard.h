#pragma once

#include <juce_core/juce_core.h>

#include <vector>

namespace Corvane
{
class Object;
}

namespace Corvane::Common
{

//==============================================================================
/**
    What the shell's copyable widgets need of the framework clipboard.

    The application context holds one of these and hands it to the widgets it offers copy and paste
    to. The framework's clipboard is reached only through this interface, so the widgets need
    neither its header nor the object model's; an adapter forwards each call to `Corvane::Clipboard`
    and to the object model's reference counting.

    Objects are passed as plain pointers; a caller that hands an object on retains it for the call
    and releases it afterwards (see ScopedObjectReference).
*/
class ObjectClipboard
{
public:
    virtual ~ObjectClipboard() = default;

    /** Replaces the held item with a snapshot of the object; false (and the old item kept) when
        the object cannot be captured. */
    virtual bool CopyObject(Corvane::Object* object, const juce::String& kind) = 0;

    /** True when the held item, copied with the same kind, can be pasted onto or into the object. */
    virtual bool CanPasteTo(Corvane::Object* object, const juce::String& kind) = 0;

    /** Pastes the held item into the targets, optionally as one new undo transaction with the given
        description; maxChildren limits how many children may be created (0: no limit). */
    virtual bool Paste(const std::vector<Corvane::Object*>& targets, bool beginTransaction,
                       const juce::String& description, int maxChildren) = 0;

    /** The object model's reference counting (it counts only for remote objects). */
    virtual void RetainObject(Corvane::Object* object) = 0;
    virtual void ReleaseObject(Corvane::Object* object) = 0;
};

//==============================================================================
/** Holds one retained reference to an object for the lifetime of the scope. */
class ScopedObjectReference
{
public:
    ScopedObjectReference(ObjectClipboard& clipboardToUse, Corvane::Object* objectToHold)
        : clipboard(clipboardToUse)
        , object(objectToHold)
    {
        if (object != nullptr)
            clipboard.RetainObject(object);
    }

    ~ScopedObjectReference()
    {
        if (object != nullptr)
            clipboard.ReleaseObject(object);
    }

    Corvane::Object* Get() const noexcept { return object; }

    ScopedObjectReference(const ScopedObjectReference&) = delete;
    ScopedObjectReference& operator=(const ScopedObjectReference&) = delete;

private:
    ObjectClipboard& clipboard;
    Corvane::Object* object;
};

} // namespace Corvane::Common
