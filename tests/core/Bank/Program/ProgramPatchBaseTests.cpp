#include "Bank/Program/ProgramPatchBase.h"

#include "PatchTesting.h"
#include "TestEngine.h"

#include "Bank/Program/DynamicProgramPatch.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>

using namespace PatchTesting;

namespace
{

void Set(ServerObject& parameter, int32_t value)
{
    parameter.SetValue(Value(value), ServerObject::directChangeMode);
}

/** Notes the value "Trigger on Key Off" has when the patch's voices are quick-released. */
class KeyOffVoices : public RecordingVoices
{
public:
    using RecordingVoices::RecordingVoices;

    void QuickReleasePatchVoices(int32_t patchIndex) override
    {
        RecordingVoices::QuickReleasePatchVoices(patchIndex);
        log.push_back("trigger on key off was " +
                      std::to_string(patch->GetTriggerOnKeyOff().GetValue().GetInt()));
    }

    ProgramPatchBase* patch = nullptr;
};

class PatchTest : public ::testing::Test
{
protected:
    PatchTest()
        : models(true)
    {
        models.full.log = &log;
        program = std::make_unique<Program>("Program", engine.GetContextPointer(), nullptr);
        program->GetPatches().CreateChild(-1, 1, ServerObject::directChangeMode);
        slot = program->GetPatches().GetEntry(0);
        Set(slot->GetTypeParameter(), 1);
        patch = slot->GetPatch();
        voices.patch = patch;
    }

    ~PatchTest() override { program->SetSoundingVoices(nullptr); }

    ScopedVoiceModels models;
    EngineTesting::TestEngine engine;
    EventLog log;
    KeyOffVoices voices{log};
    std::unique_ptr<Program> program;
    DynamicProgramPatch* slot = nullptr;
    ProgramPatchBase* patch = nullptr;
};

} // namespace

TEST_F(PatchTest, DamperControlAndTriggerOnKeyOffExcludeEachOther)
{
    struct Case
    {
        int32_t damper;
        int32_t keyOff;
        bool delayEnabled;
        bool damperEnabled;
        bool keyOffEnabled;
    };
    const Case cases[] = {{0, 0, true, true, true}, {1, 0, true, true, false}, {0, 1, false, false, true}};
    for (const Case& c : cases)
    {
        SCOPED_TRACE("damper " + std::to_string(c.damper) + ", key off " + std::to_string(c.keyOff));
        Set(patch->GetDamperControl(), 0);
        Set(patch->GetTriggerOnKeyOff(), c.keyOff);
        Set(patch->GetDamperControl(), c.damper);
        EXPECT_EQ(patch->GetDelay().IsEnabled(), c.delayEnabled);
        EXPECT_EQ(patch->GetDamperControl().IsEnabled(), c.damperEnabled);
        EXPECT_EQ(patch->GetTriggerOnKeyOff().IsEnabled(), c.keyOffEnabled);
    }
}

TEST_F(PatchTest, ChangingTriggerOnKeyOffQuickReleasesAnActivePatchFirst)
{
    program->SetSoundingVoices(&voices);
    slot->Engage();

    Set(patch->GetTriggerOnKeyOff(), 1);

    EXPECT_EQ(log, (EventLog{"quick-release patch 0", "trigger on key off was 0"}));
}

TEST_F(PatchTest, TriggerOnKeyOffLeavesVoicesAloneWhereThePatchDoesNotPlay)
{
    struct Case
    {
        const char* label;
        bool sounding;
        bool engaged;
        int32_t patchLists;
    };
    const Case cases[] = {{"program silent", false, true, 2},
                          {"patch not engaged", true, false, 2},
                          {"no voice list for the patch", true, true, 0}};
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.label);
        log.clear();
        program->SetSoundingVoices(c.sounding ? &voices : nullptr);
        voices.numPatchLists = c.patchLists;
        c.engaged ? slot->Engage() : slot->Disengage();

        Set(patch->GetTriggerOnKeyOff(), 1 - patch->GetTriggerOnKeyOff().GetValue().GetInt());

        EXPECT_TRUE(log.empty());
    }
}

TEST_F(PatchTest, TheTransposedNoteAddsProgramAndPatchTransposition)
{
    Set(program->GetOctave(), -2);
    Set(program->GetTranspose(), 5);
    Set(patch->GetTranspose(), 60);
    EXPECT_EQ(patch->GetTransposedNote(), -24 + 5 + 60);
}

TEST_F(PatchTest, ThePatchIsAModulationContextBelowItsProgram)
{
    EXPECT_EQ(patch->GetModulationScope(), static_cast<ModulationContext*>(patch));
    EXPECT_EQ(patch->GetParentContext(), static_cast<ModulationContext*>(program.get()));
    EXPECT_EQ(patch->GetFirstModulatorSourceId(), 586);
    EXPECT_EQ(patch->GetLastModulationSourceId(), 713);
    EXPECT_EQ(patch->GetVoiceVectorCost(), 7);
    EXPECT_EQ(patch->GetEngineContext(), engine.GetContextPointer());
}
