#include "Bank/Program/ProgramPatchBase.h"

#include "PatchTesting.h"
#include "TestEngine.h"

#include "Bank/Program/DynamicProgramPatch.h"

#include "ObjectValueTesting.h"
#include "Parameter/SlopedDiscreteRange.pb.h"
#include "SubRate/Components/Modulator/Modulator.pb.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>

using namespace PatchTesting;

namespace
{

using ObjectTesting::Set;
using ObjectTesting::ValueOf;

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

/** The shared fields of a model's patch message, with the accessors the message classes have. */
struct CommonPatchMessage
{
    google::protobuf::RepeatedPtrField<ZelmProtocolMessage::Modulator> modulators;
    ZelmProtocolMessage::IntParameter transposeField;
    ZelmProtocolMessage::BoolParameter damperField;
    ZelmProtocolMessage::BoolParameter keyOffField;
    ZelmProtocolMessage::FloatParameter delayField;
    ZelmProtocolMessage::BoolParameter halfDamperField;
    ZelmProtocolMessage::SlopedDiscreteRange keyZoneField;
    ZelmProtocolMessage::SlopedDiscreteRange velocityZoneField;
    ZelmProtocolMessage::VoiceVariationSettings variationField;
    ZelmProtocolMessage::PanOutput outputField;

    auto* mutable_modulator() { return &modulators; }
    auto* mutable_transpose() { return &transposeField; }
    auto* mutable_damper_control() { return &damperField; }
    auto* mutable_trigger_on_key_off() { return &keyOffField; }
    auto* mutable_delay() { return &delayField; }
    auto* mutable_half_damper() { return &halfDamperField; }
    auto* mutable_key_zone() { return &keyZoneField; }
    auto* mutable_velocity_zone() { return &velocityZoneField; }
    auto* mutable_voice_variation() { return &variationField; }
    auto* mutable_output() { return &outputField; }
    const auto& modulator() const { return modulators; }
    const auto& transpose() const { return transposeField; }
    const auto& damper_control() const { return damperField; }
    const auto& trigger_on_key_off() const { return keyOffField; }
    const auto& delay() const { return delayField; }
    const auto& half_damper() const { return halfDamperField; }
    const auto& key_zone() const { return keyZoneField; }
    const auto& velocity_zone() const { return velocityZoneField; }
    const auto& voice_variation() const { return variationField; }
    const auto& output() const { return outputField; }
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

TEST_F(PatchTest, TheSharedPartOfAPatchMessageRoundTrips)
{
    Set(patch->GetTranspose(), -24);
    Set(patch->GetDamperControl(), 1);
    Set(patch->GetHalfDamper(), 1);
    Set(patch->GetDelay(), 750);
    Set(patch->GetKeyZone().GetMinimum(), 36);
    Set(patch->GetVelocityZone().GetMaximum(), 100);
    Set(patch->GetVoiceVariation()->GetMaster(), 150);
    Set(patch->GetOutput().GetLevelParameter(), -60);
    ASSERT_EQ(patch->GetModulatorList().CreateChild(-1, 2, ServerObject::directChangeMode), 2);

    CommonPatchMessage message;
    patch->WriteCommonToMessage(message);
    EXPECT_EQ(message.modulators.size(), 2);
    EXPECT_EQ(message.transposeField.value(), -24);

    // A second patch of the model, outside the program's list.
    DynamicProgramPatch spare("Spare", program.get(), 1);
    Set(spare.GetTypeParameter(), 1);
    ProgramPatchBase& copy = *spare.GetPatch();
    copy.ReadCommonFromMessage(message);
    EXPECT_EQ(ValueOf(copy.GetTranspose()), -24);
    EXPECT_EQ(ValueOf(copy.GetDamperControl()), 1);
    EXPECT_EQ(ValueOf(copy.GetHalfDamper()), 1);
    EXPECT_EQ(ValueOf(copy.GetDelay()), 750);
    EXPECT_EQ(copy.GetKeyZone().GetMinimumValue(), 36);
    EXPECT_EQ(copy.GetVelocityZone().GetMaximumValue(), 100);
    EXPECT_EQ(ValueOf(copy.GetVoiceVariation()->GetMaster()), 150);
    EXPECT_EQ(ValueOf(copy.GetOutput().GetLevelParameter()), -60);
    EXPECT_EQ(copy.GetModulatorList().GetNumChildren(), 2);

    // Absent fields read as their defaults: no transposition, the full zones, no modulators.
    copy.ReadCommonFromMessage(CommonPatchMessage());
    EXPECT_EQ(ValueOf(copy.GetTranspose()), 0);
    EXPECT_EQ(ValueOf(copy.GetDamperControl()), 0);
    EXPECT_EQ(copy.GetKeyZone().GetMinimumValue(), 0);
    EXPECT_EQ(copy.GetKeyZone().GetMaximumValue(), 127);
    EXPECT_EQ(copy.GetVelocityZone().GetMaximumValue(), 127);
    EXPECT_EQ(copy.GetModulatorList().GetNumChildren(), 0);
}
