/*
 * Checks the embedded Japanese language file. The tests cover its encoding, line ends and header;
 * that its keys are exactly the listed English texts; a sample of translations; and that each
 * translation keeps the placeholders, line breaks and quoting of its English text.
 */
#include "BinaryData.h"

#include <gtest/gtest.h>
#include <juce_core/juce_core.h>

namespace
{
juce::String LanguageFileText()
{
    // createStringFromData also handles a UTF-16 byte-order mark. The first test proves the file
    // has no UTF-8 mark.
    return juce::String::createStringFromData(BinaryData::jaJP_txt, BinaryData::jaJP_txtSize);
}

juce::LocalisedStrings LoadLanguageFile()
{
    // false keeps the keys case-sensitive, which the KnownTranslations test relies on when "file"
    // stays untranslated.
    return juce::LocalisedStrings(LanguageFileText(), false);
}

// Every English text that the language file translates, as the screens use them.
const char* const englishTexts[] = {
    // [Common]
    "Missing $filename file",
    "Failed to open $filename file",
    // [Manuals]
    "https://manuals.zelm.example/SystemUpdater/ZelmSystemUpdater_UserGuide_E.pdf",
    "https://manuals.zelm.example/UsbBootUtility/ZelmUsbBootUtility_UserGuide_E.pdf",
    // [Menu]
    "File",
    "Quit",
    "Help",
    "About %APPNAME%",
    "Open Online Manual",
    "Check For Updates...",
    "Open Help Center",
    // [NewVersionDialog]
    "Update Available",
    "Press Update to begin download.",
    "Don't ask me again",
    "Update",
    "Not Now",
    "Version %VERSION% of %APPNAME% is now available.",
    // [SelectDeviceComponent]
    "Select device to update",
    "Waiting for device...",
    "Select",
    // [SelectUpdaterComponent]
    "Waiting for version info download...",
    "Failed to download version info.",
    "Check your internet connection.",
    "Select version to install",
    "Connected to device",
    "Current version",
    // [VersionSelectionDownloaderComponent]
    "Previously saved file",
    "Back",
    "Save",
    "Choose Folder To Save Image",
    "Choose Previously Saved File",
    "Load File Failed",
    "Unable to load from file",
    "Save File Failed",
    "Unable to save file at",
    "File Saved",
    "File saved at",
    "Release notes",
    // [DownloaderWithProgress]
    "Downloading...",
    "Cancel",
    "Canceled",
    "Failed to download from",
    "Download Failed",
    // [UpdaterInstallComponentBase]
    "System Update",
    "Please wait",
    "Validating files...",
    "Press Start to begin install.",
    "Start",
    "Transferring files...",
    // [InstallUpdateComponent]
    "Device",
    "Version to install",
    "This is not a valid System Update file",
    "Invalid VersionInfo",
    "Installer is for incorrect product",
    "Installer is for incorrect system architecture",
    "System updater missing install.info file",
    "Malformed line in install.info",
    "Missing version string or time estimate",
    "Version mismatch",
    "Missing checksum info",
    "Missing file",
    "Calculated total file size is 0",
    "Failed to open",
    "Checksum calculation failed on",
    "Failed checksum verification for",
    "Failed validation",
    "Unable to read installation file",
    "Not enough available storage space on device. For tips to free space, see manual.",
    "File transfer failed",
    "Updater started",
    "Installing update. Do not power off.",
    "Screen may go black for a few seconds.",
    "Update complete!",
    "Done",
    "Update not successful. Version mismatch detected.",
    "Unable to confirm that update completed successfully",
    // [SystemUtil::TriggerSoftwareUpdate()]
    "Unable to update the software update source path",
    "Unable to find the software update config file",
    "Unable to mount the boot partition",
    "Software update triggered- system restarting",
    "Please turn off the $product and turn it back on again.",
    // [UsbBootUtilityMainComponent]
    "Waiting for product info download...",
    "Failed to download product info.",
    "The downloaded product info could not be read.",
    "Select product",
    "Confirm Product",
    "WARNING: make sure the the product you have selected matches the hardware you intend to update. "
    "Selecting "
    "the incorrect device can damage your hardware.",
    // [UsbBootComponent] ("Failed checksum verification for" stands here too)
    "This is not a valid USB Boot file",
    "Version",
    "USB Boot Utility",
    "Start the $product in USB Boot Mode.",
    "Waiting for $product in USB Boot Mode...",
    "Failed reading zip stream",
    "Target device connected. Looking for mount point...",
    "Internal Error. USB Boot Mode Failure.",
    "Internal Error. Target device mount path not found.",
    "Mount point found...",
    "Writing files to device...",
    "Validating files on device...",
    "Unmounting device...",
    "Failed to flush device",
    "Failed to overwrite file",
    "Failed writing to file",
    "Failed to open file",
    "WARNING!\nDO NOT SCAN, FIX, OR RE-FORMAT THE DRIVE.\nThe instrument will temporarily appear as a "
    "connected "
    "USB drive.\nWindows may request to scan, \"fix,\" or re-format this drive.\nDismiss this request, since "
    "it "
    "may render the instrument inoperable.",
    // The same warning where the system does not offer to scan the drive.
    "WARNING!\nDO NOT SCAN, FIX, OR RE-FORMAT THE DRIVE.\nThe instrument will temporarily appear as a "
    "connected USB drive.\nChanging this drive may render the instrument inoperable.",
    "Files written successfully.",
    "Finishing the restore before quitting...",
    "Turn off the $product.\nConnect the $product via a USB cable.\nPress and hold these buttons (see the "
    "graphic "
    "below):\n\n$buttonsToHoldAtStartup\n\nTurn on the $product, and then release the buttons.\nWhen the "
    "$product "
    "display shows \"USB Boot Mode,\"\npress the Start button below to continue.\n\nNote: You may see a "
    "system "
    "message about accessing files on a remote volume.\nIf so, press OK to allow access.",
    "IMPORTANT: Physically disconnect the $product power cable.\nYou may see a system message about a disk "
    "not "
    "being ejected properly. You can safely ignore this message.\nRe-connect the $product power cable, and "
    "then "
    "turn on the $product.",
    // [usb_boot_main]
    "Waiting for USB Boot Device...",
    "Sending bootcode.bin...",
    "Waiting for boot...",
    "USB Boot Complete.",
    // [UsbBootUtilityApplication]
    "1. Press the \"Quit\" button below.\n2. Right click on the application icon and select \"Run as "
    "Administrator\".\n",
    "1. Press the \"Quit\" button below.\n2. Start the application again as root, for example with sudo.\n",
    "Administrator Privileges Required",
};
} // namespace

TEST(LanguageFile, IsUtf8WithCrLfLineEndsAndTheJapaneseHeader)
{
    const juce::MemoryBlock bytes(BinaryData::jaJP_txt, static_cast<size_t>(BinaryData::jaJP_txtSize));
    const auto* data = static_cast<const char*>(bytes.getData());
    // The check runs over the exact resource size, not up to a terminating 0.
    EXPECT_TRUE(juce::CharPointer_UTF8::isValidString(data, static_cast<int>(bytes.getSize())));
    // 0xef is the first byte of a UTF-8 byte-order mark.
    EXPECT_NE(static_cast<unsigned char>(data[0]), 0xef) << "no byte-order mark";

    for (size_t i = 0; i < bytes.getSize(); ++i)
    {
        if (data[i] == '\n')
        {
            // The i > 0 test makes an LF at byte 0 fail instead of reading before the buffer.
            ASSERT_TRUE(i > 0 && data[i - 1] == '\r') << "bare LF at byte " << i;
        }
    }
    // A final CRLF means the last line is terminated like all the others.
    EXPECT_TRUE(LanguageFileText().endsWith("\r\n"));

    const auto strings = LoadLanguageFile();
    // The raw text is checked as well as the parsed names, so the header's exact form and line
    // ends are pinned down.
    EXPECT_TRUE(LanguageFileText().startsWith("language: Japanese\r\ncountries: ja\r\n"));
    EXPECT_EQ(strings.getLanguageName(), "Japanese");
    EXPECT_EQ(strings.getCountryCodes(), juce::StringArray("ja"));
}

TEST(LanguageFile, TranslatesExactlyTheListedTexts)
{
    const auto mappings = LoadLanguageFile().getMappings();

    // 118 mapping lines in 15 sections; "Failed checksum verification for" stands in two of them.
    EXPECT_EQ(mappings.size(), 117);
    // Both counts are 117 and every listed text is a key, so the file has no key outside the list,
    // as long as the list holds no duplicate.
    EXPECT_EQ(static_cast<int>(std::size(englishTexts)), 117);

    for (const char* english : englishTexts)
        EXPECT_TRUE(mappings.getAllKeys().contains(english)) << english;

    juce::StringArray lines;
    // addLines splits on both CR and LF, so the CRLF ends leave no stray empty entries that start
    // with a quote or a bracket.
    lines.addLines(LanguageFileText());
    int mappingLines = 0, sections = 0;
    for (const auto& line : lines)
    {
        // Mapping lines start with a quote and section headers start with a bracket. For example,
        // 118 quoted lines minus the one repeated key give the 117 mappings above.
        mappingLines += line.startsWithChar('"') ? 1 : 0;
        sections += line.startsWithChar('[') ? 1 : 0;
    }
    EXPECT_EQ(mappingLines, 118);
    EXPECT_EQ(sections, 15);
}

TEST(LanguageFile, KnownTranslations)
{
    const auto strings = LoadLanguageFile();
    const struct
    {
        const char* english;
        const char* japanese;
    } cases[] = {
        {"File", "ファイル"},
        {"Help", "ヘルプ"},
        {"Quit", "終了"},
        {"About %APPNAME%", "%APPNAME% について"},
        {"Failed checksum verification for", "チェックサムの検証に失敗しました"},
        {"Failed to overwrite file", "ファイルを上書きできませんでした"},
        {"Failed writing to file", "ファイルへの書き込みに失敗しました"},
        {"Failed to open file", "ファイルを開けませんでした"},
        {"https://manuals.zelm.example/UsbBootUtility/ZelmUsbBootUtility_UserGuide_E.pdf",
         "https://manuals.zelm.example/UsbBootUtility/ZelmUsbBootUtility_UserGuide_J.pdf"},
        {"https://manuals.zelm.example/SystemUpdater/ZelmSystemUpdater_UserGuide_E.pdf",
         "https://manuals.zelm.example/SystemUpdater/ZelmSystemUpdater_UserGuide_J.pdf"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(strings.translate(c.english), juce::String::fromUTF8(c.japanese)) << c.english;

    // Keys are case-sensitive; texts the file does not list stay as they are.
    EXPECT_EQ(strings.translate("file"), "file");
    // A text that is not in the file comes back unchanged, so a missing key shows English on
    // screen and does not fail there.
    EXPECT_EQ(strings.translate("Not in the file"), "Not in the file");
}

TEST(LanguageFile, TranslationsKeepPlaceholdersLineBreaksAndQuotes)
{
    const auto mappings = LoadLanguageFile().getMappings();
    for (const auto& english : mappings.getAllKeys())
    {
        const auto japanese = mappings[english];
        SCOPED_TRACE(english.toStdString());
        // Every key must have a real translation. Even the manual addresses must differ from their
        // English form.
        EXPECT_TRUE(japanese.isNotEmpty());
        EXPECT_NE(japanese, english);
        // "\n" is among the tokens, so a translation must also keep as many line breaks as its
        // English text.
        for (const char* token :
             {"$product", "$filename", "$buttonsToHoldAtStartup", "%APPNAME%", "%VERSION%", "\n"})
        {
            int inEnglish = 0, inJapanese = 0;
            // The search resumes one character after each match, counting every occurrence. For
            // example, a text with four "$product" tokens needs four in its translation.
            for (int i = english.indexOf(token); i >= 0; i = english.indexOf(i + 1, token))
                ++inEnglish;
            for (int i = japanese.indexOf(token); i >= 0; i = japanese.indexOf(i + 1, token))
                ++inJapanese;
            EXPECT_EQ(inJapanese, inEnglish)
                << "occurrences of " << juce::String(token).quoted().toStdString();
        }
        // A backslash left in the parsed text would mean an escape sequence, such as a newline,
        // was not turned into its character.
        EXPECT_FALSE(japanese.containsChar('\\')) << "an escape the parser did not resolve";
    }
}
