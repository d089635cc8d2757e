/*
 * Runs the screen where the user picks a product version to install or save. A ProductVersionInfo
 * thread fetches the entries, and its finish reaches the message thread through an async update
 * that refreshes the title and list. VersionModel supplies the rows and the Row components, and it
 * sets whether Select and Save are enabled from the selected entry. The model always ends with a
 * "Previously saved file" entry, which opens a chooser for a saved zip instead of downloading.
 * Select downloads with an empty save folder, so DownloadFinished calls ConfirmAndStart; Save
 * picks a folder first, so DownloadFinished writes the package there.
 */
#include "Shell/VersionSelectionDownloaderComponent.h"

#include "Platform/UrlOpener.h"
#include "Shell/ApplicationContext.h"
#include "Shell/CommonLookAndFeel.h"
#include "Shell/UserSettings.h"

namespace Corvane::Common
{

namespace
{
// Stands in for a name that the address does not give.
const char* const fallbackFileName = "package.zip";

//==============================================================================
/** A link whose address comes from the network: it opens only http and https addresses. The address
    is kept as text, as it came. */
class WebLinkButton : public juce::HyperlinkButton
{
public:
    // The button's own URL stays empty; clicked opens the stored address instead.
    explicit WebLinkButton(const juce::String& newText)
        : juce::HyperlinkButton(newText, juce::URL())
    {
    }

    void SetAddress(const juce::String& newAddress)
    {
        address = newAddress;
        // The tooltip shows the address as received, so the user can see where the link leads.
        setTooltip(address);
    }

protected:
    void clicked() override { Platform::UrlOpener::OpenWebAddress(address); }

private:
    juce::String address;
};

//==============================================================================
/** One row of the list: the entry's text and, at the right, a link to its release notes. */
class Row : public juce::Component
{
public:
    Row(VersionSelectionDownloaderComponent::VersionModel& rowModel, int rowNumber)
        : model(rowModel)
        , label("Title", "Title")
        , releaseNotesLink(TRANS("Release notes"))
    {
        label.setFont(CommonLookAndFeel::GetFont(19.0f));
        label.setInterceptsMouseClicks(false, false);
        addAndMakeVisible(label);

        releaseNotesLink.setFont(CommonLookAndFeel::GetFont(14.0f), false, juce::Justification::centredLeft);
        // Hidden until Update finds that the entry has release notes.
        addChildComponent(releaseNotesLink);

        // The link's width is its text's width in the link font, rounded up, plus 20 pixels of
        // margin.
        linkWidth = (int)std::ceil(CommonLookAndFeel::GetFont(14.0f).getStringWidthFloat(
                        releaseNotesLink.getButtonText())) +
                    20;

        // Clicks on the row select it in the list; clicks on the link open the link.
        setInterceptsMouseClicks(false, true);
        Update(rowNumber);
    }

    void Update(int rowNumber)
    {
        row = rowNumber;
        const auto entry = model.GetEntry(row);
        label.setText(model.GetRowText(entry), juce::dontSendNotification);
        // The previously saved entry never shows a link, and neither does an entry with no notes
        // address.
        releaseNotesLink.setVisible(
            !VersionSelectionDownloaderComponent::VersionModel::IsPreviouslySaved(entry) &&
            entry.releaseNotesUrl.isNotEmpty());
        // The address is set even while the link is hidden, so a reused Row never keeps an earlier
        // row's address.
        releaseNotesLink.SetAddress(entry.releaseNotesUrl);
    }

    void resized() override
    {
        const int w = getWidth();
        // Example: a row 500 wide with a link 110 wide puts the link at x 390 and gives the label
        // 234 pixels, 60% of the remaining 390. A row narrower than the link gives the whole row
        // to the link and none to the label.
        const int k = juce::jmin(w, linkWidth);
        releaseNotesLink.setBounds(w - k, 0, k, getHeight());
        label.setBounds(0, 0, juce::jmin(w - k, (int)((w - k) * 0.6)), getHeight());
    }

private:
    VersionSelectionDownloaderComponent::VersionModel& model;
    juce::Label label;
    WebLinkButton releaseNotesLink;
    int row = 0;
    int linkWidth = 0;
};
} // namespace

//==============================================================================
VersionSelectionDownloaderComponent::VersionModel::VersionModel(VersionSelectionDownloaderComponent* screen)
    : owner(screen)
{
}

VersionSelectionDownloaderComponent::VersionModel::~VersionModel() = default;

ProductVersionInfo::VersionEntry VersionSelectionDownloaderComponent::VersionModel::MakePreviouslySavedEntry()
{
    VersionEntry entry;
    // IsPreviouslySaved recognises this entry only by this same translated text.
    entry.version = TRANS("Previously saved file");
    return entry;
}

bool VersionSelectionDownloaderComponent::VersionModel::IsPreviouslySaved(const VersionEntry& entry)
{
    return entry.version == TRANS("Previously saved file");
}

bool VersionSelectionDownloaderComponent::VersionModel::IsDownloadable(const VersionEntry& entry)
{
    // An address made only of spaces counts as none.
    return !IsPreviouslySaved(entry) && entry.url.trim().isNotEmpty();
}

void VersionSelectionDownloaderComponent::VersionModel::SetEntries(
    const juce::Array<VersionEntry>& newEntries)
{
    entries = newEntries;
    // Appended after each set of entries, so the list always ends with this row and is never
    // empty.
    entries.add(MakePreviouslySavedEntry());
}

int VersionSelectionDownloaderComponent::VersionModel::getNumRows()
{
    return entries.size();
}

void VersionSelectionDownloaderComponent::VersionModel::paintListBoxItem(int rowNumber, juce::Graphics& g,
                                                                         int width, int height,
                                                                         bool rowIsSelected)
{
    // owner stays null until the screen's constructor sets it, and until then nothing is painted.
    // A look and feel other than CommonLookAndFeel also leaves the row unpainted.
    if (!juce::isPositiveAndBelow(rowNumber, entries.size()) || owner == nullptr)
        return;

    // The look and feel in effect for the screen: the shell installs a CommonLookAndFeel.
    if (auto* lookAndFeel = dynamic_cast<CommonLookAndFeel*>(&owner->getLookAndFeel()))
        lookAndFeel->PaintListRowBackground(g, rowNumber, width, height, rowIsSelected);
}

juce::Component* VersionSelectionDownloaderComponent::VersionModel::refreshComponentForRow(
    int rowNumber, bool, juce::Component* existingComponentToUpdate)
{
    // A Row made earlier is reused with the new row number. Anything else handed in is deleted
    // here, because the list takes back either that component or its replacement.
    if (auto* row = dynamic_cast<Row*>(existingComponentToUpdate))
    {
        row->Update(rowNumber);
        return row;
    }

    delete existingComponentToUpdate;
    return new Row(*this, rowNumber);
}

void VersionSelectionDownloaderComponent::VersionModel::listBoxItemDoubleClicked(int, const juce::MouseEvent&)
{
    // A double-click acts as a click on Select, so SelectClicked's rules apply to it.
    if (owner != nullptr)
        owner->GetSelectButton().triggerClick();
}

void VersionSelectionDownloaderComponent::VersionModel::selectedRowsChanged(int lastRowSelected)
{
    selected = GetEntry(lastRowSelected);

    // With no row selected (the list was reloaded, or holds no product) there is nothing to download:
    // an entry without an address would start a download of nothing.
    const bool listed = juce::isPositiveAndBelow(lastRowSelected, entries.size());

    if (owner != nullptr)
    {
        // Save needs an address. Select also accepts the previously saved entry, which opens a
        // file instead of downloading.
        owner->GetSaveButton().setEnabled(listed && IsDownloadable(selected));
        owner->GetSelectButton().setEnabled(listed &&
                                            (IsPreviouslySaved(selected) || IsDownloadable(selected)));
    }
}

//==============================================================================
VersionSelectionDownloaderComponent::VersionSelectionDownloaderComponent(
    ApplicationContext& applicationContext, juce::Component* ownerComponent, VersionModel* versionModel,
    const juce::String& title, const juce::String& url, const juce::String& rootTag,
    const juce::String& entryTag)
    : UpdaterSelectionComponentBase(versionModel, title)
    , context(applicationContext)
    , owner(ownerComponent)
    , backButton(std::make_unique<juce::TextButton>(TRANS("Back")))
    , saveButton(std::make_unique<juce::TextButton>(TRANS("Save")))
    , versionInfo(std::make_unique<ProductVersionInfo>(url, rootTag, entryTag))
{
    // The model learns its screen only here; before this, its callbacks do nothing.
    versionModel->owner = this;

    // Called on the list's thread: only hands over to the message thread.
    versionInfo->onFinished = [this](bool) { triggerAsyncUpdate(); };
    // The fetch starts in the constructor, before the screen is shown.
    versionInfo->startThread();

    addAndMakeVisible(*backButton);
    addAndMakeVisible(*saveButton);
    // Save stays disabled until selectedRowsChanged finds a downloadable row.
    saveButton->setEnabled(false);
    saveButton->onClick = [this] { ChooseFolderAndDownload(); };
    selectButton->onClick = [this] { SelectClicked(); };
}

VersionSelectionDownloaderComponent::~VersionSelectionDownloaderComponent()
{
    // The order matters. The fetch thread is stopped first so it can no longer call onFinished,
    // then any download is stopped, then a queued async update is cancelled so handleAsyncUpdate
    // cannot run on a screen being destroyed.
    versionInfo->stopThread(3000);
    StopDownload();
    cancelPendingUpdate();
    versionInfo = nullptr;
}

void VersionSelectionDownloaderComponent::RefreshList()
{
    // The title shows the text for the fetch state, replacing the title given to the constructor.
    titleLabel->setText(GetStatusText(versionInfo->GetState()), juce::dontSendNotification);
    UpdaterSelectionComponentBase::RefreshList();
}

void VersionSelectionDownloaderComponent::handleAsyncUpdate()
{
    RefreshList();
}

//==============================================================================
juce::String VersionSelectionDownloaderComponent::GetDownloadTitle(const VersionEntry& entry)
{
    // Every occurrence of the prefix is removed, not only a leading one, and the version follows
    // after a space.
    return entry.product.replace("Zelm ", "") + " " + entry.version;
}

juce::File VersionSelectionDownloaderComponent::GetLastUsedFolder() const
{
    // Without a settings file, or without a stored value, the user's Documents folder is used.
    juce::String path = UserSettings::GetDefaultLastUsedFolder();
    if (auto* settings = context.GetUserSettings())
        path = settings->getValue(UserSettings::LastUsedFolder, path);

    return GetExistingFolder(path);
}

juce::File VersionSelectionDownloaderComponent::GetExistingFolder(const juce::String& path)
{
    // A chooser given a folder that is not there opens in its parent with the folder's name filled in
    // as a file name, which the user cannot open; it opens in the nearest folder that is there instead.
    auto folder = juce::File::isAbsolutePath(path)
                      ? juce::File(path)
                      : juce::File::getSpecialLocation(juce::File::userHomeDirectory);

    // Climbs to the nearest folder that exists. Example: "/a/b/c", where only "/a" exists, gives
    // "/a". At a root that is not a folder the loop stops and returns that root.
    while (!folder.isDirectory())
    {
        const auto parent = folder.getParentDirectory();
        if (parent == folder)
            break;
        folder = parent;
    }

    return folder;
}

void VersionSelectionDownloaderComponent::SelectClicked()
{
    const auto& selected = GetModel().GetSelected();

    if (VersionModel::IsDownloadable(selected))
    {
        // An empty save folder makes DownloadFinished install the package instead of saving it.
        saveFolder = {};
        StartDownload(*this, GetDownloadTitle(selected), selected.url);
        return;
    }

    if (!VersionModel::IsPreviouslySaved(selected))
        return;

    const auto file = BrowseForSavedPackage(GetLastUsedFolder());
    // A cancelled chooser returns an empty File, and nothing is loaded.
    if (file != juce::File())
        LoadSavedPackage(file);
}

void VersionSelectionDownloaderComponent::LoadSavedPackage(const juce::File& file)
{
    // readIntoMemoryBlock appends to the block, so the block is replaced before reading.
    ReplaceData();
    auto& block = GetData();

    bool loaded = false;
    if (file.existsAsFile())
    {
        juce::FileInputStream stream(file);
        if (stream.openedOk())
        {
            const auto size = stream.getTotalLength();
            // The load counts only when every byte of the file was read; an empty file reads 0 of
            // 0 bytes and still counts.
            loaded = size >= 0 && (juce::int64)stream.readIntoMemoryBlock(block) == size;
        }
    }

    if (!loaded)
    {
        juce::AlertWindow::showMessageBoxAsync(
            juce::MessageBoxIconType::WarningIcon, TRANS("Load File Failed"),
            TRANS("Unable to load from file") + " " + file.getFullPathName(), {}, owner);
        return;
    }

    // The folder is remembered only after a successful load.
    if (auto* settings = context.GetUserSettings())
        settings->setValue(UserSettings::LastUsedFolder, file.getParentDirectory().getFullPathName());

    ConfirmAndStart();
}

void VersionSelectionDownloaderComponent::ChooseFolderAndDownload()
{
    // Nothing happens unless the selected entry has an address.
    if (!VersionModel::IsDownloadable(GetModel().GetSelected()))
        return;

    const auto folder = BrowseForSaveFolder(GetLastUsedFolder());
    if (folder != juce::File())
        DownloadInto(folder);
}

void VersionSelectionDownloaderComponent::DownloadInto(const juce::File& folder)
{
    const auto& selected = GetModel().GetSelected();
    if (!VersionModel::IsDownloadable(selected))
        return;

    // A non-empty save folder sends the finished download to SaveDownloadedPackage.
    saveFolder = folder.getFullPathName();
    StartDownload(*this, GetDownloadTitle(selected), selected.url);
}

juce::File VersionSelectionDownloaderComponent::BrowseForSavedPackage(const juce::File& startFolder)
{
    // The chooser offers only .zip files.
    juce::FileChooser chooser(TRANS("Choose Previously Saved File"), startFolder, "*.zip");
    return chooser.browseForFileToOpen() ? chooser.getResult() : juce::File();
}

juce::File VersionSelectionDownloaderComponent::BrowseForSaveFolder(const juce::File& startFolder)
{
    juce::FileChooser chooser(TRANS("Choose Folder To Save Image"), startFolder);
    return chooser.browseForDirectory() ? chooser.getResult() : juce::File();
}

//==============================================================================
void VersionSelectionDownloaderComponent::DownloadFinished()
{
    if (saveFolder.isEmpty())
        ConfirmAndStart();
    else
        SaveDownloadedPackage();
}

juce::String VersionSelectionDownloaderComponent::GetSaveFileName(const juce::String& url)
{
    // The address's own path only: what follows "?" or "#" does not name the file.
    const auto path = url.upToFirstOccurrenceOf("#", false, false).upToFirstOccurrenceOf("?", false, false);
    // Example: "a/dl/pkg.zip?x=1#y" is cut to "a/dl/pkg.zip", then to "pkg.zip". An address ending
    // in "/" gives an empty name, and so the fallback.
    const auto name = path.fromLastOccurrenceOf("/", false, false);

    // The name must stay one file in the folder, whatever the address holds.
    juce::String legal;
    for (auto p = name.getCharPointer(); !p.isEmpty(); ++p)
    {
        const auto c = *p;
        // Path separators and control characters become underscores, so the name cannot reach into
        // a subfolder.
        legal += (c == '/' || c == '\\' || c < 0x20 || c == 0x7f) ? juce::juce_wchar('_') : c;
    }

    legal = legal.trim();
    // "." or ".." would name the folder itself or its parent rather than a file in it.
    if (legal.isEmpty() || legal == "." || legal == "..")
        return fallbackFileName;
    return legal;
}

void VersionSelectionDownloaderComponent::SaveDownloadedPackage()
{
    const juce::File folder(saveFolder);
    const auto file = folder.getChildFile(GetSaveFileName(GetModel().GetSelected().url));
    const auto& block = GetData();

    // Written beside the target, then moved over it: the saved file holds exactly the downloaded
    // bytes, and a failed write leaves an existing file as it was.
    bool saved = false;
    // Only a file directly inside the chosen folder is written; otherwise the failure is reported.
    if (file.getParentDirectory() == folder)
    {
        juce::TemporaryFile temporary(file);
        {
            juce::FileOutputStream stream(temporary.getFile(), 16384);
            // An empty package writes nothing and still counts as written.
            saved =
                stream.openedOk() && (block.getSize() == 0 || stream.write(block.getData(), block.getSize()));
            stream.flush();
            // The status is read after flushing, so a failure to write the buffered bytes is
            // caught.
            saved = saved && stream.getStatus().wasOk();
        }
        // The inner scope closes the stream before the temporary replaces the target. When saved
        // is already false, the temporary is left to be deleted with its object.
        saved = saved && temporary.overwriteTargetFileWithTemporary();
    }

    if (saved)
        juce::AlertWindow::showMessageBoxAsync(juce::MessageBoxIconType::InfoIcon, TRANS("File Saved"),
                                               TRANS("File saved at") + " " + file.getFullPathName(), {},
                                               owner);
    else
        juce::AlertWindow::showMessageBoxAsync(
            juce::MessageBoxIconType::WarningIcon, TRANS("Save File Failed"),
            TRANS("Unable to save file at") + " " + file.getFullPathName(), {}, owner);
}

//==============================================================================
void VersionSelectionDownloaderComponent::resized()
{
    UpdaterSelectionComponentBase::resized();

    // The base placed Select under the list; this replaces that with one row of three buttons, 20
    // pixels below the list.
    const auto listBounds = list->getBounds();
    const int x = listBounds.getX();
    const int y = listBounds.getBottom() + 20;
    const int w = listBounds.getWidth();
    // Example: a 500-wide list puts Back at its left edge, Select at its right edge, both 100
    // wide, and Save, 100 wide, at x + 200, centred in the 300 pixels between them.
    const int s = juce::jmin(w, 100);
    const int b = juce::jmin(w - s, 100);

    selectButton->setBounds(x + w - s, y, s, 25);
    backButton->setBounds(x, y, b, 25);
    saveButton->setBounds(x + b + (w - s - b - 100) / 2, y, 100, 25);
}

} // namespace Corvane::Common
