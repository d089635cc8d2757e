/*
 * Collects, per legacy multisample reference, the replacing multisample and the channel it plays.
 * The whole table is then written as one remapping message. Assign and Contains both build their
 * key through MakeLegacyMultiSampleReference, so the same bank, kind and index always meet the
 * same entry.
 */
#include "Sample/Legacy/Remap/LegacyRemapTable.h"

#include "Bank/PCM/VantorSupport/VantorMultiSampleRemapping.pb.h"
#include "Object/Files/CodedStreamOutput.h"

namespace Corvane
{

LegacyMultiSampleReference MakeLegacyMultiSampleReference(int32_t legacyBankNumber, int32_t kind,
                                                          int32_t index)
{
    LegacyMultiSampleReference reference;
    // Every id has these bytes except the last, which is set below.
    reference.id = {'Z', 'E', 'L', 'M', 0, 0, 0, 0, 0, 0, 0, 0, 'M', 'S', 0, 0};
    // Last byte is 2 × bank + kind, so bank 3 kind 1 gives 7. The result is truncated to 8 bits,
    // so bank 128 gives the same byte as bank 0.
    reference.id[15] =
        static_cast<uint8_t>(2 * static_cast<uint32_t>(legacyBankNumber) + static_cast<uint32_t>(kind));
    reference.index = index;
    return reference;
}

void LegacyRemapTable::Assign(int32_t legacyBankNumber, int32_t kind, int32_t index,
                              const SampleObjectId& multiSample, int32_t channelSelect)
{
    // operator[] inserts a new entry or overwrites an existing one.
    entries[MakeLegacyMultiSampleReference(legacyBankNumber, kind, index)] = {multiSample, channelSelect};
}

bool LegacyRemapTable::Contains(int32_t legacyBankNumber, int32_t kind, int32_t index) const
{
    return entries.count(MakeLegacyMultiSampleReference(legacyBankNumber, kind, index)) != 0;
}

bool WriteLegacyRemapTable(const LegacyRemapTable& table, const std::string& path)
{
    ZelmProtocolMessage::VantorMultiSampleRemapping message;
    // Entries come out in map order: by id bytes, then by index.
    for (const auto& [reference, target] : table.GetEntries())
    {
        auto* remap = message.add_remap();
        remap->mutable_old_multisample()->set_uuid(reference.id.data(), reference.id.size());
        remap->mutable_old_multisample()->set_index(reference.index);
        remap->mutable_new_multisample()->set_uuid(target.multiSample.ToByteString());
        remap->mutable_new_multisample()->set_channel_select(
            static_cast<ZelmProtocolMessage::SampleReference::ChannelSelect>(target.channelSelect));
    }
    CodedStreamOutput output;
    if (!output.Open(path, 0, true, true))
        return false;
    const bool written = output.WriteMessage(message);
    // Close runs even after a failed write; true only when both succeeded.
    return output.Close() && written;
}

} // namespace Corvane
