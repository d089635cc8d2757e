#include "UsbBootUtility/OutsidePicture.h"

#include "Shell/BoundedRead.h"

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace Corvane::Common
{
namespace
{
using Bytes = std::string_view;

std::uint32_t At(Bytes bytes, std::size_t i)
{
    return static_cast<std::uint8_t>(bytes[i]);
}

std::uint32_t BigEndian16(Bytes bytes, std::size_t i)
{
    return At(bytes, i) << 8 | At(bytes, i + 1);
}

std::uint32_t BigEndian32(Bytes bytes, std::size_t i)
{
    return BigEndian16(bytes, i) << 16 | BigEndian16(bytes, i + 2);
}

bool IsSide(std::uint32_t side)
{
    return side >= 1 && side <= static_cast<std::uint32_t>(OutsidePicture::maxSide);
}

//==============================================================================
std::uint32_t Crc32(Bytes bytes)
{
    static const auto table = []
    {
        std::array<std::uint32_t, 256> entries{};
        for (std::uint32_t n = 0; n < 256; ++n)
        {
            auto c = n;
            for (int k = 0; k < 8; ++k)
                c = (c >> 1) ^ (0xedb88320u & (0u - (c & 1u)));
            entries[n] = c;
        }
        return entries;
    }();

    std::uint32_t crc = 0xffffffffu;
    for (const char c : bytes)
        crc = table[(crc ^ static_cast<std::uint8_t>(c)) & 0xffu] ^ (crc >> 8);
    return ~crc;
}

struct PngHeader
{
    std::uint32_t width = 0, height = 0;
    int bitDepth = 0, colourType = 0;
    bool interlaced = false;
};

/** The samples of a pixel in a colour type, or 0 for a type the format does not have. */
int GetSamples(int colourType)
{
    switch (colourType)
    {
    case 0:
    case 3:
        return 1;
    case 2:
        return 3;
    case 4:
        return 2;
    case 6:
        return 4;
    default:
        return 0;
    }
}

bool IsAllowedDepth(int colourType, int bitDepth)
{
    const bool small = bitDepth == 1 || bitDepth == 2 || bitDepth == 4;
    switch (colourType)
    {
    case 0:
        return small || bitDepth == 8 || bitDepth == 16;
    case 3:
        return small || bitDepth == 8;
    case 2:
    case 4:
    case 6:
        return bitDepth == 8 || bitDepth == 16;
    default:
        return false;
    }
}

std::optional<PngHeader> ReadPngHeader(Bytes data)
{
    if (data.size() != 13)
        return std::nullopt;
    PngHeader header{BigEndian32(data, 0), BigEndian32(data, 4), (int)At(data, 8), (int)At(data, 9),
                     At(data, 12) == 1};
    // Compression and filter method 0 are the only ones; interlacing is none (0) or seven passes (1).
    if (!IsSide(header.width) || !IsSide(header.height) ||
        !IsAllowedDepth(header.colourType, header.bitDepth) || At(data, 10) != 0 || At(data, 11) != 0 ||
        At(data, 12) > 1)
        return std::nullopt;
    return header;
}

/** The rows of each pass of the image (one pass when it is not interlaced) and the bytes of each row,
    its filter-type byte first. */
std::vector<std::pair<std::uint32_t, std::size_t>> GetPasses(const PngHeader& header)
{
    const auto bitsPerPixel = (std::size_t)GetSamples(header.colourType) * (std::size_t)header.bitDepth;
    const auto rowBytes = [bitsPerPixel](std::uint32_t pixels)
    { return 1 + (pixels * bitsPerPixel + 7) / 8; };

    if (!header.interlaced)
        return {{header.height, rowBytes(header.width)}};

    static constexpr std::uint32_t startX[] = {0, 4, 0, 2, 0, 1, 0}, startY[] = {0, 0, 4, 0, 2, 0, 1};
    static constexpr std::uint32_t stepX[] = {8, 8, 4, 4, 2, 2, 1}, stepY[] = {8, 8, 8, 4, 4, 2, 2};
    std::vector<std::pair<std::uint32_t, std::size_t>> passes;
    for (int pass = 0; pass < 7; ++pass)
    {
        const auto columns =
            header.width > startX[pass] ? (header.width - startX[pass] + stepX[pass] - 1) / stepX[pass] : 0;
        const auto rows =
            header.height > startY[pass] ? (header.height - startY[pass] + stepY[pass] - 1) / stepY[pass] : 0;
        // A pass without pixels has no rows at all, not even filter-type bytes.
        if (columns > 0 && rows > 0)
            passes.emplace_back(rows, rowBytes(columns));
    }
    return passes;
}

/** True when the image data inflates to exactly the rows the header claims, each with a filter type the
    format has, and ends with its own checksum. */
bool InflatesToTheRows(const std::string& compressed, const PngHeader& header)
{
    juce::MemoryInputStream source(compressed.data(), compressed.size(), false);
    juce::GZIPDecompressorInputStream inflater(source);

    std::uint32_t sum = 1, sumOfSums = 0; // Adler-32
    std::vector<char> row;
    for (const auto& [rows, rowBytes] : GetPasses(header))
    {
        row.resize(rowBytes);
        for (std::uint32_t y = 0; y < rows; ++y)
        {
            if (inflater.read(row.data(), (int)row.size()) != (int)row.size() ||
                static_cast<std::uint8_t>(row[0]) > 4)
                return false;
            for (const char c : row)
            {
                sum = (sum + static_cast<std::uint8_t>(c)) % 65521u;
                sumOfSums = (sumOfSums + sum) % 65521u;
            }
        }
    }
    char more = 0;
    if (inflater.read(&more, 1) != 0)
        return false;
    // The toolkit's inflater reports a failure as an end: one met only after the last row (a wrong
    // checksum) would pass unseen here, while the codec, reading row by row, fails on it.
    return compressed.size() >= 4 &&
           BigEndian32(compressed, compressed.size() - 4) == (sumOfSums << 16 | sum);
}

bool IsAcceptablePng(Bytes bytes)
{
    static constexpr Bytes signature("\x89PNG\r\n\x1a\n", 8);
    if (!bytes.starts_with(signature))
        return false;

    std::optional<PngHeader> header;
    int paletteEntries = 0;
    bool dataStarted = false, dataEnded = false;
    std::string compressed;
    for (auto at = signature.size();;)
    {
        if (bytes.size() - at < 12)
            return false;
        const auto length = BigEndian32(bytes, at);
        if (length > 0x7fffffffu || bytes.size() - at - 12 < length)
            return false;
        const auto type = bytes.substr(at + 4, 4);
        const auto data = bytes.substr(at + 8, length);
        for (const char c : type)
            if (!juce::CharacterFunctions::isLetter(c))
                return false;
        if (Crc32(bytes.substr(at + 4, length + 4)) != BigEndian32(bytes, at + 8 + length))
            return false;
        at += 12 + length;

        if (header.has_value() == (type == "IHDR"))
            return false;
        dataEnded = dataEnded || (dataStarted && type != "IDAT");

        if (type == "IHDR")
        {
            if (!(header = ReadPngHeader(data)))
                return false;
        }
        else if (type == "PLTE")
        {
            // One palette, before the image data, and none for grey pictures.
            const int entries = (int)length / 3;
            if (paletteEntries > 0 || dataStarted || length % 3 != 0 || entries < 1 || entries > 256 ||
                (header->colourType & 2) == 0 || (header->colourType == 3 && entries > 1 << header->bitDepth))
                return false;
            paletteEntries = entries;
        }
        else if (type == "tRNS")
        {
            const bool fits = header->colourType == 0   ? length == 2
                              : header->colourType == 2 ? length == 6
                              : header->colourType == 3 ? paletteEntries > 0 && (int)length <= paletteEntries
                                                        : false;
            if (!fits || dataStarted)
                return false;
        }
        else if (type == "IDAT")
        {
            if (dataEnded || (header->colourType == 3 && paletteEntries == 0))
                return false;
            dataStarted = true;
            compressed.append(data);
        }
        else if (type == "IEND")
            return length == 0 && dataStarted && InflatesToTheRows(compressed, *header);
        // A critical chunk (its first letter upper case) that the format does not have.
        else if (type[0] >= 'A' && type[0] <= 'Z')
            return false;
    }
}

} // namespace

//==============================================================================
bool OutsidePicture::IsAcceptable(std::string_view bytes)
{
    // Only a PNG, as the entry's name says: the toolkit's JPEG reader, like its PNG reader, lets the
    // codec go on past an error, and no check of the headers rules that out for damaged scan data.
    return bytes.size() >= 4 && bytes.substr(1, 3) == "PNG" && IsAcceptablePng(bytes);
}

juce::Image OutsidePicture::Read(juce::InputStream& stream)
{
    const auto bytes = ReadAtMost(stream, maxBytes);
    if (!bytes.has_value() || !IsAcceptable({static_cast<const char*>(bytes->getData()), bytes->getSize()}))
        return {};
    return juce::ImageFileFormat::loadFrom(bytes->getData(), bytes->getSize());
}

} // namespace Corvane::Common
