#pragma once

// Doubles for what a program meets: the track it sits on, the voices of its sounding data, a voice
// model besides "Off" whose patches have every shared child, and the patch limits the test raises.

#include "ModelTesting.h"

#include "Bank/Effect/EffectRackOwner.h"
#include "Bank/Program/Program.h"
#include "Bank/Program/ProgramPatchBase.h"
#include "Bank/Program/ProgramTrack.h"
#include "Bank/Program/VoiceModelBase.h"
#include "Bank/Program/Voices/SoundingProgramVoices.h"
#include "Object/Storable/Uuid.h"
#include "Parameter/Descriptors/Voice/SynthLimits.h"
#include "Parameter/Descriptors/Voice/VoiceModelManager.h"
#include "SubRate/Components/EQ/ThreeBandEQTrack.h"

#include <memory>
#include <string>
#include <utility>
#include <vector>

namespace PatchTesting
{

using namespace Corvane;
using namespace ModelTesting;

/** What happened, in order, across the doubles of one test. */
using EventLog = std::vector<std::string>;

/** The voices of a sounding program: every call is logged with the engagement of the patches. */
class RecordingVoices : public SoundingProgramVoices
{
public:
    explicit RecordingVoices(EventLog& eventLog)
        : log(eventLog)
    {
    }

    void ReleaseAllVoices() override { log.push_back("release all voices"); }
    void QuickReleaseAllVoices() override { log.push_back("quick-release all voices"); }
    void QuickReleasePatchVoices(int32_t patchIndex) override
    {
        log.push_back("quick-release patch " + std::to_string(patchIndex));
    }
    int32_t GetNumPatchVoiceLists() override { return numPatchLists; }
    void ForgetPreparedNotes() override { log.push_back("forget prepared notes"); }

    EventLog& log;
    int32_t numPatchLists = 2;
};

/** A track in a performance whose other tracks use `otherPatches` patches and `otherEffects` insert
    effects; it is also its program's rack owner and the track of the rack's EQ, can always play, and
    notes the warnings.
*/
class TestProgramTrack : public TestPerformance,
                         public ProgramTrack,
                         public EffectRackOwner,
                         public InsertEffectPerformance,
                         public ThreeBandEQTrack
{
public:
    TestProgramTrack(EngineContext* context, bool inPerformance = true)
        : TestPerformance(context, "Track")
        , performance(inPerformance)
    {
    }

    ServerObject* GetTrackObject() override { return this; }
    ServerObject* GetPerformance() override { return performance ? this : nullptr; }
    ModulationContext* GetPerformanceContext() override { return performance ? this : nullptr; }
    int32_t CountPerformancePatches() override
    {
        return otherPatches + (current != nullptr ? current->GetPatches().GetNumChildren() : 0);
    }
    int32_t CountPerformanceInsertEffects() override
    {
        return otherEffects +
               (current != nullptr ? current->GetEffectRack().GetInsertEffects().GetNumChildren() : 0);
    }
    EffectRackOwner* GetEffectRackOwner() override { return this; }
    ThreeBandEQTrack* GetEqTrack() override { return this; }
    Program* GetCurrentProgram() override { return current; }
    ServerObject* GetProgramContainer() override { return container; }
    float GetZoneGain(int32_t, int32_t) override { return zoneGain; }

    void ReportResourceWarning(const std::string& text) override { warnings.push_back(text); }
    InsertEffectPerformance* GetEffectRackPerformance() override { return performance ? this : nullptr; }
    bool CanPlay() override { return true; }
    bool IsTrackEnabled() override { return true; }
    int32_t GetNumEffectsInUse() override { return CountPerformanceInsertEffects(); }
    MixerSignalSources* GetSignalSources() override { return nullptr; }

    bool performance;
    int32_t otherPatches = 0;
    int32_t otherEffects = 0;
    Program* current = nullptr;
    ServerObject* container = nullptr;
    std::vector<std::string> warnings;
    float zoneGain = 1.0f;
};

//==============================================================================
/** A patch with every shared child, as a real model's patch builds them. */
class FullPatch : public ProgramPatchBase
{
public:
    FullPatch(VoiceModelBase* model, Program* owningProgram, EventLog* eventLog, bool duo)
        : ProgramPatchBase(model, owningProgram, true)
        , log(eventLog)
        , duoMode(duo)
    {
        Initialise();
    }

    bool SupportsDuoMode() override { return duoMode; }
    bool HasVoiceVariation() override { return true; }
    void ReleaseVoiceModelResources() override
    {
        if (log != nullptr)
            log->push_back(std::string("free resources of patch ") + std::to_string(GetPatchIndex()) +
                           (IsEngaged() ? " (engaged)" : ""));
    }

    EventLog* log;
    bool duoMode;
};

/** A voice model with the factory number 8, so that the older tag 15 finds it. */
class FullVoiceModel : public VoiceModelBase
{
public:
    FullVoiceModel()
        : VoiceModelBase(Uuid::MakeFactorySynthEngineUuid(8), 1)
    {
    }

    int32_t GetTypeNumber() const override { return 8; }
    const char* GetName() const override { return "Full"; }
    const char* GetDescription() const override { return "every shared child"; }
    std::array<int32_t, 3> GetVoiceMemorySizes() const override { return {0, 0, 0}; }
    ProgramPatchBase* CreatePatch(Program* program) override
    {
        return new FullPatch(this, program, log, duo);
    }
    int32_t GetVoiceVectorCost() const override { return 7; }
    int32_t GetFixedSynthesisCost() const override { return 0; }

    Poco::UUID Key() const
    {
        Poco::UUID key;
        Uuid::FromBytes(GetUuid(), key);
        return key;
    }

    EventLog* log = nullptr;
    bool duo = false;
};

/** The process's voice models for one test: "Off", and "Full" when asked for. */
class ScopedVoiceModels
{
public:
    explicit ScopedVoiceModels(bool withFullModel)
    {
        delete VoiceModelManager::GetInstance();
        VoiceModelManager::GetInstance()->NotifyEngineRootCreated(nullptr); // "Off" first
        if (withFullModel)
            full.SetIndex(VoiceModelManager::GetInstance()->RegisterVoiceModel(full.GetName(), full.Key(),
                                                                               nullptr, &full));
    }
    ~ScopedVoiceModels() { delete VoiceModelManager::GetInstance(); }

    FullVoiceModel full;
};

/** "Off" and a voice model of the test's own, registered for one test; the model is built from the
    arguments.
*/
template <typename Model> class ScopedVoiceModel
{
public:
    template <typename... Args>
    explicit ScopedVoiceModel(Args&&... args)
        : model(std::forward<Args>(args)...)
    {
        delete VoiceModelManager::GetInstance();
        VoiceModelManager::GetInstance()->NotifyEngineRootCreated(nullptr); // "Off" first
        Poco::UUID key;
        Uuid::FromBytes(model.GetUuid(), key);
        model.SetIndex(
            VoiceModelManager::GetInstance()->RegisterVoiceModel(model.GetName(), key, nullptr, &model));
    }
    ~ScopedVoiceModel() { delete VoiceModelManager::GetInstance(); }

    Model model;
};

/** Patch and effect limits for one test; the defaults again afterwards. */
class ScopedPatchLimits
{
public:
    ScopedPatchLimits(int32_t perProgram, int32_t perPerformance, int32_t effectsPerPerformance = 14)
    {
        SynthLimits::Configuration configuration;
        configuration.maxNumPatchesPerProgram = perProgram;
        configuration.maxNumPatchesPerPerformance = perPerformance;
        configuration.maxNumPerformanceEffects = effectsPerPerformance;
        SynthLimits::Install(configuration);
    }
    ~ScopedPatchLimits() { SynthLimits::Install(SynthLimits::Configuration()); }
};

} // namespace PatchTesting
