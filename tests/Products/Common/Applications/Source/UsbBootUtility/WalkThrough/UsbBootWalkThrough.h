#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

#include <functional>
#include <vector>

namespace Corvane::Common
{
class UsbBootUtilityApplication;
class UsbBootUtilityMainComponent;

//==============================================================================
/**
    Walks the utility through its screens by itself and saves a PNG of each, so that every screen can be
    looked at (scripts/screenshot) and a whole run can be tested under a virtual display.

    A walk is a list of steps, each waiting for a condition (a screen reached, a box shown) before it
    acts (saves a screenshot, presses a button, answers a box). A step that waits longer than
    stepTimeLimitMs fails the walk. The application creates the walk, starts it and is told at the end
    whether every step ran and every screenshot was saved.

    The prepared sequences drive the real screens: the product list, the update offer, saving a package,
    downloading and confirming one, its validation up to the ready state, the return to the selection,
    loading the saved package and quitting. Every message box that a step answers is also printed on
    the standard output ("box: <title> | <message> | <buttons>"), so that a test can read it.

    The product list and the packages come from the addresses the program is given
    (ZELM_PRODUCT_LIST_URL, ZELM_UPDATE_SERVICE_URL); nothing is written to an instrument, as no step
    presses Start.
*/
class UsbBootWalkThrough : private juce::Timer
{
public:
    UsbBootWalkThrough(UsbBootUtilityApplication& application, juce::File outputFolder);
    ~UsbBootWalkThrough() override;

    /** Appends a step: once isReady answers true, act runs (both on the message thread). */
    void AddStep(const juce::String& name, std::function<bool()> isReady, std::function<void()> act);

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
    /** Starts the steps. */
    void Start();

    /** Called once at the end, with whether every step ran and every screenshot was saved. */
    std::function<void(bool succeeded)> onFinished;

    //==============================================================================
    // Helpers for steps.
    UsbBootUtilityMainComponent* GetMainComponent() const;

    /** The alert box that is shown (JUCE's message boxes), or null. */
    static juce::AlertWindow* FindAlertWindow();

    /** Prints the shown alert box and closes it with the result (1 for OK, 0 for Cancel or a single
        button). */
    void AnswerAlert(int result);

    /** Saves the main window, or the main window with the shown alert box drawn where it lies. */
    void SaveWindow(const juce::String& name);
    void SaveWindowWithAlert(const juce::String& name);

    /** Saves an image as "<name>.png" in the output folder; false (and the walk fails) when it cannot. */
    bool SaveImage(const juce::Image& image, const juce::String& name);

    /** Ends the walk as failed, telling why. */
    void Fail(const juce::String& reason);

    const juce::File& GetOutputFolder() const noexcept { return outputFolder; }

    /** Where the save steps store the package: the folder "saved" below the output folder. */
    juce::File GetSaveFolder() const;

    /** How long a step may wait for its condition. */
    static constexpr juce::uint32 stepTimeLimitMs = 30000;

private:
    struct Step
    {
        juce::String name;
        std::function<bool()> isReady;
        std::function<void()> act;
    };

    /** Waits for the confirmation box, saves it and answers OK; any other box fails the walk. */
    void AddConfirmationStep(const juce::String& name, const juce::String& screenshot,
                             const juce::String& failure);

    void timerCallback() override;
    void Finish(bool succeeded);

    bool ProductSelectionShown() const;
    bool UsbBootScreenInState(int state) const;
    bool AlertShown(const juce::String& title) const;

    UsbBootUtilityApplication& application;
    const juce::File outputFolder;
    std::vector<Step> steps;
    size_t current = 0;
    juce::uint32 stepStarted = 0;
    bool succeeded = true;
    bool finished = false;
    juce::String readyProduct;
    int screenshotCount = 0;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR(UsbBootWalkThrough)
};

} // namespace Corvane::Common
