#pragma once

#include "MIDI/MidiCi/RemoteDevice.h"

#include <cstdint>
#include <string>
#include <vector>

namespace Corvane
{
class DatabaseObjectStore;
}

namespace Corvane::Midi::MidiCi
{

/** One program of the list that "ProgramList" pages through: its sound-database row. */
struct ProgramListEntry
{
    int64_t rowId = 0;
};

// The bodies of the standard Property Exchange resources, complete texts without blanks. Identity texts
// are written as given; titles of channels and programs are escaped.

/** "ResourceList": the plain and the schema resources; empty without plain resources. */
std::string BuildResourceList(const std::vector<ResourceEntry>& resources,
                              const std::vector<SchemaResourceEntry>& schemaResources);

/** "DeviceInfo" of a device record; empty for a manufacturer ID of 0. */
std::string BuildDeviceInfo(const RemoteDevice& device);

/** "ChannelList": one channel with its program and its links to the program list and further
    resources.
*/
std::string BuildChannelList(const std::string& title, int32_t channel, const std::string& programTitle,
                             int32_t bankMsb, int32_t bankLsb, int32_t program,
                             const std::string& programListResId, const std::string& programListTitle,
                             const std::vector<std::string>& furtherResources);

/** "ProgramList": the entries from offset on, at most limit of them, titled by their stored records
    (empty when a record cannot be read or there is no store). An offset below 0 starts at 0, one past
    the list gives [], a limit below 0 means to the end; only the first count entries, and only those
    that exist, are ever read.
*/
std::string BuildProgramList(const std::vector<ProgramListEntry>& entries, int32_t count,
                             DatabaseObjectStore* store, int32_t offset, int32_t limit);

/** The bytes' unsigned decimal values joined by commas: 125,0,0. */
std::string FormatByteList(const uint8_t* bytes, int32_t count);

} // namespace Corvane::Midi::MidiCi
