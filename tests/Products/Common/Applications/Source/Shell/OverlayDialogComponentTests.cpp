/*
 * Checks the overlay dialog component: where its panel and title row land for a given size, what
 * it paints, and how ShowOver and Close drive the modal stack and the parent's children. A
 * subclass exposes the protected title label and sets the panel size. The fixture records each
 * modal callback's result in a map keyed by name and pumps the message loop, because results
 * arrive asynchronously. Later tests show that showing an overlay dismisses plain modal components
 * and the About dialog window but keeps other overlays stacked, and that Escape or clicks leave it
 * open.
 */
#include "ShellTestSupport.h"

#include "Shell/AboutComponent.h"
#include "Shell/CommonLookAndFeel.h"
#include "Shell/OverlayDialogComponent.h"

#include <gtest/gtest.h>

#include <map>

namespace Corvane::Common
{
namespace
{
using Testing::Pixel;

class TestDialog : public OverlayDialogComponent
{
public:
    // Only the panel's size is set here; its position is worked out when the dialog is resized, as
    // the centring test shows.
    explicit TestDialog(const juce::String& title, int panelWidth = 480, int panelHeight = 180)
        : OverlayDialogComponent(title, CommonLookAndFeel::GetFont(18.0f), juce::Justification::centred)
    {
        panelBounds.setSize(panelWidth, panelHeight);
    }

    // Exposes the base class's label, which is null when the title is empty.
    CachedGlyphLabel* GetTitleLabel() const { return titleLabel.get(); }
};

// A plain modal component, as an alert box or the About window would be.
struct ModalThing : juce::Component
{
    explicit ModalThing(const juce::String& name)
        : juce::Component(name)
    {
    }
};

class OverlayDialogTest : public Testing::LookAndFeelTest
{
protected:
    ~OverlayDialogTest() override
    {
        // Cancelling everything still modal and then pumping messages makes the queued callbacks
        // run now, while results still exists.
        juce::ModalComponentManager::getInstance()->cancelAllModalComponents();
        Testing::RunPendingMessages();
    }

    // Results live in the fixture: callbacks of components still modal at the end of a test run
    // after its body.
    juce::ModalComponentManager::Callback* StoreResult(const juce::String& key)
    {
        // Seeding -1 lets a test tell a callback that has not run from a delivered 0, as the check
        // on results["popup"] below does.
        results[key] = -1;
        return juce::ModalCallbackFunction::create([this, key](int value) { results[key] = value; });
    }

    // Index 0 of JUCE's modal list is the frontmost component, so the vector reads top to bottom:
    // {&offer, &popup} means offer is in front.
    std::vector<juce::Component*> ModalStack() const
    {
        std::vector<juce::Component*> stack;
        for (int i = 0; i < juce::Component::getNumCurrentlyModalComponents(); ++i)
            stack.push_back(juce::Component::getCurrentlyModalComponent(i));
        return stack;
    }

    std::map<juce::String, int> results;
    // Host for ShowOver; only the Escape test puts it on the desktop.
    juce::Component parent;
};

TEST_F(OverlayDialogTest, PanelIsCentredWithTruncatingHalves)
{
    struct Case
    {
        int width, height;
        juce::Point<int> panel;
    };
    // The panel is 480 x 180: (800 - 480) / 2 = 160 and (644 - 180) / 2 = 232. At 801 x 645 the
    // halves 160.5 and 232.5 truncate to the same point. A dialog smaller than the panel gives
    // (400 - 480) / 2 = -40 and (100 - 180) / 2 = -40, so the panel overhangs.
    const Case cases[] = {{800, 644, {160, 232}}, {801, 645, {160, 232}}, {400, 100, {-40, -40}}};

    for (const auto& c : cases)
    {
        TestDialog dialog("Update Available");
        dialog.setSize(c.width, c.height);
        EXPECT_EQ(dialog.GetPanelBounds(), juce::Rectangle<int>(c.panel.x, c.panel.y, 480, 180))
            << c.width << " x " << c.height;
    }
}

TEST_F(OverlayDialogTest, TitleRowStartsAtThePanelTopInsideTheSideMargins)
{
    TestDialog dialog("Update Available");
    dialog.setSize(800, 644);

    auto* title = dialog.GetTitleLabel();
    ASSERT_NE(title, nullptr);
    // The title spans the panel width less 16 pixels on each side, 160 + 16 = 176 and 480 - 32 =
    // 448, and starts at the panel's top y of 232.
    EXPECT_EQ(title->getBounds(), juce::Rectangle<int>(176, 232, 448, 38));
    EXPECT_EQ(title->getText(), "Update Available");
    EXPECT_EQ(title->getName(), "Update Available");
    EXPECT_EQ(title->getJustificationType(), juce::Justification(juce::Justification::centred));
    EXPECT_EQ(title->getBorderSize(), juce::BorderSize<int>(0));
    EXPECT_EQ(title->findColour(juce::Label::textColourId).getARGB(), 0xffd9d9d9u);
    EXPECT_TRUE(title->isVisible());

    // A panel lower than the margins leaves the title what remains.
    TestDialog flat("Flat", 480, 30);
    flat.setSize(800, 644);
    EXPECT_EQ(flat.GetTitleLabel()->getHeight(), 14);
}

TEST_F(OverlayDialogTest, DimsTheWholeAreaAndDrawsAnOutlinedPanel)
{
    // With an empty title no label is created, so the dialog has no children at all.
    TestDialog dialog({});
    EXPECT_EQ(dialog.GetTitleLabel(), nullptr);
    EXPECT_EQ(dialog.getNumChildComponents(), 0);
    EXPECT_EQ(dialog.getName(), "OverlayDialog");
    EXPECT_TRUE(dialog.getWantsKeyboardFocus());

    dialog.setSize(800, 644);
    const auto image = Testing::Render(dialog);

    // The panel covers x 160..639 and y 232..411. Pixels just outside it show the translucent dim,
    // its edge pixels the one-pixel outline, and pixels one step inside the panel fill.
    EXPECT_EQ(Pixel(image, 5, 5), 0x8a000000u);
    EXPECT_EQ(Pixel(image, 159, 300), 0x8a000000u);
    EXPECT_EQ(Pixel(image, 160, 300), 0xff505050u); // outline on the panel's edge
    EXPECT_EQ(Pixel(image, 639, 300), 0xff505050u);
    EXPECT_EQ(Pixel(image, 400, 232), 0xff505050u);
    EXPECT_EQ(Pixel(image, 400, 411), 0xff505050u);
    EXPECT_EQ(Pixel(image, 161, 300), 0xff262626u);
    EXPECT_EQ(Pixel(image, 400, 320), 0xff262626u);
    EXPECT_EQ(Pixel(image, 640, 300), 0x8a000000u);
    EXPECT_EQ(Pixel(image, 400, 412), 0x8a000000u);
}

TEST_F(OverlayDialogTest, CloseDeliversTheResultAndTakesTheOverlayOffItsParent)
{
    TestDialog dialog("Downloading...");
    parent.setSize(800, 644);
    dialog.setBounds(parent.getLocalBounds());
    dialog.ShowOver(parent, StoreResult("dialog"));
    EXPECT_EQ(dialog.getParentComponent(), &parent);
    EXPECT_TRUE(dialog.isVisible());
    EXPECT_EQ(ModalStack(), std::vector<juce::Component*>{&dialog});

    // Close removes the overlay from its parent and ends its modal state at once; only the
    // callback waits for the message loop.
    dialog.Close(7);
    EXPECT_EQ(dialog.getParentComponent(), nullptr);
    EXPECT_FALSE(dialog.isCurrentlyModal(false));
    EXPECT_TRUE(Testing::RunMessagesUntil([&] { return results["dialog"] == 7; }));

    // Kept by its owner: it can be shown again.
    dialog.ShowOver(parent, nullptr);
    EXPECT_TRUE(dialog.isCurrentlyModal(false));
    dialog.Close(0);

    // Closing again, or an overlay that was never shown, only does what is left to do.
    dialog.Close(3);
    EXPECT_EQ(dialog.getParentComponent(), nullptr);
}

TEST_F(OverlayDialogTest, ShowingDismissesOtherModalComponentsButKeepsOverlays)
{
    ModalThing first("Alert"), second("Another alert");
    // Both are modal without being overlays, so the popup's ShowOver below ends them with result
    // 0.
    first.enterModalState(false, StoreResult("first"));
    second.enterModalState(false, StoreResult("second"));

    TestDialog popup("Downloading...");
    popup.ShowOver(parent, StoreResult("popup"));
    EXPECT_EQ(ModalStack(), std::vector<juce::Component*>{&popup});
    EXPECT_TRUE(Testing::RunMessagesUntil([&] { return results["first"] == 0 && results["second"] == 0; }));

    // A second overlay stacks on top; closing it brings the first back to the front.
    TestDialog offer("Update Available");
    offer.ShowOver(parent, StoreResult("offer"));
    EXPECT_EQ(ModalStack(), (std::vector<juce::Component*>{&offer, &popup}));
    // Index 1 is the last child, which JUCE paints in front, so the newer overlay is on top
    // visually as well as modally.
    EXPECT_EQ(parent.getIndexOfChildComponent(&offer), 1) << "topmost child";

    offer.Close(2);
    EXPECT_EQ(ModalStack(), std::vector<juce::Component*>{&popup});
    EXPECT_TRUE(Testing::RunMessagesUntil([&] { return results["offer"] == 2; }));
    // Closing the upper overlay does not end the one beneath it.
    EXPECT_EQ(results["popup"], -1);

    // Shown again while shown: only raised, still modal once.
    popup.ShowOver(parent, StoreResult("ignored"));
    EXPECT_EQ(ModalStack(), std::vector<juce::Component*>{&popup});
}

TEST_F(OverlayDialogTest, ClosingAnOverlayBelowTheTopEndsItToo)
{
    TestDialog lower("Lower"), upper("Upper");
    lower.ShowOver(parent, StoreResult("lower"));
    upper.ShowOver(parent, nullptr);

    // Ending an overlay that is not frontmost removes just that overlay and delivers its own
    // result, leaving the one above it modal.
    lower.Close(5);
    EXPECT_EQ(ModalStack(), std::vector<juce::Component*>{&upper});
    EXPECT_TRUE(Testing::RunMessagesUntil([&] { return results["lower"] == 5; }));
}

TEST_F(OverlayDialogTest, EscapeAndClicksLeaveTheOverlayOpen)
{
    parent.setSize(800, 644);
    // A real peer is needed so that key presses and mouse events go through JUCE's normal dispatch
    // to the modal overlay.
    parent.addToDesktop(juce::ComponentPeer::windowIsTemporary);
    parent.setVisible(true);

    TestDialog dialog("Update Available");
    dialog.setBounds(parent.getLocalBounds());
    dialog.ShowOver(parent, nullptr);

    auto* peer = parent.getPeer();
    ASSERT_NE(peer, nullptr);
    // Escape is sent to the peer rather than to the dialog, so the modal key handling is what gets
    // exercised.
    peer->handleKeyPress(juce::KeyPress(juce::KeyPress::escapeKey));

    const auto now = juce::Time::getMillisecondCounter();
    // One click lands on the dim area outside the panel and one inside the panel; each is a press
    // followed 10 ms later by a release.
    for (const juce::Point<float> where :
         {juce::Point<float>(20.0f, 20.0f), juce::Point<float>(400.0f, 320.0f)})
    {
        peer->handleMouseEvent(
            juce::MouseInputSource::InputSourceType::mouse, where, juce::ModifierKeys::leftButtonModifier,
            juce::MouseInputSource::defaultPressure, juce::MouseInputSource::defaultOrientation, now);
        peer->handleMouseEvent(juce::MouseInputSource::InputSourceType::mouse, where, juce::ModifierKeys(),
                               juce::MouseInputSource::defaultPressure,
                               juce::MouseInputSource::defaultOrientation, now + 10);
    }
    Testing::RunPendingMessages();

    EXPECT_TRUE(dialog.isCurrentlyModal(false));
    EXPECT_EQ(dialog.getParentComponent(), &parent);

    dialog.Close(0);
    // The desktop window is taken down by hand because parent outlives the test body.
    parent.removeFromDesktop();
}

TEST_F(OverlayDialogTest, ShowingAnOverlayClosesTheAboutWindow)
{
    const auto windowsBefore = juce::Desktop::getInstance().getNumComponents();
    AboutComponent about("ZelmUsbBootUtility_png");

    // ShowAsDialog wraps the About component in a modal DialogWindow that is added to the desktop,
    // hence the desktop count rising by one below.
    about.ShowAsDialog();
    ASSERT_EQ(ModalStack().size(), 1u);
    auto* window = dynamic_cast<juce::DialogWindow*>(ModalStack().front());
    ASSERT_NE(window, nullptr);
    EXPECT_EQ(window->getContentComponent(), &about);
    EXPECT_EQ(about.getWidth(), 600);
    EXPECT_EQ(about.getHeight(), 400);
    const auto screenCentre =
        juce::Desktop::getInstance().getDisplays().getPrimaryDisplay()->userArea.getCentre();
    // Allows two pixels of difference from the centre of the primary display's user area.
    EXPECT_LE(window->getBounds().getCentre().getDistanceFrom(screenCentre), 2)
        << window->getBounds().toString();
    EXPECT_EQ(window->getName(), "About ");
    EXPECT_FALSE(window->isResizable());
    EXPECT_TRUE(window->isUsingNativeTitleBar());
    EXPECT_EQ(window->getBackgroundColour().getARGB(), 0xff262626u);
    EXPECT_EQ(juce::Desktop::getInstance().getNumComponents(), windowsBefore + 1);

    TestDialog offer("Update Available");
    // Showing an overlay dismisses the About window just as it does plain modal components.
    offer.ShowOver(parent, nullptr);
    EXPECT_EQ(ModalStack(), std::vector<juce::Component*>{&offer});

    // The window deletes itself; the About component survives for the next showing.
    EXPECT_TRUE(Testing::RunMessagesUntil(
        [&] { return juce::Desktop::getInstance().getNumComponents() == windowsBefore; }));
    // Once the window is gone the About component has no parent, so it can be shown again.
    EXPECT_EQ(about.getParentComponent(), nullptr);

    offer.Close(0);
    // The second showing wraps the same component again and is the only modal component.
    about.ShowAsDialog();
    EXPECT_EQ(ModalStack().size(), 1u);
}

} // namespace
} // namespace Corvane::Common
