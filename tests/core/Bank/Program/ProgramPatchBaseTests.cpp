/*
 * Checks the parameter rules and the message reading and writing shared by patch types, through a
 * program holding one dynamic patch whose type is set to 1. Damper control and trigger on key off
 * disable each other, and key off also disables the delay. Changing key off on an engaged patch of
 * a sounding program quick-releases its voices before the new value lands; KeyOffVoices shows this
 * by logging the value at that moment. The remaining tests cover note transposition, the patch's
 * place as a modulation context, and round trips of the shared fields and of the pan output
 * through generated, dynamic and unrelated message types.
 */
#include "Bank/Program/ProgramPatchBase.h"

#include "PatchTesting.h"
#include "TestEngine.h"

#include "Bank/Program/DynamicProgramPatch.h"

#include "ObjectValueTesting.h"
#include "TestPatch.pb.h"

#include <google/protobuf/dynamic_message.h>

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

    // Logs after the base call, so the value entry follows the quick-release entry and shows the
    // value in force while voices are released.
    void QuickReleasePatchVoices(int32_t patchIndex) override
    {
        RecordingVoices::QuickReleasePatchVoices(patchIndex);
        log.push_back("trigger on key off was " +
                      std::to_string(patch->GetTriggerOnKeyOff().GetValue().GetInt()));
    }

    // Set by the fixture once the patch exists; read only during a quick-release.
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
        // One patch is created, and the fixture reads its patch only after setting its type to 1.
        program->GetPatches().CreateChild(-1, 1, ServerObject::directChangeMode);
        slot = program->GetPatches().GetEntry(0);
        Set(slot->GetTypeParameter(), 1);
        patch = slot->GetPatch();
        // KeyOffVoices needs the patch to read the key-off value when a quick-release is called.
        voices.patch = patch;
    }

    // The program drops its pointer to the recording voices, which some tests hand it.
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
    // Each case gives the damper and key-off values, then whether delay, damper and key off are
    // enabled: key off on disables damper and delay, damper on disables key off, and both off
    // leave all three enabled.
    const Case cases[] = {{0, 0, true, true, true}, {1, 0, true, true, false}, {0, 1, false, false, true}};
    for (const Case& c : cases)
    {
        SCOPED_TRACE("damper " + std::to_string(c.damper) + ", key off " + std::to_string(c.keyOff));
        // Damper goes to 0 first so key off is set with damper off whatever the previous case
        // left, then damper takes its case value.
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
    // Engaged, on a sounding program with a voice list for the patch, so the change must reach the
    // voices.
    slot->Engage();

    Set(patch->GetTriggerOnKeyOff(), 1);

    // Quick-release of patch 0 comes first, while key off still reads 0.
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
    // Each case removes one condition: sounding voices, an engaged slot, or a voice list for the
    // patch; none logs anything.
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

        // Flips the current value so each case makes a real change.
        Set(patch->GetTriggerOnKeyOff(), 1 - patch->GetTriggerOnKeyOff().GetValue().GetInt());

        EXPECT_TRUE(log.empty());
    }
}

TEST_F(PatchTest, TheTransposedNoteAddsProgramAndPatchTransposition)
{
    Set(program->GetOctave(), -2);
    Set(program->GetTranspose(), 5);
    Set(patch->GetTranspose(), 60);
    // Octave -2 is -24 semitones, plus 5 from the program and 60 from the patch, giving 41.
    EXPECT_EQ(patch->GetTransposedNote(), -24 + 5 + 60);
}

TEST_F(PatchTest, ThePatchIsAModulationContextBelowItsProgram)
{
    EXPECT_EQ(patch->GetModulationScope(), static_cast<ModulationContext*>(patch));
    EXPECT_EQ(patch->GetParentContext(), static_cast<ModulationContext*>(program.get()));
    // Fixed values the patch reports for its modulation source id range and its voice vector cost.
    EXPECT_EQ(patch->GetFirstModulatorSourceId(), 586);
    EXPECT_EQ(patch->GetLastModulationSourceId(), 713);
    EXPECT_EQ(patch->GetVoiceVectorCost(), 7);
    EXPECT_EQ(EngineContextOf(patch->GetObjectTree()), engine.GetContextPointer());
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

    ZelmTestMessage::TestPatch message;
    // Writes the shared fields, including the two created modulators, into the test's patch
    // message.
    patch->WriteCommonToMessage(message);
    EXPECT_EQ(message.modulator_size(), 2);
    EXPECT_EQ(message.transpose().value(), -24);
    EXPECT_TRUE(message.has_output());

    // A second patch of the model, outside the program's list.
    DynamicProgramPatch spare("Spare", program.get(), 1);
    Set(spare.GetTypeParameter(), 1);
    ProgramPatchBase& copy = *spare.GetPatch();
    // A second patch with the same program and type reads the message back.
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
    copy.ReadCommonFromMessage(ZelmTestMessage::TestPatch());
    EXPECT_EQ(ValueOf(copy.GetTranspose()), 0);
    EXPECT_EQ(ValueOf(copy.GetDamperControl()), 0);
    EXPECT_EQ(copy.GetKeyZone().GetMinimumValue(), 0);
    EXPECT_EQ(copy.GetKeyZone().GetMaximumValue(), 127);
    EXPECT_EQ(copy.GetVelocityZone().GetMaximumValue(), 127);
    EXPECT_EQ(copy.GetModulatorList().GetNumChildren(), 0);
}

TEST_F(PatchTest, TheOutputGoesIntoAndComesBackFromThePanOutputFieldOfAModelsPatchMessage)
{
    PanOutput& output = patch->GetOutput();
    Set(output.GetLevelParameter(), -125);
    Set(output.GetPanParameter(), -40);
    Set(output.GetMuteParameter(), 1);
    Set(output.GetRandomPanParameter(), 1);
    ZelmProtocolMessage::PanOutput expected;
    output.WriteToMessage(expected);

    ZelmTestMessage::TestPatch message;
    // A solo flag already in the message's output must be overwritten, so the written output
    // matches a PanOutput written alone, byte for byte.
    message.mutable_output()->mutable_solo()->set_value(true); // replaced, not merged
    patch->WritePanOutput(message);
    ASSERT_TRUE(message.has_output());
    EXPECT_EQ(message.output().SerializeAsString(), expected.SerializeAsString());
    // Only the output field is written.
    EXPECT_FALSE(message.has_transpose()) << "the pair touches the output alone";

    // A patch of the model outside the program reads it back.
    DynamicProgramPatch spare("Spare", program.get(), 1);
    Set(spare.GetTypeParameter(), 1);
    PanOutput& copy = spare.GetPatch()->GetOutput();
    spare.GetPatch()->ReadPanOutput(message);
    EXPECT_EQ(ValueOf(copy.GetLevelParameter()), -125);
    EXPECT_EQ(ValueOf(copy.GetPanParameter()), -40);
    EXPECT_EQ(ValueOf(copy.GetMuteParameter()), 1);
    // Solo reads 0 because the written output replaced the preset true.
    EXPECT_EQ(ValueOf(copy.GetSoloParameter()), 0);
    EXPECT_EQ(ValueOf(copy.GetRandomPanParameter()), 1);

    // The same from a dynamic message of the type.
    google::protobuf::DynamicMessageFactory factory;
    // A dynamic message built from the same descriptor, so the same calls run on a message that is
    // not of the generated class.
    std::unique_ptr<google::protobuf::Message> dynamic(
        factory.GetPrototype(ZelmTestMessage::TestPatch::descriptor())->New());
    ASSERT_TRUE(dynamic->ParseFromString(message.SerializeAsString()));
    Set(copy.GetLevelParameter(), 0);
    spare.GetPatch()->ReadPanOutput(*dynamic);
    EXPECT_EQ(ValueOf(copy.GetLevelParameter()), -125);
    dynamic->Clear();
    spare.GetPatch()->WritePanOutput(*dynamic);
    // Writing into the cleared dynamic message gives the same bytes as the generated one.
    EXPECT_EQ(dynamic->SerializeAsString(), message.SerializeAsString());

    // An absent field reads as the default instance: 0.0 dB, centre, no switch on.
    spare.GetPatch()->ReadPanOutput(ZelmTestMessage::TestPatch());
    EXPECT_EQ(ValueOf(copy.GetLevelParameter()), 0);
    EXPECT_EQ(ValueOf(copy.GetPanParameter()), 0);
    EXPECT_EQ(ValueOf(copy.GetMuteParameter()), 0);
    EXPECT_EQ(ValueOf(copy.GetRandomPanParameter()), 0);
}

TEST_F(PatchTest, AMessageWithoutAPanOutputFieldLeavesTheOutputAlone)
{
    Set(patch->GetOutput().GetLevelParameter(), -200);
    // One type has no output field and the other has an output field that is not a PanOutput;
    // writing leaves each unchanged and reading leaves the level at -200.
    ZelmTestMessage::OutputlessPatch outputless;
    ZelmTestMessage::OtherOutputPatch other;
    other.mutable_output()->set_value(7);
    for (google::protobuf::Message* message :
         std::initializer_list<google::protobuf::Message*>{&outputless, &other})
    {
        SCOPED_TRACE(message->GetTypeName());
        const std::string before = message->SerializeAsString();
        patch->WritePanOutput(*message);
        EXPECT_EQ(message->SerializeAsString(), before);
        patch->ReadPanOutput(*message);
        EXPECT_EQ(ValueOf(patch->GetOutput().GetLevelParameter()), -200);
    }
}
