/*
 * Tests a label that offers Copy and Paste of a bound object from a right-click menu.
 * FakeClipboard records each call as a string that includes whether the object was retained at
 * that moment, and FakeCopySource supplies the object, its kind and, when offered, the clipboard.
 * The fixture's destructor dismisses any menu, runs pending messages, and then requires every
 * retain to have been matched by a release. The last test uses a test application context's real
 * clipboard instead: it copies one note's value into another, pastes it, and undoes the paste.
 */
#include "ModelTesting.h"
#include "ScopedHomeFolder.h"
#include "ShellTestSupport.h"
#include "TestApplicationContext.h"

#include "Object/Clipboard.h"
#include "Shell/CommonLookAndFeel.h"
#include "Shell/ContextCopySource.h"
#include "Shell/CopyableCachedGlyphLabel.h"

#include <gtest/gtest.h>

#include <map>

namespace Corvane::Common
{
namespace
{

// Objects are only passed through, never dereferenced, so any distinct addresses will do.
alignas(16) std::byte objectStorage[2][16];
// The second storage slot gives no object here; the fake clipboard compares paste targets against
// this one to print "sound" or "other".
Corvane::Object* const sound = reinterpret_cast<Corvane::Object*>(objectStorage[0]);

struct FakeClipboard : ObjectClipboard
{
    // Records the kind and whether the label retained the object before copying; it always reports
    // success.
    bool CopyObject(Corvane::Object* object, const juce::String& kind) override
    {
        calls.add("copy " + kind + (IsRetained(object) ? " retained" : " unretained"));
        return true;
    }

    // Returns canPaste, which defaults to false, so a menu built without setting it shows Copy
    // only.
    bool CanPasteTo(Corvane::Object* object, const juce::String& kind) override
    {
        calls.add("canPaste " + kind + (IsRetained(object) ? " retained" : " unretained"));
        return canPaste;
    }

    bool Paste(const std::vector<Corvane::Object*>& targets, bool beginTransaction,
               const juce::String& description, int maxChildren) override
    {
        // Records the target count, whether the first target is sound, the transaction flag, the
        // undo description, maxChildren, and whether the first target was retained.
        calls.add("paste " + juce::String((int)targets.size()) +
                  (targets.front() == sound ? " sound" : " other") +
                  (beginTransaction ? " transaction '" : " no transaction '") + description + "' " +
                  juce::String(maxChildren) + (IsRetained(targets.front()) ? " retained" : " unretained"));
        return true;
    }

    // The map starts a missing object at 0, so its first retain gives 1; the fixture's destructor
    // expects every count back at 0.
    void RetainObject(Corvane::Object* object) override { ++references[object]; }
    void ReleaseObject(Corvane::Object* object) override { --references[object]; }

    // An object absent from the map, or one whose count has fallen to 0, reads as unretained.
    bool IsRetained(Corvane::Object* object) const
    {
        const auto found = references.find(object);
        return found != references.end() && found->second > 0;
    }

    bool canPaste = false;
    juce::StringArray calls;
    std::map<Corvane::Object*, int> references;
};

struct FakeCopySource : CopySource
{
    Corvane::Object* GetCopyObject() const override { return object; }
    juce::String GetCopyKind() const override { return "Sound"; }
    // With offered false the source hands out a null clipboard, which the label treats as having
    // nothing to offer.
    ObjectClipboard* GetOfferedClipboard() const override { return offered ? clipboard : nullptr; }

    Corvane::Object* object = sound;
    ObjectClipboard* clipboard = nullptr;
    bool offered = true;
};

// A synthetic single click at (5, 5) with the given buttons, with the label as both the event
// component and the originator, not dragged, and with down time equal to event time.
juce::MouseEvent Click(juce::Component& component, juce::ModifierKeys buttons)
{
    const juce::Point<float> position(5.0f, 5.0f);
    const auto now = juce::Time::getCurrentTime();
    return juce::MouseEvent(juce::Desktop::getInstance().getMainMouseSource(), position, buttons,
                            juce::MouseInputSource::defaultPressure, 0.0f, 0.0f, 0.0f, 0.0f, &component,
                            &component, now, position, now, 1, false);
}

struct ShownMenuItem
{
    int id;
    juce::String text;
    bool enabled;
    bool ticked;

    // The defaulted comparison lets EXPECT_EQ compare whole vectors of items.
    bool operator==(const ShownMenuItem&) const = default;
};

std::vector<ShownMenuItem> ItemsOf(const juce::PopupMenu& menu)
{
    std::vector<ShownMenuItem> items;
    // The iterator visits only the top-level items, which is enough for the flat Copy and Paste
    // menu.
    for (juce::PopupMenu::MenuItemIterator it(menu); it.next();)
    {
        const auto& item = it.getItem();
        items.push_back({item.itemID, item.text, item.isEnabled, item.isTicked});
    }
    return items;
}

class CopyableLabelTest : public Testing::LookAndFeelTest
{
protected:
    CopyableLabelTest() { source.clipboard = &clipboard; }

    // Menus are dismissed and pending messages run first, so the menu's callback can release its
    // references before the counts are checked.
    ~CopyableLabelTest() override
    {
        juce::PopupMenu::dismissAllActiveMenus();
        Testing::RunPendingMessages();

        for (const auto& [object, count] : clipboard.references)
            EXPECT_EQ(count, 0) << "every reference handed on is released";
    }

    void RightClick() { label->mouseDown(Click(*label, juce::ModifierKeys::rightButtonModifier)); }

    FakeClipboard clipboard;
    FakeCopySource source;
    // Declared after clipboard and source, so both exist when the label is built from source, and
    // the label is destroyed before them.
    std::unique_ptr<CopyableCachedGlyphLabel> label = std::make_unique<CopyableCachedGlyphLabel>(
        source, "Piano", CommonLookAndFeel::GetFont(13.0f), juce::Justification::centredLeft);
};

TEST_F(CopyableLabelTest, MenuOffersCopyAndPasteOnlyWhenThePasteFits)
{
    auto menu = label->CreateCopyPasteMenu();
    ASSERT_NE(menu, nullptr);
    // Copy has id 4100 and Paste 4101. The single canPaste call already saw the object retained,
    // so the label retains it before asking.
    EXPECT_EQ(ItemsOf(*menu), (std::vector<ShownMenuItem>{{4100, "Copy Sound", true, false}}));
    EXPECT_EQ(clipboard.calls, juce::StringArray("canPaste Sound retained"));

    clipboard.canPaste = true;
    menu = label->CreateCopyPasteMenu();
    ASSERT_NE(menu, nullptr);
    EXPECT_EQ(ItemsOf(*menu), (std::vector<ShownMenuItem>{{4100, "Copy Sound", true, false},
                                                          {4101, "Paste Sound", true, false}}));
}

TEST_F(CopyableLabelTest, NoMenuWithoutAnObjectOrWhenCopyAndPasteAreNotOffered)
{
    source.object = nullptr;
    EXPECT_EQ(label->CreateCopyPasteMenu(), nullptr);

    source.object = sound;
    source.offered = false;
    EXPECT_EQ(label->CreateCopyPasteMenu(), nullptr);
    // With no object, or with no clipboard offered, no menu is built and the clipboard is never
    // consulted.
    EXPECT_TRUE(clipboard.calls.isEmpty());
}

TEST_F(CopyableLabelTest, OnlyARightClickOpensTheMenuAndOnlyOneAtATime)
{
    label->mouseDown(Click(*label, juce::ModifierKeys::leftButtonModifier));
    EXPECT_FALSE(label->IsCopyMenuOpen());
    EXPECT_TRUE(clipboard.calls.isEmpty());

    source.object = nullptr;
    RightClick();
    EXPECT_FALSE(label->IsCopyMenuOpen());

    source.object = sound;
    RightClick();
    EXPECT_TRUE(label->IsCopyMenuOpen());
    EXPECT_EQ(clipboard.calls.size(), 1);

    // While a menu is open, a further right click neither opens another nor queries the clipboard
    // again.
    RightClick();
    EXPECT_EQ(clipboard.calls.size(), 1) << "no second menu while one is open";

    // Dismissing the menu releases it and changes nothing.
    juce::PopupMenu::dismissAllActiveMenus();
    // Dismissal is asynchronous, so messages are pumped until the label reports its menu closed.
    EXPECT_TRUE(Testing::RunMessagesUntil([&] { return !label->IsCopyMenuOpen(); }));
    EXPECT_EQ(clipboard.calls.size(), 1);

    RightClick();
    EXPECT_TRUE(label->IsCopyMenuOpen());
}

TEST_F(CopyableLabelTest, ChosenItemsCallTheClipboardWithARetainedObject)
{
    using Label = CopyableCachedGlyphLabel;
    // A SafePointer to the base type reads as null once the label is deleted, which is how a late
    // choice can tell the label is gone.
    juce::Component::SafePointer<CopyableComponentBase<CachedGlyphLabel>> target(label.get());

    Label::CopyMenuItemChosen(Label::copyItemId, target);
    Label::CopyMenuItemChosen(Label::pasteItemId, target);
    // Id 0 and the unknown id 4200 record nothing. The paste runs in a transaction described
    // "Paste Sound", with maxChildren 0.
    Label::CopyMenuItemChosen(0, target);
    Label::CopyMenuItemChosen(4200, target);

    EXPECT_EQ(clipboard.calls, juce::StringArray({"copy Sound retained",
                                                  "paste 1 sound transaction 'Paste Sound' 0 retained"}));
}

TEST_F(CopyableLabelTest, ChoiceAfterCopyAndPasteWereWithdrawnDoesNothingButFreesTheMenu)
{
    RightClick();
    ASSERT_TRUE(label->IsCopyMenuOpen());
    clipboard.calls.clear();

    // Withdrawn after the menu opened: the choice is dropped, yet it still clears the open-menu
    // state.
    source.offered = false;
    CopyableCachedGlyphLabel::CopyMenuItemChosen(CopyableCachedGlyphLabel::copyItemId, label.get());
    EXPECT_TRUE(clipboard.calls.isEmpty());
    EXPECT_FALSE(label->IsCopyMenuOpen());

    // Offered again: the label is not stuck with the old menu.
    source.offered = true;
    RightClick();
    EXPECT_TRUE(label->IsCopyMenuOpen());
}

TEST_F(CopyableLabelTest, ChoiceArrivingAfterTheLabelIsGoneDoesNothing)
{
    RightClick();
    ASSERT_TRUE(label->IsCopyMenuOpen());
    clipboard.calls.clear();

    // The label is destroyed while its menu is open; the fixture's destructor still requires its
    // references to have been released.
    label.reset();
    juce::PopupMenu::dismissAllActiveMenus();
    Testing::RunPendingMessages();
    CopyableCachedGlyphLabel::CopyMenuItemChosen(CopyableCachedGlyphLabel::copyItemId, nullptr);

    EXPECT_TRUE(clipboard.calls.isEmpty());
}

TEST(ContextCopySourceTest, ThisProgramsContextOffersNoCopyAndPaste)
{
    // Only the product name is overridden. A ContextCopySource over this context offers no
    // clipboard, so neither the menu nor a right click does anything.
    struct Context : ApplicationContext
    {
        juce::String GetProductName() const override { return "Zelm USB Boot Utility"; }
    } context;

    ContextCopySource source(context, "Sound", sound);
    CopyableCachedGlyphLabel label(source, "Piano", juce::Font(13.0f), juce::Justification::centredLeft);

    EXPECT_EQ(source.GetCopyObject(), sound);
    EXPECT_EQ(source.GetCopyKind(), "Sound");
    EXPECT_EQ(source.GetOfferedClipboard(), nullptr);
    EXPECT_EQ(label.CreateCopyPasteMenu(), nullptr);

    label.mouseDown(Click(label, juce::ModifierKeys::rightButtonModifier));
    EXPECT_FALSE(label.IsCopyMenuOpen());
}

//==============================================================================
/** Binds a label to an object and to a clipboard that is always offered. */
struct OfferedCopySource : CopySource
{
    // Keeps a pointer to the object, so the object must outlive the source.
    OfferedCopySource(ObjectClipboard* clipboardToOffer, Corvane::Object& objectToBind, juce::String kind)
        : clipboard(clipboardToOffer)
        , object(&objectToBind)
        , copyKind(std::move(kind))
    {
    }

    Corvane::Object* GetCopyObject() const override { return object; }
    juce::String GetCopyKind() const override { return copyKind; }
    ObjectClipboard* GetOfferedClipboard() const override { return clipboard; }

    ObjectClipboard* clipboard;
    Corvane::Object* object;
    juce::String copyKind;
};

/** A storable note whose stored form is its value as decimal text. It needs no protocol messages,
    which an earlier test of this program may have shut down with an application.
*/
class TextNote : public ServerObject
{
public:
    explicit TextNote(const char* noteName)
        : ServerObject(noteName)
    {
        // The note starts at 60, the value that the undo at the end of the clipboard test expects
        // back.
        AddParameter(note, "Note", &ModelTesting::NoteDescriptor(), Value(60));
    }

    const char* GetStorageTypeName() const override { return "TextNote"; }
    bool IsStorable() const override { return true; }

    bool WriteToBuffer(std::string& buffer) override
    {
        // Writes the value as decimal text, for example "72", which ReadFromBuffer parses back
        // with std::stoi.
        buffer = std::to_string(note.GetValue().ToInt());
        return true;
    }

    bool ReadFromBuffer(const std::string& buffer) override
    {
        note.SetValue(Value(std::stoi(buffer)), directChangeMode);
        return true;
    }

    IntParameter note;
};

TEST(ContextClipboardTest, LabelsCopyAndPasteObjectsThroughTheClipboardTheContextHolds)
{
    using namespace ModelTesting;
    using Label = CopyableCachedGlyphLabel;

    ScopedHomeFolder home;
    Testing::TestApplicationContext context;
    ASSERT_NE(context.GetClipboard(), nullptr);
    ASSERT_NE(context.GetObjectClipboard(), nullptr);
    // The context itself offers nothing, so OfferedCopySource passes its object clipboard to the
    // labels directly.
    EXPECT_FALSE(context.OffersCopyAndPaste()) << "this program's labels are offered nothing";

    // Two notes of a performance with its own undo history, on an engine root.
    auto engine = MakeEngineContext();
    TestRoot root(engine.get());
    TestPerformance performance(engine.get());
    TextNote lead("Lead");
    TextNote pad("Pad");
    root.AddChild(&performance);
    performance.AddChild(&lead);
    performance.AddChild(&pad);
    // Lead is set to 72, so a paste into pad shows up against pad's default of 60.
    lead.note.SetValue(Value(72), ServerObject::directChangeMode);

    OfferedCopySource leadSource(context.GetObjectClipboard(), lead, "Note");
    OfferedCopySource padSource(context.GetObjectClipboard(), pad, "Note");
    // Binds pad under the kind "Sound", so after a copy made as "Note" its menu shows Copy only.
    OfferedCopySource soundSource(context.GetObjectClipboard(), pad, "Sound");
    const juce::Font font(13.0f);
    Label leadLabel(leadSource, "Lead", font, juce::Justification::centredLeft);
    Label padLabel(padSource, "Pad", font, juce::Justification::centredLeft);
    Label soundLabel(soundSource, "Pad", font, juce::Justification::centredLeft);

    auto menu = leadLabel.CreateCopyPasteMenu();
    ASSERT_NE(menu, nullptr);
    EXPECT_EQ(ItemsOf(*menu), (std::vector<ShownMenuItem>{{4100, "Copy Note", true, false}}))
        << "nothing to paste yet";

    Label::CopyMenuItemChosen(Label::copyItemId, &leadLabel);
    // The clipboard holds the copied object's storage type name, as returned by
    // GetStorageTypeName.
    EXPECT_EQ(context.GetClipboard()->GetHeldTypeName(), "TextNote");

    menu = padLabel.CreateCopyPasteMenu();
    ASSERT_NE(menu, nullptr);
    EXPECT_EQ(ItemsOf(*menu), (std::vector<ShownMenuItem>{{4100, "Copy Note", true, false},
                                                          {4101, "Paste Note", true, false}}));
    menu = soundLabel.CreateCopyPasteMenu();
    ASSERT_NE(menu, nullptr);
    EXPECT_EQ(ItemsOf(*menu).size(), 1u) << "copied as another kind";

    // Pasting writes lead's 72 into pad as an undoable step named "Paste Note" in the
    // performance's history.
    Label::CopyMenuItemChosen(Label::pasteItemId, &padLabel);
    EXPECT_EQ(pad.note.GetValue().ToInt(), 72);
    EXPECT_EQ(performance.undoManager.GetUndoDescription(), "Paste Note");

    ASSERT_TRUE(performance.undoManager.Undo());
    EXPECT_EQ(pad.note.GetValue().ToInt(), 60);
    // The history is cleared before the notes and the performance go out of scope.
    performance.undoManager.ClearUndoHistory();
}

} // namespace
} // namespace Corvane::Common
