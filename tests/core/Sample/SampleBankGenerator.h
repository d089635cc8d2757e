/*
 * Turns small in-memory descriptions into the files a sample bank is opened from, so that tests
 * build their own banks instead of carrying binary blobs. BuildBankMetadata serializes a
 * BankDescription into a flatbuffer. MakePcmImage wraps raw PCM in the length-prefixed "Zelm"
 * container. WritePlainBank lays out a folder holding the metadata file, one PCM image per entry
 * of pcmFiles and a precache image whose bytes MakePrecacheData copies out of those PCM files.
 * MakePackagedBankFile instead joins metadata, precache and PCM images into one file behind a
 * single header.
 */
#pragma once

// Builds sample-bank metadata, monolithic PCM images and packaged bank files from small descriptions,
// so that the tests make their own files instead of carrying binary blobs.

#include "Object/Files/CodedStreamOutput.h"
#include "Sample/Format/SampleBank_generated.h"
#include "Sample/Format/SampleObjectId.h"
#include "Storage/FileInfo.pb.h"
#include "Storage/ObjectInfo.pb.h"

#include <cstdint>
#include <filesystem>
#include <fstream>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

namespace SampleTesting
{

namespace Format = Corvane::SampleBankFormat;

// One precached region: the PCM file's bytes start through end, both inclusive, are copied to
// precacheOffset in the precache data, together with the 32 bytes that follow.
struct PrecacheRange
{
    uint32_t precacheOffset = 0;
    uint32_t start = 0;
    uint32_t end = 0;
};

struct SampleDescription
{
    // data_type 1 (own data) unless linkTo is set, then 2; rawDataType overrides both when not 0.
    int linkTo = -1;
    uint8_t rawDataType = 0;
    uint8_t fileIndex = 0;
    uint32_t byteOffset = 0;
    uint32_t frames = 0;
    uint32_t sampleRate = 48000;
    uint8_t bytesPerSample = 2;
    uint8_t channels = 1;
    uint8_t compressed = 0;
    float pitch = 0;
    std::vector<PrecacheRange> ranges;
    std::vector<std::vector<int32_t>> coefficients; // one entry per channel
    std::vector<float> gains;                       // one entry per channel, beside coefficients
    uint32_t start0 = 0;
    uint32_t loopStart = 0;
    // When set, this is written as the sample table's frame count in place of frames, so a test
    // can make the two disagree.
    std::optional<uint32_t> frameCount;
    uint32_t start7 = 0;
    uint32_t start8 = 0;
    std::vector<uint32_t> starts1To6;
    uint32_t reverseEnd = 0;
    uint32_t reverseStart = 0;
    float level = 0;
    bool reverse = false;
    bool oneShot = false;
    // Adds a start-state set with fixed channel values; see BuildBankMetadata.
    bool withStartStates = false;
};

struct KeyZoneDescription
{
    uint16_t sampleIndex = 0;
    uint8_t channelSelect = 0;
    uint8_t bottomKey = 0;
    uint8_t topKey = 127;
    uint8_t rootKey = 60;
    float tune = 0;
    std::vector<float> levelPair;
    std::optional<std::vector<float>> parameters;
};

struct MultiSampleDescription
{
    std::string name = "Multi";
    std::optional<std::string> origin;
    std::optional<std::string> uuid;
    // Defaults to one zone for sample 0 over keys 0 to 127, so an untouched description still maps
    // a sample.
    std::vector<KeyZoneDescription> zones{KeyZoneDescription()};
    std::vector<std::string> labels;
    uint8_t attribute = 0;
};

struct BankDescription
{
    int32_t bankNumber = 7;
    std::optional<std::string> origin = std::string("Zelm");
    std::string name = "Test Bank";
    std::vector<MultiSampleDescription> multiSamples{MultiSampleDescription()};
    // A single default sample has zero frames and no ranges, so tests that read PCM set frames and
    // ranges themselves.
    std::vector<SampleDescription> samples{SampleDescription()};
};

// Serializes the samples first, then the multisamples, then the root, because flatbuffers needs
// every child offset before the table that refers to it. Optional vectors and strings that are
// empty or unset are written as offset 0, so they are absent from the buffer instead of being
// present and empty.
inline std::vector<uint8_t> BuildBankMetadata(const BankDescription& bank)
{
    flatbuffers::FlatBufferBuilder builder;
    std::vector<flatbuffers::Offset<Format::SampleTable>> samples;
    for (const auto& s : bank.samples)
    {
        flatbuffers::Offset<void> data;
        uint8_t type = 0;
        // A linked sample carries only the index of the sample it links to; its own ranges,
        // codings and frames are not written.
        if (s.linkTo >= 0)
        {
            data = Format::CreateSampleLinkTable(builder, static_cast<uint16_t>(s.linkTo), 0).Union();
            type = Format::SampleData_SampleLinkTable;
        }
        else
        {
            std::vector<flatbuffers::Offset<Format::PrecacheRangeTable>> ranges;
            for (const auto& r : s.ranges)
                ranges.push_back(Format::CreatePrecacheRangeTable(builder, r.precacheOffset, r.start, r.end));
            std::vector<flatbuffers::Offset<Format::ChannelCodingTable>> codings;
            // Each channel gets its coefficient vector and the gain at the same index; a channel
            // with no gain gets 0.
            for (size_t c = 0; c < s.coefficients.size(); ++c)
                codings.push_back(Format::CreateChannelCodingTable(builder,
                                                                   builder.CreateVector(s.coefficients[c]),
                                                                   c < s.gains.size() ? s.gains[c] : 0.0f));
            data = Format::CreateSampleDataTable(builder, s.fileIndex, s.byteOffset, s.frames, s.sampleRate,
                                                 s.bytesPerSample, s.channels, s.compressed,
                                                 codings.empty() ? 0 : builder.CreateVector(codings), 0,
                                                 s.pitch, ranges.empty() ? 0 : builder.CreateVector(ranges))
                       .Union();
            type = Format::SampleData_SampleDataTable;
        }
        // The union type is replaced without touching data, so a test can pair a data table with a
        // type it does not match.
        if (s.rawDataType != 0)
            type = s.rawDataType;
        flatbuffers::Offset<Format::StartStateSetTable> states;
        if (s.withStartStates)
        {
            // Each start state holds a single channel with the two given values; state0, state7
            // and one middle state are always the same, so tests can check them by value.
            auto makeState = [&](int32_t a, int32_t b)
            {
                std::vector<flatbuffers::Offset<Format::ChannelStateTable>> channels{
                    Format::CreateChannelStateTable(builder, a, b)};
                return Format::CreateStartStateTable(builder, builder.CreateVector(channels));
            };
            auto state0 = makeState(3 << 16, -5 * 65536);
            auto state7 = makeState(7 << 16, 0);
            std::vector<flatbuffers::Offset<Format::StartStateTable>> middle{makeState(1 << 16, 2 << 16)};
            states =
                Format::CreateStartStateSetTable(builder, state0, 0, state7, builder.CreateVector(middle));
        }
        // The three false arguments are written as constants, and the frame count falls back to
        // frames when frameCount is unset.
        samples.push_back(Format::CreateSampleTable(
            builder, static_cast<Format::SampleData>(type), data, s.start0, s.loopStart,
            s.frameCount.value_or(s.frames), s.start7, s.start8,
            s.starts1To6.empty() ? 0 : builder.CreateVector(s.starts1To6), s.reverseEnd, s.reverseStart,
            s.level, s.reverse, s.oneShot, false, false, states));
    }

    std::vector<flatbuffers::Offset<Format::MultiSampleTable>> multiSamples;
    for (const auto& m : bank.multiSamples)
    {
        std::vector<flatbuffers::Offset<Format::KeyZoneTable>> zones;
        for (const auto& z : m.zones)
        {
            flatbuffers::Offset<Format::KeyZoneParametersTable> parameters;
            if (z.parameters)
            {
                auto p = *z.parameters;
                // Pads with zeros or drops extra values so that exactly seven parameters reach the
                // table; for example, {1, 2} becomes {1, 2, 0, 0, 0, 0, 0}.
                p.resize(7);
                parameters =
                    Format::CreateKeyZoneParametersTable(builder, p[0], p[1], p[2], p[3], p[4], p[5], p[6]);
            }
            zones.push_back(Format::CreateKeyZoneTable(
                builder, Format::CreateSampleLinkTable(builder, z.sampleIndex, z.channelSelect), z.bottomKey,
                z.topKey, z.rootKey, false, z.tune,
                z.levelPair.empty() ? 0 : builder.CreateVector(z.levelPair), parameters));
        }
        std::vector<flatbuffers::Offset<flatbuffers::String>> labels;
        for (const auto& label : m.labels)
            labels.push_back(builder.CreateString(label));
        // The uuid string's bytes are stored as they are, so a 16-character string gives a 16-byte
        // UUID.
        multiSamples.push_back(Format::CreateMultiSampleTable(
            builder, builder.CreateString(m.name), builder.CreateVector(zones), m.attribute,
            m.origin ? builder.CreateString(*m.origin) : 0,
            m.uuid ? builder.CreateVector(reinterpret_cast<const uint8_t*>(m.uuid->data()), m.uuid->size())
                   : 0,
            labels.empty() ? 0 : builder.CreateVector(labels)));
    }

    auto root = Format::CreateSampleBankTable(
        builder, 0, bank.bankNumber, bank.origin ? builder.CreateString(*bank.origin) : 0,
        builder.CreateString(bank.name), builder.CreateVector(multiSamples), builder.CreateVector(samples));
    Format::FinishSampleBankTableBuffer(builder, root);
    // The bytes are copied out, because the builder's buffer goes away with the builder when it
    // goes out of scope.
    return {builder.GetBufferPointer(), builder.GetBufferPointer() + builder.GetSize()};
}

// Least significant byte first; for example, 500 (0x1F4) gives the bytes 0xF4, 0x01, 0x00, 0x00.
inline std::string LittleEndian32(uint32_t value)
{
    return {static_cast<char>(value), static_cast<char>(value >> 8), static_cast<char>(value >> 16),
            static_cast<char>(value >> 24)};
}

// A four-byte little-endian length followed by the bytes themselves; this is how every block of
// both file formats is framed.
inline std::string LengthPrefixed(const std::string& bytes)
{
    return LittleEndian32(static_cast<uint32_t>(bytes.size())) + bytes;
}

/** The bytes of a monolithic PCM file holding pcm. */
inline std::string MakePcmImage(const std::string& pcm)
{
    // The payload list names PCM, padding and ObjectInfo, one item each, in the same order as the
    // blocks written below.
    ZelmProtocolMessage::FileInfo info;
    info.set_zelm_file_version(1);
    for (const char* type : {"PCM", "padding", "ObjectInfo"})
    {
        auto* payload = info.add_payload_info();
        payload->set_type(type);
        payload->set_num_items(1);
    }
    std::string header = "Zelm" + LengthPrefixed(info.SerializeAsString());
    // The padding block makes the header exactly 60 bytes: the zero fill brings it to 56 and the
    // fill's own length prefix adds 4. The PCM block's length therefore sits at bytes 60 to 63,
    // which tests overwrite to change the claimed PCM size.
    header += LengthPrefixed(std::string(56 - header.size(), '\0'));
    ZelmProtocolMessage::ObjectInfo objectInfo;
    objectInfo.set_author("Zelm");
    return header + LengthPrefixed(pcm) + LengthPrefixed(objectInfo.SerializeAsString());
}

/** PCM bytes whose every byte tells its position, so that a read from the wrong place shows. */
inline std::string MakePattern(size_t size, uint32_t seed = 0)
{
    // Byte i is (7i + seed + 13 × (i / 256)) mod 256. The last term keeps 256-byte blocks from
    // repeating: byte 0 is 0 but byte 256 is 13, with seed 0. The seed lets banks of different
    // numbers hold different bytes.
    std::string bytes(size, '\0');
    for (size_t i = 0; i < size; ++i)
        bytes[i] = static_cast<char>((i * 7 + seed + (i >> 8) * 13) & 0xFF);
    return bytes;
}

struct PayloadEntry
{
    std::string type;
    int32_t version = 0;
    int32_t items = 1;
};

// The default header: one metadata item, one precache item, one PCM item for each PCM file, and
// one object-info item.
inline std::vector<PayloadEntry> StandardPayloads(int32_t pcmItems)
{
    return {{"Metadata", 0, 1}, {"Precache", 0, 1}, {"PCM", 0, pcmItems}, {"ObjectInfo", 0, 1}};
}

/** A packaged bank file: the header with the given entries, then the blocks. */
inline std::string MakePackagedBankFile(const std::vector<uint8_t>& metadata, const std::string& precachePcm,
                                        const std::vector<std::string>& pcmFiles,
                                        std::vector<PayloadEntry> payloads = {}, int32_t fileVersion = 1)
{
    // Only the header follows payloads; the blocks below are always written in the same order.
    // Custom entries therefore let a test make the header disagree with the contents.
    if (payloads.empty())
        payloads = StandardPayloads(static_cast<int32_t>(pcmFiles.size()));
    ZelmProtocolMessage::FileInfo info;
    info.set_zelm_file_version(fileVersion);
    for (const auto& p : payloads)
    {
        auto* payload = info.add_payload_info();
        payload->set_type(p.type);
        payload->set_version(p.version);
        payload->set_num_items(p.items);
    }
    // After the header come the metadata, the precache image, each PCM image and a short
    // object-info block, each length-prefixed.
    std::string file = "Zelm" + LengthPrefixed(info.SerializeAsString());
    file += LengthPrefixed(std::string(metadata.begin(), metadata.end()));
    file += LengthPrefixed(MakePcmImage(precachePcm));
    for (const auto& pcm : pcmFiles)
        file += LengthPrefixed(MakePcmImage(pcm));
    file += LengthPrefixed("object info");
    return file;
}

inline void WriteFile(const std::filesystem::path& path, const std::string& bytes)
{
    // Creates any missing parent folders and truncates an existing file, so rewriting a bank file
    // replaces it completely.
    std::filesystem::create_directories(path.parent_path());
    std::ofstream stream(path, std::ios::binary | std::ios::trunc);
    stream.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
}

inline void WriteFile(const std::filesystem::path& path, const std::vector<uint8_t>& bytes)
{
    WriteFile(path, std::string(bytes.begin(), bytes.end()));
}

/** The precache data of a bank whose samples' ranges point into pcm: each range's bytes and the 32
    bytes after it, placed at the range's precache offset.
*/
inline std::string MakePrecacheData(const BankDescription& bank, const std::vector<std::string>& pcmFiles)
{
    std::string precache;
    for (const auto& s : bank.samples)
        for (const auto& r : s.ranges)
        {
            const std::string& pcm = pcmFiles.at(s.fileIndex);
            // The range's end is inclusive, hence + 1, and 32 guard bytes follow; the range {0, 0,
            // 999} gives 1032 bytes at offset 0, which the manager tests expect as the precache
            // length.
            const size_t length = r.end - r.start + 33;
            // The precache data grows to cover each range in turn, and any gap between ranges
            // stays zero-filled.
            if (precache.size() < r.precacheOffset + length)
                precache.resize(r.precacheOffset + length, '\0');
            precache.replace(r.precacheOffset, length, pcm.substr(r.start, length));
        }
    return precache;
}

/** A plain bank in a folder: the bank file, its PCM files and its precache file. */
inline std::filesystem::path WritePlainBank(const std::filesystem::path& folder, const BankDescription& bank,
                                            const std::vector<std::string>& pcmFiles,
                                            bool withPrecache = true)
{
    // File names come from the ids of the origin and bank number, so the manager finds the files
    // by name; a missing origin goes through GetOriginFromName as an empty name.
    const uint8_t origin = Corvane::SampleObjectId::GetOriginFromName(bank.origin.value_or(""));
    const auto number = static_cast<uint16_t>(bank.bankNumber);
    const auto bankId = Corvane::SampleObjectId::MakeBankId(origin, number);
    WriteFile(folder / bankId.ToString(), BuildBankMetadata(bank));
    for (size_t i = 0; i < pcmFiles.size(); ++i)
        WriteFile(
            folder /
                Corvane::SampleObjectId::MakePcmFileId(origin, number, static_cast<uint32_t>(i)).ToString(),
            MakePcmImage(pcmFiles[i]));
    // The precache file takes the reserved precacheFileIndex instead of a PCM file index; without
    // it the folder holds only the metadata and the PCM files.
    if (withPrecache)
        WriteFile(folder / Corvane::SampleObjectId::MakePcmFileId(origin, number,
                                                                  Corvane::SampleObjectId::precacheFileIndex)
                               .ToString(),
                  MakePcmImage(MakePrecacheData(bank, pcmFiles)));
    return folder / bankId.ToString();
}

} // namespace SampleTesting
