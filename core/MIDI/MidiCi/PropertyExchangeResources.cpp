/*
 * Writes the bodies of the standard Property Exchange resources as JSON text by appending fixed
 * fragments around the given values. The list builders end every element with a comma and let
 * CloseList turn the last comma into the closing bracket, which also gives [] when nothing was
 * added. Identity, resource and id texts go in as stored; titles of channels and programs pass
 * through EscapeJsonString.
 */
#include "MIDI/MidiCi/PropertyExchangeResources.h"

#include "MIDI/MidiCi/MidiCiDeviceManager.h"
#include "MIDI/MidiCi/PropertyExchangeHeaders.h"
#include "Object/DatabaseObjectStore.h"

#include <algorithm>

namespace Corvane::Midi::MidiCi
{

namespace
{

const char* CanSetText(int32_t canSet)
{
    switch (canSet)
    {
    case 1:
        return "partial";
    case 2:
        return "full";
    default:
        return "none";
    }
}

const char* FlagText(bool flag)
{
    return flag ? "true" : "false";
}

/** Replaces the trailing comma of a list of objects by the closing bracket. */
void CloseList(std::string& text)
{
    // Only a trailing comma is replaced, so a list left at "[" becomes "[]".
    if (!text.empty() && text.back() == ',')
        text.back() = ']';
    else
        text.push_back(']');
}

} // namespace

std::string BuildResourceList(const std::vector<ResourceEntry>& resources,
                              const std::vector<SchemaResourceEntry>& schemaResources)
{
    if (resources.empty())
        return {};
    std::string text = "[";
    for (const ResourceEntry& entry : resources)
    {
        text.append("{\"resource\":\"").append(entry.resource).append("\"");
        // A plain entry mentions canSubscribe only when it is set, while the schema entries below
        // always write it as true or false.
        if (entry.canSubscribe != 0)
            text.append(",\"canSubscribe\":true");
        text.append("},");
    }
    for (const SchemaResourceEntry& entry : schemaResources)
    {
        text.append("{\"resource\":\"").append(entry.resource).append("\"");
        text.append(",\"canSet\":\"").append(CanSetText(entry.canSet)).append("\"");
        text.append(",\"canSubscribe\":").append(FlagText(entry.canSubscribe != 0));
        // The schema object refers to its schema by id through a midi+jsonschema reference.
        text.append(",\"schema\": {\"title\":\"").append(entry.schemaTitle).append("\"");
        text.append(",\"type\":\"object\",\"$ref\":\"midi+jsonschema://")
            .append(entry.schemaId)
            .append("\"}},");
    }
    CloseList(text);
    return text;
}

std::string BuildDeviceInfo(const RemoteDevice& device)
{
    if (GetManufacturerId(device.identityBlock) == 0)
        return {};
    const uint8_t* block = device.identityBlock.data();
    const DeviceIdentity& identity = device.identity;
    // The identity block is read in ranges: manufacturer bytes 0 to 2, family 3 and 4, model 5 and
    // 6, version 7 to 10; the names come from the identity.
    std::string text = "{\"manufacturerId\":[" + FormatByteList(block, 3) + "]";
    text.append(",\"manufacturer\":\"").append(identity.manufacturerName).append("\"");
    text.append(",\"familyId\":[").append(FormatByteList(block + 3, 2)).append("]");
    text.append(",\"family\":\"").append(identity.familyName).append("\"");
    text.append(",\"modelId\":[").append(FormatByteList(block + 5, 2)).append("]");
    text.append(",\"model\":\"").append(identity.modelName).append("\"");
    text.append(",\"versionId\":[").append(FormatByteList(block + 7, 4)).append("]");
    text.append(",\"version\":\"").append(identity.version).append("\"}");
    return text;
}

std::string BuildChannelList(const std::string& title, int32_t channel, const std::string& programTitle,
                             int32_t bankMsb, int32_t bankLsb, int32_t program,
                             const std::string& programListResId, const std::string& programListTitle,
                             const std::vector<std::string>& furtherResources)
{
    // The result is a one-element array; its links array holds the ProgramList link first, then
    // one object per further resource, and the text is closed by ]}].
    std::string text = "[{\"title\":\"" + EscapeJsonString(title) + "\"";
    text.append(",\"channel\":").append(std::to_string(channel));
    text.append(",\"programTitle\":\"").append(EscapeJsonString(programTitle)).append("\"");
    text.append(",\"bankPC\":[")
        .append(std::to_string(bankMsb))
        .append(",")
        .append(std::to_string(bankLsb))
        .append(",")
        .append(std::to_string(program))
        .append("]");
    // The resId and the further resource names are written unescaped, unlike the titles.
    text.append(",\"links\":[{\"resource\":\"ProgramList\",\"resId\":\"")
        .append(programListResId)
        .append("\"");
    text.append(",\"title\":\"").append(EscapeJsonString(programListTitle)).append("\"}");
    for (const std::string& resource : furtherResources)
        text.append(",{\"resource\":\"").append(resource).append("\"}");
    text.append("]}]");
    return text;
}

std::string BuildProgramList(const std::vector<ProgramListEntry>& entries, int32_t count,
                             DatabaseObjectStore* store, int32_t offset, int32_t limit)
{
    // Every bound is taken to the list that exists, so no index outside it is ever read.
    const int64_t size = std::clamp<int64_t>(count, 0, static_cast<int64_t>(entries.size()));
    const int64_t first = std::clamp<int64_t>(offset, 0, size);
    const int64_t remaining = size - first;
    const int64_t end = first + (limit < 0 ? remaining : std::min<int64_t>(limit, remaining));

    std::string text = "[";
    for (int64_t i = first; i < end; ++i)
    {
        DatabaseObjectStore::Record record;
        std::string title;
        // The title stays empty when there is no store or the row cannot be read, so the entry is
        // still listed.
        if (store != nullptr && store->ReadRecordByRowId(entries[static_cast<size_t>(i)].rowId, record))
            title = record.info().name();
        text.append("{\"title\":\"").append(EscapeJsonString(title)).append("\"");
        // The program number is the entry's absolute index, not its position in the page: offset 8
        // starts at [0,0,8].
        text.append(",\"bankPC\":[0,0,").append(std::to_string(i)).append("]},");
    }
    CloseList(text);
    return text;
}

std::string FormatByteList(const uint8_t* bytes, int32_t count)
{
    std::string text;
    // A count of 0 or less gives empty text.
    for (int32_t i = 0; i < count; ++i)
    {
        if (i != 0)
            text.push_back(',');
        text.append(std::to_string(bytes[i]));
    }
    return text;
}

} // namespace Corvane::Midi::MidiCi
