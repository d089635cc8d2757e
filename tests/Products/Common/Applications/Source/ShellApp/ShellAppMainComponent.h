// The test application's main component: the header above two screens that take turns (the product
// selection and the install screen), and the offer of a newer version.

#pragma once

#include "Shell/NewVersionDialog.h"
#include "Shell/UpdaterHeaderComponent.h"
#include "Shell/UpdaterInstallComponentBase.h"
#include "Shell/VersionSelectionDownloaderComponent.h"

namespace ShellApp
{
using namespace Corvane::Common;

/** The product list; a downloaded or loaded package goes straight to the install screen. */
class ProductSelection : public VersionSelectionDownloaderComponent
{
public:
    ProductSelection(ApplicationContext& context, juce::Component& owner, std::function<void()> onPackage);

    void RefreshList() override;

private:
    class ProductModel : public VersionModel
    {
    public:
        ProductModel()
            : VersionModel(nullptr)
        {
        }

        juce::String GetRowText(const VersionEntry& entry) override;
    };

    void ConfirmAndStart() override { onPackage(); }
    juce::String GetStatusText(int listState) override;

    std::function<void()> onPackage;
};

/** Validates a package (its version information and the archive's digest) and "installs" it by reading
    the archive again with progress. */
class DemoInstallScreen : public UpdaterInstallComponentBase
{
public:
    DemoInstallScreen(ApplicationContext& context, UpdaterHeaderComponent& header);
    ~DemoInstallScreen() override;

    void UpdateState() override;
    void resized() override;

private:
    class InstallThread;
};

class ShellAppMainComponent : public juce::Component, private juce::AsyncUpdater
{
public:
    explicit ShellAppMainComponent(ApplicationContext& context);
    ~ShellAppMainComponent() override;

    void ShowNewVersion(const juce::String& version, const juce::String& url);

    ProductSelection& GetProductSelection() { return *selectProduct; }
    DemoInstallScreen& GetInstallScreen() { return *installScreen; }
    NewVersionDialog& GetNewVersionDialog() { return *newVersionDialog; }

    void resized() override;

private:
    void StartInstall();
    void handleAsyncUpdate() override;

    ApplicationContext& context;
    std::unique_ptr<UpdaterHeaderComponent> header;
    std::unique_ptr<DemoInstallScreen> installScreen;
    std::unique_ptr<ProductSelection> selectProduct;
    std::unique_ptr<NewVersionDialog> newVersionDialog;
};

} // namespace ShellApp
