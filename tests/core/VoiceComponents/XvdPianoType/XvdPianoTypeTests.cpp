/*
 * Tests XvdPianoType as the piano type owned by each patch of a test voice model. It covers the
 * type's children and defaults, its message round trip, and its modulation context and source ids.
 * It also covers the registry switch that enables every piano type, the order in which voice
 * modulators are computed, and how the multisample sets follow a bank that is replaced or removed.
 * The fixture recreates the voice model manager and registers PianoVoiceModel after "Off". It then
 * builds a program of two patches of that model, so each entry creates a PianoPatch, which makes
 * and adopts its XvdPianoType. Teardown drops the program before the manager and switches all
 * piano types off, so no test inherits another's global state.
 */
#include "VoiceComponents/XvdPianoType/XvdPianoType.h"

#include "../../Sample/MultiSampleBankTesting.h"
#include "ChildNames.h"
#include "ObjectValueTesting.h"
#include "PatchTesting.h"
#include "Sample/SampleServices.h"

#include "Bank/PCM/MultiSampleSet.h"
#include "Engine/EngineCallQueue.h"
#include "Engine/Voices/SoundingVoiceVector.h"
#include "Sample/Bank/SampleBankFlat.h"
#include "Sample/SampleBankManager.h"
#include "SubRate/Components/Modulator/ModulationProcessor/ModulationProcessor.h"
#include "SubRate/Components/Piano/PianoTypeRegistry.h"
#include "SubRate/Modulation/Modulators/Voice.h"
#include "SubRate/Modulation/Modulators/VoiceModulatorEntry.h"
#include "SubRate/Modulation/Routing/ModulationSource.h"
#include "VoiceComponents/XvdPianoType/VoiceModelPatch.h"

#include <gtest/gtest.h>

#include <atomic>
#include <memory>
#include <string>
#include <thread>
#include <vector>

using namespace PatchTesting;
using ObjectTesting::ChildNames;
using ObjectTesting::Set;

namespace
{

/** The patch of a voice model that plays a piano type: its own "Modulators" serve as the voice-model
    modulators, and the test sets the voice-modulator setting.
*/
class PianoPatch : public ProgramPatchBase, public VoiceModelPatch
{
public:
    // Initialise runs before the piano type is made from this patch, and the piano then becomes
    // one of the patch's children.
    PianoPatch(VoiceModelBase* model, Program* owningProgram)
        : ProgramPatchBase(model, owningProgram, true)
    {
        Initialise();
        piano = std::make_unique<XvdPianoType>(*this);
        AddChild(piano.get());
    }

    // The piano is taken out of the children before the owning unique_ptr destroys it.
    ~PianoPatch() override { RemoveChildren(IndexOfChild(piano.get()), 1, false); }

    // The piano voice model's sample hooks.
    void DropSampleReferences() override { piano->DropSampleReferences(); }
    // The flag is ignored; the piano refreshes its samples either way.
    void RefreshSamples(bool) override { piano->RefreshSamples(); }

    // The patch serves as the voice model's modulation context, so the piano's parent context is
    // this patch.
    ModulationContext* GetVoiceModelModulationContext() override { return this; }
    int32_t GetVoiceModulatorSetting() override { return voiceModulatorSetting; }
    // The patch's own modulator list stands in for the voice model modulators, so adding patch
    // modulators moves the piano's last source id.
    int32_t GetNumVoiceModelModulators() override { return GetModulatorList().GetNumChildren(); }
    DynamicModulator* GetVoiceModelModulator(int32_t index) override
    {
        return GetModulatorList().GetModulator(index);
    }

    // Static inline, so every patch shares it. The tests compare update intervals with it.
    static inline int32_t voiceModulatorSetting = 2;
    std::unique_ptr<XvdPianoType> piano;
};

class PianoVoiceModel : public VoiceModelBase
{
public:
    PianoVoiceModel()
        : VoiceModelBase(Uuid::MakeFactorySynthEngineUuid(21), 1)
    {
    }

    // The type number matches the 21 the model's uuid is made from.
    int32_t GetTypeNumber() const override { return 21; }
    const char* GetName() const override { return "Test Piano"; }
    const char* GetDescription() const override { return "a test model whose patches play a piano type"; }
    std::array<int32_t, 3> GetVoiceMemorySizes() const override { return {0, 0, 0}; }
    ProgramPatchBase* CreatePatch(Program* program) override { return new PianoPatch(this, program); }
    int32_t GetVoiceVectorCost() const override { return 1; }
    int32_t GetFixedSynthesisCost() const override { return 0; }

    // Converts the model's uuid bytes to the Poco form the manager registers by.
    Poco::UUID Key() const
    {
        Poco::UUID key;
        Uuid::FromBytes(GetUuid(), key);
        return key;
    }
};

/** A product, "Off" and the piano model registered, and a program of two piano patches. */
class XvdPianoTypeTest : public ::testing::Test
{
protected:
    XvdPianoTypeTest()
    {
        // Deleting the singleton gives this test a fresh manager from the next GetInstance.
        delete VoiceModelManager::GetInstance();
        VoiceModelManager::GetInstance()->NotifyEngineRootCreated(nullptr); // "Off" first
        // The index the manager returns is the value a patch's type parameter selects.
        model.SetIndex(VoiceModelManager::GetInstance()->RegisterVoiceModel(model.GetName(), model.Key(),
                                                                            nullptr, &model));
        program = std::make_unique<Program>("Program", context.get(), &track);
        // Makes two patch entries, then switches each one to the piano model, which creates a
        // PianoPatch through CreatePatch.
        program->GetPatches().CreateChild(-1, 2, ServerObject::directChangeMode);
        for (int32_t i = 0; i < 2; ++i)
            program->GetPatches().GetEntry(i)->GetTypeParameter().SetValue(Value(model.GetIndex()),
                                                                           ServerObject::directChangeMode);
    }

    ~XvdPianoTypeTest() override
    {
        // The program goes first, while the manager that made its patches still exists.
        program.reset();
        delete VoiceModelManager::GetInstance();
        // The enable switch is global, so it is turned off for later tests.
        PianoTypeRegistry::SetAllPianoTypesEnabled(false);
    }

    PianoPatch& Patch(int32_t index)
    {
        // A reference dynamic_cast throws std::bad_cast if the entry's patch is not a PianoPatch.
        return dynamic_cast<PianoPatch&>(*program->GetPatches().GetEntry(index)->GetPatch());
    }
    XvdPianoType& Piano(int32_t index = 0) { return *Patch(index).piano; }

    TestProduct product;
    ScopedPatchLimits limits{4, 4};
    PianoVoiceModel model;
    std::unique_ptr<EngineContext> context = MakeEngineContext();
    TestRoot root{context.get()};
    TestProgramTrack track{context.get()};
    std::unique_ptr<Program> program;
};

// Fills count string resonance levels with 1, 2, up to count percent, so a level read back shows
// which stored entry it came from.
ZelmProtocolMessage::XvdPianoType WithLevels(int32_t count)
{
    ZelmProtocolMessage::XvdPianoType message;
    for (int32_t i = 0; i < count; ++i)
        message.add_string_resonance_tone_level_percent()->set_value(static_cast<float>(i + 1));
    return message;
}

} // namespace

TEST_F(XvdPianoTypeTest, ThePatchsPianoTypeHasItsChildrenInOrderWithTheirDefaults)
{
    XvdPianoType& piano = Piano();
    EXPECT_STREQ(piano.GetName(), "Piano Type");
    EXPECT_STREQ(piano.GetStorageTypeName(), "XvdPianoType");
    EXPECT_EQ(piano.GetDatabaseTypes()[0], 7);
    EXPECT_EQ(piano.GetDatabaseTypes()[1], 0);
    EXPECT_EQ(piano.GetStorageVersion(), 0);
    EXPECT_EQ(ChildNames(piano), (std::vector<std::string>{"Modulators",
                                                           "Modulation Matrix",
                                                           "Piano Osc",
                                                           "Resonance Osc",
                                                           "Note Release Osc",
                                                           "Mechanical Noise Osc",
                                                           "Damper Noise Osc",
                                                           "String Resonance Levels",
                                                           "Filter",
                                                           "Amp",
                                                           "Amp EG",
                                                           "Keybed Size",
                                                           "Resonance Attack",
                                                           "Resonance Release",
                                                           "Repedal Scale",
                                                           "Damper Resonance Trim",
                                                           "Mechanical Noise Trim",
                                                           "Note Release Trim",
                                                           "Damper Down Noise Trim",
                                                           "Damper Up Noise Trim",
                                                           "Damper Resonance Trim Una Corda",
                                                           "Note Release Trim Una Corda",
                                                           "Last Note With Damper",
                                                           "Output Select"}));
    // Child 7 is "String Resonance Levels", holding seventeen levels named by their index.
    ServerObject* levels = piano.GetChild(7);
    ASSERT_EQ(levels->GetNumChildren(), 17);
    EXPECT_STREQ(levels->GetChild(0)->GetName(), "0");
    EXPECT_STREQ(levels->GetChild(16)->GetName(), "16");

    const struct
    {
        IntParameter* parameter;
        int32_t value;
    } defaults[] = {
        {&piano.GetKeybedSize(), 0},
        {&piano.GetResonanceAttack(), 40},
        {&piano.GetResonanceRelease(), 30},
        {&piano.GetRepedalScale(), 50},
        {&piano.GetDamperResonanceTrim(), 0},
        {&piano.GetNoteReleaseTrimUnaCorda(), 0},
        {&piano.GetLastNoteWithDamper(), 91},
        {&piano.GetOutputSelect(), 0},
        {&piano.GetStringResonanceLevel(0), 100},
        {&piano.GetStringResonanceLevel(16), 100},
        {&piano.GetAmp().GetLevelParameter(), 100},
    };
    for (const auto& d : defaults)
    {
        SCOPED_TRACE(d.parameter->GetName());
        EXPECT_EQ(d.parameter->GetIntValue(), d.value);
    }
    EXPECT_TRUE(piano.GetAmp().HasVelocityIntensity());
    // Both the Amp EG and the modulator list run at the patch's voice modulator setting of 2.
    EXPECT_EQ(piano.GetAmpEG().GetUpdateInterval(), PianoPatch::voiceModulatorSetting);
    EXPECT_EQ(piano.GetModulatorList().GetUpdateInterval(), PianoPatch::voiceModulatorSetting);
    // The piano osc's fourth child is its una corda set.
    EXPECT_STREQ(piano.GetPianoOsc().GetChild(3)->GetName(), "Una Corda MultiSample Set");
}

TEST_F(XvdPianoTypeTest, AStoredPianoTypeReadsBackWithItsStorageForms)
{
    XvdPianoType& piano = Piano(0);
    Set(piano.GetKeybedSize(), 2);
    Set(piano.GetResonanceAttack(), 65);
    Set(piano.GetDamperResonanceTrim(), -125);
    Set(piano.GetNoteReleaseTrimUnaCorda(), 60);
    Set(piano.GetLastNoteWithDamper(), 100);
    Set(piano.GetOutputSelect(), 3);
    Set(piano.GetStringResonanceLevel(4), 33);
    Set(piano.GetFilter().GetCutoffParameter(), 44);
    piano.GetModulatorList().CreateChild(-1, 2, ServerObject::directChangeMode);

    ZelmProtocolMessage::XvdPianoType message;
    // Writing shows the storage forms. The damper resonance trim of -125 is stored as -12.5 dB and
    // the una corda note release trim of 60 as 6.0 dB, tenths of a decibel each. Attack, levels
    // and cutoff keep their percent values.
    piano.WriteToMessage(message);
    // Two created modulators are written as two voice modulators.
    EXPECT_EQ(message.voice_modulator_size(), 2);
    EXPECT_EQ(message.keybed_size().value(), 2);
    EXPECT_FLOAT_EQ(message.resonance_attack_percent().value(), 65.0f);
    EXPECT_FLOAT_EQ(message.damper_resonance_trim_db().value(), -12.5f);
    EXPECT_FLOAT_EQ(message.note_release_trim_una_corda_db().value(), 6.0f);
    EXPECT_EQ(message.last_note_with_damper().value(), 100);
    EXPECT_EQ(message.output_select().value(), 3);
    // All seventeen levels are written, not just the one that was changed.
    ASSERT_EQ(message.string_resonance_tone_level_percent_size(), 17);
    EXPECT_FLOAT_EQ(message.string_resonance_tone_level_percent(4).value(), 33.0f);
    EXPECT_FLOAT_EQ(message.filter().filter_cutoff_percent().value(), 44.0f);
    EXPECT_FALSE(message.has_pan_output());

    // The second patch's piano reads the buffer, so the values cross from one piano type to
    // another.
    XvdPianoType& copy = Piano(1);
    ASSERT_TRUE(copy.ReadFromBuffer(message.SerializeAsString()));
    EXPECT_EQ(copy.GetModulatorList().GetNumChildren(), 2);
    EXPECT_EQ(copy.GetKeybedSize().GetIntValue(), 2);
    EXPECT_EQ(copy.GetResonanceAttack().GetIntValue(), 65);
    EXPECT_EQ(copy.GetDamperResonanceTrim().GetIntValue(), -125);
    EXPECT_EQ(copy.GetNoteReleaseTrimUnaCorda().GetIntValue(), 60);
    EXPECT_EQ(copy.GetLastNoteWithDamper().GetIntValue(), 100);
    EXPECT_EQ(copy.GetOutputSelect().GetIntValue(), 3);
    EXPECT_EQ(copy.GetStringResonanceLevel(4).GetIntValue(), 33);
    EXPECT_EQ(copy.GetFilter().GetCutoffParameter().GetIntValue(), 44);

    // A present but unset damper note reads as stored; an absent one as 91.
    message.clear_last_note_with_damper();
    ASSERT_TRUE(copy.ReadFromBuffer(message.SerializeAsString()));
    // Clearing the field gives 91, even though the copy held 100 just before.
    EXPECT_EQ(copy.GetLastNoteWithDamper().GetIntValue(), 91);
}

TEST_F(XvdPianoTypeTest, StringResonanceLevelsBeyondTheStoredOnesAreFullAndExtraOnesIgnored)
{
    const struct
    {
        int32_t stored;
        int32_t level8;
        int32_t level16;
    } cases[] = {
        {0, 100, 100},
        {8, 100, 100}, // levels "0" to "7" restored
        {17, 9, 17},
        {20, 9, 17}, // the first seventeen
    };
    XvdPianoType& piano = Piano();
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.stored);
        // Every level is set to 50 before each case, so a reading of 100 proves the level was
        // reset rather than kept.
        for (int32_t i = 0; i < XvdPianoType::numStringResonanceLevels; ++i)
            Set(piano.GetStringResonanceLevel(i), 50);
        piano.ReadFromMessage(WithLevels(c.stored));
        // Level i reads i + 1 when entry i was stored, and 100 otherwise.
        EXPECT_EQ(piano.GetStringResonanceLevel(0).GetIntValue(), c.stored > 0 ? 1 : 100);
        EXPECT_EQ(piano.GetStringResonanceLevel(7).GetIntValue(), c.stored >= 8 ? 8 : 100);
        EXPECT_EQ(piano.GetStringResonanceLevel(8).GetIntValue(), c.level8);
        EXPECT_EQ(piano.GetStringResonanceLevel(16).GetIntValue(), c.level16);
    }
}

TEST_F(XvdPianoTypeTest, TheDefaultMessageLeavesOnlyTheDamperNoteAndTheLevelsAboveZero)
{
    XvdPianoType& piano = Piano();
    Set(piano.GetResonanceAttack(), 70);
    Set(piano.GetMechanicalNoiseTrim(), -30);
    Set(piano.GetKeybedSize(), 1);
    Set(piano.GetLastNoteWithDamper(), 100);
    // The default instance has every field at its proto default. Fields such as resonance attack
    // read 0 even where the parameter's own default differs (40 for attack), while the damper note
    // reads 91 and the levels 100.
    piano.ReadFromMessage(ZelmProtocolMessage::XvdPianoType::default_instance());
    EXPECT_EQ(piano.GetLastNoteWithDamper().GetIntValue(), 91);
    for (IntParameter* parameter :
         {&piano.GetKeybedSize(), &piano.GetResonanceAttack(), &piano.GetRepedalScale(),
          &piano.GetMechanicalNoiseTrim(), &piano.GetDamperUpNoiseTrim(), &piano.GetOutputSelect()})
    {
        SCOPED_TRACE(parameter->GetName());
        EXPECT_EQ(parameter->GetIntValue(), 0);
    }
    EXPECT_EQ(piano.GetStringResonanceLevel(3).GetIntValue(), 100);
}

TEST_F(XvdPianoTypeTest, TheVoiceContextServesItsSlotsThePatchVoiceCountAndThePatchsModulators)
{
    XvdPianoType& piano = Piano();
    PianoPatch& patch = Patch(0);
    EXPECT_TRUE(piano.IsVoiceContext());
    // The parent context is the patch, reached through GetVoiceModelModulationContext.
    EXPECT_EQ(piano.GetParentContext(), static_cast<ModulationContext*>(&patch));
    EXPECT_EQ(&piano.GetPianoType(), &piano);
    // With no patch modulators, the last source id is 841.
    EXPECT_EQ(piano.GetLastSourceId(), 841);

    ModulationSource* voiceCount = piano.FindModulationSource(317);
    ASSERT_NE(voiceCount, nullptr);
    EXPECT_NE(dynamic_cast<PatchVoiceCount*>(voiceCount), nullptr);
    EXPECT_EQ(piano.FindModulationSource(317), voiceCount) << "one source for the process";

    piano.GetModulatorList().CreateChild(-1, 1, ServerObject::directChangeMode);
    // The piano's first own modulator answers at id 714. With only one modulator there, 718 finds
    // nothing.
    EXPECT_EQ(piano.FindModulationSource(714), piano.GetModulatorList().GetModulator(0));
    EXPECT_EQ(piano.FindModulationSource(718), nullptr);

    patch.GetModulatorList().CreateChild(-1, 2, ServerObject::directChangeMode);
    // Two patch modulators raise the last id from 841 to 849, four ids each: 842 to 845 for the
    // first and 846 to 849 for the second.
    EXPECT_EQ(piano.GetLastSourceId(), 849);
    DynamicModulator* second = patch.GetModulatorList().GetModulator(1);
    bool anyOutput = false;
    for (int32_t output = 0; output < 4; ++output)
    {
        SCOPED_TRACE(output);
        const bool offered = second->IsValidOutput(output);
        anyOutput = anyOutput || offered;
        // The second patch modulator answers at 846 + output only for the outputs it declares
        // valid; the other ids of its block find nothing.
        EXPECT_EQ(piano.FindModulationSource(846 + output), offered ? second : nullptr);
    }
    // At least one output must be valid, or the loop above would have checked only nulls.
    EXPECT_TRUE(anyOutput);

    // Beyond the patch's last modulator the own lookup answers: nothing there.
    EXPECT_EQ(piano.FindModulationSource(850), nullptr);
    EXPECT_EQ(piano.FindModulationSource(600), nullptr);
}

TEST_F(XvdPianoTypeTest, EveryPianoTypeIsEnabledAndDisabledThroughTheRegistry)
{
    // Fixture teardown leaves the switch off, so both pianos start disabled.
    EXPECT_FALSE(Piano(0).IsEnabled());
    EXPECT_FALSE(Piano(1).IsEnabled());
    XvdPianoType::SetAllPianoTypesEnabled(true);
    EXPECT_TRUE(Piano(0).IsEnabled());
    EXPECT_TRUE(Piano(1).IsEnabled());

    // A new piano type takes the global state.
    program->GetPatches().CreateChild(-1, 1, ServerObject::directChangeMode);
    // A third patch of the piano model, made while the switch is on, gets a piano type that is
    // enabled at once.
    program->GetPatches().GetEntry(2)->GetTypeParameter().SetValue(Value(model.GetIndex()),
                                                                   ServerObject::directChangeMode);
    EXPECT_TRUE(Piano(2).IsEnabled());

    // The stored state again changes nothing.
    Piano(1).SetEnabled(false);
    XvdPianoType::SetAllPianoTypesEnabled(true);
    // Switching on while already on leaves a piano that was disabled on its own as it is.
    EXPECT_FALSE(Piano(1).IsEnabled());

    XvdPianoType::SetAllPianoTypesEnabled(false);
    // Switching off reaches all three pianos.
    for (int32_t i = 0; i < 3; ++i)
        EXPECT_FALSE(Piano(i).IsEnabled()) << i;

    // A piano type that went is no longer reached.
    program->GetPatches().GetEntry(2)->GetTypeParameter().SetValue(Value(0), ServerObject::directChangeMode);
    // Patch 2's type was set to 0, which takes its piano type away, and switching on afterwards
    // still reaches piano 0.
    XvdPianoType::SetAllPianoTypesEnabled(true);
    EXPECT_TRUE(Piano(0).IsEnabled());
}

//==============================================================================
namespace
{

class EntryVector;

// A voice on lane 0 that hands back the vector it belongs to.
class EntryVoice : public Voice
{
public:
    ModulationSourceData* GetVoiceVector() override;
    int32_t GetLane() const override { return 0; }
    EntryVector* vector = nullptr;
};

/** One sounding voice, on lane 0, with the entries of the voice modulator slots. */
class EntryVector : public SoundingVoiceVector
{
public:
    // Links the voice back to this vector, so its GetVoiceVector answers with this vector.
    EntryVector() { voice.vector = this; }

    // Only lane 0 has a voice; every other lane yields null.
    Voice* GetVoice(int32_t lane) const override
    {
        return lane == 0 ? const_cast<EntryVoice*>(&voice) : nullptr;
    }
    VoiceModulatorEntry* GetVoiceModulatorEntry(int32_t index) const override
    {
        // Indices outside the slot range yield null rather than reading past the array.
        return index >= 0 && index < VoiceModulatorEntry::entriesPerVector
                   ? &entries[static_cast<size_t>(index)]
                   : nullptr;
    }

    EntryVoice voice;
    // Mutable because the const accessor hands out non-const entries; value-initialised.
    mutable std::array<VoiceModulatorEntry, VoiceModulatorEntry::entriesPerVector> entries{};
};

ModulationSourceData* EntryVoice::GetVoiceVector()
{
    return vector;
}

} // namespace

TEST_F(XvdPianoTypeTest, ProcessorsOfSharedValuesAreComputedBeforeTheSlotsThatReadThem)
{
    context->GetEngineCallQueue()->Stop(); // no engine thread: slot changes run on the caller
    XvdPianoType& piano = Piano();
    VoiceModulatorList& list = piano.GetModulatorList();
    // CreateChild returns how many slots it made, and both are needed.
    ASSERT_EQ(list.CreateChild(-1, 2, ServerObject::directChangeMode), 2);
    for (int32_t i = 0; i < 2; ++i)
        list.GetSlot(i)->GetTypeParameter().SetValue(
            Value(static_cast<int32_t>(ModulatorType::ModulationProcessor)), ServerObject::directChangeMode);
    auto processor = [&](int32_t i)
    { return dynamic_cast<ModulationProcessor*>(list.GetSlot(i)->GetTypedObject()); };
    ASSERT_NE(processor(0), nullptr);
    ASSERT_NE(processor(1), nullptr);
    // The first slot passes on the second's output, a voice-level source; the second the constant 1.
    processor(0)->GetSource().SetValue(Value(VoiceModulators::firstVoiceSourceId + 4),
                                       ServerObject::directChangeMode);
    processor(1)->GetSource().SetValue(Value(4), ServerObject::directChangeMode);
    // A selector on the piano reads the first voice source. It is set back to 0 before the test
    // ends.
    ModulationSourceSelector reader(&piano);
    reader.SetValue(Value(VoiceModulators::firstVoiceSourceId), ServerObject::directChangeMode);
    // Only the first processor reads a voice-level source.
    EXPECT_TRUE(processor(0)->DependsOnVoiceSources());
    EXPECT_FALSE(processor(1)->DependsOnVoiceSources());

    // In list order the first slot would read the second's output of no block yet.
    EntryVector vector;
    // Both slots read 1 only if the second slot's constant was computed before the first slot
    // passed it on, reversing list order.
    piano.ComputeVoiceModulators(vector);
    EXPECT_EQ(list.GetSlot(1)->GetValue(&vector, 0)[0], 1.0f);
    EXPECT_EQ(list.GetSlot(0)->GetValue(&vector, 0)[0], 1.0f);
    reader.SetValue(Value(0), ServerObject::directChangeMode);
}

//==============================================================================
namespace
{

/** An owner without a patch, for piano types made on another thread. */
class LoosePatch : public VoiceModelPatch
{
public:
    // An owner with no modulation context, an update setting of 1 and no voice model modulators.
    ModulationContext* GetVoiceModelModulationContext() override { return nullptr; }
    int32_t GetVoiceModulatorSetting() override { return 1; }
    int32_t GetNumVoiceModelModulators() override { return 0; }
    DynamicModulator* GetVoiceModelModulator(int32_t) override { return nullptr; }
};

} // namespace

TEST_F(XvdPianoTypeTest, PianoTypesMadeOnAnotherThreadMeetTheSwitchOnlyUnderTheRegistryLock)
{
    std::atomic<bool> done{false};
    std::atomic<int32_t> made{0};
    // The maker thread builds and destroys forty piano types against one LoosePatch, counting each
    // one.
    std::thread maker(
        [&]
        {
            LoosePatch owner;
            for (int32_t i = 0; i < 40; ++i)
            {
                auto piano = std::make_unique<XvdPianoType>(owner);
                made.fetch_add(1);
            }
            done = true;
        });
    bool enabled = false;
    // Meanwhile this thread flips the global switch until the maker is done, so construction and
    // destruction overlap the switching.
    while (!done.load())
    {
        enabled = !enabled;
        XvdPianoType::SetAllPianoTypesEnabled(enabled);
    }
    maker.join();
    EXPECT_EQ(made.load(), 40);

    // After the race, switching on still reaches a patch's piano and also a piano type made
    // afterwards.
    XvdPianoType::SetAllPianoTypesEnabled(true);
    EXPECT_TRUE(Piano(0).IsEnabled());
    LoosePatch owner;
    XvdPianoType late(owner);
    EXPECT_TRUE(late.IsEnabled());
}

namespace
{

/** The hooks of a sounding patch as the transition manager's sample-bank listener calls them. */
class PatchSampleHooks : public SampleBankManager::Listener
{
public:
    // Registers itself with the sample bank manager, and the destructor unregisters it.
    PatchSampleHooks(ProgramPatchBase& soundingPatch, SampleBankManager& sampleBanks)
        : patch(soundingPatch)
        , banks(sampleBanks)
    {
        banks.AddListener(this);
    }
    ~PatchSampleHooks() override { banks.RemoveListener(this); }

    // Before a bank goes, the patch drops its sample references; after it has gone, the patch
    // refreshes its samples.
    void SampleBankRemoving(SampleBankManager&, const SampleObjectId&) override
    {
        patch.DropSampleReferences();
    }
    void SampleBankRemoved(SampleBankManager&, const SampleObjectId&) override { patch.RefreshSamples(true); }

private:
    ProgramPatchBase& patch;
    SampleBankManager& banks;
};

} // namespace

TEST_F(XvdPianoTypeTest, EveryMultiSampleSetOfThePianoFollowsItsBankBeingReplacedAndRemoved)
{
    using SampleTesting::EngineBank;
    XvdPianoType& piano = Piano();
    const std::vector<std::pair<const char*, MultiSampleSet*>> sets = {
        {"piano", &piano.GetPianoOsc().GetMultiSampleSet()},
        {"piano una corda", &piano.GetPianoOsc().GetUnaCordaMultiSampleSet()},
        {"resonance", &piano.GetResonanceOsc().GetMultiSampleSet()},
        {"resonance una corda", &piano.GetResonanceOsc().GetUnaCordaMultiSampleSet()},
        {"note release", &piano.GetNoteReleaseOsc().GetMultiSampleSet()},
        {"note release una corda", &piano.GetNoteReleaseOsc().GetUnaCordaMultiSampleSet()},
        {"mechanical noise", &piano.GetMechanicalNoiseOsc().GetMultiSampleSet()},
        {"damper down", &piano.GetDamperNoiseOsc().GetDamperDownSet()},
        {"damper up", &piano.GetDamperNoiseOsc().GetDamperUpSet()},
    };
    // The hooks are registered before the bank is created, so the events of the bank changes below
    // reach the patch.
    PatchSampleHooks hooks(Patch(0), *SampleBankManagerOf(context.get()));
    EngineBank bank(*context);
    ZelmProtocolMessage::MultiSampleSet stored;
    auto& layer = *stored.add_velocity_zone();
    Uuid::ToBytes(EngineBank::Uuid(EngineBank::forward),
                  *layer.mutable_multisample_reference()->mutable_uuid());
    layer.set_level_percent(100.0f);
    // Every set reads the same stored set: one layer referring to forward at full level.
    for (const auto& [name, set] : sets)
        ASSERT_TRUE(set->ReadFromBuffer(stored.SerializeAsString())) << name;
    // Collects each set's first layer multisample, in the order of sets.
    const auto playing = [&sets]
    {
        std::vector<MultiSampleBase*> multiSamples;
        for (const auto& entry : sets)
            multiSamples.push_back(
                entry.second->GetVelocityLayers().GetLayer(0)->GetTypedObject()->GetMultiSample());
        return multiSamples;
    };
    ASSERT_EQ(playing(),
              std::vector<MultiSampleBase*>(sets.size(), bank.bank->GetMultiSample(EngineBank::forward)));

    // A second EngineBank with the same multisample ids takes the first bank's place, and every
    // set then plays the replacement's forward.
    auto replacement = std::make_unique<EngineBank>(*context);
    EXPECT_EQ(playing(), std::vector<MultiSampleBase*>(
                             sets.size(), replacement->bank->GetMultiSample(EngineBank::forward)));
    replacement.reset();
    // Removing the replacement leaves every set's first layer without a multisample.
    EXPECT_EQ(playing(), std::vector<MultiSampleBase*>(sets.size(), nullptr));
}
