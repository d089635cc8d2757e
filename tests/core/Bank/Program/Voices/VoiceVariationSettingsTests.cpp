/*
 * Tests a voice variation object that holds eight integer amounts, a master and seven sections,
 * each of which can carry modulations, and reads them from and writes them to a stored message. A
 * fixture hangs the object under a test root and patch. Helpers reduce its state to a vector of
 * values and a vector of modulation counts, so each test compares the whole object at once. The
 * cases cover the defaults of a new object, a round trip and the reading of older files, where a
 * half-scale master is doubled together with its modulation intensities. They also cover how
 * stored values out of range, not a number or infinite are held to each amount's range, and the
 * cap on stored modulations.
 */
#include "Bank/Program/Voices/VoiceVariationSettings.h"

#include "ModelTesting.h"

#include "SubRate/Modulation/Routing/ModulationBase.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>
#include <vector>

using namespace ModelTesting;
using StoredVariation = ZelmProtocolMessage::VoiceVariationSettings;
using FloatMessage = ZelmProtocolMessage::FloatParameter;

namespace
{

// Names in child order; the first test checks each child against the entry at its position, so a
// reordering of the children must be matched here.
const std::vector<std::string> sectionNames{"Master", "Pitch",    "Oscillator", "Filter",
                                            "Amp",    "Envelope", "LFO",        "Portamento"};

// Reads every child's integer value in child order, so one vector comparison checks all eight
// amounts.
std::vector<int32_t> Values(VoiceVariationSettings& settings)
{
    std::vector<int32_t> values;
    for (int32_t i = 0; i < settings.GetNumChildren(); ++i)
        values.push_back(settings.GetChild(i)->GetValue().GetInt());
    return values;
}

// The children of an amount are its modulations (IntensityOf casts them to ModulationBase), so
// this counts modulations per amount.
std::vector<int32_t> ModulationCounts(VoiceVariationSettings& settings)
{
    std::vector<int32_t> counts;
    for (int32_t i = 0; i < settings.GetNumChildren(); ++i)
        counts.push_back(settings.GetChild(i)->GetNumChildren());
    return counts;
}

/** A stored amount with one modulation of the given stored intensity. */
void StoreModulated(FloatMessage& field, float value, float intensity)
{
    field.set_value(value);
    // Each call appends, so calling it again on the same field adds a second modulation rather
    // than replacing the first.
    ZelmProtocolMessage::Modulation* modulation = field.mutable_modulation_list()->add_modulation();
    modulation->mutable_intensity()->set_float_value(intensity);
}

// Gives -1 when that child is not a ModulationBase, so a missing modulation fails a comparison
// instead of passing as an intensity of 0.
int32_t IntensityOf(ServerObject& parameter, int32_t index)
{
    auto* modulation = dynamic_cast<ModulationBase*>(parameter.GetChild(index));
    return modulation != nullptr ? modulation->GetIntensityParameter().GetValue().GetInt() : -1;
}

class VoiceVariationTest : public ::testing::Test
{
protected:
    // The settings sit under a patch under a root built on the engine context; the reference
    // object in the modulation test is attached the same way before it reads.
    VoiceVariationTest()
    {
        root.AddChild(&patch);
        patch.AddChild(&settings);
    }

    /** Every amount at a value that no reading gives by default, each with a modulation. */
    void Scramble()
    {
        // Every field gets 55 and one modulation of intensity 10; the asserts prove the read took,
        // so a later read that leaves 0 or 100 and no modulations must have overwritten all eight
        // amounts.
        StoredVariation stored;
        for (FloatMessage* field : {stored.mutable_master_percent(), stored.mutable_pitch_percent(),
                                    stored.mutable_oscillator_percent(), stored.mutable_filter_percent(),
                                    stored.mutable_amp_percent(), stored.mutable_envelope_percent(),
                                    stored.mutable_lfo_percent(), stored.mutable_portamento_percent()})
            StoreModulated(*field, 55.0f, 10.0f);
        settings.ReadFromMessage(stored);
        ASSERT_EQ(Values(settings), std::vector<int32_t>(8, 55));
        ASSERT_EQ(ModulationCounts(settings), std::vector<int32_t>(8, 1));
    }

    // Declared first because root and patch are built from the context, and members are built in
    // declaration order.
    std::unique_ptr<EngineContext> context = MakeEngineContext();
    TestRoot root{context.get()};
    TestPerformance patch{context.get(), "Patch"};
    VoiceVariationSettings settings;
};

} // namespace

TEST_F(VoiceVariationTest, ANewVariationVariesFullyButTheLfoLittle)
{
    EXPECT_STREQ(settings.GetName(), "Voice Variation");
    ASSERT_EQ(settings.GetNumChildren(), 8);
    for (int32_t i = 0; i < settings.GetNumChildren(); ++i)
    {
        ServerObject* child = settings.GetChild(i);
        SCOPED_TRACE(sectionNames[static_cast<size_t>(i)]);
        EXPECT_EQ(child->GetName(), sectionNames[static_cast<size_t>(i)]);
        // Only child 0 is the master, with range 0 to 200; every other amount runs 0 to 100.
        const bool master = i == 0;
        EXPECT_STREQ(child->GetParameterDescriptor()->GetName(),
                     master ? "Voice Variation Master" : "Percent Unsigned");
        EXPECT_EQ(child->GetParameterDescriptor()->GetMinInt(), 0);
        EXPECT_EQ(child->GetParameterDescriptor()->GetMaxInt(), master ? 200 : 100);
        EXPECT_TRUE(child->GetParameterDescriptor()->CanModulate());
    }
    // A new object has 100 everywhere except the LFO amount, child 6, at 10.
    EXPECT_EQ(Values(settings), (std::vector<int32_t>{100, 100, 100, 100, 100, 100, 10, 100}));
}

TEST_F(VoiceVariationTest, EveryAmountSurvivesARoundTrip)
{
    // The master at 150 lies above the sections' maximum of 100, and 0 on the last amount checks
    // that a zero is still stored.
    const std::vector<int32_t> amounts{150, 1, 22, 33, 44, 55, 66, 0};
    for (int32_t i = 0; i < settings.GetNumChildren(); ++i)
        settings.GetChild(i)->SetValue(Value(amounts[static_cast<size_t>(i)]),
                                       ServerObject::directChangeMode);
    StoredVariation written;
    settings.WriteToMessage(written);
    EXPECT_FLOAT_EQ(written.master_percent().value(), 150.0f);
    EXPECT_FLOAT_EQ(written.lfo_percent().value(), 66.0f);
    EXPECT_TRUE(written.has_portamento_percent()) << "0 is stored too";
    // Only the present master field is written; the older field stays unset.
    EXPECT_FALSE(written.has_original_master_percent());

    // This object is attached to no tree and is built fresh, so the values it reads can only come
    // from the written message.
    VoiceVariationSettings read;
    read.ReadFromMessage(written);
    EXPECT_EQ(Values(read), amounts);
}

TEST_F(VoiceVariationTest, OlderFilesAreBroughtToThePresentScale)
{
    // The function fills a fresh message; nullptr means nothing is filled, and defaultInstance
    // reads the message type's shared default instead.
    struct Case
    {
        const char* name;
        bool defaultInstance;
        void (*store)(StoredVariation&);
        std::vector<int32_t> values;
    };
    // An absent field reads as 0 for master, oscillator, filter, envelope and portamento and 100
    // for pitch, amp and LFO, which differs from a new object's values. The older master is
    // doubled: 40 gives 80, 150 gives 300, held to 200. With both masters stored, the present one
    // decides.
    const Case cases[] = {
        {"no variation stored", true, nullptr, {0, 100, 0, 0, 100, 0, 100, 0}},
        {"an empty variation", false, [](StoredVariation&) {}, {0, 100, 0, 0, 100, 0, 100, 0}},
        {"the older half-scale master",
         false,
         [](StoredVariation& m) { m.mutable_original_master_percent()->set_value(40.0f); },
         {80, 100, 0, 0, 100, 0, 100, 0}},
        {"an older master beyond the half scale",
         false,
         [](StoredVariation& m) { m.mutable_original_master_percent()->set_value(150.0f); },
         {200, 100, 0, 0, 100, 0, 100, 0}},
        {"the present master wins",
         false,
         [](StoredVariation& m)
         {
             m.mutable_original_master_percent()->set_value(40.0f);
             m.mutable_master_percent()->set_value(30.0f);
         },
         {30, 100, 0, 0, 100, 0, 100, 0}},
        {"present amounts",
         false,
         [](StoredVariation& m)
         {
             m.mutable_master_percent()->set_value(120.0f);
             m.mutable_pitch_percent()->set_value(0.0f);
             m.mutable_oscillator_percent()->set_value(12.0f);
             m.mutable_filter_percent()->set_value(13.0f);
             m.mutable_amp_percent()->set_value(14.0f);
             m.mutable_envelope_percent()->set_value(15.0f);
             m.mutable_lfo_percent()->set_value(16.0f);
             m.mutable_portamento_percent()->set_value(17.0f);
         },
         {120, 0, 12, 13, 14, 15, 16, 17}},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        // Scrambling before each case makes every expected value and the absence of modulations
        // come from this read, not from the previous case.
        Scramble();
        StoredVariation stored;
        if (c.store != nullptr)
            c.store(stored);
        settings.ReadFromMessage(c.defaultInstance ? StoredVariation::default_instance() : stored);
        EXPECT_EQ(Values(settings), c.values);
        // Amounts that older files lacked come without modulations, as every amount not stored.
        EXPECT_EQ(ModulationCounts(settings), std::vector<int32_t>(8, 0));
    }
}

TEST_F(VoiceVariationTest, TheOlderMasterDoublesItsModulationsToo)
{
    StoredVariation stored;
    // An older master of 40 with intensities 25 and -10 should read like a present master of 80
    // with 50 and -20, so the reference below stores those doubled numbers.
    StoreModulated(*stored.mutable_original_master_percent(), 40.0f, 25.0f);
    ZelmProtocolMessage::Modulation* second =
        stored.mutable_original_master_percent()->mutable_modulation_list()->add_modulation();
    second->mutable_intensity()->set_float_value(-10.0f);
    StoreModulated(*stored.mutable_pitch_percent(), 70.0f, 30.0f);
    settings.ReadFromMessage(stored);

    IntParameter& master = settings.GetMaster();
    EXPECT_EQ(master.GetValue().GetInt(), 80);
    ASSERT_EQ(master.GetNumChildren(), 2);

    VoiceVariationSettings reference;
    // Attached under the same patch so its intensities are read in the same context as those of
    // the settings.
    patch.AddChild(&reference);
    StoredVariation present;
    StoreModulated(*present.mutable_master_percent(), 80.0f, 50.0f);
    present.mutable_master_percent()
        ->mutable_modulation_list()
        ->add_modulation()
        ->mutable_intensity()
        ->set_float_value(-20.0f);
    reference.ReadFromMessage(present);
    EXPECT_EQ(IntensityOf(master, 0), IntensityOf(reference.GetMaster(), 0));
    EXPECT_EQ(IntensityOf(master, 1), IntensityOf(reference.GetMaster(), 1));
    // Rules out the two sides matching only because both intensities are 0.
    EXPECT_NE(IntensityOf(master, 0), 0);

    // A present amount keeps its modulation as stored.
    EXPECT_EQ(settings.GetPitch().GetValue().GetInt(), 70);
    ASSERT_EQ(settings.GetPitch().GetNumChildren(), 1);
}

TEST_F(VoiceVariationTest, HostileStoredAmountsAreHeldInRange)
{
    const float nan = std::numeric_limits<float>::quiet_NaN();
    const float infinity = std::numeric_limits<float>::infinity();
    struct Case
    {
        float stored;
        int32_t master;
        int32_t amount;
    };
    // Each case gives the stored value, the expected master (0 to 200) and the expected section
    // amount (0 to 100). Negative values and NaN give 0; 1e9 and infinity give each maximum. 150
    // stays 150 on the master but is 100 on a section, and 99.6 gives 100, so values are rounded,
    // not cut.
    for (const Case& c : {Case{-5.0f, 0, 0}, Case{1e9f, 200, 100}, Case{nan, 0, 0}, Case{infinity, 200, 100},
                          Case{-infinity, 0, 0}, Case{150.0f, 150, 100}, Case{99.6f, 100, 100}})
    {
        SCOPED_TRACE(c.stored);
        StoredVariation stored;
        // The same stored value goes to the master and two sections, so one case checks both
        // ranges.
        stored.mutable_master_percent()->set_value(c.stored);
        stored.mutable_envelope_percent()->set_value(c.stored);
        stored.mutable_lfo_percent()->set_value(c.stored);
        settings.ReadFromMessage(stored);
        EXPECT_EQ(settings.GetMaster().GetValue().GetInt(), c.master);
        EXPECT_EQ(settings.GetEnvelope().GetValue().GetInt(), c.amount);
        EXPECT_EQ(settings.GetLfo().GetValue().GetInt(), c.amount);
    }

    // The older master: read, then doubled, then held in range.
    StoredVariation older;
    // -30 doubles to -60, which is held to 0.
    older.mutable_original_master_percent()->set_value(-30.0f);
    settings.ReadFromMessage(older);
    EXPECT_EQ(settings.GetMaster().GetValue().GetInt(), 0);

    // A flood of modulations is cut to what a parameter holds.
    StoredVariation flooded;
    // 100 modulations with no fields set; reading keeps 31 of them.
    for (int32_t i = 0; i < 100; ++i)
        flooded.mutable_filter_percent()->mutable_modulation_list()->add_modulation();
    settings.ReadFromMessage(flooded);
    EXPECT_EQ(settings.GetFilter().GetNumChildren(), 31);
}
