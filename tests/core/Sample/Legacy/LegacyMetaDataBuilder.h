/*
 * Assembles the byte image of a metadata file. It writes an 8-byte magic, a 2-byte version and
 * eleven 4-byte counts, then the multi-sample pairs followed by the drum pairs. Fixed-size records
 * follow for the names, key zones, samples and drum names. By default Build fills six counts from
 * the section contents; keepCounts writes the set counts instead, so a header can disagree with
 * its sections.
 */
#pragma once

// The older instrument's bank metadata file, little-endian, built section by section.

#include <array>
#include <cstdint>
#include <string>
#include <utility>
#include <vector>

namespace LegacyTesting
{

struct MetaDataBuilder
{
    // By default Build replaces entries 0, 1, 2, 3, 5 and 6; the others are always written as set.
    std::array<uint32_t, 11> counts{};
    std::vector<std::pair<uint16_t, uint16_t>> multiSamplePairs;
    std::vector<std::pair<uint16_t, uint16_t>> drumPairs;
    std::vector<std::string> multiSampleNames;
    std::vector<std::string> drumNames;
    // Copied to the output byte for byte, so its length decides where the version starts.
    std::string magic = "NUVIAMTD";
    uint16_t version = 3;
    // Key zone and sample records have no content here; only these counts size their filler bytes.
    int keyZones = 0;
    int samples = 0;

    // Appends the low size bytes of value, least significant first: 0x0102 with size 2 adds 0x02
    // and then 0x01.
    static void Put(std::string& bytes, uint32_t value, int size)
    {
        for (int i = 0; i < size; ++i)
            bytes.push_back(static_cast<char>(value >> (8 * i)));
    }

    // Blank-pads the name to 24 bytes and fills the rest of the record with 0x7F. The name must be
    // at most 24 characters, and size at least 24.
    static std::string Record(const std::string& name, size_t size)
    {
        std::string record = name + std::string(24 - name.size(), ' ');
        return record + std::string(size - 24, '\x7F');
    }

    /** The counts follow the sections unless a case sets them. */
    std::string Build(bool keepCounts = false) const
    {
        auto header = counts;
        if (!keepCounts)
        {
            header[0] = static_cast<uint32_t>(multiSampleNames.size());
            header[1] = static_cast<uint32_t>(keyZones);
            header[2] = static_cast<uint32_t>(samples);
            header[3] = static_cast<uint32_t>(drumNames.size());
            header[5] = static_cast<uint32_t>(multiSamplePairs.size());
            header[6] = static_cast<uint32_t>(drumPairs.size());
        }
        // With the default magic, the pairs start at byte 54: 8 for the magic, 2 for the version
        // and 44 for the counts.
        std::string bytes = magic;
        Put(bytes, version, 2);
        for (uint32_t count : header)
            Put(bytes, count, 4);
        for (const auto& pairs : {multiSamplePairs, drumPairs})
            for (const auto& [left, right] : pairs)
            {
                Put(bytes, left, 2);
                Put(bytes, right, 2);
            }
        for (const auto& name : multiSampleNames)
            bytes += Record(name, 28);
        // Each key zone takes 23 bytes of 0x01, and each sample 62 bytes of 0x02.
        bytes += std::string(static_cast<size_t>(keyZones) * 23, '\x01');
        bytes += std::string(static_cast<size_t>(samples) * 62, '\x02');
        for (const auto& name : drumNames)
            bytes += Record(name, 27);
        return bytes;
    }
};

} // namespace LegacyTesting
