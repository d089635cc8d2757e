/*
 * Builds a compile-time table of the embedded resources. Each entry pairs an assembler symbol with
 * its symbol name, file name, size and a hash of the symbol name. The exported pointers and sizes
 * come from the same symbols, and the two name lists are indexed out of the table.
 * getNamedResource finds an entry by comparing hashes, while getNamedResourceOriginalFilename
 * compares names with strcmp. Two static_asserts guard the table: all hashes must differ, and the
 * hand-written lists must match its length of seven.
 */
#include "BinaryData.h"

#include "EmbeddedResourceSizes.h"

#include <cstdint>
#include <cstring>
#include <iterator>

// The bytes themselves come from the assembler (EmbeddedResources.S).
extern "C"
{
    extern const char zelm_resource_RobotoRegular_ttf[];
    extern const char zelm_resource_NotoSansJPRegular_ttf[];
    extern const char zelm_resource_ZelmLogosmall_png[];
    extern const char zelm_resource_iconCheckMark_png[];
    extern const char zelm_resource_jaJP_txt[];
    extern const char zelm_resource_zelmusbbootutilityicon_png[];
    extern const char zelm_resource_ZelmUsbBootUtility_png[];
}

namespace BinaryData
{
namespace
{
// hash = hash * 31 + byte over the name, each byte taken as a signed 8-bit value, wrapping at 32 bits.
constexpr std::uint32_t HashName(const char* name)
{
    // Worked example for "ab": 0 * 31 + 97 gives 97, then 97 * 31 + 98 gives 3105. A byte such as
    // 0xC3 adds -61, which wraps modulo 2^32.
    std::uint32_t hash = 0;
    for (; *name != 0; ++name)
        hash = 31 * hash + static_cast<std::uint32_t>(static_cast<std::int8_t>(*name));
    return hash;
}

struct Resource
{
    // Being constexpr, the constructor computes each entry's hash at compile time, which lets the
    // static_assert check every hash.
    constexpr Resource(const char* symbolName, const char* originalFileName, const char* bytes,
                       int sizeInBytes)
        : symbol(symbolName)
        , fileName(originalFileName)
        , data(bytes)
        , size(sizeInBytes)
        , hash(HashName(symbolName))
    {
    }

    const char* symbol;
    const char* fileName;
    const char* data;
    int size;
    std::uint32_t hash;
};

// The order here is the order of namedResourceList and originalFilenames. A new resource needs a
// new extern, an exported pointer and size, an index in both lists and a new count in the length
// assert.
constexpr Resource resources[] = {
    {"RobotoRegular_ttf", "Roboto-Regular.ttf", zelm_resource_RobotoRegular_ttf,
     EmbeddedResourceSizes::RobotoRegular_ttf},
    {"NotoSansJPRegular_ttf", "NotoSansJP-Regular.ttf", zelm_resource_NotoSansJPRegular_ttf,
     EmbeddedResourceSizes::NotoSansJPRegular_ttf},
    {"ZelmLogosmall_png", "ZelmLogo-small.png", zelm_resource_ZelmLogosmall_png,
     EmbeddedResourceSizes::ZelmLogosmall_png},
    {"iconCheckMark_png", "iconCheckMark.png", zelm_resource_iconCheckMark_png,
     EmbeddedResourceSizes::iconCheckMark_png},
    {"jaJP_txt", "ja-JP.txt", zelm_resource_jaJP_txt, EmbeddedResourceSizes::jaJP_txt},
    {"zelmusbbootutilityicon_png", "zelm-usb-boot-utility-icon.png", zelm_resource_zelmusbbootutilityicon_png,
     EmbeddedResourceSizes::zelmusbbootutilityicon_png},
    {"ZelmUsbBootUtility_png", "ZelmUsbBootUtility.png", zelm_resource_ZelmUsbBootUtility_png,
     EmbeddedResourceSizes::ZelmUsbBootUtility_png},
};

// Compares every ordered pair of distinct entries, so any collision is found.
constexpr bool HashesAreDistinct()
{
    for (const auto& a : resources)
        for (const auto& b : resources)
            if (&a != &b && a.hash == b.hash)
                return false;
    return true;
}

// The lookup decides by hash alone, so two symbols with one hash would shadow each other.
static_assert(HashesAreDistinct());
} // namespace

const char* const RobotoRegular_ttf = zelm_resource_RobotoRegular_ttf;
const int RobotoRegular_ttfSize = EmbeddedResourceSizes::RobotoRegular_ttf;
const char* const NotoSansJPRegular_ttf = zelm_resource_NotoSansJPRegular_ttf;
const int NotoSansJPRegular_ttfSize = EmbeddedResourceSizes::NotoSansJPRegular_ttf;
const char* const ZelmLogosmall_png = zelm_resource_ZelmLogosmall_png;
const int ZelmLogosmall_pngSize = EmbeddedResourceSizes::ZelmLogosmall_png;
const char* const iconCheckMark_png = zelm_resource_iconCheckMark_png;
const int iconCheckMark_pngSize = EmbeddedResourceSizes::iconCheckMark_png;
const char* const jaJP_txt = zelm_resource_jaJP_txt;
const int jaJP_txtSize = EmbeddedResourceSizes::jaJP_txt;
const char* const zelmusbbootutilityicon_png = zelm_resource_zelmusbbootutilityicon_png;
const int zelmusbbootutilityicon_pngSize = EmbeddedResourceSizes::zelmusbbootutilityicon_png;
const char* const ZelmUsbBootUtility_png = zelm_resource_ZelmUsbBootUtility_png;
const int ZelmUsbBootUtility_pngSize = EmbeddedResourceSizes::ZelmUsbBootUtility_png;

// Taken from the table with std::size, so the count follows the table (seven here).
const int namedResourceListSize = static_cast<int>(std::size(resources));

// The indices are written by hand; the length assert below ties them to the table.
const char* namedResourceList[] = {resources[0].symbol, resources[1].symbol, resources[2].symbol,
                                   resources[3].symbol, resources[4].symbol, resources[5].symbol,
                                   resources[6].symbol};

const char* originalFilenames[] = {resources[0].fileName, resources[1].fileName, resources[2].fileName,
                                   resources[3].fileName, resources[4].fileName, resources[5].fileName,
                                   resources[6].fileName};

static_assert(std::size(resources) == 7, "the name lists above hold one entry per resource");

const char* getNamedResource(const char* resourceNameUTF8, int& dataSizeInBytes)
{
    if (resourceNameUTF8 != nullptr && *resourceNameUTF8 != 0)
    {
        // The query is hashed once, and the scan returns the first entry with an equal hash. The
        // distinct-hash assert makes that the only such entry in the table.
        const auto hash = HashName(resourceNameUTF8);
        for (const auto& resource : resources)
        {
            if (resource.hash == hash)
            {
                dataSizeInBytes = resource.size;
                return resource.data;
            }
        }
    }

    // Every miss resets the size to 0, so callers may test either the pointer or the size.
    dataSizeInBytes = 0;
    return nullptr;
}

const char* getNamedResourceOriginalFilename(const char* resourceNameUTF8)
{
    // An empty name is not rejected up front; it matches no symbol, because every symbol in the
    // table is non-empty, and so gets null.
    if (resourceNameUTF8 == nullptr)
        return nullptr;

    for (const auto& resource : resources)
        if (std::strcmp(resource.symbol, resourceNameUTF8) == 0)
            return resource.fileName;

    return nullptr;
}
} // namespace BinaryData
