/*
 * Checks the generated table of embedded resources against an expected table. The checks cover
 * order, symbols, file names, sizes, lookups by symbol and by file name, and byte-for-byte
 * equality with the source files. The test also decodes each image at its expected size and loads
 * both typefaces.
 */
#include "BinaryData.h"

#include <gtest/gtest.h>
#include <juce_graphics/juce_graphics.h>

#include <cstring>
#include <string>

namespace
{
// One row of the expected table: a symbol, its original file name, and the data pointer and size
// that the generated code declares for it.
struct ResourceEntry
{
    const char* symbol;
    const char* fileName;
    const char* data;
    int size;
};

// The order of the rows must match the generated list, because the first test compares the two by
// index.
const ResourceEntry table[] = {
    {"RobotoRegular_ttf", "Roboto-Regular.ttf", BinaryData::RobotoRegular_ttf,
     BinaryData::RobotoRegular_ttfSize},
    {"NotoSansJPRegular_ttf", "NotoSansJP-Regular.ttf", BinaryData::NotoSansJPRegular_ttf,
     BinaryData::NotoSansJPRegular_ttfSize},
    {"ZelmLogosmall_png", "ZelmLogo-small.png", BinaryData::ZelmLogosmall_png,
     BinaryData::ZelmLogosmall_pngSize},
    {"iconCheckMark_png", "iconCheckMark.png", BinaryData::iconCheckMark_png,
     BinaryData::iconCheckMark_pngSize},
    {"jaJP_txt", "ja-JP.txt", BinaryData::jaJP_txt, BinaryData::jaJP_txtSize},
    {"zelmusbbootutilityicon_png", "zelm-usb-boot-utility-icon.png", BinaryData::zelmusbbootutilityicon_png,
     BinaryData::zelmusbbootutilityicon_pngSize},
    {"ZelmUsbBootUtility_png", "ZelmUsbBootUtility.png", BinaryData::ZelmUsbBootUtility_png,
     BinaryData::ZelmUsbBootUtility_pngSize},
};

juce::File SourceResources()
{
    // The directory is fixed at build time by a compile definition.
    return juce::File(ZELM_RESOURCES_DIR);
}
} // namespace

TEST(EmbeddedResources, EveryResourceIsFoundByItsSymbolAndFileName)
{
    // The count is asserted first, so the indexed loop below cannot read past the generated lists.
    ASSERT_EQ(BinaryData::namedResourceListSize, static_cast<int>(std::size(table)));

    for (size_t i = 0; i < std::size(table); ++i)
    {
        const auto& entry = table[i];
        SCOPED_TRACE(entry.symbol);
        EXPECT_STREQ(BinaryData::namedResourceList[i], entry.symbol);
        EXPECT_STREQ(BinaryData::originalFilenames[i], entry.fileName);

        // The size starts at -1, so a lookup that leaves it untouched cannot match any real size.
        int size = -1;
        EXPECT_EQ(BinaryData::getNamedResource(entry.symbol, size), entry.data);
        EXPECT_EQ(size, entry.size);
        EXPECT_GT(size, 0);
        EXPECT_EQ(entry.data[size], 0) << "each resource is followed by a terminating 0 byte";
        EXPECT_STREQ(BinaryData::getNamedResourceOriginalFilename(entry.symbol), entry.fileName);
    }
}

TEST(EmbeddedResources, OurOwnFilesAreEmbeddedByteForByte)
{
    for (const auto& entry : table)
    {
        const auto file = SourceResources().getChildFile(entry.fileName);
        if (!file.existsAsFile())
            continue; // the typefaces come from the font packages
        SCOPED_TRACE(entry.fileName);
        juce::MemoryBlock contents;
        ASSERT_TRUE(file.loadFileAsData(contents));
        // The size is asserted before memcmp, so the comparison never reads past either buffer.
        ASSERT_EQ(contents.getSize(), static_cast<size_t>(entry.size));
        EXPECT_EQ(std::memcmp(contents.getData(), entry.data, contents.getSize()), 0);
    }
    // Without this line, a wrong resources directory would make every entry skip and the test
    // would still pass.
    EXPECT_TRUE(SourceResources().getChildFile("ja-JP.txt").existsAsFile());
}

TEST(EmbeddedResources, NamesThatAreNotInTheTableFindNothing)
{
    // The names cover a truncated symbol, an empty name, a trailing space, a change of case, a
    // file name given instead of a symbol, and null.
    for (const char* name :
         {"jaJP_tx", "", "jaJP_txt ", "JAJP_TXT", "ja-JP.txt", static_cast<const char*>(nullptr)})
    {
        // The size starts at 123 to prove that a failed lookup resets it to 0.
        int size = 123;
        EXPECT_EQ(BinaryData::getNamedResource(name, size), nullptr) << (name ? name : "(null)");
        EXPECT_EQ(size, 0);
        EXPECT_EQ(BinaryData::getNamedResourceOriginalFilename(name), nullptr) << (name ? name : "(null)");
    }
}

TEST(EmbeddedResources, TheDataLookupComparesOnlyTheNameHashOverSignedBytes)
{
    // Both names hash like "jaJP_txt" (hash * 31 + byte); the second only when its bytes above 0x7f
    // count as negative. The file-name lookup compares names and knows neither.
    for (const char* alias : {"jaJP_tyU", "jaJP_y\xe1\xf8"})
    {
        int size = 0;
        EXPECT_EQ(BinaryData::getNamedResource(alias, size), BinaryData::jaJP_txt);
        EXPECT_EQ(size, BinaryData::jaJP_txtSize);
        EXPECT_EQ(BinaryData::getNamedResourceOriginalFilename(alias), nullptr);
    }
}

TEST(EmbeddedResources, ImagesAreValidPngsOfTheirIntendedSizes)
{
    const struct
    {
        const char* symbol;
        int width, height;
    } images[] = {
        {"ZelmLogosmall_png", 160, 66},
        {"iconCheckMark_png", 32, 32},
        {"zelmusbbootutilityicon_png", 256, 256},
        {"ZelmUsbBootUtility_png", 256, 256},
    };

    for (const auto& expected : images)
    {
        int size = 0;
        const auto* data = BinaryData::getNamedResource(expected.symbol, size);
        // The image format is detected from the bytes themselves. The size cast is safe because
        // the first test proved every size is positive.
        const auto image = juce::ImageFileFormat::loadFrom(data, static_cast<size_t>(size));
        ASSERT_TRUE(image.isValid()) << expected.symbol;
        EXPECT_EQ(image.getWidth(), expected.width) << expected.symbol;
        EXPECT_EQ(image.getHeight(), expected.height) << expected.symbol;
        EXPECT_TRUE(image.hasAlphaChannel()) << expected.symbol;
    }
}

TEST(EmbeddedResources, TypefacesAreRobotoAndTheJapaneseFaceOfTheCollection)
{
    const auto roboto = juce::Typeface::createSystemTypefaceFor(
        BinaryData::RobotoRegular_ttf, static_cast<size_t>(BinaryData::RobotoRegular_ttfSize));
    ASSERT_NE(roboto, nullptr);
    EXPECT_EQ(roboto->getName(), "Roboto");

    const auto japanese = juce::Typeface::createSystemTypefaceFor(
        BinaryData::NotoSansJPRegular_ttf, static_cast<size_t>(BinaryData::NotoSansJPRegular_ttfSize));
    ASSERT_NE(japanese, nullptr);
    // The name shows which face of the collection was loaded.
    EXPECT_EQ(japanese->getName(), "Noto Sans CJK JP");

    // The menu's Japanese text has outlines in it, not empty boxes.
    juce::Path outline;
    juce::GlyphArrangement glyphs;
    // The literal is converted with fromUTF8 so its bytes are read as UTF-8, whatever the
    // compiler's narrow encoding.
    glyphs.addLineOfText(juce::Font(japanese).withHeight(20.0f), juce::String::fromUTF8("ファイル"), 0, 0);
    glyphs.createPath(outline);
    // An empty path would mean the face has no outlines for these characters.
    EXPECT_FALSE(outline.isEmpty());
}
