// Finds the texts of a screen that are cut or overflow their area, so that a test can render a screen
// (in Japanese above all) and check every text on it at once.

#pragma once

#include "Shell/CommonLookAndFeel.h"
#include "Shell/TextFitting.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <functional>

namespace Corvane::Common::Testing
{

/** False for a text with Japanese characters in a font other than the Japanese typeface: the others have
    no glyphs for them and draw empty boxes in their place. */
inline bool DrawsEveryCharacter(const juce::Font& font, const juce::String& text)
{
    for (auto p = text.getCharPointer(); !p.isEmpty(); ++p)
        if (*p >= 0x3000)
            return font.getTypefaceName() == CommonLookAndFeel::GetNotoSansJpFont().getTypefaceName();
    return true;
}

/**
    Every visible text in the component tree that does not show whole in its area, one line each
    ("<kind> '<text>': <why>"): a label whose text does not fit even when shrunk and broken as the look
    and feel draws it or whose typeface lacks some of its characters, an editor whose text runs past its
   bounds, a button whose text is wider than the button, a message box wider than maximumWidth, and a text
   component that reaches outside its parent. Empty when everything fits.
*/
inline juce::StringArray FindTextsThatDoNotFit(juce::Component& root, int maximumWidth = 800)
{
    juce::StringArray problems;

    const auto describe = [](const juce::String& kind, const juce::String& text, const juce::String& why)
    { return kind + " '" + text.replace("\n", "\\n").substring(0, 60) + "': " + why; };

    // The root is looked at whether it is on screen or not (a test renders it without showing it).
    std::function<void(juce::Component&)> visit = [&](juce::Component& component)
    {
        if ((&component != &root && !component.isVisible()) || component.getBounds().isEmpty())
            return;

        juce::String kind, text;
        bool fits = true;

        // A label in a colour that does not show (a box's text for screen readers) draws nothing.
        auto* label = dynamic_cast<juce::Label*>(&component);
        if (label != nullptr && label->findColour(juce::Label::textColourId).isTransparent())
            return;

        if (label != nullptr)
        {
            kind = "label";
            text = label->getText();
            fits =
                text.isEmpty() || CommonLookAndFeel::GetFittedLabelText(label->getLookAndFeel(), *label).fits;
            if (!DrawsEveryCharacter(label->getLookAndFeel().getLabelFont(*label), text))
                problems.add(describe(kind, text, "has characters its typeface cannot draw"));
        }
        else if (auto* editor = dynamic_cast<juce::TextEditor*>(&component))
        {
            kind = "editor";
            text = editor->getText();
            fits = TextFitting::EditorTextFits(*editor);
        }
        else if (auto* button = dynamic_cast<juce::TextButton*>(&component))
        {
            kind = "button";
            text = button->getButtonText();
            if (auto* lookAndFeel = dynamic_cast<CommonLookAndFeel*>(&button->getLookAndFeel()))
                fits = lookAndFeel->GetButtonFont().getStringWidthFloat(text) <= (float)button->getWidth();
        }
        else if (auto* box = dynamic_cast<juce::AlertWindow*>(&component))
        {
            if (box->getWidth() > maximumWidth)
                problems.add(describe("message box", box->getName(),
                                      "wider than the window (" + juce::String(box->getWidth()) + ")"));
        }

        if (!fits)
            problems.add(describe(kind, text, "does not fit " + component.getLocalBounds().toString()));

        if (kind.isNotEmpty() && component.getParentComponent() != nullptr &&
            !component.getParentComponent()->getLocalBounds().contains(component.getBounds()))
            problems.add(describe(kind, text, "reaches outside its parent"));

        for (auto* child : component.getChildren())
            visit(*child);
    };

    visit(root);
    return problems;
}

} // namespace Corvane::Common::Testing
