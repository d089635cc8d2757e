/*
 * Drives the USB boot utility's real screens through a chain of steps handed to StepRunner. Each
 * step pairs a condition, which returns whether the screen is ready, with an action that presses
 * buttons, saves screenshots or calls Fail. The Add…Steps methods only append steps.
 * AddDefaultSteps chains them so that each group waits for the state the group before it leaves.
 * The load steps use the package the save steps wrote into GetSaveFolder, and readyProduct carries
 * the downloaded package's product into the saved package's validation. The helpers look up the
 * main component and any alert box again on every poll, because windows and boxes come and go
 * between polls.
 */
#include "UsbBootWalkThrough.h"

#include "Shell/MainWindow.h"
#include "Shell/NewVersionDialog.h"
#include "Shell/UpdaterHeaderComponent.h"
#include "Shell/VersionChecker.h"
#include "UsbBootUtility/UsbBootComponent.h"
#include "UsbBootUtility/UsbBootUtilityApplication.h"
#include "UsbBootUtility/UsbBootUtilityMainComponent.h"

namespace Corvane::Common
{

// The application reference is what every helper reaches the main component and the version
// checker through. The application owns the walk and resets it in shutdown before its own
// shutdown, so the reference stays valid for the walk's whole life.
UsbBootWalkThrough::UsbBootWalkThrough(UsbBootUtilityApplication& app, juce::File folder)
    : StepRunner(app, std::move(folder))
    , application(app)
{
}

//==============================================================================
void UsbBootWalkThrough::AddAdministratorRefusalSteps()
{
    // Any alert box satisfies the wait and its title is not checked. This group is only added to a
    // run that was refused for missing administrator rights, where that box is the one expected.
    AddStep(
        "the administrator box is shown", [] { return FindAlertWindow() != nullptr; },
        [this]
        {
            auto* box = FindAlertWindow();
            // Only the box is captured, at scale 1, rather than the main window with the box drawn
            // over it.
            SaveImage(box->createComponentSnapshot(box->getLocalBounds(), true, 1.0f),
                      "administrator-required");
            AnswerAlert(0);
        });
}

void UsbBootWalkThrough::AddProductListSteps()
{
    // Both the product list and the update check must have settled. If they have not, the next
    // step could look for the update offer before it is posted.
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
            // The condition excludes pending, so any state other than ok here is a failed
            // download.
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
            // The offer dialog is a member of the main component and counts as shown only while it
            // has a parent.
            if (offer.getParentComponent() == nullptr)
                return;
            // The screenshot comes before Not Now, because the click removes the dialog.
            SaveWindow("update-offer");
            offer.GetNotNowButton().triggerClick();
        });

    AddStep(
        "the product list is shown",
        [this]
        {
            // The last row of the list is the "Previously saved file" entry, which the load steps
            // select. More than one row therefore means at least one real product has arrived.
            auto* main = GetMainComponent();
            return main->GetNewVersionDialog().getParentComponent() == nullptr &&
                   main->GetProductSelection().GetModel().getNumRows() > 1;
        },
        [this]
        {
            // Row 0 is the first product. Selecting it is what the save and download steps act on.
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
            // Deleting and recreating the folder leaves it empty, so the *.zip search in the load
            // steps finds only this walk's package.
            GetSaveFolder().createDirectory();
            // This starts the download. The next step watches its progress popup.
            GetMainComponent()->GetProductSelection().DownloadInto(GetSaveFolder());
        });

    // A download that ends before it is seen leaves no screenshot of its progress; that is no failure.
    AddStep(
        "the download is under way",
        [this]
        {
            auto* popup = GetMainComponent()->GetProductSelection().GetPopup();
            // An alert box also ends the wait, because a fast or failed download can finish before
            // the progress passes 0.2 and then never shows a progress popup.
            return (popup != nullptr && popup->isShowing() && popup->GetProgressBar().GetProgress() > 0.2) ||
                   FindAlertWindow() != nullptr;
        },
        [this]
        {
            // A box already showing means the download is over, so no progress screenshot is
            // taken.
            if (FindAlertWindow() == nullptr)
                SaveWindow("download-progress");
        });

    AddStep(
        "the save is reported", [] { return FindAlertWindow() != nullptr; },
        [this]
        {
            // The title is compared with the translated text, so the check holds in any language.
            // It is read before AnswerAlert closes the box.
            const bool saved = FindAlertWindow()->getName() == TRANS("File Saved");
            SaveWindowWithAlert("package-saved");
            AnswerAlert(0);
            // The failure is reported only after the box has been answered, so that no modal box
            // is left open.
            if (!saved)
                Fail("the package was not saved");
        });
}

void UsbBootWalkThrough::AddDownloadAndConfirmSteps()
{
    // The wait for no box keeps the save step's box from being mistaken for this download's
    // confirmation.
    AddStep(
        "the first product's package is downloaded",
        [this] { return ProductSelectionShown() && FindAlertWindow() == nullptr; },
        [this]
        {
            auto& selection = GetMainComponent()->GetProductSelection();
            selection.GetList().selectRow(0);
            // Select downloads the selected package, and that download ends in the confirmation
            // box that the next step waits for.
            selection.GetSelectButton().triggerClick();
        });

    AddConfirmationStep("the product is to be confirmed", "confirm-product",
                        "the download did not end in the confirmation");
}

void UsbBootWalkThrough::AddConfirmationStep(const juce::String& name, const juce::String& screenshot,
                                             const juce::String& failure)
{
    // The screenshot name and the failure text are captured by value, because the action runs long
    // after this method has returned.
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
            // The progress threshold only applies while validating, so the screenshot shows
            // visible progress. For example, a screen that is already settled in ready passes at
            // once.
            return screen.isVisible() && screen.GetCurrentState() == screen.GetRequestedState() &&
                   (screen.GetCurrentState() != UpdaterInstallComponentBase::validating ||
                    screen.GetProgressBar().GetProgress() > 0.3);
        },
        [this, what]
        {
            // Validation may already have ended by the time the action runs, and then there is
            // nothing to capture.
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
            // On failure the step saves the screen, reports the status label's text and skips the
            // ready checks, since they would only add noise.
            if (screen.GetCurrentState() == UpdaterInstallComponentBase::failed)
            {
                SaveWindow("failed-" + what.replace(" ", "-"));
                Fail("the validation failed: " + screen.GetStatusLabel().getText());
                return;
            }

            SaveWindow("ready-" + what.replace(" ", "-"));

            // The ready state must show its instructions text and a valid picture. Any one of them
            // missing fails the walk.
            if (!screen.GetInstructionsText().isVisible() || screen.GetInstructionsText().isEmpty() ||
                !screen.GetInstructionsPicture().getImage().isValid())
                Fail("the ready state shows no instructions or no picture");

            // A saved package is the same package: it must read the same.
            const auto product = screen.GetPackageProduct();
            // readyProduct is empty on the first validation, which is the downloaded package, so
            // that pass only records the product. On the second pass, the saved package must read
            // the same.
            if (readyProduct.isNotEmpty() && product != readyProduct)
                Fail("the saved package reads \"" + product + "\", the downloaded one \"" + readyProduct +
                     "\"");
            readyProduct = product;
        });
}

void UsbBootWalkThrough::AddReturnToSelectionSteps()
{
    // Cancel is pressed only once the screen has settled in ready. The condition also keeps the
    // walk stopped after a failed validation.
    AddStep(
        "the USB boot screen is left",
        [this] { return UsbBootScreenInState(UpdaterInstallComponentBase::ready); },
        [this] { GetMainComponent()->GetUsbBootScreen().GetCancelButton().triggerClick(); });

    // The action is empty: this step only waits for the selection to return and for the header's
    // device label to be hidden.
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
            // The search is not recursive and looks only for *.zip files in the save folder.
            const auto saved = GetSaveFolder().findChildFiles(juce::File::findFiles, false, "*.zip");
            if (saved.isEmpty())
            {
                Fail("no saved package in " + GetSaveFolder().getFullPathName());
                return;
            }

            auto& selection = GetMainComponent()->GetProductSelection();
            // The last row is the "Previously saved file" entry, the same row that the product
            // list step counts beyond.
            selection.GetList().selectRow(selection.GetModel().getNumRows() - 1);

            // Loading ends in the modal confirmation: it runs outside this step.
            const juce::Component::SafePointer<juce::Component> safeSelection(&selection);
            // The save folder was emptied before saving, so the first match is this walk's
            // package.
            const auto file = saved.getFirst();
            juce::MessageManager::callAsync(
                [safeSelection, file]
                {
                    // A failed cast, or a deleted component, makes the posted call do nothing. The
                    // confirmation step then waits.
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
    // This is the last step. Its name expects the selection's back button to end the program.
    AddStep(
        "the program quits", [this] { return ProductSelectionShown() && FindAlertWindow() == nullptr; },
        [this] { GetMainComponent()->GetProductSelection().GetBackButton().triggerClick(); });
}

void UsbBootWalkThrough::AddDefaultSteps()
{
    // The order matters: each group's conditions assume the state the group before it leaves, and
    // the load steps read the folder that the save steps fill.
    AddProductListSteps();
    AddSaveSteps();
    AddDownloadAndConfirmSteps();
    AddValidationSteps("downloaded package");
    AddReturnToSelectionSteps();
    AddLoadSavedPackageSteps();
    // The second validation compares its product with the one recorded by the first, through
    // readyProduct.
    AddValidationSteps("saved package");
    AddReturnToSelectionSteps();
    AddQuitSteps();
}

//==============================================================================
UsbBootUtilityMainComponent* UsbBootWalkThrough::GetMainComponent() const
{
    // This may return null before the main window exists. Only the first product list condition
    // and the helpers below check for null. Later steps call it directly.
    return application.GetMainComponent();
}

bool UsbBootWalkThrough::ProductSelectionShown() const
{
    auto* main = GetMainComponent();
    // A download in progress also counts as not shown, so no step clicks on the selection while a
    // download is still running.
    return main != nullptr && main->GetProductSelection().isVisible() &&
           !main->GetUsbBootScreen().isVisible() && !main->GetProductSelection().IsDownloading();
}

bool UsbBootWalkThrough::UsbBootScreenInState(int state) const
{
    auto* main = GetMainComponent();
    // A hidden screen is never in any state here, whatever the component itself reports.
    if (main == nullptr || !main->GetUsbBootScreen().isVisible())
        return false;

    return main->GetUsbBootScreen().IsSettledIn(state);
}

bool UsbBootWalkThrough::AlertShown(const juce::String& title) const
{
    auto* box = FindAlertWindow();
    // No box means false, so this is safe to call while polling.
    return box != nullptr && box->getName() == title;
}

//==============================================================================
juce::File UsbBootWalkThrough::GetSaveFolder() const
{
    // The folder lies inside the screenshot output folder.
    return GetOutputFolder().getChildFile("saved");
}

void UsbBootWalkThrough::SaveWindowWithAlert(const juce::String& name)
{
    // The alert box is drawn into the window screenshot, instead of being captured by itself as in
    // the refusal step.
    SaveWindowWith(FindAlertWindow(), name);
}

} // namespace Corvane::Common
