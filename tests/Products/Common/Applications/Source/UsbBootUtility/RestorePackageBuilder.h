// In-memory restore packages for the USB boot utility's tests: zip archives built with the toolkit's
// own zip writer, so that the tests read what a package server would hand out.

#pragma once

#include "Object/Files/Md5.h"

#include <juce_graphics/juce_graphics.h>

#include <map>
#include <optional>
#include <utility>
#include <vector>

namespace Corvane::Common::Testing
{

/** One entry of a zip archive: its stored name and bytes (a name ending in "/" is a folder). */
struct ZipEntryData
{
    juce::String name;
    juce::MemoryBlock bytes;
};

inline juce::MemoryBlock TextBytes(const juce::String& text)
{
    return juce::MemoryBlock(text.toRawUTF8(), text.getNumBytesAsUTF8());
}

/** A zip archive of the entries in order; compressionLevel 0 stores them, 1 to 9 deflates them. */
inline juce::MemoryBlock MakeZip(const std::vector<ZipEntryData>& entries, int compressionLevel = 0)
{
    juce::ZipFile::Builder builder;
    const juce::Time stamp(2023, 4, 5, 6, 7, 8);

    // An empty block is not copied: copying it would hand memcpy a null pointer.
    for (const auto& entry : entries)
        builder.addEntry(entry.bytes.isEmpty() ? new juce::MemoryInputStream(nullptr, 0, false)
                                               : new juce::MemoryInputStream(entry.bytes, true),
                         compressionLevel, entry.name, stamp);

    juce::MemoryOutputStream out;
    builder.writeToStream(out, nullptr);
    return out.getMemoryBlock();
}

/** The lowercase hexadecimal MD5 digest of the bytes. */
inline juce::String Md5Hex(const juce::MemoryBlock& bytes)
{
    Md5::Context context;
    Md5::Init(context);
    Md5::Update(context, bytes.getData(), (std::uint32_t)bytes.getSize());
    unsigned char digest[16];
    Md5::Final(digest, context);
    return Md5DigestToHex(digest);
}

/** A PNG of the given size filled with one colour. */
inline juce::MemoryBlock MakePng(int width, int height, juce::Colour colour = juce::Colours::orange)
{
    juce::Image image(juce::Image::ARGB, width, height, true, juce::SoftwareImageType());
    image.clear(image.getBounds(), colour);
    juce::MemoryOutputStream out;
    juce::PNGImageFormat().writeImageToStream(image, out);
    return out.getMemoryBlock();
}

/** A small restore archive: a folder and two files in it. */
inline juce::MemoryBlock MakeRestoreArchive()
{
    return MakeZip({{"boot/", {}},
                    {"boot/config.txt", TextBytes("arm_64bit=1\n")},
                    {"boot/cmdline.txt", TextBytes("console=serial0,115200 root=/dev/mmcblk0p2\n")}});
}

//==============================================================================
/**
    A restore package: the version information, the restore archive and the instructions picture.
    Made valid; each test changes what it needs and calls Build. The checksum attribute is the
    archive's digest unless a test sets it itself.
*/
struct RestorePackageBuilder
{
    RestorePackageBuilder()
    {
        Set("product", "Zelm Alpha");
        Set("version", "2.4.1");
        Set("architecture", "armhf");
        Set("startInstructions-en", "Hold SHIFT and power on the $product.");
        Set("completionInstructions-en", "The $product is restored.");
    }

    RestorePackageBuilder& Set(const juce::String& name, const juce::String& value)
    {
        attributes[name] = value;
        return *this;
    }

    RestorePackageBuilder& Remove(const juce::String& name)
    {
        attributes.erase(name);
        return *this;
    }

    /** The version information as the package carries it (versionInfoOverride when set). */
    juce::String VersionInfoText() const
    {
        if (versionInfoOverride.has_value())
            return *versionInfoOverride;

        juce::XmlElement root(rootElementName);
        for (const auto& [name, value] : attributes)
            root.setAttribute(name, value);
        if (attributes.count("checksum") == 0)
            root.setAttribute("checksum", Md5Hex(restoreArchive));
        return root.toString();
    }

    juce::MemoryBlock Build() const
    {
        std::vector<ZipEntryData> entries;
        entries.push_back({versionInfoName, TextBytes(VersionInfoText())});
        if (restoreArchiveName.isNotEmpty())
            entries.push_back({restoreArchiveName, restoreArchive});
        if (image.has_value())
            entries.push_back({imageName, *image});
        for (const auto& extra : extraEntries)
            entries.push_back(extra);
        return MakeZip(entries, compressionLevel);
    }

    std::map<juce::String, juce::String> attributes;
    juce::String rootElementName = "UsbBootVersionInfo";
    juce::String versionInfoName = "ZelmAlpha.versioninfo.xml";
    std::optional<juce::String> versionInfoOverride;
    juce::String restoreArchiveName = "ZelmAlpha-bootRestore.zip"; // empty: no archive entry
    juce::MemoryBlock restoreArchive = MakeRestoreArchive();
    juce::String imageName = "ZelmAlpha-InstructionsImage.png";
    std::optional<juce::MemoryBlock> image = MakePng(40, 30);
    std::vector<ZipEntryData> extraEntries;
    int compressionLevel = 6;
};

} // namespace Corvane::Common::Testing
