/*
 * Tests scale lists whose entries name a scale by UUID together with a base key. An entry resolves
 * its UUID through the sound library's database to a row and gets the scale from the engine's
 * scale pool, which counts one reference per entry. A fixture builds a temporary storage folder, a
 * test engine over it and two lists, one of them system-wide, under a test root. Tests cover
 * resolution, sharing and release of pooled scales, unknown UUIDs, reading and writing entries,
 * delayed preference writes, child naming, and key signature text. Two threaded tests hold an
 * engine block open while another thread edits a list, to show the edit is not seen during the
 * block.
 */
#include "Bank/Scales/ScaleAndKey.h"

#include "Bank/ModelServices.h"
#include "Bank/Performance/Performance.h"
#include "Bank/Scales/Scale.h"
#include "Bank/Scales/ScaleAndKeyList.h"
#include "Bank/Scales/ScalePool.h"
#include "Bank/System/SystemPreferences.h"
#include "Database/SoundLibrary/SoundLibrary.h"
#include "EngineStyleThread.h"
#include "ModelTesting.h"
#include "ModulationDataTesting.h"
#include "Object/Files/FileSystem.h"
#include "Parameter/ObjectIndex.h"
#include "Parameter/Static/SharedDescriptors.h"
#include "ScaleTesting.h"
#include "TempFolder.h"
#include "TestEngine.h"

#include <gtest/gtest.h>

#include <atomic>
#include <functional>
#include <memory>
#include <thread>
#include <vector>

using namespace EngineTesting;

namespace
{

// The scale id parameter takes a Value, so a UUID is wrapped before it is set.
Value UuidValue(const Poco::UUID& uuid)
{
    Value value;
    value.SetUuid(uuid);
    return value;
}

using ScaleTesting::Stepped;

/** A sound library in a temporary storage root, an engine over it, and scale lists in its tree. */
class ScaleResolution : public testing::Test
{
protected:
    // Members are built in declaration order, so the folder exists before the engine takes its
    // storage path and the root before the lists are added to it.
    ScaleResolution()
        : engine(std::make_unique<TestEngine>((folder.path / "storage").string()))
        , root(engine->GetContextPointer())
    {
        root.AddChild(&list);
        root.AddChild(&globalList);
    }

    /** Writes a scale as a row of its own; returns its UUID. */
    Poco::UUID Store(const ZelmProtocolMessage::Scale& message, int64_t& row)
    {
        // The scale has no parent and exists only to write one database row; the row id comes back
        // through the out parameter and the UUID is looked up for that row.
        Scale scale(nullptr);
        scale.ReadFromMessage(message);
        row = scale.WriteToDatabase(0, nullptr);
        return SoundLibrary::GetExistingInstance()->GetDatabase()->GetUuidForRowId(row);
    }

    ScaleAndKey& Entry(ScaleAndKeyList& owner, int32_t index)
    {
        // The static_cast relies on every child of a scale list being a ScaleAndKey.
        return *static_cast<ScaleAndKey*>(owner.GetChild(index));
    }

    ScalePool& Pool() { return *ScalePoolOf(&engine->GetContext()); }

    /** Fills the list with two scales, selects the first and turns the switch that makes the voices
        read it on; then makes each edit on a thread of its own while a block on the engine thread
        reads what a voice that starts reads, before and after the edit. The block must see no change,
        and the edit must be made afterwards.
    */
    void ExpectEditsOnlyBetweenBlocks(ScaleAndKeyList& scales, ObjectIndex& selection, ServerObject& useScale)
    {
        // The row is written twice and ignored; only the two UUIDs are used.
        int64_t row = 0;
        const Poco::UUID first = Store(Stepped(0.1f), row);
        const Poco::UUID second = Store(Stepped(0.2f), row);
        const auto set = [](ServerObject& object, const Value& value)
        { object.SetValue(value, ServerObject::directChangeMode); };
        // Shrinking to 0 before growing to 2 drops whatever the previous edit inserted, removed or
        // changed, so each edit starts from entry 0 on the first scale, entry 1 on the second,
        // selection 0 and the switch on.
        const auto fill = [&]
        {
            scales.SetNumChildren(0);
            scales.SetNumChildren(2);
            set(Entry(scales, 0).GetScaleIdParameter(), UuidValue(first));
            set(Entry(scales, 1).GetScaleIdParameter(), UuidValue(second));
            set(selection, Value(0));
            set(useScale, Value(1));
        };

        // What a voice that starts reads of the list (GetNoteOffset), read twice in one block.
        struct Seen
        {
            int32_t count = 0;
            int32_t selected = 0;
            ServerObject* entry = nullptr;
            Scale* scale = nullptr;
            const ScaleImplementationBase* table = nullptr;
            int32_t key = 0;
            int32_t on = 0;
            bool operator==(const Seen&) const = default;
        };
        // When the selected child is not a ScaleAndKey, scale, table and key keep their initial
        // values, so a missing entry still compares equal between two looks.
        const auto look = [&]
        {
            Seen seen{scales.GetNumChildren(), selection.GetIntValue()};
            seen.on = useScale.GetValue().GetInt();
            seen.entry = scales.GetChild(seen.selected);
            if (auto* entry = dynamic_cast<ScaleAndKey*>(seen.entry))
            {
                seen.scale = entry->GetResolvedScale();
                seen.table = seen.scale != nullptr ? seen.scale->GetImplementation() : nullptr;
                seen.key = entry->GetBaseKeyParameter().GetIntValue();
            }
            return seen;
        };
        // The gates pass control back and forth: started says 'before' is taken and the block is
        // waiting, edited lets it take 'after', and done says the block is leaving the read.
        struct HeldRead
        {
            ObjectTesting::Gate started;
            ObjectTesting::Gate edited;
            ObjectTesting::Gate done;
            Seen before;
            Seen after;
        };
        // The test publishes one read at a time; exchange lets exactly one block take it, and
        // every other block returns at once.
        std::atomic<HeldRead*> nextRead{nullptr};
        // Runs on the engine thread once per block, while that thread can do nothing else.
        engine->eachBlock = [&]
        {
            HeldRead* read = nextRead.exchange(nullptr);
            if (read == nullptr)
                return;
            read->before = look();
            read->started.Open();
            read->edited.Wait();
            read->after = look();
            read->done.Open();
        };

        // The final check needs each edit to change something look() reports: the count, the
        // selected entry, its scale, its table, its key, the selection or the switch.
        const std::pair<const char*, std::function<void()>> edits[] = {
            {"an entry inserted before the selected one",
             [&] { scales.CreateChild(0, 1, ServerObject::directChangeMode); }},
            {"the selected entry removed", [&] { scales.DeleteChild(0, 1, ServerObject::directChangeMode); }},
            {"the selected entry's scale replaced",
             [&] { set(Entry(scales, 0).GetScaleIdParameter(), UuidValue(second)); }},
            {"the selected entry's key changed",
             [&] { set(Entry(scales, 0).GetBaseKeyParameter(), Value(5)); }},
            {"another entry selected", [&] { set(selection, Value(1)); }},
            // As the pool does when the library replaces the scale's file.
            {"the selected entry's scale read again",
             [&] { Entry(scales, 0).GetResolvedScale()->ReadFromMessage(Stepped(0.3f)); }},
            {"the list's scale switched off", [&] { set(useScale, Value(0)); }},
        };
        // The first fill happens before the engine thread starts; each edit below fills again.
        fill();
        // Raises the call queue's wait limit, so an edit that must wait for the engine thread can
        // outlast a held block.
        engine->GetContext().GetEngineCallQueue()->SetWaitLimit(60 * 1000);
        // Each read stays until the blocks stop: a block may still be leaving the last one.
        std::vector<HeldRead> reads(std::size(edits));
        engine->StartEngineThread();
        // Stops the engine thread on every exit from this scope, so no block outlives the reads
        // and locals its handler captures.
        struct StopBlocks
        {
            TestEngine& engine;
            ~StopBlocks() { engine.StopEngineThread(); }
        } stopBlocks{*engine};

        for (size_t index = 0; index < std::size(edits); ++index)
        {
            const auto& [name, edit] = edits[index];
            SCOPED_TRACE(name);
            fill();
            HeldRead& read = reads[index];
            // Hands the read to the next block, then waits until that block has taken 'before' and
            // is parked.
            nextRead.store(&read);
            read.started.Wait();

            std::atomic<bool> edited{false};
            // The edit runs on its own thread because it may wait for the engine thread, which the
            // held block occupies.
            std::thread editor(
                [&]
                {
                    edit();
                    edited.store(true);
                });
            // Until the edit is done, or waits for the engine thread.
            ObjectTesting::SpinUntil(
                [&] {
                    return edited.load() ||
                           engine->GetContext().GetEngineCallQueue()->GetNumPendingCalls() > 0;
                });
            // Released only once the edit is done or has queued a call, so any change made
            // directly by the edit would show up in 'after'.
            read.edited.Open();
            read.done.Wait();
            // Joined after the block is done, so a call queued by the edit could run once the
            // block ended.
            editor.join();
            EXPECT_TRUE(read.before == read.after) << "the block saw the list change under it";
            EXPECT_FALSE(look() == read.before) << "the edit was made";
        }
    }

    /** The library and the file system the engine started go after the engine. */
    struct LibraryCleanup
    {
        // Deletes the library and file system instances the engine created; as a member declared
        // before the engine, it is destroyed after it.
        ~LibraryCleanup()
        {
            delete SoundLibrary::GetExistingInstance();
            delete FileSystem::GetInstance();
        }
    };

    // In this order, so that the lists let go of their scales before the engine and its pool go.
    ObjectTesting::TempFolder folder;
    LibraryCleanup cleanup;
    std::unique_ptr<TestEngine> engine;
    ModelTesting::TestRoot root;
    // The flag makes the list's entries persisted globally or not, as the preference test checks.
    ScaleAndKeyList list{false};
    ScaleAndKeyList globalList{true};
};

} // namespace

TEST_F(ScaleResolution, AnEntryFindsItsScaleThroughTheDatabaseAndThePool)
{
    int64_t row = 0;
    const Poco::UUID uuid = Store(Stepped(0.1f), row);
    ASSERT_GT(row, 0);

    list.SetNumChildren(2);
    ObjectIndex selection("Scale", &list);
    ScaleAndKey& entry = Entry(list, 1);
    entry.GetScaleIdParameter().SetValue(UuidValue(uuid), ServerObject::directChangeMode);
    entry.GetBaseKeyParameter().SetValue(Value(2), ServerObject::directChangeMode);

    Scale* scale = entry.GetResolvedScale();
    ASSERT_NE(scale, nullptr);
    EXPECT_EQ(scale->GetLoadStatus(), PoolObject::Loaded);
    EXPECT_EQ(scale->GetDatabaseRowId(), row);
    EXPECT_TRUE(Pool().ContainsRow(row));
    // The one entry holds the only pool reference.
    EXPECT_EQ(scale->GetPoolReferenceCount(), 1);

    // Note 61 in D is pitch class 11; the selection picks the entry.
    selection.SetValue(Value(1), ServerObject::directChangeMode);
    // The expected values fit a step times the pitch class: 11 × 0.1 gives 1.1, and note 62 is
    // class 0, giving 0.
    EXPECT_FLOAT_EQ(list.GetNoteOffset(selection, 61), 1.1f);
    EXPECT_FLOAT_EQ(list.GetNoteOffset(selection, 62), 0.0f);
    ModulationDataTesting::FakeVoices voices;
    // With fake voices, the modulated offset equals the plain one.
    EXPECT_FLOAT_EQ(list.GetModulatedNoteOffset(selection, &voices, 61), 1.1f);

    // The first entry has no scale; an index without an entry gives 0 as well.
    selection.SetValue(Value(0), ServerObject::directChangeMode);
    EXPECT_EQ(list.GetNoteOffset(selection, 61), 0.0f);
    EXPECT_EQ(list.GetModulatedNoteOffset(selection, &voices, 61), 0.0f);

    // A second entry naming the same UUID shares the pool's scale.
    Entry(list, 0).GetScaleIdParameter().SetValue(UuidValue(uuid), ServerObject::directChangeMode);
    EXPECT_EQ(Entry(list, 0).GetResolvedScale(), scale);
    EXPECT_EQ(scale->GetPoolReferenceCount(), 2);

    // Naming no scale lets go of it.
    Entry(list, 0).GetScaleIdParameter().SetValue(UuidValue(Poco::UUID::null()),
                                                  ServerObject::directChangeMode);
    EXPECT_EQ(Entry(list, 0).GetResolvedScale(), nullptr);
    EXPECT_EQ(scale->GetPoolReferenceCount(), 1);
}

TEST_F(ScaleResolution, AUuidTheDatabaseDoesNotHoldResolvesToNothing)
{
    int64_t row = 0;
    Store(Stepped(0.1f), row);
    list.SetNumChildren(1);
    // A UUID the database holds no row for; the stored row exists but is never named.
    Entry(list, 0).GetScaleIdParameter().SetValue(
        UuidValue(Poco::UUID("0f1e2d3c-4b5a-4978-8695-a4b3c2d1e0f9")), ServerObject::directChangeMode);
    EXPECT_EQ(Entry(list, 0).GetResolvedScale(), nullptr);
    EXPECT_EQ(Entry(list, 0).GetPitchOffset(61), 0.0f);
    // Storing a scale alone does not load it into the pool; only resolution by an entry does.
    EXPECT_FALSE(Pool().ContainsRow(row));
}

TEST_F(ScaleResolution, AStoredEntryResolvesWhenRead)
{
    int64_t row = 0;
    const Poco::UUID uuid = Store(Stepped(0.5f), row);

    ZelmProtocolMessage::ScaleAndKey message;
    Uuid::ToBytes(uuid, *message.mutable_scale_uuid());
    message.mutable_base_key()->set_value(9);
    list.SetNumChildren(1);
    ScaleAndKey& entry = Entry(list, 0);
    entry.ReadFromMessage(message);
    EXPECT_EQ(entry.GetBaseKeyParameter().GetValue().GetInt(), 9);
    ASSERT_NE(entry.GetResolvedScale(), nullptr);
    // Note 71 minus key 9 is 62, pitch class 2, and 2 × 0.5 gives 1.0.
    EXPECT_FLOAT_EQ(entry.GetPitchOffset(71), 1.0f) << "B over A: pitch class 2";

    ZelmProtocolMessage::ScaleAndKey written;
    entry.WriteToMessage(written);
    EXPECT_EQ(written.scale_uuid(), message.scale_uuid());
    EXPECT_EQ(written.base_key().value(), 9);

    // A UUID field that is not 16 bytes is the nil UUID, and no scale.
    for (const std::string& bytes : {std::string(15, 'a'), std::string(17, 'a'), std::string()})
    {
        message.set_scale_uuid(bytes);
        entry.ReadFromMessage(message);
        EXPECT_TRUE(entry.GetScaleIdParameter().GetValue().GetUuid().isNull()) << bytes.size();
        EXPECT_EQ(entry.GetResolvedScale(), nullptr);
    }
    entry.WriteToMessage(written);
    // The nil UUID is still written as 16 zero bytes.
    EXPECT_EQ(written.scale_uuid(), std::string(16, '\0'));

    // An absent base key reads as the default message.
    entry.ReadFromMessage(ZelmProtocolMessage::ScaleAndKey());
    EXPECT_EQ(entry.GetBaseKeyParameter().GetValue().GetInt(), 0);
}

TEST_F(ScaleResolution, TheSystemListsChangesAreWrittenWithThePreferences)
{
    int64_t row = 0;
    const Poco::UUID uuid = Store(Stepped(0.1f), row);
    list.SetNumChildren(1);
    globalList.SetNumChildren(1);
    // An entry of the list built with true is persisted globally; the other is not.
    EXPECT_FALSE(Entry(list, 0).IsPersistedGlobally());
    EXPECT_TRUE(Entry(globalList, 0).IsPersistedGlobally());

    Entry(list, 0).GetScaleIdParameter().SetValue(UuidValue(uuid), ServerObject::directChangeMode);
    Entry(list, 0).GetBaseKeyParameter().SetValue(Value(3), ServerObject::directChangeMode);
    // Changes to the list that is not global never start a preference write, even 2000 later.
    engine->timers.Advance(2000);
    EXPECT_EQ(engine->preferences.writes.load(), 0);

    Entry(globalList, 0).GetScaleIdParameter().SetValue(UuidValue(uuid), ServerObject::directChangeMode);
    // The write comes 1000 after the last change: the second change at 500 delays it from 1000 to
    // 1500, so 1499 gives none and 1500 gives one.
    engine->timers.Advance(500);
    Entry(globalList, 0).GetBaseKeyParameter().SetValue(Value(3), ServerObject::directChangeMode);
    engine->timers.Advance(999);
    EXPECT_EQ(engine->preferences.writes.load(), 0);
    engine->timers.Advance(1);
    EXPECT_EQ(engine->preferences.writes.load(), 1) << "both changes in one write";
    EXPECT_NE(Entry(globalList, 0).GetResolvedScale(), nullptr);
}

TEST_F(ScaleResolution, TheListHasNoMaximumAndNamesByPosition)
{
    EXPECT_STREQ(list.GetName(), "Scale List");
    EXPECT_STREQ(list.GetChildStorageTypeName(), "ScaleAndKey");
    EXPECT_EQ(list.GetMaxNumChildren(), 0);
    // The list has no maximum, so 3002 entries are accepted.
    list.SetNumChildren(3002);
    EXPECT_EQ(list.GetNumChildren(), 3002);
    EXPECT_STREQ(list.GetChild(0)->GetName(), "0");
    EXPECT_STREQ(list.GetChild(2999)->GetName(), "2999");
    // Positions up to 2999 are named by their number; later ones share the name ">2999".
    EXPECT_STREQ(list.GetChild(3001)->GetName(), ">2999");
    EXPECT_TRUE(list.CanCreateChild());
}

TEST_F(ScaleResolution, TheGlobalListChangesOnlyBetweenTheBlocksThatReadIt)
{
    SystemPreferences preferences(engine->GetContextPointer());
    // Preferences expose their list, selection and switch only by name, so each child is found and
    // cast.
    ExpectEditsOnlyBetweenBlocks(static_cast<ScaleAndKeyList&>(*preferences.FindChild("Scale List")),
                                 static_cast<ObjectIndex&>(*preferences.FindChild("Scale")),
                                 *dynamic_cast<ServerObject*>(preferences.FindChild("Use Global Scale")));
}

TEST_F(ScaleResolution, ASoundingPerformancesListChangesOnlyBetweenTheBlocksThatReadIt)
{
    Performance performance(engine->GetContextPointer());
    // In a transition slot, as far as its edits can tell.
    performance.Activate();
    ExpectEditsOnlyBetweenBlocks(performance.GetScaleList(), performance.GetScaleParameter(),
                                 performance.GetUseScaleParameter());
    // Reset is called through the base class before the performance goes out of scope.
    performance.ZqjStateMachine::Reset();
}

TEST(KeySignature, TextsAsTheKeyDescriptorReadsThem)
{
    const KeySignatureParameterDescriptor& key = SharedDescriptors::Get().keySignature;
    EXPECT_STREQ(key.GetName(), "Non-Modulatable Key Signature");
    const struct
    {
        const char* text;
        int32_t value;
    } cases[] = {{"C", 0}, {" c# ", 1}, {"Db", 2}, {"H", 0}, {"B", 11}, {"f#", 6}, {"", 0}};
    // Spaces and lower case are accepted (" c# " gives 1); "H" and empty text give 0.
    for (const auto& c : cases)
        EXPECT_EQ(key.ConvertTextToValue(c.text), Value(c.value)) << c.text;
    EXPECT_EQ(key.ConvertValueToText(Value(9)), "A");
    // Values are written with sharps: 10 gives "A#".
    EXPECT_EQ(key.ConvertValueToText(Value(10)), "A#");
}
