/*
 * Walks stored sound messages down to their velocity zones and rewrites each multisample UUID
 * through the remap table, counting and logging the changes. Programs are handled patch by patch
 * through the remapper of the patch's voice model. Performances reach their programs through the
 * instrument tracks. A patch of the earlier layout is remapped on a copy of its data and written
 * back in the current layout only when something changed.
 */
#include "Database/SoundLibrary/MultiSampleRemap.h"

#include "Bank/PCM/MultiSampleSet.pb.h"
#include "Bank/Performance.pb.h"
#include "Bank/Program.pb.h"
#include "Object/Storable/StoredTypeUuids.h"
#include "Object/Storable/Uuid.h"
#include "Parameter/Descriptors/Voice/VoiceModelManager.h"
#include "SubRate/Components/XvdPianoType/XvdPianoType.pb.h"

#include <utility>

namespace Corvane
{

bool MultiSampleRemap::RemapSampleReference(ZelmProtocolMessage::SampleReference& reference,
                                            const RemapTable& table, std::string& log)
{
    Poco::UUID from;
    Uuid::FromBytes(reference.uuid(), from);
    // The UUID is read out of its byte form for the lookup; an unknown one leaves the reference as
    // it was.
    const auto entry = table.find(from);
    if (entry == table.end())
    {
        log += "ERROR: Unable to remap unknown sample reference '" + from.toString() + "'\n";
        return false;
    }
    // A reference mapped to itself is neither changed nor logged, and it does not count.
    if (entry->second == from)
        return false;
    Uuid::ToBytes(entry->second, *reference.mutable_uuid());
    log += "Remapped '" + from.toString() + "' to '" + entry->second.toString() + "'\n";
    return true;
}

int32_t MultiSampleRemap::RemapMultiSampleSet(ZelmProtocolMessage::MultiSampleSet& set,
                                              const RemapTable& table, std::string& log)
{
    int32_t count = 0;
    // Zones without a multisample reference are skipped without a log line.
    for (auto& zone : *set.mutable_velocity_zone())
        if (zone.has_multisample_reference() &&
            RemapSampleReference(*zone.mutable_multisample_reference(), table, log))
            ++count;
    return count;
}

int32_t MultiSampleRemap::RemapPcmPatch(ZelmProtocolMessage::XvdPianoType& pianoType, const RemapTable& table,
                                        std::string& log)
{
    int32_t count = 0;
    // Three oscillators, each with a main and an alternate set, give six sets; the noise
    // oscillators below add three more.
    for (ZelmProtocolMessage::PcmOsc* osc :
         {pianoType.mutable_osc(), pianoType.mutable_resonance_osc(), pianoType.mutable_note_release_osc()})
    {
        count += RemapMultiSampleSet(*osc->mutable_multi_sample_set(), table, log);
        count += RemapMultiSampleSet(*osc->mutable_alternate_multi_sample_set(), table, log);
    }
    // The mechanical noise plays no alternate set.
    count += RemapMultiSampleSet(*pianoType.mutable_mechanical_noise_osc()->mutable_multi_sample_set(), table,
                                 log);
    count +=
        RemapMultiSampleSet(*pianoType.mutable_damper_noise_osc()->mutable_multi_sample_set_on(), table, log);
    count += RemapMultiSampleSet(*pianoType.mutable_damper_noise_osc()->mutable_multi_sample_set_off(), table,
                                 log);
    return count;
}

int32_t MultiSampleRemap::RemapProgram(ZelmProtocolMessage::Program& program, const RemapTable& table,
                                       std::string& log)
{
    int32_t count = 0;
    for (auto& patch : *program.mutable_patch())
    {
        const PatchMultiSampleRemapper* remapper = FindRemapper(patch);
        if (remapper == nullptr)
            continue;
        // A patch with a type UUID already holds its data in the current layout and is rewritten
        // in place.
        if (!patch.type_uuid().empty())
        {
            count += remapper->RemapPatchMultiSamples(*patch.mutable_data(), table, log);
            continue;
        }
        // A patch of the earlier layout that changes is written in the current one, which every
        // reader takes before the undeclared fields.
        std::string data = GetLegacyVoiceModelData(patch);
        // The copy is remapped first. When no reference changed, the patch stays in its earlier
        // layout, though the log may already hold error lines for unknown references.
        if (const int32_t changed = remapper->RemapPatchMultiSamples(data, table, log); changed != 0)
        {
            Uuid::ToBytes(GetLegacyVoiceModelTypeUuid(patch), *patch.mutable_type_uuid());
            patch.set_data(std::move(data));
            // The undeclared fields of the earlier layout are dropped once the type and data stand
            // in the declared ones.
            patch.GetReflection()->MutableUnknownFields(&patch)->Clear();
            count += changed;
        }
    }
    return count;
}

int32_t MultiSampleRemap::RemapPerformance(ZelmProtocolMessage::Performance& performance,
                                           const RemapTable& table, std::string& log)
{
    int32_t count = 0;
    // Tracks other than instrument tracks hold no program and add nothing.
    for (auto& track : *performance.mutable_track())
        if (track.has_instrument_track())
            count += RemapProgram(*track.mutable_instrument_track()->mutable_program(), table, log);
    return count;
}

int32_t MultiSampleRemap::ListPerformanceReferences(const ZelmProtocolMessage::Performance& performance,
                                                    const NameTable& names, std::string& log)
{
    int32_t count = 0;
    // Every track counts in the numbering, so that the lines name tracks by their position.
    for (int track = 0; track < performance.track_size(); ++track)
    {
        if (!performance.track(track).has_instrument_track())
            continue;
        const ZelmProtocolMessage::Program& program = performance.track(track).instrument_track().program();
        // Patch and zone numbers also count the entries that are skipped, so each line gives the
        // entry's position.
        for (int patch = 0; patch < program.patch_size(); ++patch)
        {
            const PatchMultiSampleRemapper* remapper = FindRemapper(program.patch(patch));
            if (remapper == nullptr)
                continue;
            const ZelmProtocolMessage::VoiceModelPatch& stored = program.patch(patch);
            // A patch of the earlier layout is read from its legacy data, as RemapProgram does,
            // but nothing is written back.
            const std::string data =
                stored.type_uuid().empty() ? GetLegacyVoiceModelData(stored) : stored.data();
            for (const auto& set : remapper->GetPatchMultiSampleSets(data))
                for (int zone = 0; zone < set.velocity_zone_size(); ++zone)
                {
                    if (!set.velocity_zone(zone).has_multisample_reference())
                        continue;
                    ++count;
                    Poco::UUID sample;
                    Uuid::FromBytes(set.velocity_zone(zone).multisample_reference().uuid(), sample);
                    log += "Track " + std::to_string(track) + ", Patch " + std::to_string(patch) + ", Zone " +
                           std::to_string(zone) + ": ";
                    // A UUID missing from the name table still counts, and its line names the
                    // UUID.
                    const auto name = names.find(sample);
                    log += name != names.end()
                               ? name->second + "\n"
                               : "Unable to find sample reference in name map '" + sample.toString() + "'\n";
                }
        }
    }
    return count;
}

const PatchMultiSampleRemapper*
MultiSampleRemap::FindRemapper(const ZelmProtocolMessage::VoiceModelPatch& patch)
{
    // A type that is no UUID reads as the null UUID, which no model has: the off model, without
    // multisamples. A patch of the earlier layout names its model by its undeclared field.
    const VoiceModelManager& models = *VoiceModelManager::GetInstance();
    // A null result means the patch's model has no remapper, and the callers skip that patch.
    return models.GetPatchMultiSampleRemapper(models.FindVoiceModel(GetVoiceModelTypeUuid(patch)));
}

} // namespace Corvane
