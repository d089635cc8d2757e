// Message boxes and labels as the common look and feel draws them: the icon whole beside the text, and
// texts (Japanese ones above all) that fit their box or area.

#include "ShellTestSupport.h"

#include "Shell/CachedGlyphLabel.h"
#include "Shell/CommonLookAndFeel.h"
#include "Shell/JapaneseUserLanguage.h"

#include <gtest/gtest.h>

#include <memory>

namespace Corvane::Common
{
namespace
{
using Testing::BoundsOfPixels;
using Testing::Render;

// The dark grey the text check measures against: a pixel counts as text only when its brightness
// is more than 0.15 above this colour's, so faint anti-aliased fringes near the background are
// left out.
const juce::Colour background{0xff262626};

// "Confirm Product" and its warning, as the language file has them.
const juce::String confirmTitle =
    juce::CharPointer_UTF8("\xe8\xa3\xbd\xe5\x93\x81\xe3\x81\xae\xe7\xa2\xba\xe8\xaa\x8d");
// The label test asserts that this text does not fit a 300 by 45 label at 15 points, so the fitted
// result there has to come from breaking or shrinking.
const juce::String confirmMessage = juce::CharPointer_UTF8(
    "\xe8\xad\xa6\xe5\x91\x8a: \xe9\x81\xb8\xe6\x8a\x9e\xe3\x81\x97\xe3\x81\x9f\xe8\xa3\xbd\xe5\x93\x81\xe3"
    "\x81\x8c\xe3\x80\x81\xe3\x82\xa2\xe3\x83\x83\xe3\x83\x97\xe3\x83\x87\xe3\x83\xbc\xe3\x83\x88\xe3\x81"
    "\x99\xe3\x82\x8b\xe3\x83\x8f\xe3\x83\xbc\xe3\x83\x89\xe3\x82\xa6\xe3\x82\xa7\xe3\x82\xa2\xe3\x81\xa8"
    "\xe4\xb8\x80\xe8\x87\xb4\xe3\x81\x97\xe3\x81\xa6\xe3\x81\x84\xe3\x82\x8b\xe3\x81\x93\xe3\x81\xa8\xe3"
    "\x82\x92\xe7\xa2\xba\xe8\xaa\x8d\xe3\x81\x97\xe3\x81\xa6\xe3\x81\x8f\xe3\x81\xa0\xe3\x81\x95\xe3\x81"
    "\x84\xe3\x80\x82\xe8\xaa\xa4\xe3\x81\xa3\xe3\x81\x9f\xe6\xa9\x9f\xe5\x99\xa8\xe3\x82\x92\xe9\x81\xb8"
    "\xe6\x8a\x9e\xe3\x81\x99\xe3\x82\x8b\xe3\x81\xa8\xe3\x80\x81\xe3\x83\x8f\xe3\x83\xbc\xe3\x83\x89\xe3"
    "\x82\xa6\xe3\x82\xa7\xe3\x82\xa2\xe3\x81\x8c\xe6\x90\x8d\xe5\x82\xb7\xe3\x81\x99\xe3\x82\x8b\xe3\x81"
    "\x8a\xe3\x81\x9d\xe3\x82\x8c\xe3\x81\x8c\xe3\x81\x82\xe3\x82\x8a\xe3\x81\xbe\xe3\x81\x99\xe3\x80\x82");

/** A message box as the look and feel builds it, with its buttons, laid out but not shown. */
std::unique_ptr<juce::AlertWindow> CreateBox(juce::LookAndFeel& lookAndFeel, const juce::String& title,
                                             const juce::String& message, juce::MessageBoxIconType icon,
                                             int buttons = 1)
{
    // The look and feel returns a new window that the caller owns, so it is wrapped at once. With
    // a count of 1 only "OK" is used, 2 adds "Cancel", and the third button's text is empty.
    return std::unique_ptr<juce::AlertWindow>(
        lookAndFeel.createAlertWindow(title, message, "OK", "Cancel", {}, icon, buttons, nullptr));
}

/** The box's own area above its buttons, inside its outline. */
juce::Rectangle<int> AboveTheButtons(juce::AlertWindow& box)
{
    // Starting at the full height means a box with no visible buttons yields its whole area. Each
    // visible button's top then lowers the limit; for example, a button at y 180 in a 220-high box
    // gives a bottom of 180, which reduced(4) turns into 176.
    int top = box.getHeight();
    for (auto* child : box.getChildren())
        if (child->isVisible() && dynamic_cast<juce::Button*>(child) != nullptr)
            top = juce::jmin(top, child->getY());
    // Inside the outline.
    return box.getLocalBounds().withBottom(top).reduced(4);
}

// Only red against green and green against blue are compared, each within 12, so greys pass while
// the red or turquoise icon fails the check.
bool IsText(juce::Colour c)
{
    // The grey of the text and its anti-aliased edges, not the background.
    return std::abs(c.getRed() - c.getGreen()) < 12 && std::abs(c.getGreen() - c.getBlue()) < 12 &&
           c.getBrightness() > background.getBrightness() + 0.15f;
}

// A margin of 30 keeps greys out because their channels sit close together: red passes the first
// comparison, and turquoise, with blue well above red, passes the second.
bool IsIcon(juce::Colour c)
{
    // The warning icon is red, the others turquoise.
    return c.getRed() > c.getGreen() + 30 || c.getBlue() > c.getRed() + 30;
}

//==============================================================================
struct IconCase
{
    // Used as the generated test's name suffix, so it must be a valid test name without spaces.
    const char* name;
    juce::MessageBoxIconType icon;
    const char* title;
    // One of the messages ends in a newline after two numbered lines, so text spanning several
    // lines is checked beside the icon as well.
    const char* message;
};

const IconCase iconCases[] = {
    {"DownloadFailed", juce::MessageBoxIconType::WarningIcon, "Download Failed", "Failed to download from: "},
    {"Refusal", juce::MessageBoxIconType::WarningIcon, "Administrator Privileges Required",
     "1. Press the \"Quit\" button below.\n2. Start the application again as root, for example with sudo.\n"},
    {"FileSaved", juce::MessageBoxIconType::InfoIcon, "File Saved", "File saved at /tmp/saved/ZelmOne.zip"},
    {"Question", juce::MessageBoxIconType::QuestionIcon, "Confirm", "Go on?"},
};

class AlertIconTest : public Testing::LookAndFeelTest, public testing::WithParamInterface<IconCase>
{
};

TEST_P(AlertIconTest, TheIconLiesWholeInsideTheBoxBesideTheText)
{
    const auto& c = GetParam();
    auto box = CreateBox(lookAndFeel, c.title, c.message, c.icon);
    const auto image = Render(*box);
    const auto area = AboveTheButtons(*box);

    // Both bounds are gathered only inside the area above the buttons, so button faces and the
    // outline cannot widen them.
    const auto icon = BoundsOfPixels(image, [&](int x, int y, juce::Colour colour)
                                     { return area.contains(x, y) && IsIcon(colour); });
    const auto text = BoundsOfPixels(image, [&](int x, int y, juce::Colour colour)
                                     { return area.contains(x, y) && IsText(colour); });

    ASSERT_FALSE(icon.isEmpty());
    ASSERT_FALSE(text.isEmpty());

    // Away from the box's edges (not clipped), of a size that fits beside the text, and left of it.
    EXPECT_GE(icon.getX(), 8) << icon.toString();
    EXPECT_GE(icon.getY(), 8) << icon.toString();
    EXPECT_LE(icon.getBottom(), area.getBottom()) << icon.toString();
    EXPECT_LE(icon.getHeight(), 64) << icon.toString();
    EXPECT_GE(icon.getHeight(), 24) << icon.toString();
    EXPECT_LT(icon.getRight(), text.getX()) << icon.toString() << " / " << text.toString();
}

// Each case is named after its name field, for example "Boxes/AlertIconTest.Refusal/..." in the
// test listing.
INSTANTIATE_TEST_SUITE_P(Boxes, AlertIconTest, testing::ValuesIn(iconCases),
                         [](const auto& testInfo) { return std::string(testInfo.param.name); });

//==============================================================================
class JapaneseTextTest : public testing::Test
{
protected:
    // Members are built in order: the display language is set before the look and feel is
    // constructed, and the look and feel is installed only after it exists. They are destroyed in
    // reverse, so the default is restored before the look and feel is destroyed.
    ScopedDisplayLanguage language{"ja-JP"};
    CommonLookAndFeel lookAndFeel;
    Testing::ScopedDefaultLookAndFeel installed{lookAndFeel};
};

TEST_F(JapaneseTextTest, TheConfirmationBoxIsNoWiderThanTheWindowAndItsTextStaysInside)
{
    // A precondition: without the Japanese font, the measurements below would be taken with
    // another font.
    ASSERT_TRUE(CommonLookAndFeel::UsesJapaneseFont());
    auto box = CreateBox(lookAndFeel, confirmTitle, confirmMessage, juce::MessageBoxIconType::WarningIcon, 2);

    EXPECT_LE(box->getWidth(), 800);

    const auto image = Render(*box);
    const auto area = AboveTheButtons(*box);
    const auto text = BoundsOfPixels(image, [&](int x, int y, juce::Colour colour)
                                     { return area.contains(x, y) && IsText(colour); });
    ASSERT_FALSE(text.isEmpty());
    EXPECT_LT(text.getRight(), area.getRight()) << text.toString();
    EXPECT_LT(text.getBottom(), area.getBottom()) << text.toString();
    // More than one line: the sentence was broken.
    EXPECT_GT(text.getHeight(), 3 * 19) << text.toString();
}

TEST_F(JapaneseTextTest, ALabelTooLongForItsAreaIsBrokenAndShrunkToFit)
{
    // A plain label and a CachedGlyphLabel both go through the same fitting, and SCOPED_TRACE
    // marks any failure with which of the two it was.
    for (const bool cached : {false, true})
    {
        SCOPED_TRACE(cached);
        std::unique_ptr<juce::Label> label;
        if (cached)
            label = std::make_unique<CachedGlyphLabel>("", CommonLookAndFeel::GetFont(15.0f),
                                                       juce::Justification::centredLeft);
        else
            label = std::make_unique<juce::Label>();

        label->setFont(CommonLookAndFeel::GetFont(15.0f));
        label->setColour(juce::Label::textColourId, juce::Colours::white);
        label->setText(confirmMessage, juce::dontSendNotification);
        label->setBounds(0, 0, 300, 45);
        // The raw text must fail to fit 300 by 45 pixels, so a passing fit below can only come
        // from breaking or shrinking it.
        ASSERT_FALSE(TextFitting::Fits(confirmMessage, label->getFont(), 300.0f, 45.0f));

        const auto fitted = CommonLookAndFeel::GetFittedLabelText(lookAndFeel, *label);
        EXPECT_TRUE(fitted.fits);
        // Strictly smaller, so the fit was not reached by breaking lines alone.
        EXPECT_LT(fitted.font.getHeight(), label->getFont().getHeight());

        // Drawn whole: the text's pixels reach further than the first line, and no further than the label.
        juce::Component frame;
        // The frame is larger than the label, so the 45 and 300 limits below compare the label's
        // white text against the frame area around it; brightness above 0.5 picks out that white
        // text.
        frame.setSize(400, 80);
        frame.addAndMakeVisible(*label);
        const auto image = Render(frame);
        const auto text =
            BoundsOfPixels(image, [](int, int, juce::Colour c) { return c.getBrightness() > 0.5f; });
        // More than 20 pixels of text height means more than one line was drawn.
        EXPECT_GT(text.getHeight(), 20) << text.toString();
        EXPECT_LE(text.getBottom(), 45) << text.toString();
        EXPECT_LE(text.getRight(), 300) << text.toString();
    }
}

TEST_F(JapaneseTextTest, ALabelThatFitsIsDrawnAsItStands)
{
    juce::Label label;
    label.setFont(CommonLookAndFeel::GetFont(15.0f));
    label.setText("OK", juce::dontSendNotification);
    label.setBounds(0, 0, 200, 20);

    // "OK" fits 200 by 20 as it stands, so the text and the font height both come back unchanged.
    const auto fitted = CommonLookAndFeel::GetFittedLabelText(lookAndFeel, label);
    EXPECT_TRUE(fitted.fits);
    EXPECT_EQ(fitted.text, "OK");
    EXPECT_EQ(fitted.font.getHeight(), label.getFont().getHeight());
}
} // namespace
} // namespace Corvane::Common
