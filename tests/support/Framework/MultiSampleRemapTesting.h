#pragma once

// Stored sounds that refer to multisamples, built in one line each, and a voice model whose patches
// play multisamples, for the tests of multisample remapping.

#include "Bank/PCM/MultiSampleSet.pb.h"
#include "Bank/Performance.pb.h"
#include "Bank/Program.pb.h"
#include "Database/SoundLibrary/MultiSampleRemap.h"
#include "Object/Storable/Uuid.h"
#include "Parameter/Descriptors/Voice/VoiceModelManager.h"
#include "SubRate/Components/PcmOsc/PcmOsc.pb.h"
#include "SubRate/Components/XvdPianoType/XvdPianoType.pb.h"

#include <string>
#include <vector>

namespace MultiSampleRemapTesting
{

using namespace Corvane;
using RemapTable = MultiSampleRemap::RemapTable;

/** A UUID whose last byte is n, to be read easily in log lines. */
inline Poco::UUID SampleUuid(int n)
{
    std::string bytes(16, '\0');
    bytes[0] = 0x5a;
    bytes[15] = static_cast<char>(n);
    Poco::UUID uuid;
    Uuid::FromBytes(bytes, uuid);
    return uuid;
}

inline std::string Bytes(const Poco::UUID& uuid)
{
    std::string bytes;
    Uuid::ToBytes(uuid, bytes);
    return bytes;
}

/** A set with one multisample zone per UUID, in order. */
inline ZelmProtocolMessage::MultiSampleSet SetOf(const std::vector<Poco::UUID>& samples)
{
    ZelmProtocolMessage::MultiSampleSet set;
    for (const Poco::UUID& sample : samples)
        set.add_velocity_zone()->mutable_multisample_reference()->set_uuid(Bytes(sample));
    return set;
}

/** The multisample UUIDs of a set's zones, in order; a zone without a reference reads as "-". */
inline std::vector<std::string> SamplesOf(const ZelmProtocolMessage::MultiSampleSet& set)
{
    std::vector<std::string> samples;
    for (const auto& zone : set.velocity_zone())
    {
        Poco::UUID uuid;
        samples.push_back(zone.has_multisample_reference() &&
                                  Uuid::FromBytes(zone.multisample_reference().uuid(), uuid)
                              ? uuid.toString()
                              : "-");
    }
    return samples;
}

/** A voice model whose patch data is a PcmOsc: its two sets are remapped and listed. */
class PcmTestVoiceModel : public PatchMultiSampleRemapper
{
public:
    int32_t RemapPatchMultiSamples(std::string& data, const RemapTable& table,
                                   std::string& log) const override
    {
        ZelmProtocolMessage::PcmOsc osc;
        if (!osc.ParseFromString(data))
            return 0;
        const int32_t count =
            MultiSampleRemap::RemapMultiSampleSet(*osc.mutable_multi_sample_set(), table, log) +
            MultiSampleRemap::RemapMultiSampleSet(*osc.mutable_alternate_multi_sample_set(), table, log);
        if (count != 0)
            data = osc.SerializeAsString();
        return count;
    }

    std::vector<ZelmProtocolMessage::MultiSampleSet>
    GetPatchMultiSampleSets(const std::string& data) const override
    {
        ZelmProtocolMessage::PcmOsc osc;
        if (!osc.ParseFromString(data))
            return {};
        std::vector<ZelmProtocolMessage::MultiSampleSet> sets;
        if (osc.has_multi_sample_set())
            sets.push_back(osc.multi_sample_set());
        if (osc.has_alternate_multi_sample_set())
            sets.push_back(osc.alternate_multi_sample_set());
        return sets;
    }

    static Poco::UUID Key() { return Poco::UUID("6ba7b812-9dad-11d1-80b4-00c04fd430c8"); }
};

/** The process's voice models for one test: "Off" and the test model, gone afterwards. */
class ScopedVoiceModels
{
public:
    ScopedVoiceModels()
    {
        delete VoiceModelManager::GetInstance();
        VoiceModelManager& models = *VoiceModelManager::GetInstance();
        models.RegisterVoiceModel("Off", OffKey());
        models.RegisterVoiceModel("PCM Test", PcmTestVoiceModel::Key(), &pcm);
    }
    ~ScopedVoiceModels() { delete VoiceModelManager::GetInstance(); }

    static Poco::UUID OffKey()
    {
        Poco::UUID uuid;
        Uuid::FromBytes(Uuid::MakeFactorySynthEngineUuid(0), uuid);
        return uuid;
    }

    PcmTestVoiceModel pcm;
};

/** A patch of the test model playing these multisamples from its main set. */
inline ZelmProtocolMessage::VoiceModelPatch PcmPatch(const std::vector<Poco::UUID>& samples)
{
    ZelmProtocolMessage::PcmOsc osc;
    *osc.mutable_multi_sample_set() = SetOf(samples);
    ZelmProtocolMessage::VoiceModelPatch patch;
    patch.set_name("PCM");
    patch.set_type_uuid(Bytes(PcmTestVoiceModel::Key()));
    patch.set_data(osc.SerializeAsString());
    return patch;
}

inline std::vector<std::string> SamplesOf(const ZelmProtocolMessage::VoiceModelPatch& patch)
{
    ZelmProtocolMessage::PcmOsc osc;
    osc.ParseFromString(patch.data());
    return SamplesOf(osc.multi_sample_set());
}

inline ZelmProtocolMessage::Program
ProgramOf(const std::vector<ZelmProtocolMessage::VoiceModelPatch>& patches)
{
    ZelmProtocolMessage::Program program;
    program.set_name("Program");
    for (const auto& patch : patches)
        *program.add_patch() = patch;
    return program;
}

} // namespace MultiSampleRemapTesting
