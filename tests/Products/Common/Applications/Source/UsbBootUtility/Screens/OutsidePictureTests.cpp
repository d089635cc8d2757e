// Pictures from outside: hostile ones read as no picture, alone and inside a restore package, and real
// ones still decode.

#include "UsbBootScreenFixture.h"

#include "BinaryData.h"
#include "UsbBootUtility/OutsidePicture.h"

#include <functional>
#include <string>

using namespace Corvane::Common;
using namespace Corvane::Common::Testing;

namespace
{
using Bytes = std::string;

// Copies the block into a std::string, so that bytes can be edited and sliced by offset.
Bytes Of(const juce::MemoryBlock& block)
{
    return Bytes(static_cast<const char*>(block.getData()), block.getSize());
}

void PutBigEndian32(Bytes& bytes, std::size_t at, std::uint32_t value)
{
    // Most significant byte first: i = 0 takes bits 24 to 31. For example, 40 is written as 00 00
    // 00 28.
    for (int i = 0; i < 4; ++i)
        bytes[at + (std::size_t)i] = (char)(value >> (24 - 8 * i));
}

std::uint32_t GetBigEndian32(const Bytes& bytes, std::size_t at)
{
    return juce::ByteOrder::bigEndianInt(bytes.data() + at);
}

std::uint32_t Crc32(const char* data, std::size_t size)
{
    // The bitwise form of the CRC-32 that PNG chunks carry: start at all ones, process each byte's
    // bits lowest first, and invert at the end.
    std::uint32_t crc = 0xffffffffu;
    for (std::size_t i = 0; i < size; ++i)
    {
        crc ^= static_cast<std::uint8_t>(data[i]);
        for (int k = 0; k < 8; ++k)
            crc = (crc >> 1) ^ (0xedb88320u & (0u - (crc & 1u)));
    }
    return ~crc;
}

/** The PNG with every chunk's checksum made right again, after a change to its contents. */
Bytes WithChunkChecksums(Bytes png)
{
    // Each chunk is a 4-byte length, a 4-byte type, its data and a 4-byte checksum, and the walk
    // starts after the 8-byte signature. The header chunk of length 13 sits at 8, gets its
    // checksum at 29, and the next chunk starts at 33.
    for (std::size_t at = 8; at + 12 <= png.size();)
    {
        const auto length = GetBigEndian32(png, at);
        // A length reaching past the end stops the walk, so chunks made to lie about their length
        // keep their old checksums.
        if (length > png.size() - at - 12)
            break;
        // The checksum covers the type and the data, hence the start at at + 4 and the length + 4
        // bytes.
        PutBigEndian32(png, at + 8 + length, Crc32(png.data() + at + 4, length + 4));
        at += 12 + length;
    }
    return png;
}

/** The offset of a chunk's length field. */
std::size_t FindChunk(const Bytes& png, const char* type)
{
    const auto at = png.find(type);
    EXPECT_NE(at, Bytes::npos) << type;
    // find gives the offset of the type name, and the length field is the 4 bytes before it.
    return at - 4;
}

/** A small PNG as the toolkit writes it: 40 x 30, with alpha, in one IDAT. */
Bytes SmallPng()
{
    // The same picture the package builder puts in by default.
    return Of(MakePng(40, 30));
}

/** The PNG with its header's fields changed: width, height, bit depth, colour type, interlacing. */
Bytes WithHeader(std::uint32_t width, std::uint32_t height, int bitDepth = 8, int colourType = 6,
                 int interlace = 0)
{
    auto png = SmallPng();
    // These offsets sit in the header chunk, which comes first: width at 16, height at 20, then
    // bit depth, colour type, and at 28 interlacing. Bytes 26 and 27 are left as written.
    PutBigEndian32(png, 16, width);
    PutBigEndian32(png, 20, height);
    png[24] = (char)bitDepth;
    png[25] = (char)colourType;
    png[28] = (char)interlace;
    // The checksums are redone so that only the changed fields are wrong, not the header's
    // checksum.
    return WithChunkChecksums(png);
}

Bytes WithByteFlipped(Bytes bytes, std::size_t at)
{
    // XOR with a nonzero value always changes the byte.
    bytes[at] = (char)(bytes[at] ^ 0x5a);
    return bytes;
}

Bytes WithChunkLength(const char* type, std::uint32_t length)
{
    auto png = SmallPng();
    // The checksum is left as it was, so only the length is wrong.
    PutBigEndian32(png, FindChunk(png, type), length);
    return png;
}

/** The small PNG with its image data in two chunks, and a text chunk between them when asked. */
Bytes WithImageDataSplit(bool textBetween)
{
    const auto png = SmallPng();
    // The toolkit writes a single image data chunk; its data is split at half its length, with the
    // odd byte going to the second part.
    const auto at = FindChunk(png, "IDAT");
    const auto length = GetBigEndian32(png, at);
    const auto data = png.substr(at + 8, length);
    const auto chunk = [](const char* type, const Bytes& bytes)
    {
        Bytes lengthField(4, '\0');
        PutBigEndian32(lengthField, 0, (std::uint32_t)bytes.size());
        // The checksum is zeroed here and computed afterwards by WithChunkChecksums.
        return lengthField + type + bytes + Bytes(4, '\0');
    };
    // at + 12 + length is just past the old chunk's checksum, so everything before and after that
    // chunk is kept.
    return WithChunkChecksums(png.substr(0, at) + chunk("IDAT", data.substr(0, length / 2)) +
                              (textBetween ? chunk("tEXt", Bytes("a\0b", 3)) : Bytes()) +
                              chunk("IDAT", data.substr(length / 2)) + png.substr(at + 12 + length));
}

Bytes SmallJpeg()
{
    // RGB without alpha, 24 x 16.
    juce::Image image(juce::Image::RGB, 24, 16, true);
    image.clear(image.getBounds(), juce::Colours::teal);
    juce::MemoryOutputStream out;
    juce::JPEGImageFormat().writeImageToStream(image, out);
    return Of(out.getMemoryBlock());
}

/** The JPEG with its frame header's sides changed. */
Bytes JpegOfSides(std::uint32_t width, std::uint32_t height)
{
    auto jpeg = SmallJpeg();
    // The baseline frame header. Its length field and precision come first, so the height is at
    // offsets 5 and 6 and the width at 7 and 8, high byte first.
    const auto frame = jpeg.find("\xff\xc0");
    EXPECT_NE(frame, Bytes::npos);
    jpeg[frame + 5] = (char)(height >> 8);
    jpeg[frame + 6] = (char)height;
    jpeg[frame + 7] = (char)(width >> 8);
    jpeg[frame + 8] = (char)width;
    return jpeg;
}

/** A 2 x 2 GIF of two colours (the toolkit writes none): screen, colour table, image, codes. */
Bytes SmallGif(std::uint16_t screenSide = 2, std::uint16_t imageSide = 2, char codeSize = 2)
{
    // GIF stores sides low byte first, and each side is written twice, once as width and once as
    // height, for the screen and then the image.
    const auto low = [](std::uint16_t side) { return (char)(side & 0xff); };
    const auto high = [](std::uint16_t side) { return (char)(side >> 8); };
    return Bytes("GIF89a") + low(screenSide) + high(screenSide) + low(screenSide) + high(screenSide) +
           Bytes("\x80\x00\x00", 3) + Bytes("\x00\x00\x00\xff\xff\xff", 6) + ',' + Bytes(4, '\0') +
           low(imageSide) + high(imageSide) + low(imageSide) + high(imageSide) + '\0' + codeSize +
           Bytes("\x02\x84\x51\x00", 4) + ';';
}

struct HostilePicture
{
    // The name is also the test's printed name.
    const char* name;
    // Built per test, so each case starts from fresh bytes.
    std::function<Bytes()> make;
};

// Prints only the name instead of the function object.
void PrintTo(const HostilePicture& picture, std::ostream* out)
{
    *out << picture.name;
}

// Each crashed, hung or exhausted the toolkit's decoders before they were refused; the damaged PNGs are
// the kinds a mutation search over a small PNG found (every error of the PNG codec crashed the reader).
const HostilePicture hostilePictures[] = {
    {"PngClaimingAMillionPixelsASide", [] { return WithHeader(1000000, 1000000); }},
    {"PngWiderThanTheLimit", [] { return WithHeader(OutsidePicture::maxSide + 1, 30); }},
    {"PngOfZeroWidth", [] { return WithHeader(0, 30); }},
    {"PngOfZeroHeight", [] { return WithHeader(40, 0); }},
    {"PngOfANegativeLookingHeight", [] { return WithHeader(40, 0x80000000u); }},
    {"PngOfAllOnesWidth", [] { return WithHeader(0xffffffffu, 30); }},
    {"PngClaimingARowMoreThanItHolds", [] { return WithHeader(40, 31); }},
    {"PngOfABitDepthItCannotHave", [] { return WithHeader(40, 30, 3); }},
    {"PngOfSixteenBitsPalette", [] { return WithHeader(40, 30, 16, 3); }},
    {"PngOfAColourTypeItDoesNotHave", [] { return WithHeader(40, 30, 8, 5); }},
    {"PngOfAnUnknownInterlacing", [] { return WithHeader(40, 30, 8, 6, 2); }},
    {"PngCutInItsHeader", [] { return SmallPng().substr(0, 20); }},
    {"PngCutInItsImageData",
     []
     {
         // Cut at half its size.
         const auto png = SmallPng();
         return png.substr(0, png.size() / 2);
     }},
    {"PngCutBeforeItsEnd",
     []
     {
         // The end chunk has no data and so takes exactly 12 bytes; removing them leaves
         // everything but the end.
         const auto png = SmallPng();
         return png.substr(0, png.size() - 12);
     }},
    {"PngWithASpoiledSignature", [] { return WithByteFlipped(SmallPng(), 4); }},
    {"PngWithABadHeaderChecksum", [] { return WithByteFlipped(SmallPng(), 29); }},
    {"PngWithABadImageDataChecksum",
     []
     {
         // Offset 20 from the length field is byte 12 of the image data. The checksum is not
         // redone, so the chunk's checksum is wrong.
         const auto png = SmallPng();
         return WithByteFlipped(png, FindChunk(png, "IDAT") + 20);
     }},
    {"PngWithDamagedImageData",
     []
     {
         // Offset 12 is byte 4 of the image data. With the checksums redone, only the compressed
         // stream is damaged.
         const auto png = SmallPng();
         return WithChunkChecksums(WithByteFlipped(png, FindChunk(png, "IDAT") + 12));
     }},
    {"PngWithAWrongDataChecksum",
     []
     {
         // Five bytes before the end chunk is the last data byte of the chunk ahead of it. With
         // checksums redone, only that data is wrong.
         const auto png = SmallPng();
         return WithChunkChecksums(WithByteFlipped(png, FindChunk(png, "IEND") - 5));
     }},
    {"PngWithAHugeImageDataLength", [] { return WithChunkLength("IDAT", 0xffffffffu); }},
    {"PngWithAnImageDataLengthPastTheEnd", [] { return WithChunkLength("IDAT", 0x7fffffffu); }},
    {"PngWithImageDataSplitByAnotherChunk", [] { return WithImageDataSplit(true); }},
    {"PngWithAnUnknownCriticalChunk",
     []
     {
         // A chunk type starting with an upper-case letter marks it critical, so a reader may not
         // skip an unknown one.
         auto png = SmallPng();
         // Renames the end chunk, leaving the file without an end.
         png.replace(FindChunk(png, "IEND") + 4, 4, "IEXT");
         return WithChunkChecksums(png);
     }},
    {"JpegClaimingMoreThanTheLimit", [] { return JpegOfSides(OutsidePicture::maxSide + 1, 16); }},
    {"JpegClaimingTheLargestSides", [] { return JpegOfSides(65500, 65500); }},
    {"JpegOfZeroHeight", [] { return JpegOfSides(24, 0); }},
    {"JpegCutBeforeItsScan",
     []
     {
         // Keeps everything before the start-of-scan marker: all the headers and no image data.
         const auto jpeg = SmallJpeg();
         return jpeg.substr(0, jpeg.find("\xff\xda"));
     }},
    {"GifClaimingMoreThanTheLimit", [] { return SmallGif(2, OutsidePicture::maxSide + 1); }},
    {"GifClaimingTheLargestSides", [] { return SmallGif(0xffff, 0xffff); }},
    {"GifOfZeroSides", [] { return SmallGif(2, 0); }},
    {"GifWithCodesTooLong", [] { return SmallGif(2, 2, 15); }},
    {"GifCutInItsImage", [] { return SmallGif().substr(0, 22); }},
    // Whole ones too: the toolkit's JPEG reader goes on past the codec's errors, so that damaged scan
    // data, which no check of the headers sees, crashes it; a package's picture is a PNG.
    {"WellFormedJpeg", [] { return SmallJpeg(); }},
    {"WellFormedGif", [] { return SmallGif(); }},
    {"Empty", [] { return Bytes(); }},
};

juce::Image ReadPicture(const Bytes& bytes)
{
    // The stream borrows the bytes without copying them; bytes must outlive it.
    juce::MemoryInputStream stream(bytes.data(), bytes.size(), false);
    return OutsidePicture::Read(stream);
}

class HostilePictureTest : public UsbBootScreenTest, public testing::WithParamInterface<HostilePicture>
{
};

TEST_P(HostilePictureTest, ReadsAsNoPictureAloneAndInAPackage)
{
    const auto bytes = GetParam().make();
    // Both the byte check and the reader must turn the picture down.
    EXPECT_FALSE(OutsidePicture::IsAcceptable(bytes));
    EXPECT_FALSE(ReadPicture(bytes).isValid());

    // A valid picture first, so that a refused one can be seen replacing it.
    RestorePackageBuilder first;
    EXPECT_EQ(Validate(first.Build()), "");
    ASSERT_TRUE(screen.GetInstructionsImage().isValid());

    RestorePackageBuilder package;
    package.image = juce::MemoryBlock(bytes.data(), bytes.size());
    // A refused picture does not fail the package; it only leaves no picture.
    EXPECT_EQ(Validate(package.Build()), "");
    EXPECT_FALSE(screen.GetInstructionsImage().isValid());
}

INSTANTIATE_TEST_SUITE_P(Pictures, HostilePictureTest, testing::ValuesIn(hostilePictures),
                         [](const auto& testInfo) { return std::string(testInfo.param.name); });

//==============================================================================
Bytes Resource(const char* name)
{
    // Filled in by getNamedResource with the resource's length.
    int size = 0;
    const char* data = BinaryData::getNamedResource(name, size);
    EXPECT_NE(data, nullptr) << name;
    // A missing resource fails the check above and yields empty bytes rather than a read through
    // null.
    return data == nullptr ? Bytes() : Bytes(data, (std::size_t)size);
}

TEST(OutsidePicture, RealPicturesDecodeToTheirSize)
{
    // Bundled pictures, written ones, a split image data chunk and a width exactly at maxSide must
    // all be accepted.
    const std::pair<const char*, Bytes> pictures[] = {
        {"ZelmLogosmall_png", Resource("ZelmLogosmall_png")},
        {"iconCheckMark_png", Resource("iconCheckMark_png")},
        {"zelmusbbootutilityicon_png", Resource("zelmusbbootutilityicon_png")},
        {"ZelmUsbBootUtility_png", Resource("ZelmUsbBootUtility_png")},
        {"written PNG", SmallPng()},
        {"PNG of two image data chunks", WithImageDataSplit(false)},
        {"PNG of the largest sides", Of(MakePng(OutsidePicture::maxSide, 2))},
    };
    for (const auto& [name, bytes] : pictures)
    {
        SCOPED_TRACE(name);
        // The toolkit's own decoder gives the expected size to compare against.
        const auto expected = juce::ImageFileFormat::loadFrom(bytes.data(), bytes.size());
        ASSERT_TRUE(expected.isValid());
        EXPECT_TRUE(OutsidePicture::IsAcceptable(bytes));
        const auto image = ReadPicture(bytes);
        EXPECT_EQ(image.getBounds(), expected.getBounds());
    }
}

TEST(OutsidePicture, AStreamLongerThanTheLimitIsNotRead)
{
    // A valid picture with bytes after its end: the decoder would take it, the limit does not.
    auto bytes = SmallPng();
    // The unchanged picture is read.
    EXPECT_TRUE(ReadPicture(bytes).isValid());
    // Padding with zero bytes past its end makes the stream one byte over maxBytes, and the whole
    // picture is then refused.
    bytes.resize(OutsidePicture::maxBytes + 1);
    EXPECT_FALSE(ReadPicture(bytes).isValid());
}

} // namespace
