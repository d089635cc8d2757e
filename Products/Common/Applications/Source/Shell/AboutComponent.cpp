#include "Shell/AboutComponent.h"

#include "Shell/ResourceImage.h"

namespace Corvane::Common
{

namespace
{
// Fixed text of the build; neither line is translated.
const char* const rightsLine = "Copyright \xc2\xa9 2019-2025 Zelm Instruments";

juce::String GetApplicationName()
{
    auto* application = juce::JUCEApplicationBase::getInstance();
    return application != nullptr ? application->getApplicationName() : juce::String();
}

juce::String GetApplicationVersion()
{
    auto* application = juce::JUCEApplicationBase::getInstance();
    return application != nullptr ? application->getApplicationVersion() : juce::String();
}
} // namespace

AboutComponent::AboutComponent(const juce::String& iconResourceName)
    : icon(GetResourceImage(iconResourceName.toRawUTF8()))
    , rightsLabel(std::make_unique<juce::Label>("Rights", juce::CharPointer_UTF8(rightsLine)))
    , versionLabel(std::make_unique<juce::Label>("Version", "Version: " + GetApplicationVersion()))
{
    versionLabel->setJustificationType(juce::Justification::right);
    addAndMakeVisible(*rightsLabel);
    addAndMakeVisible(*versionLabel);
}

AboutComponent::~AboutComponent() = default;

void AboutComponent::ShowAsDialog()
{
    setSize(600, 400);

    juce::DialogWindow::LaunchOptions options;
    options.dialogTitle = "About " + GetApplicationName();
    options.dialogBackgroundColour = juce::Colour(0xff262626);
    options.content.setNonOwned(this);
    options.componentToCentreAround = nullptr;
    options.escapeKeyTriggersCloseButton = true;
    options.useNativeTitleBar = true;
    options.resizable = false;
    options.useBottomRightCornerResizer = false;

    // On Linux the toolkit sizes a window with a native title bar by its own frame before the window
    // is on the desktop, which would leave the content larger; fit the window to it again, keeping
    // the centre the toolkit chose.
    if (auto* window = options.launchAsync())
    {
        const auto centre = window->getBounds().getCentre();
        window->setContentComponentSize(600, 400);
        window->setCentrePosition(centre);
    }
}

void AboutComponent::paint(juce::Graphics& g)
{
    g.setGradientFill(juce::ColourGradient(juce::Colour(0xff4c4c4c), 0.0f, 0.0f, juce::Colour(0xff1f1f1f),
                                           (float)getWidth(), (float)getHeight(), false));
    g.fillAll();

    if (!icon.isValid())
        return;

    // At half its pixel size, centred.
    const int width = icon.getWidth() / 2;
    const int height = icon.getHeight() / 2;
    g.drawImageWithin(icon, (getWidth() - width) / 2, (getHeight() - height) / 2, width, height,
                      juce::RectanglePlacement::xLeft | juce::RectanglePlacement::yTop, false);
}

void AboutComponent::resized()
{
    auto row = getLocalBounds().reduced(10).removeFromBottom(20);
    rightsLabel->setBounds(row.removeFromLeft((int)(row.getWidth() * 0.5)));
    versionLabel->setBounds(row);
}

} // namespace Corvane::Common
