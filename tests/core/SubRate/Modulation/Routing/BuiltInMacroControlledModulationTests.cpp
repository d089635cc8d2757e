/*
 * Tests the tune-LFO built-in modulation, whose intensity is scaled by an LFO macro value read
 * from the voices. It also tests how a macro-controlled modulation drops its source when the
 * watched source object changes. MacroVoices stands in for the voices. The fixture's base
 * intensity is negative, so each expected value also shows whether the sign survives.
 */
#include "SubRate/Modulation/Routing/BuiltInMacroControlledModulation.h"

#include "ModulationDataTesting.h"
#include "ParameterTesting.h"

#include "Parameter/ModulationIntensityParameterDescriptor.h"

#include <gtest/gtest.h>

using namespace ParameterTesting;
using namespace ModulationDataTesting;
using namespace ModelTesting;

namespace
{

/** Voices of a track whose two LFO macro values the test sets, on the first or second value set. */
class MacroVoices : public FakeVoices
{
public:
    // valueSet goes to the channel values the modulation reads. The cases below show it picks
    // which macro drives the intensity: 0 the first, 1 the second.
    explicit MacroVoices(int32_t valueSet = 0)
        : secondSet(nullptr, valueSet)
    {
    }

    const ChannelValues* GetChannelValues() const override { return &secondSet; }
    // Returning false reports that there is no track, and the modulation then keeps its base
    // intensity whatever the macros hold.
    bool GetLfoMacroValues(float& first, float& second) const override
    {
        first = macros[0];
        second = macros[1];
        return hasTrack;
    }

    TestChannelValues secondSet;
    std::array<float, 2> macros{};
    bool hasTrack = true;
};

class TuneLfoModulationTest : public ::testing::Test
{
protected:
    TuneLfoModulationTest()
    {
        fixture.performance.AddParameter(cutoff, "Cutoff", &CutoffDescriptor(), Value(0));
        // The intensity takes its range from the target's descriptor, so the target comes first.
        modulation = std::make_unique<BuiltInTuneLfoModulation>("Tune LFO Modulation", &cutoff,
                                                                &fixture.performance, 2, false);
        // A negative setting gives a negative multiplier, so the tests can check that the macro
        // changes only the size.
        modulation->GetIntensityParameter().SetValue(Value(-32), ServerObject::directChangeMode);
    }

    // The cast assumes the descriptor that the intensity took from the cutoff is a
    // ModulationIntensityParameterDescriptor.
    float Scale()
    {
        return static_cast<float>(dynamic_cast<ModulationIntensityParameterDescriptor*>(
                                      modulation->GetIntensityParameter().GetParameterDescriptor())
                                      ->GetScale());
    }

    ParameterFixture fixture;
    IntParameter cutoff;
    std::unique_ptr<BuiltInTuneLfoModulation> modulation;
};

} // namespace

TEST(BuiltInTuneLfoModulation, ShapesTheMacroSoThatItsLowerThirdStaysSubtle)
{
    const struct
    {
        float macro, shaped;
    } cases[] = {{-0.5f, -0.5f}, {-1.0f, -1.0f}, {0.0f, 0.0f}, {0.15f, 0.01f}, {0.3f, 0.02f}, {1.0f, 1.0f}};
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.macro);
        EXPECT_NEAR(BuiltInTuneLfoModulation::ShapeMacroValue(c.macro), c.shaped, 1.0e-6f);
    }
}

TEST_F(TuneLfoModulationTest, TheMacroMovesTheIntensitySizeKeepingItsSign)
{
    const float base = modulation->GetIntensityMultiplier();
    ASSERT_LT(base, 0.0f);
    // The largest size adds scale times 1200 to the base size, and a macro of 1 reaches it with
    // the base's sign.
    const float maximum = -base + Scale() * 1200.0f;
    EXPECT_FLOAT_EQ(modulation->GetMaximumIntensity(), maximum);

    const struct
    {
        int32_t valueSet;
        std::array<float, 2> macros;
        bool hasTrack;
        float expected;
    } cases[] = {
        {0, {1.0f, 0.0f}, true, -maximum},     {0, {0.0f, 1.0f}, true, base},
        {1, {0.0f, 1.0f}, true, -maximum},     {0, {-1.0f, 0.0f}, true, 0.0f},
        {0, {-0.5f, 0.0f}, true, base * 0.5f}, {0, {0.3f, 0.0f}, true, -(-base + 0.02f * (maximum + base))},
        {0, {1.0f, 1.0f}, false, base},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(testing::Message()
                     << "set " << c.valueSet << ", macro " << c.macros[0] << "/" << c.macros[1]);
        MacroVoices voices(c.valueSet);
        voices.macros = c.macros;
        voices.hasTrack = c.hasTrack;
        const FloatLanes intensity = modulation->GetIntensity(&cutoff, &voices);
        for (float lane : intensity)
            EXPECT_NEAR(lane, c.expected, 1.0e-5f);
    }
    EXPECT_EQ(modulation->GetIntensity(&cutoff, nullptr), AllLanes(base));
}

namespace
{

/** A source played by a server object of the test's. */
class ObjectSource : public ModulationSource
{
public:
    explicit ObjectSource(ServerObject& sourceObject)
        : ModulationSource("Object Source")
        , object(sourceObject)
    {
    }

    FloatLanes GetValue(const ModulationSourceData*, int32_t) override { return {}; }
    ServerObject* GetSourceObject() override { return &object; }

private:
    ServerObject& object;
};

} // namespace

// A child replacement in the watched source object switches the source to Off and ends the watch,
// but only while that source is selected.
TEST(BuiltInMacroControlledModulation, SwitchesItsSourceOffWhenTheSourceObjectReplacesAChild)
{
    auto engine = MakeEngineContext();
    TestRoot root{engine.get()};
    SourceServingPerformance performance{engine.get()};
    root.AddChild(&performance);
    IntParameter cutoff;
    performance.AddParameter(cutoff, "Cutoff", &CutoffDescriptor(), Value(0));

    ServerObject lfo("LFO");
    ServerObject first("First");
    ServerObject second("Second");
    lfo.AddChild(&first);
    ServerObject other("Other LFO");
    ObjectSource lfoSource(lfo);
    ObjectSource otherSource(other);
    performance.served = {{800, &lfoSource}, {801, &otherSource}};

    BuiltInTuneLfoModulation modulation("Tune LFO Modulation", &cutoff, &performance, -1, false);
    EXPECT_EQ(modulation.GetWatchedSourceObject(), nullptr);
    modulation.GetSourceSelector().SetValue(Value(800), ServerObject::directChangeMode);
    ASSERT_EQ(modulation.GetSourceId(), 800);
    EXPECT_EQ(modulation.GetWatchedSourceObject(), &lfo);

    // Moving to another source leaves the first one alone.
    modulation.GetSourceSelector().SetValue(Value(801), ServerObject::directChangeMode);
    EXPECT_EQ(modulation.GetWatchedSourceObject(), &other);
    // lfo is no longer watched, so this replacement leaves the selection at 801.
    lfo.ReplaceChild(0, &second, false);
    EXPECT_EQ(modulation.GetSourceId(), 801);

    modulation.GetSourceSelector().SetValue(Value(800), ServerObject::directChangeMode);
    // Back on 800, lfo is watched again, so this replacement sets the source to 0 and clears the
    // watch.
    lfo.ReplaceChild(0, &first, false);
    EXPECT_EQ(modulation.GetSourceId(), 0);
    EXPECT_EQ(modulation.GetWatchedSourceObject(), nullptr);
}
