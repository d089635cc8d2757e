#include "UsbBootUtility/UsbBootUtilityMainComponent.h"

#include "Shell/CommonLookAndFeel.h"
#include "Shell/NetworkAddresses.h"
#include "Shell/NewVersionDialog.h"
#include "Shell/UpdaterHeaderComponent.h"
#include "UsbBootUtility/UsbBootComponent.h"

namespace Corvane::Common
{

//==============================================================================
UsbBootUtilityMainComponent::SelectProductComponent::ProductModel::ProductModel()
    : VersionModel(nullptr) // the screen makes itself the owner
{
}

juce::String
UsbBootUtilityMainComponent::SelectProductComponent::ProductModel::GetRowText(const VersionEntry& entry)
{
    if (entry.version != TRANS("Previously saved file"))
        return entry.product + " " + entry.version;
    return TRANS(entry.version);
}

//==============================================================================
UsbBootUtilityMainComponent::SelectProductComponent::SelectProductComponent(
    ApplicationContext& applicationContext, UsbBootUtilityMainComponent& main)
    : VersionSelectionDownloaderComponent(
          applicationContext, &main, new ProductModel(), TRANS("Waiting for product info download..."),
          NetworkAddresses::GetProductListUrl(), "ProductVersionInfo", "UsbBootVersionInfo")
    , mainComponent(main)
{
    // On this screen the button ends the program, through the normal shutdown.
    backButton->setButtonText(TRANS("Quit"));
    backButton->onClick = []
    {
        if (auto* application = juce::JUCEApplicationBase::getInstance())
            application->systemRequestedQuit();
    };
}

UsbBootUtilityMainComponent::SelectProductComponent::~SelectProductComponent() = default;

void UsbBootUtilityMainComponent::SelectProductComponent::RefreshList()
{
    // Product by product in the map's order, each product's entries as stored; the sorted insertion
    // compares product texts only, so entries of one product keep their order.
    juce::Array<VersionEntry> entries;
    juce::DefaultElementComparator<VersionEntry> comparator;
    if (versionInfo->GetState() == ProductVersionInfo::ok)
        for (const auto& [product, versions] : versionInfo->GetVersions())
            for (const auto& entry : versions)
                entries.addSorted(comparator, entry);

    GetModel().SetEntries(entries);
    titleLabel->setText(GetStatusText(versionInfo->GetState()), juce::dontSendNotification);
    UpdaterSelectionComponentBase::RefreshList();
}

juce::String UsbBootUtilityMainComponent::SelectProductComponent::GetStatusText(int listState)
{
    if (listState == ProductVersionInfo::pending)
        return TRANS("Waiting for product info download...");
    if (listState == ProductVersionInfo::failed)
    {
        // A list that arrived but cannot be read is no matter of the user's connection.
        if (versionInfo->GetFailure() == ProductVersionInfo::Failure::unreadable)
            return TRANS("The downloaded product info could not be read.");
        return TRANS("Failed to download product info.") + "\n" + TRANS("Check your internet connection.");
    }
    return TRANS("Select product");
}

juce::String UsbBootUtilityMainComponent::SelectProductComponent::GetConfirmTitle()
{
    return TRANS("Confirm Product");
}

juce::String UsbBootUtilityMainComponent::SelectProductComponent::GetConfirmMessage()
{
    return TRANS("WARNING: make sure the the product you have selected matches the hardware you intend to "
                 "update. Selecting the incorrect device can damage your hardware.");
}

void UsbBootUtilityMainComponent::SelectProductComponent::ConfirmAndStart()
{
    // Cancel changes nothing: the selection and the bytes stay as they are.
    if (juce::AlertWindow::showOkCancelBox(juce::MessageBoxIconType::WarningIcon, GetConfirmTitle(),
                                           GetConfirmMessage(), {}, {}, nullptr))
        mainComponent.StartUsbBoot();
}

//==============================================================================
UsbBootUtilityMainComponent::UsbBootUtilityMainComponent(ApplicationContext& applicationContext)
    : context(applicationContext)
{
    header = std::make_unique<UpdaterHeaderComponent>();
    addAndMakeVisible(*header);

    selectProduct = std::make_unique<SelectProductComponent>(context, *this);
    addAndMakeVisible(*selectProduct);

    newVersionDialog = std::make_unique<NewVersionDialog>(context, TRANS("Update Available"),
                                                          CommonLookAndFeel::GetUiFontFor(juce::Font(15.0f)),
                                                          juce::Justification::centredLeft);

    usbBootScreen = std::make_unique<UsbBootComponent>(context, *header);
    addChildComponent(*usbBootScreen);
    // The screen has waited for its worker before it calls this; the switch back happens once its
    // own handling has returned.
    usbBootScreen->onClose = [this](bool) { triggerAsyncUpdate(); };

    setSize(width, height);
}

UsbBootUtilityMainComponent::~UsbBootUtilityMainComponent()
{
    newVersionDialog = nullptr;
    // The USB boot screen's worker reads the package in the selection's buffer and writes to the
    // header: the screen, which stops it, goes before either.
    usbBootScreen = nullptr;
    selectProduct = nullptr;
    header = nullptr;
    cancelPendingUpdate();
}

void UsbBootUtilityMainComponent::ShowNewVersion(const juce::String& version, const juce::String& url)
{
    newVersionDialog->Show(*this, version, url);
}

void UsbBootUtilityMainComponent::StartUsbBoot()
{
    selectProduct->setVisible(false);
    usbBootScreen->setVisible(true);

    auto& package = selectProduct->GetData();
    usbBootScreen->SetPackage(package.getData(), package.getSize(),
                              selectProduct->GetModel().GetSelected().incompatibleProducts);
}

void UsbBootUtilityMainComponent::handleAsyncUpdate()
{
    header->SetDevice({});
    header->SetVersion({});
    selectProduct->setVisible(true);
    usbBootScreen->setVisible(false);
}

void UsbBootUtilityMainComponent::resized()
{
    const int h = juce::jmin(headerHeight, getHeight());
    header->setBounds(0, 0, getWidth(), h);

    const juce::Rectangle<int> screen(0, h, getWidth(), getHeight() - h);
    usbBootScreen->setBounds(screen);
    selectProduct->setBounds(screen);
    newVersionDialog->setBounds(screen);
}

} // namespace Corvane::Common
