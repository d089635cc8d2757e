/*
 * Checks the shared voice model list, where models are registered with a name, a key and an
 * optional model object. They are found by key, display name or type number, and index 0 also
 * stands for not found. The first engine root puts "Off" at index 0 and moves earlier models up.
 * Every root is passed to every model object, each object is told its index, and the list keeps
 * the largest memory sizes any object reports.
 */
#include "Parameter/Descriptors/Voice/VoiceModelManager.h"

#include "Engine/EngineContext.h"
#include "EngineStyleThread.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

using namespace Corvane;

namespace
{

/** A model with set figures that records what the list tells it. */
class TestModel : public RegisteredVoiceModel
{
public:
    TestModel(int32_t typeNumber, std::array<int32_t, 3> voiceSizes = {},
              std::array<int32_t, 2> slotSizes = {})
        : type(typeNumber)
        , voice(voiceSizes)
        , slot(slotSizes)
    {
    }

    int32_t GetTypeNumber() const override { return type; }
    std::array<int32_t, 3> GetVoiceMemorySizes() const override { return voice; }
    std::array<int32_t, 2> GetPatchSlotMemorySizes() const override { return slot; }
    // Records the context of every tree it is attached to, for comparison with the contexts a test
    // created.
    void AttachToEngine(ObjectTree* tree) override { attachedTo.push_back(EngineContextOf(tree)); }
    void SetIndex(int32_t newIndex) override { index = newIndex; }

    int32_t type;
    std::array<int32_t, 3> voice;
    std::array<int32_t, 2> slot;
    // -1 until the list calls SetIndex, so 1 or 3 afterwards shows the call was made.
    int32_t index = -1;
    std::vector<EngineContext*> attachedTo;
};

const Poco::UUID samplerKey("6ba7b810-9dad-11d1-80b4-00c04fd430c8");
const Poco::UUID pianoKey("6ba7b811-9dad-11d1-80b4-00c04fd430c8");

/** A fresh list for each test, gone afterwards. */
class VoiceModelManagerTest : public ::testing::Test
{
protected:
    VoiceModelManagerTest() { delete VoiceModelManager::GetInstance(); }
    // The destructor body runs before members are destroyed, so the list is gone before sampler
    // and piano, which were registered by address.
    ~VoiceModelManagerTest() override { delete VoiceModelManager::GetInstance(); }

    VoiceModelManager& Models() { return *VoiceModelManager::GetInstance(); }

    /** "Off", then "Sampler" (type 20), a name-only "Legacy" and "Piano" (type 21). */
    void RegisterAll()
    {
        // Notifying a root first puts "Off" at index 0, so Sampler, Legacy and Piano take 1, 2 and
        // 3.
        Models().NotifyEngineRootCreated(nullptr);
        Models().RegisterVoiceModel("Sampler", samplerKey, nullptr, &sampler);
        // Legacy has a key but no model object.
        Models().RegisterVoiceModel("Legacy", Poco::UUID("6ba7b812-9dad-11d1-80b4-00c04fd430c8"));
        Models().RegisterVoiceModel("Piano", pianoKey, nullptr, &piano);
    }

    TestModel sampler{20, {64, 256, 32}, {0, 128}};
    TestModel piano{21, {128, 16, 48}, {192, 64}};
};

} // namespace

TEST_F(VoiceModelManagerTest, OffIsFoundByTheEmptyKeyAndTheFactoryUuidButNotByItsDisplayName)
{
    RegisterAll();
    ASSERT_EQ(Models().GetNumVoiceModels(), 4);
    EXPECT_STREQ(Models().GetVoiceModelName(0), "Off");
    EXPECT_TRUE(Models().GetVoiceModelKey(0).isNull());
    EXPECT_EQ(Models().GetVoiceModel(0), nullptr) << "the sound model's off model makes its patches";

    const struct
    {
        const char* key;
        int32_t index;
    } byKey[] = {
        {"00000000-0000-0000-0000-000000000000", 0},
        {"5a656c6d-0000-0000-0007-000000000000", 0}, // the factory UUID off patches are stored under
        {"6ba7b811-9dad-11d1-80b4-00c04fd430c8", 3},
        {"6ba7b812-9dad-11d1-80b4-00c04fd430c8", 2},
        {"00000000-0000-0000-0000-00000000abcd", 0}, // a model this build does not have
    };
    for (const auto& c : byKey)
    {
        SCOPED_TRACE(c.key);
        EXPECT_EQ(Models().FindVoiceModel(Poco::UUID(c.key)), c.index);
    }

    const struct
    {
        const char* text;
        int32_t index;
    } byName[] = {{"Off", 0},   {"Sampler", 1}, {"Legacy", 2}, {"Piano", 3},
                  {"piano", 0}, {"Piano ", 0},  {"", 0}};
    for (const auto& c : byName)
    {
        SCOPED_TRACE(c.text);
        // Names match exactly: other case or a trailing space finds nothing, and nothing found
        // gives 0.
        EXPECT_EQ(Models().FindIndexByDisplayName(c.text), c.index);
    }

    // The search starts after "Off": a later model of that name is the one found.
    Models().RegisterVoiceModel("Off", Poco::UUID("6ba7b813-9dad-11d1-80b4-00c04fd430c8"));
    EXPECT_EQ(Models().FindIndexByDisplayName("Off"), 4);
}

TEST_F(VoiceModelManagerTest, TypesAreFoundFromOneOnAmongTheModelObjects)
{
    RegisterAll();
    TestModel offType(0);
    Models().RegisterVoiceModel("Second Sampler", Poco::UUID("6ba7b814-9dad-11d1-80b4-00c04fd430c8"), nullptr,
                                &offType);
    const struct
    {
        int32_t type;
        int32_t index;
    } cases[] = {{20, 1}, {21, 3}, {0, 4}, {22, 0}, {-1, 0}};
    // Legacy has no object and is passed over; types 22 and -1 give 0, while the type-0 object at
    // 4 is found because Off at 0 is not searched.
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.type);
        EXPECT_EQ(Models().FindIndexByType(c.type), c.index);
    }
}

TEST_F(VoiceModelManagerTest, TheLargestSizesOfAnyModelAreKeptFieldByField)
{
    EXPECT_EQ(Models().GetModulatorBufferSize(), 0);
    EXPECT_EQ(Models().GetSlotStateSize(), 0);
    RegisterAll();
    // Each size is the largest over model objects for one field: voice sizes {64, 256, 32} and
    // {128, 16, 48} give 128, 256 and 48; slot sizes {0, 128} and {192, 64} give 192 and 128.
    EXPECT_EQ(Models().GetModulatorBufferSize(), 128);
    EXPECT_EQ(Models().GetVoiceModelMemorySize(), 256);
    EXPECT_EQ(Models().GetModelStateSize(), 48);
    EXPECT_EQ(Models().GetSlotInfoSize(), 192);
    EXPECT_EQ(Models().GetSlotStateSize(), 128);
    EXPECT_EQ(sampler.index, 1) << "the list tells each model its index";
    EXPECT_EQ(piano.index, 3);
}

TEST_F(VoiceModelManagerTest, TheFirstEngineRootPutsOffFirstAndEveryRootIsToldToEveryModel)
{
    // Registering returns the new index; before any root, Sampler takes 0.
    EXPECT_EQ(Models().RegisterVoiceModel("Sampler", samplerKey, nullptr, &sampler), 0);
    EXPECT_EQ(Models().GetNumVoiceModels(), 1) << "no \"Off\" before a root";

    // Making an engine context counts as a root: Off then sits at 0 and Sampler at 1, told its new
    // index and attached once.
    std::unique_ptr<EngineContext> first = ObjectTesting::MakeEngineContext();
    ASSERT_EQ(Models().GetNumVoiceModels(), 2);
    EXPECT_STREQ(Models().GetVoiceModelName(0), "Off");
    EXPECT_EQ(Models().FindVoiceModel(samplerKey), 1) << "registered earlier, moved up";
    EXPECT_EQ(sampler.index, 1);
    EXPECT_EQ(sampler.attachedTo, std::vector<EngineContext*>{first.get()});

    // A second root adds no second Off but is still passed to Sampler, after the first.
    std::unique_ptr<EngineContext> second = ObjectTesting::MakeEngineContext();
    EXPECT_EQ(Models().GetNumVoiceModels(), 2) << "one \"Off\" only";
    EXPECT_EQ(sampler.attachedTo, (std::vector<EngineContext*>{first.get(), second.get()}));
    second.reset();
    first.reset(); // the last root empties the shutdown registry, and with it the list
}
