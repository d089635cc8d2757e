#pragma once

#include "Shell/VersionSelectionDownloaderComponent.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <memory>

namespace Corvane::Common
{
class ApplicationContext;
class NewVersionDialog;
class UpdaterHeaderComponent;
class UsbBootComponent;

//==============================================================================
/**
    The utility's main component, the content of the main window: the header strip above two screens
    that take turns, the product selection and the USB boot screen, and the offer of a newer version.

    The product selection lists the products of the maker's product list and fetches the chosen
    product's restore package (or loads a saved one); once the user has confirmed the product, the
    package goes to the USB boot screen, which validates and restores it. When that screen closes, the
    selection comes back.

    The package bytes stay in the selection's download buffer and are not copied: the USB boot screen's
    worker reads them until the screen has closed or is deleted, both of which wait for the worker.
*/
class UsbBootUtilityMainComponent : public juce::Component, public juce::AsyncUpdater
{
public:
    //==============================================================================
    /** The product list on the shell's selection screen: Quit in place of Back, the products sorted by
        name, and a confirmation before a package goes to the USB boot screen. */
    class SelectProductComponent : public VersionSelectionDownloaderComponent
    {
    public:
        /** The list's rows: a product with its version, and the "Previously saved file" row. */
        class ProductModel : public VersionModel
        {
        public:
            ProductModel();

            juce::String GetRowText(const VersionEntry& entry) override;
        };

        /** Starts the product-list download; the main component is the parent of the screen's dialogs. */
        SelectProductComponent(ApplicationContext& context, UsbBootUtilityMainComponent& mainComponent);
        ~SelectProductComponent() override;

        /** Lists the downloaded products (none unless the download succeeded), shows the list's state in
            the title and clears the selection. */
        void RefreshList() override;

        /** Asks the user to confirm the product; on OK hands the package to the USB boot screen. */
        void ConfirmAndStart() override;

        /** The title text for the product list's state; for a failed list, by why it failed. */
        juce::String GetStatusText(int listState) override;

        /** The texts of the confirmation box. */
        static juce::String GetConfirmTitle();
        static juce::String GetConfirmMessage();

    private:
        UsbBootUtilityMainComponent& mainComponent;

        JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR(SelectProductComponent)
    };

    //==============================================================================
    explicit UsbBootUtilityMainComponent(ApplicationContext& context);
    ~UsbBootUtilityMainComponent() override;

    /** Offers a newer version of the utility over this component. */
    void ShowNewVersion(const juce::String& version, const juce::String& url);

    /** Hides the selection, shows the USB boot screen and hands it the package in the selection's
        download buffer with the selected entry's incompatible products. */
    void StartUsbBoot();

    UpdaterHeaderComponent& GetHeader() noexcept { return *header; }
    UsbBootComponent& GetUsbBootScreen() noexcept { return *usbBootScreen; }
    SelectProductComponent& GetProductSelection() noexcept { return *selectProduct; }
    NewVersionDialog& GetNewVersionDialog() noexcept { return *newVersionDialog; }

    /** The component's size. */
    static constexpr int width = 800;
    static constexpr int height = 710;
    static constexpr int headerHeight = 66;

    //==============================================================================
    void resized() override;

    /** Back to the product selection, once the USB boot screen has closed. */
    void handleAsyncUpdate() override;

private:
    ApplicationContext& context;
    std::unique_ptr<UpdaterHeaderComponent> header;
    std::unique_ptr<UsbBootComponent> usbBootScreen;
    std::unique_ptr<SelectProductComponent> selectProduct;
    std::unique_ptr<NewVersionDialog> newVersionDialog;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR(UsbBootUtilityMainComponent)
};

} // namespace Corvane::Common
