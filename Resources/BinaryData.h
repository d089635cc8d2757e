// The resources built into the program: typefaces, images and the Japanese language file.
//
// Each resource is a read-only byte array with a symbol name, the name of the file it was made from
// and a size; the bytes are followed by one 0 byte that the size does not count. Look resources up
// by symbol name with getNamedResource, or read the arrays below directly.

#pragma once

namespace BinaryData
{
extern const char* const RobotoRegular_ttf;
extern const int RobotoRegular_ttfSize;

extern const char* const NotoSansJPRegular_ttf;
extern const int NotoSansJPRegular_ttfSize;

extern const char* const ZelmLogosmall_png;
extern const int ZelmLogosmall_pngSize;

extern const char* const iconCheckMark_png;
extern const int iconCheckMark_pngSize;

extern const char* const jaJP_txt;
extern const int jaJP_txtSize;

extern const char* const zelmusbbootutilityicon_png;
extern const int zelmusbbootutilityicon_pngSize;

extern const char* const ZelmUsbBootUtility_png;
extern const int ZelmUsbBootUtility_pngSize;

/** The number of resources, and their symbol names and file names in table order. */
extern const int namedResourceListSize;
extern const char* namedResourceList[];
extern const char* originalFilenames[];

/** The bytes of the resource whose symbol name hashes like the given one, with their size; null and
    a size of 0 for a null or empty name or an unknown hash. Only the name's hash is compared.
*/
const char* getNamedResource(const char* resourceNameUTF8, int& dataSizeInBytes);

/** The file name of the resource with exactly this symbol name, or null. */
const char* getNamedResourceOriginalFilename(const char* resourceNameUTF8);
} // namespace BinaryData
