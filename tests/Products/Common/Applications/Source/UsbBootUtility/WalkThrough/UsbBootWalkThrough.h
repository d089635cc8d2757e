#pragma once

#include "StepRunner.h"

namespace Corvane::Common
{
class UsbBootUtilityApplication;
class UsbBootUtilityMainComponent;

//==============================================================================
/**
    Walks the utility through its screens by itself and saves a PNG of each (see
   Corvane::Testing::StepRunner). The application's test build creates the walk, starts it and is told at the
   end whether every step ran and every screenshot was saved.

    The prepared sequences drive the real screens: the product list, the update offer, saving a package,
    downloading and confirming one, its validation up to the ready state, the return to the selection,
    loading the saved package and quitting.

    The product list and the packages come from the addresses the program is given
    (ZELM_PRODUCT_LIST_URL, ZELM_UPDATE_SERVICE_URL); nothing is written to an instrument, as no step
    presses Start.
*/
class UsbBootWalkThrough : public Corvane::Testing::StepRunner
{
public:
    UsbBootWalkThrough(UsbBootUtilityApplication& application, juce::File outputFolder);

    //==============================================================================
    /** The refusal box of a run without administrator rights: saved, printed and answered. */
    void AddAdministratorRefusalSteps();

    /** Waits for the product list and the update check; saves and declines an update offer, if one
        came; selects the first product and saves the list. */
    void AddProductListSteps();

    /** Saves the selected package into the folder "saved" below the output folder (as Save does once
        the folder is chosen), with screenshots of the download and of the box that reports the save. */
    void AddSaveSteps();

    /** Selects the first product, downloads its package with Select and confirms the product. */
    void AddDownloadAndConfirmSteps();

    /** Waits through the validation of the package (named in the steps and screenshots by what, e.g.
        "downloaded package") to the ready state, with its instructions and picture. */
    void AddValidationSteps(const juce::String& what);

    /** Presses Cancel on the USB boot screen and waits for the product selection. */
    void AddReturnToSelectionSteps();

    /** Selects "Previously saved file", loads the package that the save steps stored (as Select does
        once the file is chosen) and confirms it. */
    void AddLoadSavedPackageSteps();

    /** Presses Quit on the product selection. */
    void AddQuitSteps();

    /** The product list, save, download and confirm, validation, return, load of the saved package,
        its validation, return and quit. */
    void AddDefaultSteps();

    //==============================================================================
    // Helpers for steps.
    UsbBootUtilityMainComponent* GetMainComponent() const;

    /** Where the save steps store the package: the folder "saved" below the output folder. */
    juce::File GetSaveFolder() const;

private:
    /** Waits for the confirmation box, saves it and answers OK; any other box fails the walk. */
    void AddConfirmationStep(const juce::String& name, const juce::String& screenshot,
                             const juce::String& failure);

    /** Saves the main window with the shown alert box drawn where it lies. */
    void SaveWindowWithAlert(const juce::String& name);

    bool ProductSelectionShown() const;
    bool UsbBootScreenInState(int state) const;
    bool AlertShown(const juce::String& title) const;

    UsbBootUtilityApplication& application;
    juce::String readyProduct;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR(UsbBootWalkThrough)
};

} // namespace Corvane::Common
