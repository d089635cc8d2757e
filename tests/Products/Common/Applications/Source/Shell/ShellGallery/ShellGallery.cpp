// Shows the shell's building blocks in real windows: the About box, overlay dialogs, labels and
// progress bars, with the look and feel the product installs. With ZELM_SCREENSHOT_DIR set (see
// scripts/screenshot) it saves a PNG of each screen there and quits; otherwise it stays open.
// "--japanese" runs it as on a Japanese system.

#include "BinaryData.h"
#include "Shell/AboutComponent.h"
#include "Shell/ApplicationContext.h"
#include "Shell/AsyncLabel.h"
#include "Shell/CommonLookAndFeel.h"
#include "Shell/DownloaderWithProgress.h"
#include "Shell/JapaneseUserLanguage.h"
#include "Shell/NewVersionDialog.h"
#include "Shell/OverlayDialogComponent.h"
#include "Shell/ProgressBarComponent.h"
#include "Shell/ResourceImage.h"
#include "Shell/TintedImageComponent.h"
#include "Shell/UpdaterLookAndFeel.h"
#include "Shell/ZelmLogoHeaderComponent.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <iostream>
#include <thread>

using namespace Corvane::Common;

namespace
{
// Used both as the context's product name and as the application name. The About box and the
// update message therefore name the same product.
const juce::String productName = "Zelm USB Boot Utility";

// Supplies only a name and an icon resource. It is never initialised, so it writes no settings.
struct GalleryContext : ApplicationContext
{
    juce::String GetProductName() const override { return productName; }
    juce::String GetIconResourceName() const override { return "ZelmUsbBootUtility_png"; }
};

// The product's look: the updater look and feel with the list colours the application sets, Roboto as
// the default typeface, and the Japanese texts when the interface runs in Japanese.
void InstallProductLook(ApplicationContext& context)
{
    // The list row colours are set on the look and feel before it is handed to the context.
    auto lookAndFeel = std::make_unique<UpdaterLookAndFeel>();
    lookAndFeel->setColour(juce::ListBox::outlineColourId, juce::Colour(0xffb3b3b3));
    lookAndFeel->setColour(CommonLookAndFeel::evenRowColourId, juce::Colour(0x10ffffff));
    lookAndFeel->setColour(CommonLookAndFeel::oddRowColourId, juce::Colour(0x05ffffff));

    // The Japanese translations are loaded from the binary resources. If the resource is missing,
    // the texts stay untranslated. JUCE owns the new mappings until shutdown clears them.
    if (IsJapaneseInterface())
    {
        int size = 0;
        if (const auto* data = BinaryData::getNamedResource("jaJP_txt", size))
            juce::LocalisedStrings::setCurrentMappings(
                new juce::LocalisedStrings(juce::String::createStringFromData(data, size), false));
    }

    // The context takes ownership of the look and feel, together with Roboto as the default
    // typeface.
    context.SetLookAndFeel(std::move(lookAndFeel), CommonLookAndFeel::GetRobotoFont());
}

std::unique_ptr<CachedGlyphLabel>
MakeLabel(const juce::String& text, float height,
          juce::Justification justification = juce::Justification::centredLeft)
{
    return std::make_unique<CachedGlyphLabel>(text, CommonLookAndFeel::GetFont(height), justification);
}

//==============================================================================
// A window-sized screen with the logo header on top, as the product's screens have.
class Screen : public juce::Component
{
public:
    // The header is the only child a plain Screen has. Subclasses lay out their own children
    // inside Content.
    Screen() { addAndMakeVisible(header); }

    void paint(juce::Graphics& g) override { g.fillAll(juce::Colour(0xff202020)); }
    // The header takes the top 66 pixels.
    void resized() override { header.setBounds(getLocalBounds().removeFromTop(66)); }

    // Skips the header's 66 pixels and insets by 24 horizontally and 16 vertically. An 800 × 644
    // screen gets (24, 82, 752, 546).
    juce::Rectangle<int> Content() const { return getLocalBounds().withTrimmedTop(66).reduced(24, 16); }

    ZelmLogoHeaderComponent header{{}};
};

class LabelsScreen : public Screen
{
public:
    LabelsScreen()
    {
        disabled->setEnabled(false);
        status.setFont(CommonLookAndFeel::GetFont(15.0f));
        // Each text is translated before $product is replaced, so the translated texts keep the
        // placeholder.
        instructions->setText(
            TRANS("Start the $product in USB Boot Mode.").replace("$product", "Zelm One") + "\n" +
                TRANS("Waiting for $product in USB Boot Mode...").replace("$product", "Zelm One"),
            juce::dontSendNotification);
        // Item ids start at 1, so id 1 selects "Zelm One" without notifying listeners.
        product.addItemList({"Zelm One", "Zelm Two"}, 1);
        product.setSelectedId(1, juce::dontSendNotification);
        readOnly.setReadOnly(true);
        readOnly.setText("ZelmOne_1.0.4_bootRestore.zip");
        CommonLookAndFeel::StyleAccentButton(start);
        toggle.setToggleState(true, juce::dontSendNotification);

        // The list mixes labels owned through unique_ptr with plain members, so each is passed as
        // a raw pointer.
        for (auto* child : std::initializer_list<juce::Component*>{title.get(), plain.get(), disabled.get(),
                                                                   instructions.get(), &status, &checkMark,
                                                                   &product, &readOnly, &toggle, &start})
            addAndMakeVisible(child);
    }

    // Stacks the children from the top of Content, with spacer strips removed between them. The
    // strips and children add up to 300 pixels. In an 800 × 644 screen, what remains below a
    // further 16 pixels is 230 pixels high and becomes the list rows.
    void resized() override
    {
        // The base runs first, so the header is placed before the content is laid out.
        Screen::resized();
        auto area = Content();
        title->setBounds(area.removeFromTop(30));
        area.removeFromTop(8);
        auto row = area.removeFromTop(22);
        // A 22-pixel square cut from the row, reduced by 3 on each side, leaves a 16 × 16 icon
        // beside the plain label.
        checkMark.setBounds(row.removeFromLeft(22).reduced(3));
        row.removeFromLeft(6);
        plain->setBounds(row);
        disabled->setBounds(area.removeFromTop(22));
        area.removeFromTop(8);
        instructions->setBounds(area.removeFromTop(44));
        area.removeFromTop(8);
        status.setBounds(area.removeFromTop(22));
        area.removeFromTop(12);
        product.setBounds(area.removeFromTop(24).removeFromLeft(240));
        area.removeFromTop(8);
        readOnly.setBounds(area.removeFromTop(24).removeFromLeft(360));
        area.removeFromTop(8);
        toggle.setBounds(area.removeFromTop(20).removeFromLeft(240));
        area.removeFromTop(12);
        start.setBounds(area.removeFromTop(28).removeFromLeft(100));
        rows = area.withTrimmedTop(16);
    }

    void paint(juce::Graphics& g) override
    {
        Screen::paint(g);

        // A few list rows as the selection screens paint them.
        auto& commonLookAndFeel = dynamic_cast<CommonLookAndFeel&>(getLookAndFeel());
        auto area = rows;
        const char* const names[] = {"Zelm One 1.0.4", "Zelm One 1.0.3", "Zelm Two 2.1.0"};

        // Stops early when fewer than 24 pixels remain, so a short screen paints fewer rows.
        for (int row = 0; row < 3 && area.getHeight() >= 24; ++row)
        {
            const auto rowArea = area.removeFromTop(24);
            // The saved state restores the clip and origin after each row, so rows do not shift
            // one another.
            juce::Graphics::ScopedSaveState state(g);
            g.reduceClipRegion(rowArea);
            // Moving the origin lets the row background and text draw from (0, 0) within the row.
            g.setOrigin(rowArea.getTopLeft());
            // Passes the row index, and the last argument is true only for the second row.
            commonLookAndFeel.PaintListRowBackground(g, row, rowArea.getWidth(), 24, row == 1);
            g.setColour(findColour(juce::ListBox::textColourId));
            g.setFont(CommonLookAndFeel::GetFont(13.0f));
            // The text is inset by 8 pixels on each side of the row.
            g.drawText(names[row], 8, 0, rowArea.getWidth() - 16, 24, juce::Justification::centredLeft);
        }
    }

    // These members translate their texts when constructed, so the translations must already be
    // installed when the screen is made.
    std::unique_ptr<CachedGlyphLabel> title = MakeLabel(TRANS("USB Boot Utility"), 22.0f);
    std::unique_ptr<CachedGlyphLabel> plain = MakeLabel(TRANS("Connected to device"), 14.0f);
    std::unique_ptr<CachedGlyphLabel> disabled = MakeLabel(TRANS("Waiting for device..."), 14.0f);
    std::unique_ptr<CachedGlyphLabel> instructions = MakeLabel({}, 14.0f, juce::Justification::topLeft);
    // The worker thread sets this label's text through SetTextAsync.
    AsyncLabel status{"Status", "(set by a worker thread)"};
    TintedImageComponent checkMark{GetResourceImage("iconCheckMark_png"), juce::RectanglePlacement::centred,
                                   juce::Colour(0xff6dd400)};
    juce::ComboBox product;
    juce::TextEditor readOnly;
    juce::ToggleButton toggle{TRANS("Don't ask me again")};
    juce::TextButton start{TRANS("Start")};
    // Set in resized and read in paint: the area left for the painted list rows.
    juce::Rectangle<int> rows;
};

class ProgressScreen : public Screen
{
public:
    ProgressScreen()
    {
        // Each bar gets its own status label, placed above it.
        for (int i = 0; i < numBars; ++i)
        {
            statuses[i].setFont(CommonLookAndFeel::GetFont(13.0f));
            addAndMakeVisible(statuses[i]);
            addAndMakeVisible(bars[i]);
        }
    }

    void resized() override
    {
        Screen::resized();
        auto area = Content();

        for (int i = 0; i < numBars; ++i)
        {
            // Each bar takes a 22-pixel label, an 8-pixel bar and a 20-pixel gap. That is 50
            // pixels per bar, or 200 for all four.
            statuses[i].setBounds(area.removeFromTop(22));
            bars[i].setBounds(area.removeFromTop(8));
            area.removeFromTop(20);
        }
    }

    // The worker loop also uses this count. Its fraction and text arrays have four entries each,
    // one per bar.
    static constexpr int numBars = 4;
    AsyncLabel statuses[numBars];
    ProgressBarComponent bars[numBars];
};

//==============================================================================
class GalleryWindow : public juce::DocumentWindow
{
public:
    GalleryWindow(const juce::String& title, juce::Component& content, int x, int y)
        : juce::DocumentWindow(title, juce::Colours::black, juce::DocumentWindow::closeButton)
    {
        setUsingNativeTitleBar(true);
        // The window does not own its content. The application keeps each screen and destroys the
        // windows first. The true argument sizes the window to the content.
        setContentNonOwned(&content, true);
        setTopLeftPosition(x, y);
        setVisible(true);
    }

    // Closing any one of the windows quits the whole application.
    void closeButtonPressed() override { juce::JUCEApplication::quit(); }
};

} // namespace

//==============================================================================
class ShellGalleryApplication : public juce::JUCEApplication
{
public:
    // The product's name and version, so that the About box reads as in the product.
    const juce::String getApplicationName() override { return productName; }
    // The version the About box shows.
    const juce::String getApplicationVersion() override { return "1.0.2"; }
    bool moreThanOneInstanceAllowed() override { return true; }

    void initialise(const juce::String& commandLine) override
    {
        // The display language is set before the context and look are made, so IsJapaneseInterface
        // sees it.
        if (commandLine.contains("--japanese"))
            language = std::make_unique<ScopedDisplayLanguage>("ja-JP");

        context = std::make_unique<GalleryContext>();
        // Runs before any screen is created, because the screens translate their texts in their
        // constructors.
        InstallProductLook(*context);
        // Empty when the variable is unset, in which case the gallery stays open for interactive
        // use.
        outputFolder = juce::SystemStats::getEnvironmentVariable("ZELM_SCREENSHOT_DIR", {});

        about = std::make_unique<AboutComponent>(context->GetIconResourceName());
        labels = std::make_unique<LabelsScreen>();
        progress = std::make_unique<ProgressScreen>();
        dialogs = std::make_unique<Screen>();
        downloader = std::make_unique<DownloaderWithProgress>();
        downloadPopup =
            std::make_unique<DownloaderWithProgress::DownloadProgressPopup>(*downloader, "Zelm One 1.0.4");
        offer = std::make_unique<NewVersionDialog>(*context, TRANS("Update Available"),
                                                   CommonLookAndFeel::GetUiFontFor(juce::Font(15.0f)),
                                                   juce::Justification::centredLeft);
        // The screens are sized before the windows are made, so each window takes its content's
        // size.
        for (auto* screen :
             std::initializer_list<juce::Component*>{labels.get(), progress.get(), dialogs.get()})
            screen->setSize(800, 644);

        labelsWindow = std::make_unique<GalleryWindow>("Labels", *labels, 20, 20);
        progressWindow = std::make_unique<GalleryWindow>("Progress", *progress, 840, 20);
        dialogsWindow = std::make_unique<GalleryWindow>("Dialogs", *dialogs, 430, 300);
        about->ShowAsDialog();

        // Everything a worker thread sets goes through the thread-safe calls.
        worker = std::thread(
            [this]
            {
                labels->status.SetTextAsync(TRANS("Writing files to device..."));
                const double fractions[] = {0.0, 0.35, 0.7, 1.0};
                const char* const texts[] = {"Waiting for USB Boot Device...", "Sending bootcode.bin...",
                                             "Validating files on device...", "Files written successfully."};
                for (int i = 0; i < ProgressScreen::numBars; ++i)
                {
                    progress->statuses[i].SetTextAsync(TRANS(texts[i]));
                    // Each bar receives the fraction matching its status text, from 0 up to 1.
                    progress->bars[i].SetProgress(fractions[i]);
                }
                downloadPopup->GetStatusLabel().SetTextAsync(TRANS("Downloading...") + " 3.4 MB");
                downloadPopup->GetProgressBar().SetProgress(0.42);
            });
        // The message queue runs posts in order, so everything the worker posted runs before
        // CaptureAll.
        worker.join(); // its posts are queued before the capture below

        if (outputFolder.isNotEmpty())
            juce::MessageManager::callAsync([this] { CaptureAll(); });
    }

    // Tears down in reverse order of dependence. The dialogs go first, and the popup, made from
    // *downloader, goes before it. The windows are destroyed before their non-owned screens. The
    // translations are cleared before the context, and the display language is reset last.
    void shutdown() override
    {
        offer = nullptr;
        downloadPopup = nullptr;
        downloader = nullptr;
        dialogsWindow = nullptr;
        progressWindow = nullptr;
        labelsWindow = nullptr;
        about = nullptr;
        dialogs = nullptr;
        progress = nullptr;
        labels = nullptr;
        juce::LocalisedStrings::setCurrentMappings(nullptr);
        context = nullptr;
        language = nullptr;
    }

private:
    // Snapshots the component with its children at scale 1 and writes it as a PNG. Returns false
    // if the file cannot be opened or the write fails.
    bool Save(juce::Component& component, const juce::String& name)
    {
        const auto file = juce::File(outputFolder).getChildFile(name + ".png");
        const auto image = component.createComponentSnapshot(component.getLocalBounds(), true, 1.0f);
        // The old file is deleted first because JUCE's FileOutputStream appends to an existing
        // file.
        file.deleteFile();
        juce::FileOutputStream stream(file);
        const bool saved = stream.openedOk() && juce::PNGImageFormat().writeImageToStream(image, stream);

        std::cout << (saved ? "saved " : "could not save ") << file.getFullPathName() << std::endl;
        return saved;
    }

    void CaptureAll()
    {
        // The worker's posts have run by now: they were queued before this call.
        bool saved = Save(*about, "about");
        // Save is called before the && test, so every screen is still saved after an earlier
        // failure, and saved stays false once any save fails.
        saved = Save(*labels, "labels") && saved;
        saved = Save(*progress, "progress") && saved;

        // Showing an overlay dismisses the About window; a second one stacks on top of the first.
        downloadPopup->setBounds(dialogs->getLocalBounds());
        downloadPopup->ShowOver(*dialogs, nullptr);
        saved = Save(*dialogs, "overlay-progress") && saved;

        // The gallery's context is not initialised (that would write settings), so it has no
        // application name for Show to put in: the message is set as Show would set it.
        offer->setBounds(dialogs->getLocalBounds().withTrimmedTop(66));
        offer->ShowOver(*dialogs, nullptr);
        offer->GetMessageLabel().setText(TRANS("Version %VERSION% of %APPNAME% is now available.")
                                             .replace("%VERSION%", "1.1.0")
                                             .replace("%APPNAME%", productName),
                                         juce::dontSendNotification);
        saved = Save(*dialogs, "overlay-dialog") && saved;

        // Exits with 0 only when all five images were saved, and with 1 otherwise.
        setApplicationReturnValue(saved ? 0 : 1);
        quit();
    }

    std::unique_ptr<ScopedDisplayLanguage> language;
    std::unique_ptr<GalleryContext> context;
    juce::String outputFolder;
    std::unique_ptr<AboutComponent> about;
    std::unique_ptr<LabelsScreen> labels;
    std::unique_ptr<ProgressScreen> progress;
    std::unique_ptr<Screen> dialogs;
    std::unique_ptr<GalleryWindow> labelsWindow, progressWindow, dialogsWindow;
    std::unique_ptr<DownloaderWithProgress> downloader;
    std::unique_ptr<DownloaderWithProgress::DownloadProgressPopup> downloadPopup;
    std::unique_ptr<NewVersionDialog> offer;
    // Joined in initialise, so it is no longer joinable when the application is destroyed.
    std::thread worker;
};

// Defines the program's entry point, which creates and runs this application.
START_JUCE_APPLICATION(ShellGalleryApplication)
