#include "UsbBootWalkThrough.h"

#include "Shell/MainWindow.h"
#include "Shell/NewVersionDialog.h"
#include "Shell/UpdaterHeaderComponent.h"
#include "Shell/VersionChecker.h"
#include "UsbBootUtility/UsbBootComponent.h"
#include "UsbBootUtility/UsbBootUtilityApplication.h"
#include "UsbBootUtility/UsbBootUtilityMainComponent.h"

#include <iostream>

namespace Corvane::Common
{

namespace
{
juce::String OneLine(const juce::String& text)
{
    return text.replace("\n", "\\n");
}
} // namespace

UsbBootWalkThrough::UsbBootWalkThrough(UsbBootUtilityApplication& app, juce::File folder)
    : application(app)
    , outputFolder(std::move(folder))
{
}

UsbBootWalkThrough::~UsbBootWalkThrough()
{
    stopTimer();
}

void UsbBootWalkThrough::AddStep(const juce::String& name, std::function<bool()> isReady,
                                 std::function<void()> act)
{
    steps.push_back({name, std::move(isReady), std::move(act)});
}

//==============================================================================
void UsbBootWalkThrough::AddAdministratorRefusalSteps()
{
    AddStep(
        "the administrator box is shown", [] { return FindAlertWindow() != nullptr; },
        [this]
        {
            auto* box = FindAlertWindow();
            SaveImage(box->createComponentSnapshot(box->getLocalBounds(), true, 1.0f),
                      "administrator-required");
            AnswerAlert(0);
        });
}

void UsbBootWalkThrough::AddProductListSteps()
{
    AddStep(
        "the product list has arrived and the update check has ended",
        [this]
        {
            auto* main = GetMainComponent();
            auto* checker = application.GetVersionChecker();
            return main != nullptr &&
                   main->GetProductSelection().GetVersionInfo().GetState() != ProductVersionInfo::pending &&
                   (checker == nullptr || !checker->isThreadRunning());
        },
        [this]
        {
            if (GetMainComponent()->GetProductSelection().GetVersionInfo().GetState() !=
                ProductVersionInfo::ok)
                Fail("the product list could not be downloaded");
        });

    // The check posts its offer before its thread ends, so by now the offer is shown if one came.
    AddStep(
        "an update offer, if one came, is saved and declined", [] { return true; },
        [this]
        {
            auto& offer = GetMainComponent()->GetNewVersionDialog();
            if (offer.getParentComponent() == nullptr)
                return;
            SaveWindow("update-offer");
            offer.GetNotNowButton().triggerClick();
        });

    AddStep(
        "the product list is shown",
        [this]
        {
            auto* main = GetMainComponent();
            return main->GetNewVersionDialog().getParentComponent() == nullptr &&
                   main->GetProductSelection().GetModel().getNumRows() > 1;
        },
        [this]
        {
            GetMainComponent()->GetProductSelection().GetList().selectRow(0);
            SaveWindow("product-list");
        });
}

void UsbBootWalkThrough::AddSaveSteps()
{
    AddStep(
        "the selected package is saved", [this] { return ProductSelectionShown(); },
        [this]
        {
            // An earlier walk's package must not stand in for this one's.
            GetSaveFolder().deleteRecursively();
            GetSaveFolder().createDirectory();
            GetMainComponent()->GetProductSelection().DownloadInto(GetSaveFolder());
        });

    // A download that ends before it is seen leaves no screenshot of its progress; that is no failure.
    AddStep(
        "the download is under way",
        [this]
        {
            auto* popup = GetMainComponent()->GetProductSelection().GetPopup();
            return (popup != nullptr && popup->isShowing() && popup->GetProgressBar().GetProgress() > 0.2) ||
                   FindAlertWindow() != nullptr;
        },
        [this]
        {
            if (FindAlertWindow() == nullptr)
                SaveWindow("download-progress");
        });

    AddStep(
        "the save is reported", [] { return FindAlertWindow() != nullptr; },
        [this]
        {
            const bool saved = FindAlertWindow()->getName() == TRANS("File Saved");
            SaveWindowWithAlert("package-saved");
            AnswerAlert(0);
            if (!saved)
                Fail("the package was not saved");
        });
}

void UsbBootWalkThrough::AddDownloadAndConfirmSteps()
{
    AddStep(
        "the first product's package is downloaded",
        [this] { return ProductSelectionShown() && FindAlertWindow() == nullptr; },
        [this]
        {
            auto& selection = GetMainComponent()->GetProductSelection();
            selection.GetList().selectRow(0);
            selection.GetSelectButton().triggerClick();
        });

    AddConfirmationStep("the product is to be confirmed", "confirm-product",
                        "the download did not end in the confirmation");
}

void UsbBootWalkThrough::AddConfirmationStep(const juce::String& name, const juce::String& screenshot,
                                             const juce::String& failure)
{
    AddStep(
        name, [] { return FindAlertWindow() != nullptr; },
        [this, screenshot, failure]
        {
            // Another box (a failed download or load) answers Cancel and ends the walk.
            const bool confirmation =
                AlertShown(UsbBootUtilityMainComponent::SelectProductComponent::GetConfirmTitle());
            SaveWindowWithAlert(screenshot);
            AnswerAlert(confirmation ? 1 : 0);
            if (!confirmation)
                Fail(failure);
        });
}

void UsbBootWalkThrough::AddValidationSteps(const juce::String& what)
{
    AddStep(
        "the " + what + " is being validated",
        [this]
        {
            // The screen enters the state of a new package asynchronously: until then it shows the last.
            auto& screen = GetMainComponent()->GetUsbBootScreen();
            return screen.isVisible() && screen.GetCurrentState() == screen.GetRequestedState() &&
                   (screen.GetCurrentState() != UpdaterInstallComponentBase::validating ||
                    screen.GetProgressBar().GetProgress() > 0.3);
        },
        [this, what]
        {
            if (UsbBootScreenInState(UpdaterInstallComponentBase::validating))
                SaveWindow("validating-" + what.replace(" ", "-"));
        });

    AddStep(
        "the " + what + " is ready to be restored",
        [this]
        {
            return UsbBootScreenInState(UpdaterInstallComponentBase::ready) ||
                   UsbBootScreenInState(UpdaterInstallComponentBase::failed);
        },
        [this, what]
        {
            auto& screen = GetMainComponent()->GetUsbBootScreen();
            if (screen.GetCurrentState() == UpdaterInstallComponentBase::failed)
            {
                SaveWindow("failed-" + what.replace(" ", "-"));
                Fail("the validation failed: " + screen.GetStatusLabel().getText());
                return;
            }

            SaveWindow("ready-" + what.replace(" ", "-"));

            if (!screen.GetInstructionsText().isVisible() || screen.GetInstructionsText().isEmpty() ||
                !screen.GetInstructionsPicture().getImage().isValid())
                Fail("the ready state shows no instructions or no picture");

            // A saved package is the same package: it must read the same.
            const auto product = screen.GetPackageProduct();
            if (readyProduct.isNotEmpty() && product != readyProduct)
                Fail("the saved package reads \"" + product + "\", the downloaded one \"" + readyProduct +
                     "\"");
            readyProduct = product;
        });
}

void UsbBootWalkThrough::AddReturnToSelectionSteps()
{
    AddStep(
        "the USB boot screen is left",
        [this] { return UsbBootScreenInState(UpdaterInstallComponentBase::ready); },
        [this] { GetMainComponent()->GetUsbBootScreen().GetCancelButton().triggerClick(); });

    AddStep(
        "the product selection is back",
        [this]
        { return ProductSelectionShown() && !GetMainComponent()->GetHeader().GetDeviceLabel().isVisible(); },
        [] {});
}

void UsbBootWalkThrough::AddLoadSavedPackageSteps()
{
    AddStep(
        "the saved package is loaded",
        [this] { return ProductSelectionShown() && FindAlertWindow() == nullptr; },
        [this]
        {
            const auto saved = GetSaveFolder().findChildFiles(juce::File::findFiles, false, "*.zip");
            if (saved.isEmpty())
            {
                Fail("no saved package in " + GetSaveFolder().getFullPathName());
                return;
            }

            auto& selection = GetMainComponent()->GetProductSelection();
            selection.GetList().selectRow(selection.GetModel().getNumRows() - 1);

            // Loading ends in the modal confirmation: it runs outside this step.
            const juce::Component::SafePointer<juce::Component> safeSelection(&selection);
            const auto file = saved.getFirst();
            juce::MessageManager::callAsync(
                [safeSelection, file]
                {
                    if (auto* screen =
                            dynamic_cast<VersionSelectionDownloaderComponent*>(safeSelection.getComponent()))
                        screen->LoadSavedPackage(file);
                });
        });

    AddConfirmationStep("the saved package's product is to be confirmed", "confirm-saved-package",
                        "the saved package could not be loaded");
}

void UsbBootWalkThrough::AddQuitSteps()
{
    AddStep(
        "the program quits", [this] { return ProductSelectionShown() && FindAlertWindow() == nullptr; },
        [this] { GetMainComponent()->GetProductSelection().GetBackButton().triggerClick(); });
}

void UsbBootWalkThrough::AddDefaultSteps()
{
    AddProductListSteps();
    AddSaveSteps();
    AddDownloadAndConfirmSteps();
    AddValidationSteps("downloaded package");
    AddReturnToSelectionSteps();
    AddLoadSavedPackageSteps();
    AddValidationSteps("saved package");
    AddReturnToSelectionSteps();
    AddQuitSteps();
}

//==============================================================================
void UsbBootWalkThrough::Start()
{
    current = 0;
    finished = false;
    succeeded = true;
    stepStarted = juce::Time::getMillisecondCounter();
    startTimer(50);
}

void UsbBootWalkThrough::timerCallback()
{
    if (finished)
        return;

    if (current >= steps.size())
    {
        Finish(succeeded);
        return;
    }

    auto& step = steps[current];
    if (step.isReady())
    {
        std::cout << "step: " << step.name << std::endl;
        ++current;
        stepStarted = juce::Time::getMillisecondCounter();
        step.act();
        if (!finished && current == steps.size())
            Finish(succeeded);
    }
    else if (juce::Time::getMillisecondCounter() - stepStarted > stepTimeLimitMs)
    {
        Fail("timed out waiting for: " + step.name);
    }
}

void UsbBootWalkThrough::Fail(const juce::String& reason)
{
    std::cout << "walk-through failed: " << reason << std::endl;
    Finish(false);
}

void UsbBootWalkThrough::Finish(bool result)
{
    if (finished)
        return;

    finished = true;
    succeeded = result;
    stopTimer();
    std::cout << (result ? "walk-through complete" : "walk-through ended early") << std::endl;
    if (onFinished)
        onFinished(result);
}

//==============================================================================
UsbBootUtilityMainComponent* UsbBootWalkThrough::GetMainComponent() const
{
    return application.GetMainComponent();
}

bool UsbBootWalkThrough::ProductSelectionShown() const
{
    auto* main = GetMainComponent();
    return main != nullptr && main->GetProductSelection().isVisible() &&
           !main->GetUsbBootScreen().isVisible() && !main->GetProductSelection().IsDownloading();
}

bool UsbBootWalkThrough::UsbBootScreenInState(int state) const
{
    auto* main = GetMainComponent();
    if (main == nullptr || !main->GetUsbBootScreen().isVisible())
        return false;

    return main->GetUsbBootScreen().IsSettledIn(state);
}

bool UsbBootWalkThrough::AlertShown(const juce::String& title) const
{
    auto* box = FindAlertWindow();
    return box != nullptr && box->getName() == title;
}

juce::AlertWindow* UsbBootWalkThrough::FindAlertWindow()
{
    auto& desktop = juce::Desktop::getInstance();
    for (int i = 0; i < desktop.getNumComponents(); ++i)
        if (auto* box = dynamic_cast<juce::AlertWindow*>(desktop.getComponent(i));
            box != nullptr && box->isShowing())
            return box;
    return nullptr;
}

void UsbBootWalkThrough::AnswerAlert(int result)
{
    auto* box = FindAlertWindow();
    if (box == nullptr)
        return;

    juce::StringArray buttons;
    for (auto* child : box->getChildren())
        if (auto* button = dynamic_cast<juce::TextButton*>(child))
            buttons.add(button->getButtonText());

    // The box keeps its message only in its accessible description: "<title>. <message>".
    const auto message = box->getDescription().fromFirstOccurrenceOf(box->getName() + ". ", false, false);

    std::cout << "box: " << OneLine(box->getName()) << " | " << OneLine(message) << " | "
              << buttons.joinIntoString(", ") << std::endl;
    box->exitModalState(result);
}

//==============================================================================
juce::File UsbBootWalkThrough::GetSaveFolder() const
{
    return outputFolder.getChildFile("saved");
}

bool UsbBootWalkThrough::SaveImage(const juce::Image& image, const juce::String& name)
{
    // Numbered in the order taken, so that the folder lists the screens as the user meets them.
    const auto number = juce::String(++screenshotCount).paddedLeft('0', 2);
    const auto file = outputFolder.getChildFile(number + "-" + name + ".png");
    outputFolder.createDirectory();
    file.deleteFile();

    bool saved = false;
    if (image.isValid())
    {
        juce::FileOutputStream stream(file);
        saved = stream.openedOk() && juce::PNGImageFormat().writeImageToStream(image, stream);
    }

    std::cout << (saved ? "saved " : "could not save ") << file.getFullPathName() << std::endl;
    if (!saved)
        Fail("could not save " + file.getFullPathName());
    return saved;
}

void UsbBootWalkThrough::SaveWindow(const juce::String& name)
{
    auto* window = application.GetMainWindow();
    if (window == nullptr)
    {
        Fail("there is no main window");
        return;
    }
    SaveImage(window->createComponentSnapshot(window->getLocalBounds(), true, 1.0f), name);
}

void UsbBootWalkThrough::SaveWindowWithAlert(const juce::String& name)
{
    auto* window = application.GetMainWindow();
    if (window == nullptr)
    {
        Fail("there is no main window");
        return;
    }

    // The box is a window of its own: it is drawn over the main window where it lies on the screen.
    auto image = window->createComponentSnapshot(window->getLocalBounds(), true, 1.0f);
    if (auto* box = FindAlertWindow())
    {
        juce::Graphics g(image);
        const auto offset = box->getScreenPosition() - window->getScreenPosition();
        g.drawImageAt(box->createComponentSnapshot(box->getLocalBounds(), true, 1.0f), offset.x, offset.y);
    }
    SaveImage(image, name);
}

} // namespace Corvane::Common
