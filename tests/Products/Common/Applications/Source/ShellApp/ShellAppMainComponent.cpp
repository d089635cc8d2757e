/*
 * Implements the test app's main component and its two screens. ProductSelection downloads the
 * product list and flattens it into rows. Once it holds a package, it calls back into the main
 * component, which hides the list and hands the package bytes to DemoInstallScreen. That screen's
 * worker thread validates the version info and MD5, fills in the shared header, and on start reads
 * the archive again with progress. Closing the screen posts an async update that clears the header
 * and shows the list again.
 */
#include "ShellAppMainComponent.h"

#include "Shell/CommonLookAndFeel.h"
#include "Shell/NetworkAddresses.h"
#include "Shell/OutsideXml.h"

namespace ShellApp
{

//==============================================================================
ProductSelection::ProductSelection(ApplicationContext& applicationContext, juce::Component& ownerComponent,
                                   std::function<void()> onPackageLoaded)
    : VersionSelectionDownloaderComponent(applicationContext, &ownerComponent, new ProductModel(),
                                          TRANS("Waiting for product info download..."),
                                          NetworkAddresses::GetProductListUrl(), "ProductVersionInfo",
                                          "UsbBootVersionInfo")
    , onPackage(std::move(onPackageLoaded))
{
    // The list is the first screen here, so its back button becomes Quit and asks the application
    // to quit.
    backButton->setButtonText(TRANS("Quit"));
    backButton->onClick = [] { juce::JUCEApplication::getInstance()->systemRequestedQuit(); };
}

void ProductSelection::RefreshList()
{
    // Product by product (the map is ordered by name), newest version first within a product.
    juce::Array<VersionEntry> entries;
    // On a pending or failed state no entries are added, so the list has no rows.
    if (versionInfo->GetState() == ProductVersionInfo::ok)
        for (const auto& [product, versions] : versionInfo->GetVersions())
            entries.addArray(versions);

    GetModel().SetEntries(entries);
    // The model gets its entries before the base refresh runs.
    VersionSelectionDownloaderComponent::RefreshList();
}

juce::String ProductSelection::GetStatusText(int listState)
{
    if (listState == ProductVersionInfo::pending)
        return TRANS("Waiting for product info download...");
    if (listState == ProductVersionInfo::failed)
        return TRANS("Failed to download product info.") + "\n" + TRANS("Check your internet connection.");
    return TRANS("Select product");
}

juce::String ProductSelection::ProductModel::GetRowText(const VersionEntry& entry)
{
    // A previously saved entry shows only its translated version text; any other shows product and
    // version, for example "A 1.0".
    return IsPreviouslySaved(entry) ? TRANS(entry.version) : entry.product + " " + entry.version;
}

//==============================================================================
class DemoInstallScreen::InstallThread : public UpdaterThread
{
public:
    explicit InstallThread(DemoInstallScreen& screen)
        : UpdaterThread(screen)
        , header(screen.header)
    {
    }

    juce::String ValidateFiles(juce::ZipFile& zip) override
    {
        // Entries are found by suffix, so the "<product>_<version>/" folder that
        // DemoService::MakePackage adds does not matter.
        const int infoIndex = Corvane::FindZipEntryBySuffix(zip, "versioninfo.xml");
        std::unique_ptr<juce::InputStream> infoStream(infoIndex >= 0 ? zip.createStreamForEntry(infoIndex)
                                                                     : nullptr);
        const auto info = infoStream != nullptr ? Corvane::Common::OutsideXml::Read(*infoStream) : nullptr;
        // A missing entry, unreadable XML and a wrong root tag all give the same message.
        if (info == nullptr || !info->hasTagName("UsbBootVersionInfo"))
            return TRANS("Unable to read version info");

        header->SetDevice(info->getStringAttribute("product"));
        header->SetVersion(info->getStringAttribute("version"));

        const int archive = Corvane::FindZipEntryBySuffix(zip, "bootRestore.zip");
        // Progress runs over the archive's uncompressed size, or 0 when the archive is absent.
        ResetProgress(archive >= 0 ? (std::uint64_t)zip.getEntry(archive)->uncompressedSize : 0);
        // Kept so that TransferFiles can check the same digest again.
        expectedDigest = info->getStringAttribute("md5");
        return VerifyZipEntryChecksum(zip, "bootRestore.zip", expectedDigest, 2);
    }

    juce::String TransferFiles(juce::ZipFile& zip) override
    {
        const int archive = Corvane::FindZipEntryBySuffix(zip, "bootRestore.zip");
        ResetProgress(archive >= 0 ? (std::uint64_t)zip.getEntry(archive)->uncompressedSize : 0);
        owner.SetStatusText(TRANS("Writing files to device..."));

        const auto error = VerifyZipEntryChecksum(zip, "bootRestore.zip", expectedDigest, 15);
        // An error or a cancel returns before the done state; a cancel without an error returns an
        // empty string.
        if (error.isNotEmpty() || cancelRequested)
            return error;

        owner.SetStatusText(TRANS("Files written successfully."));
        // Reaching done is what makes UpdateState relabel Cancel as Done.
        owner.RequestState(done);
        return {};
    }

    void UpdateProgress(float fraction) override { owner.GetProgressBar().SetProgress(fraction); }

private:
    UpdaterHeaderComponent* header;
    juce::String expectedDigest;
};

DemoInstallScreen::DemoInstallScreen(ApplicationContext& applicationContext,
                                     UpdaterHeaderComponent& headerComponent)
    : UpdaterInstallComponentBase(applicationContext, TRANS("Install"), &headerComponent)
{
    SetThread(std::make_unique<InstallThread>(*this));
}

DemoInstallScreen::~DemoInstallScreen()
{
    // Stopped while the screen is still whole, since the thread calls back into it for status,
    // progress and state.
    StopWorker();
}

void DemoInstallScreen::UpdateState()
{
    UpdaterInstallComponentBase::UpdateState();

    // Once installed, Cancel only leaves the screen.
    if (GetCurrentState() == done)
        cancelButton->setButtonText(TRANS("Done"));
}

void DemoInstallScreen::resized()
{
    // For the 800 x 644 area below the header, the column spans x 130 to 670. The status label is
    // 40 high at y 200, and the progress bar is 8 high at y 270 over x 170 to 630. The buttons are
    // 25 high at y 338.
    auto area = getLocalBounds().reduced(130, 0);
    area.removeFromTop(200);
    statusLabel->setBounds(area.removeFromTop(40));
    area.removeFromTop(30);
    progressBar->setBounds(area.removeFromTop(8).reduced(40, 0));
    area.removeFromTop(60);
    LayoutButtons(area.removeFromTop(25));
}

//==============================================================================
ShellAppMainComponent::ShellAppMainComponent(ApplicationContext& applicationContext)
    : context(applicationContext)
{
    header = std::make_unique<UpdaterHeaderComponent>();
    addAndMakeVisible(*header);

    // Called once the selection holds a package, switching to the install screen.
    selectProduct = std::make_unique<ProductSelection>(context, *this, [this] { StartInstall(); });
    addAndMakeVisible(*selectProduct);

    newVersionDialog = std::make_unique<NewVersionDialog>(
        context, TRANS("Update Available"), juce::Font(15.0f), juce::Justification::centredLeft);

    installScreen = std::make_unique<DemoInstallScreen>(context, *header);
    // Added hidden, because the two screens take turns.
    addChildComponent(*installScreen);
    // Handled asynchronously, so the screen is not hidden from inside its own close callback.
    installScreen->onClose = [this](bool) { triggerAsyncUpdate(); };

    // 710 leaves 644 below the 66-high header.
    setSize(800, 710);
}

ShellAppMainComponent::~ShellAppMainComponent()
{
    // Screens go before the header, since the install screen and its thread point at it; the
    // pending update is cancelled last.
    newVersionDialog = nullptr;
    selectProduct = nullptr;
    installScreen = nullptr;
    header = nullptr;
    cancelPendingUpdate();
}

void ShellAppMainComponent::ShowNewVersion(const juce::String& version, const juce::String& url)
{
    newVersionDialog->Show(*this, version, url);
}

void ShellAppMainComponent::StartInstall()
{
    selectProduct->setVisible(false);
    installScreen->setVisible(true);
    auto& package = selectProduct->GetData();
    installScreen->SetInstallFile(package.getData(), package.getSize());
}

void ShellAppMainComponent::handleAsyncUpdate()
{
    // Clears the device and version that the install thread wrote into the header.
    header->SetDevice({});
    header->SetVersion({});
    selectProduct->setVisible(true);
    installScreen->setVisible(false);
}

void ShellAppMainComponent::resized()
{
    // The header is 66 high, or the whole height if less; the two screens and the dialog overlap
    // in the rest.
    const int h = juce::jmin(66, getHeight());
    header->setBounds(0, 0, getWidth(), h);
    const juce::Rectangle<int> screen(0, h, getWidth(), getHeight() - h);
    installScreen->setBounds(screen);
    selectProduct->setBounds(screen);
    newVersionDialog->setBounds(screen);
}

} // namespace ShellApp
