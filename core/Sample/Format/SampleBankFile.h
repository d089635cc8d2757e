#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace Corvane
{

namespace SampleBankFormat
{
struct SampleBankTable;
}

/** Where the blocks of a packaged bank file lie: offsets are file positions just after each block's
    length prefix.
*/
struct SampleBankFileLayout
{
    int64_t metadataOffset = 0;
    int64_t metadataLength = 0;
    int64_t precacheOffset = 0;
    int64_t precacheLength = 0;
    std::vector<int64_t> pcmOffsets;
    std::vector<int64_t> pcmLengths;
};

/** Reads and checks the two forms of a bank file: the plain file (the "ZBnk" metadata buffer alone)
    and the packaged file (metadata, precache and PCM blocks in the stored-file framing).

    Bank files come from outside, so every buffer is verified before its tables are read, and every
    block of a packaged file must lie inside the file.
*/
class SampleBankFile
{
public:
    /** Reads a plain bank file whole; none when it cannot be read, lacks "ZBnk" at bytes 4 to 7, or
        (with verify) fails verification.
    */
    static std::optional<std::vector<uint8_t>> ReadBankMetadata(const std::string& path, bool verify);

    /** The verification of a SampleBankTable buffer with the identifier "ZBnk": table depth up to
        64, up to 1,000,000 tables, alignment checked.
    */
    static bool VerifySampleBankMetadata(const uint8_t* buffer, size_t size);

    /** Reads the header and block lengths of a packaged bank file. False (and a zeroed layout) for a
        wrong tag or version, a payload list other than {"Metadata" 1, "Precache" 1, "PCM" 1-2,
        "ObjectInfo" 1-2} with an optional fifth entry, a short length, or a block past the file's end.
    */
    static bool ReadBankFileLayout(const std::string& path, SampleBankFileLayout& layout);

    /** Reads the metadata block of a packaged bank file and verifies it. */
    static std::optional<std::vector<uint8_t>> ReadPackagedMetadata(const std::string& path,
                                                                    const SampleBankFileLayout& layout);

    /** The root table of a verified buffer. */
    static const SampleBankFormat::SampleBankTable* GetRoot(const std::vector<uint8_t>& buffer);

    static constexpr int32_t maxTableDepth = 64;
    static constexpr int32_t maxTables = 1000000;
};

} // namespace Corvane
