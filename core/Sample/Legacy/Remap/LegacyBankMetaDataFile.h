#pragma once

#include <array>
#include <cstdint>
#include <fstream>
#include <string>
#include <vector>

namespace Corvane
{

/** The older instrument's metadata file of a bank ("BankMetaData.img", little-endian): eleven
    section counts, then the stereo pairs and the record arrays, each section straight after the
    one before.

    The file comes from outside: no section is allocated before its count is checked against the
    bytes the file still holds, and every pair member must name an existing record.

    @code
    LegacyBankMetaDataFile file(path);
    std::string problem;
    const bool read = file.ReadHeader(problem) && file.ReadPairs() && file.ReadMultiSampleRecords() &&
                      file.ReadKeyZoneRecords() && file.ReadSampleRecords() && file.ReadDrumSampleRecords();
    @endcode
*/
class LegacyBankMetaDataFile
{
public:
    struct Pair
    {
        uint16_t left = 0;
        uint16_t right = 0;
    };

    explicit LegacyBankMetaDataFile(const std::string& path);

    bool IsOpen() const { return stream.is_open(); }

    /** Reads magic, version and counts; false with "Bad metadata file" or "Read array sizes failed". */
    bool ReadHeader(std::string& problem);

    /** Multisample pairs, then drum-sample pairs; false when a member lies outside its records. */
    bool ReadPairs();
    bool ReadMultiSampleRecords();
    bool ReadKeyZoneRecords();
    bool ReadSampleRecords();
    bool ReadDrumSampleRecords();

    uint32_t GetCount(int section) const { return counts[static_cast<size_t>(section)]; }

    /** The 24 name bytes of a record. */
    std::string GetMultiSampleName(uint32_t index) const;
    std::string GetDrumSampleName(uint32_t index) const;

    const std::vector<Pair>& GetMultiSamplePairs() const { return multiSamplePairs; }
    const std::vector<Pair>& GetDrumSamplePairs() const { return drumSamplePairs; }

    static constexpr int multiSampleSection = 0;
    static constexpr int keyZoneSection = 1;
    static constexpr int sampleSection = 2;
    static constexpr int drumSampleSection = 3;
    static constexpr int multiSamplePairSection = 5;
    static constexpr int drumSamplePairSection = 6;
    static constexpr int multiSampleRecordSize = 28;
    static constexpr int keyZoneRecordSize = 23;
    static constexpr int sampleRecordSize = 62;
    static constexpr int drumSampleRecordSize = 27;

private:
    bool ReadSection(std::vector<uint8_t>& bytes, uint32_t count, int recordSize);
    bool ReadPairSection(std::vector<Pair>& pairs, uint32_t count, uint32_t memberCount);

    std::ifstream stream;
    int64_t fileSize = 0;
    std::array<uint32_t, 11> counts{};
    std::vector<Pair> multiSamplePairs;
    std::vector<Pair> drumSamplePairs;
    std::vector<uint8_t> multiSampleRecords;
    std::vector<uint8_t> keyZoneRecords;
    std::vector<uint8_t> sampleRecords;
    std::vector<uint8_t> drumSampleRecords;
};

} // namespace Corvane
