// The USB boot screen's worker: the thread itself and the validation of a restore package. The
// transfer onto the instrument lives in its own file.

#include "Platform/Clock.h"
#include "Shell/JapaneseUserLanguage.h"
#include "Shell/OutsideXml.h"
#include "Shell/UpdaterHeaderComponent.h"
#include "UsbBootUtility/OutsidePicture.h"
#include "UsbBootUtility/RestoreArchiveStream.h"
#include "UsbBootUtility/UsbBootComponent.h"

namespace Corvane::Common
{

namespace
{
constexpr const char* versionInfoSuffix = ".versioninfo.xml";
constexpr const char* instructionsImageSuffix = "InstructionsImage.png";
constexpr const char* versionInfoRootName = "UsbBootVersionInfo";
// The block size that GetChecksumPauseMs uses to count an archive in blocks.
constexpr std::uint64_t checksumBlockSize = 131072;

/** A translated error text naming a file of the package. */
juce::String FileError(const char* text, const char* fileName)
{
    // $filename is replaced after translation, so the translated text must keep the placeholder.
    return juce::translate(text).replace("$filename", fileName);
}

/** The escapes and the product placeholder of the package's instruction texts. */
juce::String ExpandInstructions(const juce::String& text, const juce::String& displayProduct)
{
    // Literal backslash-n and backslash-t sequences in the attribute become a newline and a tab;
    // $product is replaced last, so those sequences inside a product name stay as written.
    return text.replace("\\n", "\n").replace("\\t", "\t").replace("$product", displayProduct);
}
} // namespace

UsbBootComponent::InstallContentThread::InstallContentThread(ApplicationContext& applicationContext,
                                                             UsbBootComponent& ownerScreen)
    : UpdaterThread(ownerScreen)
    , context(applicationContext)
    , screen(ownerScreen)
{
}

UsbBootComponent::InstallContentThread::~InstallContentThread() = default;

void UsbBootComponent::InstallContentThread::UpdateProgress(float fraction)
{
    screen.GetProgressBar().SetProgress(fraction);
}

// Spreads 3000 ms over the blocks and drops any pause under 10 ms: 10 blocks give 300 ms, while
// 400 blocks give 7 ms, which becomes 0.
int UsbBootComponent::InstallContentThread::GetChecksumPauseMs(std::uint64_t archiveSize) noexcept
{
    // An archive under one block would divide by zero; it is checked without a pause.
    const auto blocks = archiveSize / checksumBlockSize;
    if (blocks == 0)
        return 0;

    const auto pause = 3000 / blocks;
    return pause >= 10 ? (int)pause : 0;
}

// Returns an empty string for a valid package, or else the first error found. The checks run in
// order: version info, required attributes, archive presence and size, archive bound, checksum,
// then the picture.
juce::String UsbBootComponent::InstallContentThread::ValidateFiles(juce::ZipFile& package)
{
    const int versionInfoIndex = FindZipEntryBySuffix(package, versionInfoSuffix);
    if (versionInfoIndex < 0)
        return FileError("Missing $filename file", "versioninfo.xml");

    std::unique_ptr<juce::InputStream> versionInfoStream(package.createStreamForEntry(versionInfoIndex));
    if (versionInfoStream == nullptr)
        return FileError("Failed to open $filename file", "versioninfo.xml");

    // Read within a limit: the size the zip's directory claims is not reserved unchecked. The tag is
    // compared exactly: the toolkit's hasTagName ignores case.
    const auto versionInfo = OutsideXml::Read(*versionInfoStream);
    versionInfoStream.reset();
    // A missing or unreadable file and a wrong root tag get the same message; a tag that differs
    // only in case is also refused.
    if (versionInfo == nullptr || versionInfo->getTagName() != versionInfoRootName)
        return TRANS("This is not a valid USB Boot file");

    // Only the instruction texts depend on the language: a Japanese interface reads the -ja
    // attributes, and any other interface reads the -en ones.
    const juce::String language = IsJapaneseInterface() ? "ja" : "en";
    const auto product = versionInfo->getStringAttribute("product");
    const auto incompatible = versionInfo->getStringAttribute("incompatibleProducts");
    const auto version = versionInfo->getStringAttribute("version");
    const auto architecture = versionInfo->getStringAttribute("architecture");
    const auto checksum = versionInfo->getStringAttribute("checksum");
    auto start = versionInfo->getStringAttribute("startInstructions-" + language);
    const auto buttonsToHold = versionInfo->getStringAttribute("buttonsToHoldAtStartup");

    // A package without start instructions for this language, but with buttons to hold, gets the
    // generic text with those buttons filled in; with neither, start stays empty and the check
    // below refuses the package.
    if (start.isEmpty() && buttonsToHold.isNotEmpty())
        start = TRANS("Turn off the $product.\n"
                      "Connect the $product via a USB cable.\n"
                      "Press and hold these buttons (see the graphic below):\n\n"
                      "$buttonsToHoldAtStartup\n\n"
                      "Turn on the $product, and then release the buttons.\n"
                      "When the $product display shows \"USB Boot Mode,\"\n"
                      "press the Start button below to continue.\n\n"
                      "Note: You may see a system message about accessing files on a remote volume.\n"
                      "If so, press OK to allow access.")
                    .replace("$buttonsToHoldAtStartup", buttonsToHold);

    auto completion = versionInfo->getStringAttribute("completionInstructions-" + language);
    if (completion.isEmpty())
        completion = TRANS("IMPORTANT: Physically disconnect the $product power cable.\n"
                           "You may see a system message about a disk not being ejected properly. "
                           "You can safely ignore this message.\n"
                           "Re-connect the $product power cable, and then turn on the $product.");

    // Completion is not checked here because by this point it always holds at least the default
    // text.
    if (product.isEmpty() || version.isEmpty() || architecture.isEmpty() || checksum.isEmpty() ||
        start.isEmpty())
        return TRANS("Invalid VersionInfo");

    const int archiveIndex = FindZipEntryBySuffix(package, restoreArchiveSuffix);
    if (archiveIndex < 0)
        return FileError("Missing $filename file", restoreArchiveSuffix);

    // The size comes from the zip's directory and becomes the progress total below; a size of zero
    // is refused before any checksum is run.
    const auto archiveSize = (std::uint64_t)package.getEntry(archiveIndex)->uncompressedSize;
    if (archiveSize == 0)
        return TRANS("Calculated total file size is 0");

    // Refused before the user boots the instrument: the transfer opens the archive only after the boot.
    if (const std::unique_ptr<juce::InputStream> archiveStream(package.createStreamForEntry(archiveIndex));
        archiveStream == nullptr || !RestoreArchiveStream(*archiveStream).IsBounded())
        return TRANS("This is not a valid USB Boot file");

    // From here on, progress counts the archive's bytes for the checksum pass.
    ResetProgress(archiveSize);

    if (const auto error =
            VerifyZipEntryChecksum(package, restoreArchiveSuffix, checksum, GetChecksumPauseMs(archiveSize));
        error.isNotEmpty())
        return error;

    Platform::Clock::Current().Sleep(1000);

    // The screen's header, product and instruction texts change only after the checksum has
    // passed.
    screen.header->SetVersion(version);
    screen.packageProduct = product;
    screen.header->SetDevice(product);

    const auto displayProduct = screen.GetDisplayProduct();
    screen.startInstructions = ExpandInstructions(start, displayProduct);
    screen.completionInstructions = ExpandInstructions(completion, displayProduct);

    if (incompatible.isNotEmpty())
        screen.AddIncompatibleProducts(incompatible);

    const int imageIndex = FindZipEntryBySuffix(package, instructionsImageSuffix);
    // A package without a picture entry gets the same refusal as one whose picture entry cannot be
    // opened.
    std::unique_ptr<juce::InputStream> imageStream(imageIndex >= 0 ? package.createStreamForEntry(imageIndex)
                                                                   : nullptr);
    if (imageStream == nullptr)
        return FileError("Failed to open $filename file", instructionsImageSuffix);

    // A picture that is refused or does not decode leaves an empty picture area, not an error.
    screen.instructionsImage = OutsidePicture::Read(*imageStream);
    // An empty string tells the caller the package is valid.
    return {};
}

} // namespace Corvane::Common
