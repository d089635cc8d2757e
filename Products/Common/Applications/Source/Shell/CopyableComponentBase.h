#pragma once

#include "Shell/CopySource.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <memory>

namespace Corvane::Common
{

//==============================================================================
/**
    Gives a component a right-click menu that copies its bound object to the framework clipboard
    ("Copy " and the kind) or pastes the clipboard into it ("Paste " and the kind, offered only when
    the clipboard can paste there). Only the right button opens the menu, and only one menu at a
    time; the menu exists only while the application offers copy and paste.
*/
template <class ComponentType> class CopyableComponentBase : public ComponentType
{
public:
    enum MenuItemIds
    {
        copyItemId = 4100,
        pasteItemId = 4101
    };

    template <typename... ComponentArguments>
    explicit CopyableComponentBase(CopySource& source, ComponentArguments&&... arguments)
        : ComponentType(std::forward<ComponentArguments>(arguments)...)
        , copySource(source)
    {
    }

    //==============================================================================
    virtual bool ShouldShowCopyMenu(const juce::MouseEvent&) { return true; }

    /** The menu for the bound object, or none when there is no object or copy and paste are not offered. */
    virtual std::unique_ptr<juce::PopupMenu> CreateCopyPasteMenu()
    {
        auto* object = copySource.GetCopyObject();

        if (object == nullptr || copySource.GetOfferedClipboard() == nullptr)
            return {};

        const auto kind = copySource.GetCopyKind();
        auto menu = std::make_unique<juce::PopupMenu>();
        menu->addItem(copyItemId, "Copy " + kind, true, false);

        if (CanPaste(object))
            menu->addItem(pasteItemId, "Paste " + kind, true, false);

        return menu;
    }

    virtual bool CanPaste(Corvane::Object* object)
    {
        auto* clipboard = copySource.GetOfferedClipboard();

        if (clipboard == nullptr)
            return false;

        const ScopedObjectReference reference(*clipboard, object);
        return clipboard->CanPasteTo(reference.Get(), copySource.GetCopyKind());
    }

    virtual void Copy(Corvane::Object* object)
    {
        if (auto* clipboard = copySource.GetOfferedClipboard())
        {
            const ScopedObjectReference reference(*clipboard, object);
            clipboard->CopyObject(reference.Get(), copySource.GetCopyKind());
        }
    }

    virtual void Paste(Corvane::Object* object)
    {
        if (auto* clipboard = copySource.GetOfferedClipboard())
        {
            const ScopedObjectReference reference(*clipboard, object);
            const auto kind = copySource.GetCopyKind();
            clipboard->Paste({reference.Get()}, true, "Paste " + kind, 0);
        }
    }

    //==============================================================================
    void mouseDown(const juce::MouseEvent& event) override
    {
        if (!event.mods.isRightButtonDown() || popupMenu != nullptr)
            return;

        if (!ShouldShowCopyMenu(event))
            return;

        popupMenu = CreateCopyPasteMenu();

        if (popupMenu == nullptr)
            return;

        popupMenu->showMenuAsync(juce::PopupMenu::Options(),
                                 [label = juce::Component::SafePointer<CopyableComponentBase>(this)](
                                     int result) { CopyMenuItemChosen(result, label); });
    }

    /** True while a menu of this component is open. */
    bool IsCopyMenuOpen() const noexcept { return popupMenu != nullptr; }

    /** Carries out the chosen item (0: the menu was dismissed) for the component, if it still exists. */
    static void CopyMenuItemChosen(int result, juce::Component::SafePointer<CopyableComponentBase> component)
    {
        auto* label = component.getComponent();

        if (label == nullptr)
            return;

        // Released first, whatever happens, so that the next right-click can open a menu again;
        // a paste may also rebuild the interface and take this component with it.
        const auto menu = std::move(label->popupMenu);
        auto* object = label->copySource.GetCopyObject();

        if (object == nullptr || label->copySource.GetOfferedClipboard() == nullptr)
            return;

        if (result == copyItemId)
            label->Copy(object);
        else if (result == pasteItemId)
            label->Paste(object);
    }

protected:
    CopySource& copySource;

private:
    std::unique_ptr<juce::PopupMenu> popupMenu;
};

} // namespace Corvane::Common
