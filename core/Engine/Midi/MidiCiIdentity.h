#pragma once

#include <array>
#include <cstdint>
#include <string>

namespace Corvane
{

class ProductBase;

/** The engine's own MIDI-CI identity: the 16-byte identity block of Discovery and its replies
    (manufacturer, family, model, software revision, category, maximum SysEx size, each number as
    7-bit bytes, least significant first) and the version text it was made from.
*/
struct MidiCiIdentity
{
    std::array<uint8_t, 16> block{};
    std::string version;

    /** Made from the product's identity. Never throws: a product call that fails leaves its
        number 0 (the version text "unknown"), and numbers too large for their field saturate.
    */
    static MidiCiIdentity FromProduct(const ProductBase& product);

    /** The software revision of a version text such as "2.1.3": up to three numbers of digits
        separated by '.', read until any other character; the major number in bits 14 and up, the
        minor number (at most 11) times 10 plus the third (at most 9) in the low bits. A number too
        large for the field saturates, as does the whole at 0x0FFFFFFF.
    */
    static int32_t PackVersion(const std::string& version);

    /** The block of the numbers, each held to its field first (negative to 0; the manufacturer to
        21 bits, family and model to 14, revision and SysEx size to 28).
    */
    static std::array<uint8_t, 16> BuildBlock(int32_t manufacturer, int32_t family, int32_t model,
                                              int32_t revision, int32_t category, int32_t maxSysExSize);

    static constexpr int32_t maxRevision = 0x0FFFFFFF;
};

} // namespace Corvane
