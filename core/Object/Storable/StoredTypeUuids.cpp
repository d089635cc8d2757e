/*
 * Resolves the type UUID and the parameter bytes of effect and voice-model records. A record with
 * type_uuid bytes converts them through Uuid::FromBytes. A record without them falls back to its
 * undeclared fields: the first field number listed in the kind's table is looked up to a factory
 * type number, which becomes a factory effect or synth-engine UUID. The same table, used as a
 * predicate through IsKeyOf, picks the field whose length-delimited content is the parameter data.
 */
#include "Object/Storable/StoredTypeUuids.h"

#include "Object/Storable/UnknownFields.h"
#include "Object/Storable/Uuid.h"
#include "SubRate/Fx/Effect.pb.h"
#include "SubRate/VoiceModels/VoiceModelPatch.pb.h"

#include <array>
#include <cstdint>
#include <utility>

namespace Corvane
{

namespace
{

using TypeTableEntry = std::pair<int, int32_t>; // undeclared field number, type number

// Every field number from 10 to 97 but 85; every type number from 0 to 87 but 79.
constexpr std::array<TypeTableEntry, 87> legacyEffectTypes = {{
    {10, 0},  {24, 1},  {25, 2},  {20, 3},  {73, 4},  {53, 5},  {64, 6},  {67, 7},  {39, 8},  {17, 9},
    {79, 10}, {76, 11}, {97, 12}, {22, 13}, {93, 14}, {70, 15}, {19, 16}, {56, 17}, {49, 18}, {88, 19},
    {82, 20}, {11, 21}, {63, 22}, {69, 23}, {44, 24}, {27, 25}, {26, 26}, {13, 27}, {89, 28}, {46, 29},
    {90, 30}, {34, 31}, {51, 32}, {35, 33}, {38, 34}, {42, 35}, {14, 36}, {96, 37}, {59, 38}, {33, 39},
    {66, 40}, {31, 41}, {41, 42}, {62, 43}, {92, 44}, {28, 45}, {91, 46}, {18, 47}, {43, 48}, {61, 49},
    {83, 50}, {75, 51}, {84, 52}, {21, 53}, {12, 54}, {29, 55}, {54, 56}, {37, 57}, {23, 58}, {57, 59},
    {45, 60}, {80, 61}, {48, 62}, {32, 63}, {94, 64}, {55, 65}, {58, 66}, {50, 67}, {68, 68}, {74, 69},
    {95, 70}, {71, 71}, {60, 72}, {72, 73}, {36, 74}, {30, 75}, {65, 76}, {52, 77}, {40, 78}, {47, 80},
    {77, 81}, {16, 82}, {78, 83}, {87, 84}, {81, 85}, {15, 86}, {86, 87},
}};

constexpr std::array<TypeTableEntry, 8> legacyVoiceModelTypes = {
    {{10, 1}, {11, 2}, {12, 3}, {13, 4}, {14, 5}, {15, 8}, {16, 9}, {19, 11}}};

// A linear search that returns the first entry with the given field number, or null.
template <size_t Size>
const TypeTableEntry* FindEntry(const std::array<TypeTableEntry, Size>& table, int number)
{
    for (const TypeTableEntry& entry : table)
        if (entry.first == number)
            return &entry;
    return nullptr;
}

template <size_t Size> auto IsKeyOf(const std::array<TypeTableEntry, Size>& table)
{
    // The lambda holds a reference to the table; the tables are namespace-scope constants, so they
    // outlive it.
    return [&table](int number) { return FindEntry(table, number) != nullptr; };
}

template <size_t Size>
int32_t LegacyTypeNumber(const google::protobuf::Message& message,
                         const std::array<TypeTableEntry, Size>& table)
{
    // GetUnknownFieldNumber gives -1 when no listed field is present; no entry has that key, so
    // the type number falls back to 0. For example, an effect record holding undeclared field 24
    // finds entry {24, 1} and gives type number 1.
    const TypeTableEntry* entry = FindEntry(table, GetUnknownFieldNumber(message, IsKeyOf(table)));
    return entry != nullptr ? entry->second : 0;
}

// The declared identifier when the record has one, else the earlier layout's.
template <typename Message>
Poco::UUID GetTypeUuid(const Message& message, Poco::UUID (*legacyTypeUuid)(const Message&))
{
    // Only an empty type_uuid selects the earlier layout; any nonempty bytes take the declared
    // path.
    if (message.type_uuid().empty())
        return legacyTypeUuid(message);
    Poco::UUID type;
    Uuid::FromBytes(message.type_uuid(), type);
    return type;
}

} // namespace

Poco::UUID GetLegacyEffectTypeUuid(const ZelmProtocolMessage::Effect& message)
{
    return Uuid::UuidOf(Uuid::MakeFactoryEffectUuid(LegacyTypeNumber(message, legacyEffectTypes)));
}

std::string GetLegacyEffectData(const ZelmProtocolMessage::Effect& message)
{
    // This uses the same predicate as GetLegacyEffectTypeUuid, so the data comes from the same
    // field that named the type.
    return GetUnknownFieldText(message, IsKeyOf(legacyEffectTypes));
}

Poco::UUID GetLegacyVoiceModelTypeUuid(const ZelmProtocolMessage::VoiceModelPatch& message)
{
    return Uuid::UuidOf(Uuid::MakeFactorySynthEngineUuid(LegacyTypeNumber(message, legacyVoiceModelTypes)));
}

std::string GetLegacyVoiceModelData(const ZelmProtocolMessage::VoiceModelPatch& message)
{
    return GetUnknownFieldText(message, IsKeyOf(legacyVoiceModelTypes));
}

Poco::UUID GetEffectAlgorithmUuid(const ZelmProtocolMessage::Effect& message)
{
    return GetTypeUuid(message, &GetLegacyEffectTypeUuid);
}

Poco::UUID GetVoiceModelTypeUuid(const ZelmProtocolMessage::VoiceModelPatch& message)
{
    return GetTypeUuid(message, &GetLegacyVoiceModelTypeUuid);
}

} // namespace Corvane
