/*
 * Drives XvdDamperNoiseOsc with damper pedal moves on a test channel and checks which noise, if
 * any, each move puts into a DamperNoiseTrigger. NoiseBank writes a small flat sample bank to a
 * temporary folder and registers it with the engine's sample bank manager. The fixture's Use reads
 * a down set and an up set of layers whose velocity ranges stand for pedal travel, acquires every
 * layer's sample starts and waits for the start caches to load. Each test then sets the pedal,
 * lets the oscillator take that as its starting state, moves the pedal and calls UpdateDamper with
 * a down gain and an up gain. The fixture releases the starts only when Use ran.
 */
#include "VoiceComponents/XvdDamperNoiseOsc/XvdDamperNoiseOsc.h"

#include "../../Sample/SampleBankGenerator.h"
#include "../../Sample/SampleBankTesting.h"
#include "ModelTesting.h"
#include "ModulationDataTesting.h"
#include "Sample/SampleServices.h"
#include "TempFolder.h"

#include "Bank/PCM/MultiSampleSetVelocityZoneBase.h"
#include "MIDI/Message/MidiNumbers.h"
#include "Sample/Bank/MultiSampleBase.h"
#include "Sample/Bank/SampleBankFlat.h"
#include "Sample/Bank/SampleBase.h"
#include "Sample/Bank/SampleDataSourceBase.h"
#include "Sample/SampleBankManager.h"
#include "VoiceComponents/PcmOsc/PcmOsc.h"

#include <gtest/gtest.h>

#include <memory>
#include <vector>

using namespace Corvane;
using namespace SampleTesting;

namespace
{

/** A bank of noises: a plain mono one, a stereo one of encoding kind 1 with its decoder values,
    and a multisample with no zone at the noise key.
*/
class NoiseBank
{
public:
    // Indices of the bank's three multisamples, in the order the description lists them, as passed
    // to Uuid and Layer.
    enum Index : uint32_t
    {
        plain = 0,
        kindOne = 1,
        noZoneAtNoiseKey = 2,
    };

    // Two samples back the three multisamples: a mono one, and a compressed stereo one with
    // per-channel coefficient pairs, gains and start states that a trigger must carry. Kind One's
    // first zone plays the stereo sample. High's first zone starts at key 70, which leaves it with
    // no zone at the noise key, as its index name says.
    explicit NoiseBank(EngineContext& engineContext)
        : engine(engineContext)
    {
        // The bank's environment must point at the engine before the bank is built from it.
        environment.context.engineContext = &engine;
        BankDescription description;
        SampleDescription mono;
        mono.frames = 20000;
        mono.ranges.push_back({0, 0, 999});
        SampleDescription stereo;
        stereo.frames = 10000;
        stereo.channels = 2;
        stereo.compressed = 1;
        stereo.coefficients = {{100, -50}, {200, -60}};
        stereo.gains = {0.5f, 0.25f};
        stereo.withStartStates = true;
        stereo.ranges.push_back({1000, 0, 1999});
        description.samples = {mono, stereo};

        MultiSampleDescription plainNoise;
        plainNoise.name = "Plain";
        MultiSampleDescription kindOneNoise;
        kindOneNoise.name = "Kind One";
        kindOneNoise.zones[0].sampleIndex = 1;
        MultiSampleDescription high;
        high.name = "High";
        high.zones[0].bottomKey = 70;
        description.multiSamples = {plainNoise, kindOneNoise, high};

        WritePlainBank(folder.path, description, {MakePattern(80000 + 64)});
        auto flat = std::make_unique<SampleBankFlat>(environment.context, BuildBankMetadata(description),
                                                     folder.path.string(), false);
        // The raw pointer is kept for lookups in the tests; from the next line on, the manager
        // owns the bank.
        bank = flat.get();
        SampleBankManagerOf(&engine)->AddBank(key, std::move(flat));
    }

    // Removing under the same key undoes the registration, so the engine keeps no bank after the
    // fixture is gone.
    ~NoiseBank() { SampleBankManagerOf(&engine)->RemoveBank(key); }

    // Ids are built with the same 7 as the registration key, so a layer reaches a multisample of
    // this bank by its index. An index past the three refers to nothing.
    static Poco::UUID Uuid(uint32_t index) { return SampleObjectId::MakeMultiSampleId(0, 7, index).ToUuid(); }

    EngineContext& engine;
    ObjectTesting::TempFolder folder;
    BankEnvironment environment;
    SampleBankFlat* bank = nullptr;
    static constexpr int32_t key = 7;
};

/** A layer playing the multisample for pedal moves from low to high. */
ZelmProtocolMessage::MultiSampleSet_VelocityZone Layer(uint32_t multiSample, int32_t low, int32_t high,
                                                       float level = 100.0f)
{
    ZelmProtocolMessage::MultiSampleSet_VelocityZone zone;
    Uuid::ToBytes(NoiseBank::Uuid(multiSample), *zone.mutable_multisample_reference()->mutable_uuid());
    zone.set_level_percent(level);
    // The velocity range is matched against the size of the pedal move. Below, a range of 0 to 10
    // takes a move of 1, and 11 to 127 takes a move of 50.
    zone.mutable_velocity_zone()->mutable_range()->mutable_min()->set_value(low);
    zone.mutable_velocity_zone()->mutable_range()->mutable_max()->set_value(high);
    return zone;
}

class XvdDamperNoiseOscTest : public ::testing::Test
{
protected:
    XvdDamperNoiseOscTest() { root.AddChild(&osc); }

    // Releases only after Use acquired, so each acquisition is paired with one release per layer.
    ~XvdDamperNoiseOscTest() override
    {
        if (acquired)
            for (MultiSampleSet* set : {&osc.GetDamperDownSet(), &osc.GetDamperUpSet()})
                ForEachLayer(*set, [](MultiSampleSetVelocityZoneBase& zone) { zone.ReleaseSampleStarts(); });
    }

    // Calls the function on each layer's zone in layer order, skipping layers that have no typed
    // object.
    template <typename Function> static void ForEachLayer(MultiSampleSet& set, Function function)
    {
        DynamicMultiSampleSetVelocityZoneList& layers = set.GetVelocityLayers();
        for (int32_t i = 0; i < layers.GetNumChildren(); ++i)
            if (MultiSampleSetVelocityZoneBase* zone = layers.GetLayer(i)->GetTypedObject())
                function(*zone);
    }

    // The on set becomes the damper-down set and the off set the damper-up set, as the tests read
    // them back.
    static ZelmProtocolMessage::XvdDamperNoiseOsc
    Message(const std::vector<ZelmProtocolMessage::MultiSampleSet_VelocityZone>& down,
            const std::vector<ZelmProtocolMessage::MultiSampleSet_VelocityZone>& up)
    {
        ZelmProtocolMessage::XvdDamperNoiseOsc message;
        for (const auto& layer : down)
            *message.mutable_multi_sample_set_on()->add_velocity_zone() = layer;
        for (const auto& layer : up)
            *message.mutable_multi_sample_set_off()->add_velocity_zone() = layer;
        return message;
    }

    /** Reads the sets and loads the start caches of their samples. */
    void Use(const std::vector<ZelmProtocolMessage::MultiSampleSet_VelocityZone>& down,
             const std::vector<ZelmProtocolMessage::MultiSampleSet_VelocityZone>& up)
    {
        ASSERT_TRUE(osc.ReadFromBuffer(Message(down, up).SerializeAsString()));
        acquired = true;
        // Every layer is acquired first. The second pass then waits on each key zone's start
        // cache, so no noise is looked up before its data is loaded.
        for (MultiSampleSet* set : {&osc.GetDamperDownSet(), &osc.GetDamperUpSet()})
            ForEachLayer(*set, [](MultiSampleSetVelocityZoneBase& zone)
                         { zone.AcquireSampleStarts(nullptr, false); });
        for (MultiSampleSet* set : {&osc.GetDamperDownSet(), &osc.GetDamperUpSet()})
            ForEachLayer(*set,
                         [](MultiSampleSetVelocityZoneBase& zone)
                         {
                             MultiSampleBase* multiSample = zone.GetMultiSample();
                             // A layer whose reference finds no multisample has a null one, and
                             // the loop condition skips it.
                             for (int i = 0; multiSample != nullptr && i < multiSample->GetNumKeyZones(); ++i)
                             {
                                 SampleDataSourceBase* source =
                                     multiSample->GetKeyZone(i)->sample->GetDataSource();
                                 EXPECT_TRUE(ModelTesting::WaitUntil(
                                     [&] { return source->IsStartCacheLoaded(0, false); }))
                                     << multiSample->GetName();
                             }
                         });
    }

    // Only the damper controller's value on the test channel changes. The oscillator reads it from
    // the channel it is passed.
    void Pedal(uint8_t value) { channel.controllers[Midi::damperController].value = value; }

    std::unique_ptr<EngineContext> context = ModelTesting::MakeEngineContext();
    NoiseBank bank{*context};
    ModelTesting::TestRoot root{context.get()};
    XvdDamperNoiseOsc osc;
    ModulationDataTesting::TestChannelValues channel;
    DamperNoiseTrigger trigger;
    // Set by Use, so the destructor releases only what was acquired.
    bool acquired = false;
};

} // namespace

TEST_F(XvdDamperNoiseOscTest, OnlyACrossingOfEightyFiresANoiseOfItsDirection)
{
    Use({Layer(NoiseBank::plain, 0, 127)}, {Layer(NoiseBank::plain, 0, 127)});
    // 80 is the threshold: a value at or above it counts as down. A move fires only when it
    // crosses between 79 and 80, in either direction. A move that stays on one side, even across
    // the whole range above or below, fires nothing.
    const struct
    {
        uint8_t from;
        uint8_t to;
        int32_t kind;
    } cases[] = {
        {79, 80, DamperNoiseTrigger::damperDown}, // delta 1
        {80, 79, DamperNoiseTrigger::damperUp},   {0, 127, DamperNoiseTrigger::damperDown},
        {127, 0, DamperNoiseTrigger::damperUp},   {0, 79, DamperNoiseTrigger::none}, // below the threshold
        {80, 127, DamperNoiseTrigger::none},                                         // down already
        {127, 80, DamperNoiseTrigger::none},      {79, 79, DamperNoiseTrigger::none},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(testing::Message() << int{c.from} << " to " << int{c.to});
        Pedal(c.from);
        osc.ResetDamperState(channel, trigger);
        EXPECT_EQ(osc.IsDamperDown(), c.from >= 80);
        Pedal(c.to);
        osc.UpdateDamper(channel, trigger, 1.0f, 1.0f);
        EXPECT_EQ(trigger.kind, c.kind);
        // A fired trigger always carries sample data, and an unfired one none.
        EXPECT_EQ(trigger.sampleData != nullptr, c.kind != DamperNoiseTrigger::none);
        EXPECT_EQ(osc.IsDamperDown(), c.to >= 80);
        // Whether or not anything fired, the oscillator keeps the new value as its last one and
        // its down state.
        EXPECT_EQ(osc.GetLastDamperValue(), c.to);
    }
}

TEST_F(XvdDamperNoiseOscTest, ThePedalsTravelPicksTheLayerAndItsGain)
{
    // The down set splits moves by size: 0 to 10 plays the plain noise at level 100, and 11 to 127
    // plays the stereo kind-one noise at 50. The up set has one layer, 20 to 127 at 80.
    Use({Layer(NoiseBank::plain, 0, 10, 100.0f), Layer(NoiseBank::kindOne, 11, 127, 50.0f)},
        {Layer(NoiseBank::plain, 20, 127, 80.0f)});

    // Delta 1: the plain mono noise, at level x 0.0005 x the down gain, with the bank's coefficient.
    Pedal(79);
    osc.InitialiseDamperState(channel);
    Pedal(80);
    // The down gain 2 and the up gain 3 differ, so the gain shows which one was applied: 100 x
    // 0.0005 x 2 = 0.1.
    osc.UpdateDamper(channel, trigger, 2.0f, 3.0f);
    ASSERT_EQ(trigger.kind, DamperNoiseTrigger::damperDown);
    SampleDataSourceBase* plain = bank.bank->GetSample(0)->GetDataSource();
    // The trigger points at the plain sample's first start cache data and starts at frame 0.
    EXPECT_EQ(trigger.sampleData, plain->FindStartCacheData(0, false).first);
    EXPECT_EQ(trigger.startFrame, 0u);
    EXPECT_EQ(trigger.channelCount, 1);
    EXPECT_EQ(trigger.kindOne, 0);
    // A mono noise carries PcmOsc's stereo coefficient, while the stereo noise below carries 0.
    EXPECT_EQ(trigger.stereoCoefficient, PcmOsc::stereoCoefficient);
    EXPECT_FLOAT_EQ(trigger.gain, 100.0f * 0.0005f * 2.0f);

    // Delta 50: the stereo noise of kind 1, with its decoder values and its first channel's gain.
    Pedal(30);
    osc.InitialiseDamperState(channel);
    Pedal(80);
    osc.UpdateDamper(channel, trigger, 2.0f, 3.0f);
    ASSERT_EQ(trigger.kind, DamperNoiseTrigger::damperDown);
    SampleBase& stereo = *bank.bank->GetSample(1);
    EXPECT_EQ(trigger.channelCount, 2);
    EXPECT_EQ(trigger.kindOne, 1);
    EXPECT_EQ(trigger.stereoCoefficient, 0);
    // 50 x 0.0005 x 2 x 0.5 = 0.025, where the last factor is the stereo sample's first channel
    // gain.
    EXPECT_FLOAT_EQ(trigger.gain, 50.0f * 0.0005f * 2.0f * 0.5f);
    for (int channelIndex = 0; channelIndex < 2; ++channelIndex)
    {
        SCOPED_TRACE(channelIndex);
        // Each channel's four decoder values are its predictor coefficient pair followed by its
        // start state pair.
        const auto [a, b] = stereo.GetDataSource()->GetPredictorCoefficients(channelIndex);
        const auto [stateA, stateB] = stereo.GetStartState(0, channelIndex);
        EXPECT_EQ(trigger.decoderValues[static_cast<size_t>(channelIndex)],
                  (std::array<int16_t, 4>{a, b, stateA, stateB}));
    }
    // The second channel's first coefficient is the 200 given in the bank description.
    EXPECT_EQ(trigger.decoderValues[1][0], 200);

    // Coming up by 60 takes the up set with the up gain; by 5 no layer covers the move.
    Pedal(90);
    osc.InitialiseDamperState(channel);
    Pedal(30);
    osc.UpdateDamper(channel, trigger, 2.0f, 3.0f);
    ASSERT_EQ(trigger.kind, DamperNoiseTrigger::damperUp);
    // 80 x 0.0005 x 3 = 0.12: the up layer's level with the up gain.
    EXPECT_FLOAT_EQ(trigger.gain, 80.0f * 0.0005f * 3.0f);

    Pedal(84);
    osc.InitialiseDamperState(channel);
    Pedal(79);
    osc.UpdateDamper(channel, trigger, 2.0f, 3.0f);
    // A move of 5 upward lies below the up layer's range of 20 to 127, so nothing fires, yet the
    // pedal still counts as up afterwards.
    EXPECT_EQ(trigger.kind, DamperNoiseTrigger::none);
    EXPECT_EQ(trigger.sampleData, nullptr);
    EXPECT_FALSE(osc.IsDamperDown());
}

TEST_F(XvdDamperNoiseOscTest, NoNoiseWithoutAZoneAtTheNoiseKeyOrAMultisample)
{
    // Index 9 lies past the bank's three multisamples, so this up layer refers to nothing.
    ZelmProtocolMessage::MultiSampleSet_VelocityZone missing = Layer(NoiseBank::plain, 0, 127);
    Uuid::ToBytes(NoiseBank::Uuid(9), *missing.mutable_multisample_reference()->mutable_uuid());
    Use({Layer(NoiseBank::noZoneAtNoiseKey, 0, 127)}, {missing});
    // 0 to 100 is a down move that meets the multisample with no zone at the noise key. 100 to 0
    // is an up move that meets the missing multisample.
    const std::pair<uint8_t, uint8_t> moves[] = {{0, 100}, {100, 0}};
    for (const auto& [from, to] : moves)
    {
        SCOPED_TRACE(int{to});
        // The trigger starts out looking fired, with a non-null pointer as sample data, so the
        // checks show that a move without a noise clears both fields.
        trigger.kind = DamperNoiseTrigger::damperDown;
        trigger.sampleData = reinterpret_cast<const uint8_t*>(&trigger);
        Pedal(from);
        osc.InitialiseDamperState(channel);
        Pedal(to);
        osc.UpdateDamper(channel, trigger, 1.0f, 1.0f);
        EXPECT_EQ(trigger.kind, DamperNoiseTrigger::none);
        EXPECT_EQ(trigger.sampleData, nullptr);
    }
}

TEST_F(XvdDamperNoiseOscTest, BothSetsAreChildrenAndStoredInTheirFields)
{
    // Exactly two children: the on set first and the off set second.
    ASSERT_EQ(osc.GetNumChildren(), 2);
    EXPECT_STREQ(osc.GetName(), "Damper Noise Osc");
    EXPECT_STREQ(osc.GetChild(0)->GetName(), "MultiSample Set On");
    EXPECT_STREQ(osc.GetChild(1)->GetName(), "MultiSample Set Off");

    ASSERT_TRUE(osc.ReadFromBuffer(Message({Layer(NoiseBank::plain, 0, 10)},
                                           {Layer(NoiseBank::plain, 5, 127), Layer(NoiseBank::kindOne, 0, 4)})
                                       .SerializeAsString()));
    ZelmProtocolMessage::XvdDamperNoiseOsc message;
    osc.WriteToMessage(message);
    EXPECT_EQ(message.multi_sample_set_on().velocity_zone_size(), 1);
    // The written message keeps the counts as read: one down layer and two up layers.
    EXPECT_EQ(message.multi_sample_set_off().velocity_zone_size(), 2);

    // An absent set reads as the empty one.
    ZelmProtocolMessage::XvdDamperNoiseOsc onlyDown;
    *onlyDown.mutable_multi_sample_set_on() = message.multi_sample_set_on();
    // Reading a message that has only the on set keeps its one layer and empties the up set.
    osc.ReadFromMessage(onlyDown);
    EXPECT_EQ(osc.GetDamperDownSet().GetVelocityLayers().GetNumChildren(), 1);
    EXPECT_EQ(osc.GetDamperUpSet().GetVelocityLayers().GetNumChildren(), 0);
}
