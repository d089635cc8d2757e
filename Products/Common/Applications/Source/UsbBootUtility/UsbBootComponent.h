#pragma once

#include "Shell/UpdaterInstallComponentBase.h"
#include "UsbBootScreen.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>

namespace Corvane::Common
{
class ApplicationContext;
class TintedImageComponent;
class UpdaterHeaderComponent;

//==============================================================================
/**
    The screen on which one instrument is restored.

    The owner hands it a restore package with SetPackage and shows it. The screen validates the
    package on its worker thread, shows the product's start instructions, its picture and the
    compatible and incompatible products, and when the user presses Start boots the instrument over
    USB and writes the package's restore archive onto it; the USB boot client reports its progress
    through the UsbBootScreen interface.

    The package bytes are not copied: the owner keeps them alive and unchanged until the next
    SetPackage, until Cancel has returned or until the screen is deleted, each of which waits for the
    worker to end.

    Once a restore has begun writing to the instrument, nothing stops it half-way, which would leave
    the instrument unusable: Cancel, SetPackage, the destructor and a quit let it finish (written,
    verified, flushed and dismounted). Before that, each of them stops the worker at once.
*/
class UsbBootComponent : public UpdaterInstallComponentBase, public UsbBootScreen, private juce::Timer
{
public:
    //==============================================================================
    /**
        The screen's worker: validates the package in the validating state and restores it onto the
        instrument otherwise. Its progress counters and cancel flag are the base's.
    */
    class InstallContentThread : public UpdaterInstallComponentBase::UpdaterThread
    {
    public:
        InstallContentThread(ApplicationContext& context, UsbBootComponent& screen);
        ~InstallContentThread() override;

        /** Checks the package's version information and restore archive and fills in what the ready
            state shows; the empty text on success, else the (translated) error. */
        juce::String ValidateFiles(juce::ZipFile& package) override;

        /** Boots the instrument, writes the restore archive onto its volume and verifies it; the empty
            text on success or when it was stopped before writing (the boot aborted, the wait for the
            volume ended), else the error. */
        juce::String TransferFiles(juce::ZipFile& package) override;

        /** Writes one entry of the restore archive below baseFolder. */
        juce::Result WriteZipEntry(juce::ZipFile& archive, int index, const juce::File& baseFolder);

        /** Passes the fraction to the screen's progress bar; from any thread. */
        void UpdateProgress(float fraction) override;

        /** The pause after each 128 KiB block of the checksum, which spreads the check of a small
            archive over about three seconds; none for archives under one block or over 300. */
        static int GetChecksumPauseMs(std::uint64_t archiveSize) noexcept;

    protected:
        ApplicationContext& context;
        UsbBootComponent& screen;

    private:
        /** Writes every entry below the volume's root, reads each file back against its entry, then
            flushes and dismounts the volume; the error text, or empty. */
        juce::String WriteVerifyAndDismount(juce::ZipFile& archive, const juce::String& volumeRoot);

        /** The package's entry that holds the restore archive: the first whose name ends so. */
        static constexpr const char* restoreArchiveSuffix = "bootRestore.zip";

        JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR(InstallContentThread)
    };

    //==============================================================================
    /** The products a package suits, each with a check mark, above those it must not be used for,
        struck through. */
    class CompatibleProductListComponent : public juce::Component
    {
    public:
        /** One product name in a frame: green when compatible, red and struck through when not. */
        class BoxedItem : public juce::Component
        {
        public:
            BoxedItem(const juce::String& text, bool compatible);
            ~BoxedItem() override;

            const juce::String& GetText() const noexcept { return text; }
            bool IsCompatible() const noexcept { return compatible; }

            void paint(juce::Graphics&) override;

        private:
            juce::String text;
            bool compatible;

            JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR(BoxedItem)
        };

        CompatibleProductListComponent();
        ~CompatibleProductListComponent() override;

        /** Replaces the items with the compatible names, then the incompatible ones, in order. */
        void SetProducts(const juce::StringArray& compatibleNames,
                         const juce::StringArray& incompatibleNames);

        void resized() override;

        const juce::OwnedArray<BoxedItem>& GetCompatibleItems() const noexcept { return compatibleItems; }
        const juce::OwnedArray<BoxedItem>& GetIncompatibleItems() const noexcept { return incompatibleItems; }
        const juce::OwnedArray<TintedImageComponent>& GetCheckMarks() const noexcept { return checkMarks; }

    private:
        juce::OwnedArray<BoxedItem> compatibleItems;
        juce::OwnedArray<BoxedItem> incompatibleItems;
        juce::OwnedArray<TintedImageComponent> checkMarks;

        JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR(CompatibleProductListComponent)
    };

    //==============================================================================
    /** header belongs to the owner and shows the package's product and version. */
    UsbBootComponent(ApplicationContext& context, UpdaterHeaderComponent& header);
    ~UsbBootComponent() override;

    /** Starts a new cycle with a package (not copied) and the incompatible products that the product
        list names for it: stops a worker still busy with the previous package, clears the abort flag
        and the header, and requests validation. */
    void SetPackage(const void* data, std::size_t size, const juce::String& incompatibleProductsText);

    /** Adds the names of a comma-separated list (not trimmed; empty names count) that are not yet
        listed, comparing case-sensitively. */
    void AddIncompatibleProducts(const juce::String& text);

    /** Raises the USB boot client's abort flag and, unless the restore has begun writing to the
        instrument, the worker's cancel flag; then waits for the worker, which finishes such a restore
        first (the screen offers no Cancel by then). */
    void Cancel() override;

    /** For a quit: asks the worker to end without waiting for it, and calls quitNow on the message
        thread once it has. Answers false, calling nothing, when no worker runs and the program may quit
        at once. A step that has not written to the instrument (the validation, the boot, the wait for
        the volume) is stopped; a restore that has begun writing is finished first, the status line
        saying so meanwhile, and whatever it wrote is flushed and dismounted even when it fails. Such a
        restore that fails gives the quit up: quitNow is not called, and the error stays on screen until
        the user quits again. */
    bool QuitWhenWorkerHasEnded(std::function<void()> quitNow);

    /** True while a quit waits for a restore to finish writing. */
    bool IsFinishingBeforeQuit() const;

    /** What the status line says while a quit waits for the restore (translated). */
    static juce::String GetFinishingText();

    void UpdateState() override;

    //==============================================================================
    // What the USB boot client reports, on the worker thread.
    void SetStatusText(const juce::String& text) override;

    /** Shows stage / 5 on the progress bar; from stage 1 on the restore can no longer be cancelled. */
    void SetBootStage(int stage) override;

    /** The worker's gate before its first write to the instrument: false when it has been asked to stop,
        in which case nothing may be written. From here on, a stop lets the restore finish. */
    bool BeginWriting();

    /** The worker has done with writing, however it went; answers whether a quit waits for it, in
        which case what was written must reach the instrument before the worker ends. */
    bool EndWriting();

    //==============================================================================
    /** The package's product as the texts name it: without " (original)". */
    juce::String GetDisplayProduct() const;

    const juce::String& GetPackageProduct() const noexcept { return packageProduct; }
    const juce::String& GetStartInstructions() const noexcept { return startInstructions; }
    const juce::String& GetCompletionInstructions() const noexcept { return completionInstructions; }
    const juce::Image& GetInstructionsImage() const noexcept { return instructionsImage; }
    const juce::StringArray& GetIncompatibleProducts() const noexcept { return incompatibleProducts; }

    /** The warning shown while the instrument appears as a drive, for this platform (translated). */
    static juce::String GetDriveWarning();

    juce::TextEditor& GetInstructionsText() noexcept { return *instructionsText; }
    juce::TextEditor& GetWarningText() noexcept { return *warningText; }
    juce::ImageComponent& GetInstructionsPicture() noexcept { return *instructionsPicture; }
    CompatibleProductListComponent& GetProductList() noexcept { return *productList; }

    //==============================================================================
    void resized() override;

private:
    /** Stops the worker and waits for it; a boot still searching for the device is aborted so that the
        wait ends. A restore that has begun writing is waited for instead, and finishes. */
    void StopWorkerAndBoot();

    /** Raises the worker's stop flags, unless it has begun writing; then it is marked to finish before
        the program ends. Answers whether the flags were raised. */
    bool AskWorkerToStop();

    /** Calls the quit once the worker has ended, or gives it up when the restore failed. */
    void timerCallback() override;

    /** The top of the column in every state but ready: a margin, the status line and a gap. */
    void LayoutStatusLine(juce::Rectangle<int>& column);
    void LayoutReady(juce::Rectangle<int> column);
    void LayoutDone(juce::Rectangle<int> column);
    void LayoutProgress(juce::Rectangle<int> column);

    /** Shrinks the visible instruction texts until each shows whole in its area. */
    void FitInstructionFonts();

    std::unique_ptr<juce::TextEditor> instructionsText;
    std::unique_ptr<juce::TextEditor> warningText;
    std::unique_ptr<juce::ImageComponent> instructionsPicture;
    std::unique_ptr<CompatibleProductListComponent> productList;

    // Written by the validation on the worker thread; read here only once it has ended.
    juce::Image instructionsImage;
    juce::String startInstructions;
    juce::String completionInstructions;
    juce::StringArray incompatibleProducts;

    // Whether the worker writes to the instrument, and whether the program waits for it to finish.
    mutable std::mutex writingLock;
    bool writing = false;
    bool finishingBeforeQuit = false;
    std::function<void()> quitWhenWorkerHasEnded; // message thread only

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR(UsbBootComponent)
};

} // namespace Corvane::Common
