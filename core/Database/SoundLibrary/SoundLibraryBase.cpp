#include "Database/SoundLibrary/SoundLibraryBase.h"

#include <array>
#include <string_view>

namespace Corvane
{

namespace
{

struct DataTypeEntry
{
    std::string_view extension;
    std::string_view typeName;
    std::string_view otherTypeName; // a second stored type name of the same data type, or empty
};

// By ZelmProtocolMessage::SoundDatabase::DataType number.
constexpr std::array<DataTypeEntry, 20> dataTypes = {{
    {".corvane", "", ""},
    {".sample", "Sample", ""},
    {".multisample", "MultiSample", ""},
    {".multisampleset", "MultiSampleSet", ""},
    {".program", "Program", ""},
    {".performance", "Performance", ""},
    {".arpeggiopattern", "ArpeggiatorPatternParams", ""},
    {".xvdpianotype", "XvdPianoType", ""},
    {".scale", "Scale", ""},
    {".waveseq", "RhythmicStepGenerator", "WaveSequencer"},
    {".stepseq", "StepSequencer", ""},
    {".classicveg", "ClassicVectorEG", ""},
    {".effect", "Effect", ""},
    {".rsgmastercontrol", "RhythmicStepGeneratorMasterControl", ""},
    {".rsgtiminglane", "TimingLane", ""},
    {".rsgvaluelane", "RhythmicStepGeneratorLane", ""},
    {".soundlist", "SoundList", ""},
    {".multilanestepseq", "MultiLaneStepSequencer", ""},
    {".orbikphysics", "OrbikPhysics", ""},
    {".wavetable", "WaveTable", ""},
}};

struct ContentKind
{
    std::string_view name;
    std::string_view groupName;
};

// By content kind 1..8.
constexpr std::array<ContentKind, 8> contentKinds = {{
    {"Sample", "Sample"},
    {"MultiSample", "Sample"},
    {"MultiSampleSet", "Sample"},
    {"Monolithic PCM", "Sample"},
    {"Performance", "Performance"},
    {"Program", "Program"},
    {"VoiceModel", "VoiceModel"},
    {"Effect", "Effect"},
}};

constexpr std::array<std::string_view, 3> origins = {"Zelm", "Quem", "User"};

} // namespace

std::string SoundLibraryBase::GetFileExtension(int32_t dataType)
{
    if (dataType < 1 || dataType >= static_cast<int32_t>(dataTypes.size()))
        return std::string(dataTypes[0].extension);
    return std::string(dataTypes[static_cast<size_t>(dataType)].extension);
}

int32_t SoundLibraryBase::GetDataTypeFromTypeName(const std::string& typeName)
{
    for (size_t i = 1; i < dataTypes.size(); ++i)
        if (typeName == dataTypes[i].typeName ||
            (!dataTypes[i].otherTypeName.empty() && typeName == dataTypes[i].otherTypeName))
            return static_cast<int32_t>(i);
    return 0;
}

std::string SoundLibraryBase::GetContentKindName(int32_t contentKind)
{
    if (contentKind < 1 || contentKind > static_cast<int32_t>(contentKinds.size()))
        return "Unknown";
    return std::string(contentKinds[static_cast<size_t>(contentKind - 1)].name);
}

std::string SoundLibraryBase::GetContentKindGroupName(int32_t contentKind)
{
    if (contentKind < 1 || contentKind > static_cast<int32_t>(contentKinds.size()))
        return "Unknown";
    return std::string(contentKinds[static_cast<size_t>(contentKind - 1)].groupName);
}

std::string SoundLibraryBase::GetOriginName(int32_t origin)
{
    if (origin < 0 || origin >= static_cast<int32_t>(origins.size()))
        return "Unknown";
    return std::string(origins[static_cast<size_t>(origin)]);
}

int32_t SoundLibraryBase::GetOriginFromName(const std::string& name)
{
    for (size_t i = 0; i < origins.size(); ++i)
        if (name == origins[i])
            return static_cast<int32_t>(i);
    return 255;
}

} // namespace Corvane
