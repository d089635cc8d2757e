#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <vector>

namespace Corvane::Midi::MidiCi
{

/** A Property Exchange resource a device offers. */
struct ResourceEntry
{
    std::string resource;
    uint8_t canSubscribe = 0;
};

/** A Property Exchange resource described by a schema. */
struct SchemaResourceEntry
{
    std::string resource;
    std::string schemaTitle;
    std::string schemaId;
    /** 0 none, 1 partial, 2 full; any other value counts as none. */
    int32_t canSet = 0;
    uint8_t canSubscribe = 0;
};

/** What a device tells about itself beyond its identity block. */
struct DeviceIdentity
{
    /** Only the low byte is used: the number of simultaneous Property Exchange requests. */
    uint64_t simultaneousRequests = 0;
    std::vector<ResourceEntry> resources;
    std::vector<SchemaResourceEntry> schemaResources;
    std::string manufacturerName;
    std::string familyName;
    std::string modelName;
    std::string version;
};

/** The record kept of a device: its 16-byte identity block (manufacturer, family, model, software
    revision, category and, in its last four bytes, the receivable maximum SysEx size as four 7-bit
    groups) and its identity. A default record is empty: every number 0, every list and text empty.
*/
struct RemoteDevice
{
    std::array<uint8_t, 16> identityBlock{};
    DeviceIdentity identity;

    /** The one empty record of the process, answered for a device that was never discovered. */
    static const RemoteDevice& GetEmpty();
};

} // namespace Corvane::Midi::MidiCi
