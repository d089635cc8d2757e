#pragma once

#include "Shell/DownloaderWithProgress.h"
#include "Shell/ProductVersionInfo.h"
#include "Shell/UpdaterSelectionComponentBase.h"

#include <memory>

namespace Corvane::Common
{
class ApplicationContext;

//==============================================================================
/**
    A selection screen over a product list that the update service delivers: the user selects a
    package and downloads it for installation (Select), downloads it into a folder (Save), or loads
    a package saved earlier (the last row, "Previously saved file").

    The list download starts with the screen. A subclass supplies the status text for the list's
    state, the row texts (through its VersionModel), fills the model in RefreshList, and decides what
    happens with a package once it is in memory (ConfirmAndStart; the bytes are in GetData()).
*/
class VersionSelectionDownloaderComponent : public UpdaterSelectionComponentBase,
                                            public DownloaderWithProgress,
                                            public juce::AsyncUpdater
{
public:
    using VersionEntry = ProductVersionInfo::VersionEntry;

    //==============================================================================
    /**
        The list's rows: the listed entries, then always the "Previously saved file" row. Selecting a
        row enables Select, and Save for a listed entry; with no row selected, or an entry without an
        address, both stay disabled.
    */
    class VersionModel : public juce::ListBoxModel
    {
    public:
        /** The owner may be null here: the screen the model is handed to becomes its owner. */
        explicit VersionModel(VersionSelectionDownloaderComponent* owner);
        ~VersionModel() override;

        /** The rows: a copy of the entries followed by the "Previously saved file" entry. */
        void SetEntries(const juce::Array<VersionEntry>& newEntries);

        const juce::Array<VersionEntry>& GetEntries() const noexcept { return entries; }
        const VersionEntry& GetSelected() const noexcept { return selected; }

        /** The entry at row; an entry with empty texts outside the rows. */
        VersionEntry GetEntry(int row) const { return entries[row]; }

        /** The text of a row. */
        virtual juce::String GetRowText(const VersionEntry& entry) = 0;

        /** The "Previously saved file" entry: only its version (the translated text) is set. */
        static VersionEntry MakePreviouslySavedEntry();
        static bool IsPreviouslySaved(const VersionEntry& entry);

        /** True for a listed entry with an address to download from. */
        static bool IsDownloadable(const VersionEntry& entry);

        //==============================================================================
        int getNumRows() override;
        void paintListBoxItem(int rowNumber, juce::Graphics&, int width, int height,
                              bool rowIsSelected) override;
        juce::Component* refreshComponentForRow(int rowNumber, bool isRowSelected,
                                                juce::Component* existingComponentToUpdate) override;
        void listBoxItemDoubleClicked(int row, const juce::MouseEvent&) override;
        void selectedRowsChanged(int lastRowSelected) override;

    protected:
        juce::Array<VersionEntry> entries;
        VersionEntry selected;
        VersionSelectionDownloaderComponent* owner;

    private:
        friend class VersionSelectionDownloaderComponent;

        JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR(VersionModel)
    };

    //==============================================================================
    /** Starts the list download from url; rootTag and entryTag are the list's element names. The
        model is owned by the screen from here on. */
    VersionSelectionDownloaderComponent(ApplicationContext& context, juce::Component* owner,
                                        VersionModel* model, const juce::String& title,
                                        const juce::String& url, const juce::String& rootTag,
                                        const juce::String& entryTag);

    /** Stops the list download and a running package download before anything they use goes. */
    ~VersionSelectionDownloaderComponent() override;

    /** Shows the list's state in the title and reloads the list. */
    void RefreshList() override;

    /** Select: downloads the selected package for installation, or loads a saved one. */
    void SelectClicked();

    /** Save: asks for a folder, then downloads the selected package into it. */
    void ChooseFolderAndDownload();

    /** Reads a saved package into the download buffer and goes on with ConfirmAndStart; a warning
        box when it cannot be read. */
    void LoadSavedPackage(const juce::File& file);

    /** Downloads the selected package into the folder (Save, once the folder is chosen). */
    void DownloadInto(const juce::File& folder);

    /** The name under which a package from url is saved: the last segment of its path, without query
        or fragment, never empty, "." or "..", nor holding a separator. */
    static juce::String GetSaveFileName(const juce::String& url);

    /** The folder a chooser starts in for a remembered path: the path when it is an existing folder,
        else its nearest existing parent (the home folder for a path that is not absolute). */
    static juce::File GetExistingFolder(const juce::String& path);

    /** The download popup's title for an entry: the product without "Zelm ", a blank, the version. */
    static juce::String GetDownloadTitle(const VersionEntry& entry);

    VersionModel& GetModel() const noexcept { return *static_cast<VersionModel*>(model.get()); }
    ProductVersionInfo& GetVersionInfo() const noexcept { return *versionInfo; }
    juce::TextButton& GetBackButton() noexcept { return *backButton; }
    juce::TextButton& GetSaveButton() noexcept { return *saveButton; }
    const juce::String& GetSaveFolder() const noexcept { return saveFolder; }

    //==============================================================================
    void resized() override;
    void handleAsyncUpdate() override;

protected:
    /** A package is in memory (downloaded for installation or loaded from disk). */
    virtual void ConfirmAndStart() = 0;

    /** The title text for the list's state (ProductVersionInfo::State). */
    virtual juce::String GetStatusText(int listState) = 0;

    /** Asks for a saved package to load; a file that does not exist when the user cancels. */
    virtual juce::File BrowseForSavedPackage(const juce::File& startFolder);

    /** Asks for the folder to save a package in; a file that does not exist when the user cancels. */
    virtual juce::File BrowseForSaveFolder(const juce::File& startFolder);

    void DownloadFinished() override;

    ApplicationContext& context;
    juce::Component* owner;
    std::unique_ptr<juce::TextButton> backButton;
    std::unique_ptr<juce::TextButton> saveButton;
    juce::String saveFolder;
    std::unique_ptr<ProductVersionInfo> versionInfo;

private:
    juce::File GetLastUsedFolder() const;
    void SaveDownloadedPackage();

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR(VersionSelectionDownloaderComponent)
};

} // namespace Corvane::Common
