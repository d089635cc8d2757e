/*
 * Tests a multisample set: reading and writing its stored message of velocity layers, copying a
 * row from a sound library database according to the row's data type, whether its layers still
 * need sample starts, and whether an edit can hang while waiting on voices. The fixture opens a
 * library, builds an engine context and a test root, and attaches the set to the root before each
 * test. Helper functions append multisample or wave-sequence layers to a stored message. The tests
 * feed that message through ReadFromBuffer and compare results by DebugString.
 */
#include "Bank/PCM/MultiSampleSet.h"

#include "../../Database/SoundLibraryTesting.h"
#include "../../Sample/MultiSampleBankTesting.h"
#include "Bank/PCM/MultiSampleSetVelocityZone.h"
#include "Bank/PCM/WaveSequenceVelocityZone.h"
#include "Database/SoundDatabase/SoundDatabase.h"
#include "ModelTesting.h"
#include "PatchTesting.h"

#include <gtest/gtest.h>

using namespace SoundLibraryTesting;
using SampleTesting::EngineBank;

namespace
{

using Column = ZelmProtocolMessage::SoundDatabase::Column;
using StoredSet = ZelmProtocolMessage::MultiSampleSet;

// Appends a layer that refers to the multisample by UUID, at full level.
void AddMultiSampleLayer(StoredSet& message, const Poco::UUID& multiSample)
{
    auto& layer = *message.add_velocity_zone();
    Uuid::ToBytes(multiSample, *layer.mutable_multisample_reference()->mutable_uuid());
    layer.set_level_percent(100.0f);
}

// Appends a layer that has only a named wave sequencer and no multisample reference.
void AddWaveSequenceLayer(StoredSet& message, const std::string& name)
{
    message.add_velocity_zone()->mutable_wave_sequencer()->set_name(name);
}

// Reads the type parameter of a layer, which tells multisample zones apart from wave-sequence
// zones.
int32_t TypeOf(MultiSampleSet& set, int32_t layer)
{
    return set.GetVelocityLayers().GetLayer(layer)->GetTypeParameter().GetValue().GetInt();
}

/** A set under a root of an engine over a library in a temporary folder ("corvane.db"). */
class MultiSampleSetTest : public ::testing::Test
{
protected:
    // The set is attached under the root in the constructor, so every test reads into a set that
    // already sits below the engine's root.
    MultiSampleSetTest() { root.AddChild(&set); }

    // Inserts a library row and returns its row id.
    int64_t AddRow(const Poco::UUID& uuid, const std::string& name, int dataType)
    {
        return library.GetDatabase()->InsertOrReplaceRecord(MakeRecord(uuid, name, dataType));
    }

    // Serializes the message and reads it back into the set, returning whether the read succeeded.
    bool Read(const StoredSet& message) { return set.ReadFromBuffer(message.SerializeAsString()); }

    LibraryRoot libraryRoot;
    // Declared after libraryRoot, so it is initialized from an object that already exists; in the
    // same way, context comes before root, which takes its pointer.
    SoundLibrary& library = libraryRoot.Initialized();
    std::unique_ptr<EngineContext> context = ModelTesting::MakeEngineContext();
    ModelTesting::TestRoot root{context.get()};
    MultiSampleSet set;
};

} // namespace

TEST_F(MultiSampleSetTest, TheDataTypeQueryNamesTheRowAsANumber)
{
    SoundDatabase& database = *library.GetDatabase();
    // The query is built from column ids; a sort column and limit of 0 leave out ORDER BY and
    // LIMIT.
    EXPECT_EQ(database.MakeSelectWhereIntEquals(Column::COLUMN_ID, 7, Column::COLUMN_DATA_TYPE, 0, 0),
              "SELECT DataType FROM SoundDatabase WHERE ID=7");
    // The id 1 << 40 is written in full as 1099511627776, so ids wider than 32 bits are not cut
    // short in the text.
    EXPECT_EQ(database.MakeSelectWhereIntEquals(Column::COLUMN_ID, int64_t{1} << 40, Column::COLUMN_DATA_TYPE,
                                                0, 0),
              "SELECT DataType FROM SoundDatabase WHERE ID=1099511627776");
    EXPECT_EQ(database.MakeSelectWhereIntEquals(Column::COLUMN_ID, -2, Column::COLUMN_DATA_TYPE,
                                                Column::COLUMN_NAME, 3),
              "SELECT DataType FROM SoundDatabase WHERE ID=-2 ORDER BY Name LIMIT 3");
    // An unknown column id, on either side of the query, gives an empty string.
    EXPECT_EQ(database.MakeSelectWhereIntEquals(-1, 7, Column::COLUMN_DATA_TYPE, 0, 0), "");
    EXPECT_EQ(database.MakeSelectWhereIntEquals(Column::COLUMN_ID, 7, 99, 0, 0), "");

    const int64_t row = AddRow(UserUuid(3), "Row", 2);
    int64_t type = -1;
    EXPECT_TRUE(database.SelectInt(Column::COLUMN_ID, row, Column::COLUMN_DATA_TYPE, type, 0, 0));
    EXPECT_EQ(type, 2);
    type = -1;
    // A missing row or an unknown column returns false and leaves the out value as it was, -1
    // here.
    EXPECT_FALSE(database.SelectInt(Column::COLUMN_ID, row + 1000, Column::COLUMN_DATA_TYPE, type, 0, 0));
    EXPECT_FALSE(database.SelectInt(Column::COLUMN_ID, row, 99, type, 0, 0));
    EXPECT_EQ(type, -1);
}

TEST_F(MultiSampleSetTest, CopyingARowActsByItsDataType)
{
    const int64_t multiSampleRow = AddRow(UserUuid(1), "My Strings", 2);
    const int64_t sampleRow = AddRow(UserUuid(2), "A Sample", 1);
    const int64_t programRow = AddRow(UserUuid(3), "A Program", programType);

    // Something to keep: a set of two layers with a name.
    StoredSet before;
    before.set_name("Kept");
    AddMultiSampleLayer(before, UserUuid(9));
    AddWaveSequenceLayer(before, "Waves");
    ASSERT_TRUE(Read(before));
    // The set's debug text before any copy, which each refused copy is compared against.
    const std::string kept = set.DebugString();

    const struct
    {
        const char* what;
        int64_t row;
        bool result;
    } unchanged[] = {
        {"a sample row", sampleRow, false},
        {"a program row", programRow, true},
        {"a row that does not exist", multiSampleRow + 100, false},
        {"a row id beyond 32 bits", int64_t{1} << 33, false},
    };
    // Each case leaves the set as it was and records no copied row; a program row still returns
    // true, while a sample row, a missing row and an id needing more than 32 bits return false.
    for (const auto& c : unchanged)
    {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(set.CopyFromDatabase(c.row, ServerObject::directChangeMode), c.result);
        EXPECT_EQ(set.DebugString(), kept);
        EXPECT_EQ(set.GetCopiedFromDatabaseRowId(), 0);
    }

    // A multisample row replaces both layers with one multisample zone for the row's UUID, takes
    // the row's name, and records the row id and UUID it came from.
    ASSERT_TRUE(set.CopyFromDatabase(multiSampleRow, ServerObject::directChangeMode));
    ASSERT_EQ(set.GetVelocityLayers().GetNumChildren(), 1);
    EXPECT_EQ(TypeOf(set, 0), DynamicMultiSampleSetVelocityZone::multiSampleZone);
    auto* zone =
        dynamic_cast<MultiSampleSetVelocityZone*>(set.GetVelocityLayers().GetLayer(0)->GetTypedObject());
    ASSERT_NE(zone, nullptr);
    EXPECT_EQ(zone->GetMultiSampleParameter().GetValue().GetUuid(), UserUuid(1));
    EXPECT_STREQ(set.GetNameParameter().GetValue().GetText(), "My Strings");
    EXPECT_EQ(set.GetCopiedFromDatabaseRowId(), multiSampleRow);
    EXPECT_EQ(set.GetCopiedFromDatabaseUuid(), UserUuid(1));
}

TEST_F(MultiSampleSetTest, AReadSizesTheLayersToTheMessageAndRoundTrips)
{
    StoredSet five;
    for (int i = 0; i < 5; ++i)
        AddWaveSequenceLayer(five, "Sequence " + std::to_string(i));
    // Five wave-sequence layers come first, so the next read has to shrink the layer list to
    // three.
    ASSERT_TRUE(Read(five));
    ASSERT_EQ(set.GetVelocityLayers().GetNumChildren(), 5);

    StoredSet three;
    three.set_name("Three");
    AddMultiSampleLayer(three, UserUuid(4));
    AddWaveSequenceLayer(three, "Middle");
    three.add_velocity_zone(); // no kind: a multisample zone without a multisample
    ASSERT_TRUE(Read(three));
    ASSERT_EQ(set.GetVelocityLayers().GetNumChildren(), 3);
    EXPECT_EQ(TypeOf(set, 0), DynamicMultiSampleSetVelocityZone::multiSampleZone);
    EXPECT_EQ(TypeOf(set, 1), DynamicMultiSampleSetVelocityZone::waveSequenceZone);
    EXPECT_EQ(TypeOf(set, 2), DynamicMultiSampleSetVelocityZone::multiSampleZone);
    // The layer's first child shows the zone's name prefix.
    EXPECT_STREQ(set.GetVelocityLayers().GetLayer(1)->GetChild(0)->GetValue().GetText(),
                 "Wave Sequence Zone ");
    auto* sequence =
        dynamic_cast<WaveSequenceVelocityZone*>(set.GetVelocityLayers().GetLayer(1)->GetTypedObject());
    ASSERT_NE(sequence, nullptr);
    EXPECT_STREQ(sequence->GetWaveSequencer().GetNameParameter().GetValue().GetText(), "Middle");

    StoredSet written;
    set.WriteToMessage(written);
    EXPECT_EQ(written.name(), "Three");
    ASSERT_EQ(written.velocity_zone_size(), 3);
    EXPECT_TRUE(written.velocity_zone(1).has_wave_sequencer());
    EXPECT_TRUE(written.velocity_zone(2).has_multisample_reference());
    // Nothing was copied from the database, so no source UUID is written.
    EXPECT_TRUE(written.copied_from_uuid().empty());

    MultiSampleSet copy;
    root.AddChild(&copy);
    // A second set reads the written bytes into the same debug text; it is removed from the root
    // before it goes out of scope.
    ASSERT_TRUE(copy.ReadFromBuffer(written.SerializeAsString()));
    EXPECT_EQ(copy.DebugString(), set.DebugString());
    root.RemoveChildren(root.IndexOfChild(&copy), 1, false);

    // Bytes cut off inside a layer do not parse and change nothing.
    const std::string bytes = written.SerializeAsString();
    const std::string before = set.DebugString();
    EXPECT_FALSE(set.ReadFromBuffer(bytes.substr(0, bytes.size() - 3)));
    EXPECT_EQ(set.DebugString(), before);
}

TEST_F(MultiSampleSetTest, TheSetKnowsWhetherALayerNeedsSampleStarts)
{
    // Opens the test bank for the engine context, so a reference to the forward multisample
    // resolves.
    EngineBank bank(*context);
    StoredSet message;
    AddWaveSequenceLayer(message, "Waves");
    ASSERT_TRUE(Read(message));
    // A wave-sequence layer with no steps needs no sample starts.
    EXPECT_FALSE(set.NeedsSampleStarts());

    // Appending to the same message and reading it again gives two layers, the second taken from
    // the bank.
    AddMultiSampleLayer(message, EngineBank::Uuid(EngineBank::forward));
    ASSERT_TRUE(Read(message));
    EXPECT_TRUE(set.NeedsSampleStarts());

    // After the bank is preloaded and the multisample layer is acquired with force, no layer needs
    // starts.
    ASSERT_TRUE(bank.bank->Preload(nullptr, nullptr));
    set.GetVelocityLayers().GetLayer(1)->GetTypedObject()->AcquireSampleStarts(nullptr, true);
    EXPECT_FALSE(set.NeedsSampleStarts());
    // Reading an empty message leaves the set with no layers.
    ASSERT_TRUE(Read(StoredSet()));
}

namespace
{

/** A root whose objects the engine may be using: edits cannot be made directly. */
class EngineOwnedRoot : public ModelTesting::TestRoot
{
public:
    using TestRoot::TestRoot;
    // Refusing direct changes here makes a set placed under this root report that it cannot be
    // modified directly, as the assertion on playing shows.
    bool CanModifyDirectly() override { return false; }
};

} // namespace

TEST_F(MultiSampleSetTest, AnEditNeverWaitsForVoicesThatNobodyLetsGo)
{
    PatchTesting::FullVoiceModel model;
    PatchTesting::FullPatch patch(&model, nullptr, nullptr, false);
    EngineOwnedRoot engineRoot(context.get());
    MultiSampleSet playing;
    engineRoot.AddChild(&patch);
    patch.AddChild(&playing);
    ASSERT_FALSE(playing.CanModifyDirectly());

    // The patch keeps a voice, and no audio side runs that could let it go.
    patch.AddVoiceCount(1);
    bool ran = false;
    // The edit runs under RunOrAbortOnHang, and ran shows the edit body was carried out while the
    // patch still held a voice.
    RunOrAbortOnHang("the edit", [&] { playing.PerformEdit([&] { ran = true; }); });
    EXPECT_TRUE(ran);

    // Without a patch the edit runs at once as well.
    MultiSampleSet alone;
    engineRoot.AddChild(&alone);
    ran = false;
    RunOrAbortOnHang("the edit", [&] { alone.PerformEdit([&] { ran = true; }); });
    EXPECT_TRUE(ran);
    // The voice count, the root's children and the patch's child are put back before the locals
    // are destroyed in reverse order of declaration.
    patch.AddVoiceCount(-1);
    engineRoot.RemoveChildren(0, engineRoot.GetNumChildren(), false);
    patch.RemoveChildren(patch.IndexOfChild(&playing), 1, false);
}
