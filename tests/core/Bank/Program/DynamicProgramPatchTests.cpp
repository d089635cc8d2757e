/*
 * Tests a program's patch slot, which holds a name and a type parameter plus a patch object built
 * by the voice model that the type selects. Each fixture creates a Program in a test engine under
 * scoped voice-model and patch-limit settings, and AddPatch appends a slot to the program's patch
 * list. The tests cover the default off patch, storage round trips, older records whose patch sits
 * in an unknown field numbered by a tag, and the fall back to off for unknown or malformed model
 * identifiers. They also check that truncated bytes are rejected, that unnamed slots are renamed
 * on reorder, and the order of release and freeing when a type change replaces the patch. A
 * threaded test holds an engine block on gates to show that a block reading a paused slot sees one
 * patch throughout an edit, its undo and its redo.
 */
#include "Bank/Program/DynamicProgramPatch.h"

#include "PatchTesting.h"
#include "TestEngine.h"

#include "Bank/Program/ProgramPatchOff.h"
#include "Bank/Program/Voices/ProgramVoice.h"

#include <google/protobuf/unknown_field_set.h>
#include <gtest/gtest.h>

#include <atomic>
#include <functional>
#include <optional>
#include <string>
#include <thread>
#include <utility>
#include <vector>

using namespace PatchTesting;
using StoredPatch = ZelmProtocolMessage::VoiceModelPatch;

namespace
{

// Takes a ServerObject but casts it to a DynamicProgramPatch, so only slots may be passed; a null
// text reads as an empty string.
std::string NameOf(ServerObject& slot)
{
    const Value name = static_cast<DynamicProgramPatch&>(slot).GetNameParameter().GetValue();
    return name.GetText() != nullptr ? name.GetText() : "";
}

int32_t TypeOf(DynamicProgramPatch& slot)
{
    // The type is the index of the selected voice model; 0 is the off model in every test here.
    return slot.GetTypeParameter().GetValue().GetInt();
}

/** An older record: no UUID, the patch in a field whose number is the tag. */
StoredPatch LegacyPatch(std::optional<int32_t> tag)
{
    StoredPatch message;
    message.set_name("Old");
    // Without a tag the record carries no patch at all; with one, the bytes "patch" are reachable
    // only by field number, not by a declared field.
    if (tag.has_value())
        message.GetReflection()->MutableUnknownFields(&message)->AddLengthDelimited(*tag, "patch");
    return message;
}

class PatchSlotTest : public ::testing::Test
{
protected:
    // The fixture without a full model and with one patch per program is the default;
    // FullModelSlotTest asks for the full model and three.
    explicit PatchSlotTest(bool withFullModel = false, int32_t perProgram = 1)
        : models(withFullModel)
        , limits(perProgram, 10)
    {
        // Built in the body because it needs the engine's context, and the engine member is only
        // constructed after models and limits.
        program = std::make_unique<Program>("Program", engine.GetContextPointer(), nullptr);
    }

    DynamicProgramPatch& AddPatch()
    {
        // Inserts one slot at -1, which the next line reads back as the last entry.
        PatchList().CreateChild(-1, 1, ServerObject::directChangeMode);
        return *PatchList().GetEntry(PatchList().GetNumChildren() - 1);
    }

    Program::PatchList& PatchList() { return program->GetPatches(); }

    ScopedVoiceModels models;
    ScopedPatchLimits limits;
    EngineTesting::TestEngine engine;
    EventLog log;
    // Members are destroyed in reverse order, so the program goes before the log, the engine and
    // the scoped settings it was built under.
    std::unique_ptr<Program> program;
};

class FullModelSlotTest : public PatchSlotTest
{
protected:
    FullModelSlotTest()
        : PatchSlotTest(true, 3)
    {
        // Lets the full model's events land in the same EventLog that the type-change tests
        // compare.
        models.full.log = &log;
    }
};

} // namespace

TEST_F(PatchSlotTest, ANewSlotHoldsAnOffPatchWithoutChildren)
{
    DynamicProgramPatch& slot = AddPatch();

    // The slot's object name is its index, while the name parameter shows index plus one.
    EXPECT_STREQ(slot.GetName(), "0");
    EXPECT_EQ(TypeOf(slot), 0);
    EXPECT_EQ(NameOf(slot), "Patch 1");
    EXPECT_FALSE(slot.IsNameSetByUser());
    ASSERT_NE(dynamic_cast<ProgramPatchOff*>(slot.GetPatch()), nullptr);
    EXPECT_STREQ(slot.GetPatch()->GetName(), "Object");
    EXPECT_EQ(slot.GetPatch()->GetNumChildren(), 0);
    EXPECT_EQ(slot.GetPatch()->GetVoiceModel()->GetKind(), 0);
    ASSERT_EQ(slot.GetNumChildren(), 3);
    EXPECT_STREQ(slot.GetChild(0)->GetName(), "Name");
    EXPECT_STREQ(slot.GetChild(1)->GetName(), "Type");
    EXPECT_STREQ(slot.GetChild(2)->GetName(), "Object");
}

TEST_F(PatchSlotTest, AnOffPatchHandsEveryVoiceBackAsFinished)
{
    ProgramPatchBase& patch = *AddPatch().GetPatch();
    ProgramVoice voice;
    // The answer must not depend on the flag: both values are tried.
    for (const bool flag : {false, true})
    {
        SCOPED_TRACE(flag);
        EXPECT_TRUE(patch.IsVoiceFinished(voice, flag));
    }
}

TEST_F(PatchSlotTest, OnlyTheOffModelIsRegisteredAsOff)
{
    DynamicProgramPatch& slot = AddPatch();
    IntParameter& type = slot.GetTypeParameter();

    // With only the off model registered, index 0 is the whole range of the type parameter and
    // converts to and from "Off".
    EXPECT_EQ(type.GetValueAsText(Value(0)), "Off");
    Value parsed;
    type.ConvertTextToValue(parsed, "Off");
    EXPECT_EQ(parsed.GetInt(), 0);
    Value minimum;
    Value maximum;
    type.GetMinValue(minimum);
    type.GetMaxValue(maximum);
    EXPECT_EQ(minimum.GetInt(), 0);
    EXPECT_EQ(maximum.GetInt(), 0);
    // The empty key, and the factory UUID that stored off patches carry finds it too.
    EXPECT_TRUE(VoiceModelManager::GetInstance()->GetVoiceModelKey(0).isNull());
    Value stored;
    stored.SetUuid(Poco::UUID("5a656c6d-0000-0000-0007-000000000000"));
    // A storage value given as a UUID is mapped to a model index, here 0.
    type.SetValueFromStorage(stored);
    EXPECT_EQ(TypeOf(slot), 0);
}

TEST_F(PatchSlotTest, AnOffPatchIsWrittenAsTheOffUuidWithoutData)
{
    AddPatch();
    StoredPatch message;
    PatchList().GetEntry(0)->WriteToMessage(message);

    // The off model is written as factory synth engine UUID 0 with empty data, and the name is
    // still stored.
    EXPECT_EQ(message.type_uuid(), Uuid::MakeFactorySynthEngineUuid(0));
    EXPECT_TRUE(message.data().empty());
    EXPECT_EQ(message.name(), "Patch 1");

    DynamicProgramPatch& slot = *PatchList().GetEntry(0);
    // The serialized record reads back into the same slot and keeps type 0.
    EXPECT_TRUE(slot.ReadFromBuffer(message.SerializeAsString()));
    EXPECT_EQ(TypeOf(slot), 0);
}

TEST_F(PatchSlotTest, AnOlderRecordOfAModelNotRegisteredReadsAsOff)
{
    DynamicProgramPatch& slot = AddPatch();
    // Tag 15 has no registered model in this fixture, yet the name from the record is still
    // applied.
    slot.ReadFromMessage(LegacyPatch(15));

    EXPECT_EQ(TypeOf(slot), 0);
    EXPECT_NE(dynamic_cast<ProgramPatchOff*>(slot.GetPatch()), nullptr);
    EXPECT_EQ(NameOf(slot), "Old");
}

TEST_F(FullModelSlotTest, AnOlderRecordFindsItsRegisteredModel)
{
    DynamicProgramPatch& slot = AddPatch();
    // With the full model registered, tag 15 maps to type index 1 and a FullPatch is built.
    slot.ReadFromMessage(LegacyPatch(15));

    EXPECT_EQ(TypeOf(slot), 1);
    EXPECT_NE(dynamic_cast<FullPatch*>(slot.GetPatch()), nullptr);
}

TEST_F(FullModelSlotTest, UnknownOrMalformedModelIdentifiersReadAsOff)
{
    DynamicProgramPatch& slot = AddPatch();
    // "long" adds one byte to identifier 8, the registered full model, so a valid prefix does not
    // count; "short" and "all ones" have the wrong length or no known model.
    const std::vector<std::pair<const char*, std::string>> cases = {
        {"unknown model", Uuid::MakeFactorySynthEngineUuid(77)},
        {"effect, not a model", Uuid::MakeFactoryEffectUuid(8)},
        {"short", std::string(5, '\x5a')},
        {"long", Uuid::MakeFactorySynthEngineUuid(8) + "x"},
        {"all ones", std::string(16, '\xff')}};
    for (const auto& [label, bytes] : cases)
    {
        SCOPED_TRACE(label);
        // Each case starts from type 1 so a fall back to 0 is visible; the same data goes with
        // every identifier.
        slot.GetTypeParameter().SetValue(Value(1), ServerObject::directChangeMode);
        ASSERT_EQ(TypeOf(slot), 1);

        StoredPatch message;
        message.set_type_uuid(bytes);
        message.set_data("\x08\x01");
        slot.ReadFromMessage(message);
        EXPECT_EQ(TypeOf(slot), 0);
        EXPECT_NE(dynamic_cast<ProgramPatchOff*>(slot.GetPatch()), nullptr);
    }
}

TEST_F(FullModelSlotTest, ATruncatedRecordChangesNothing)
{
    DynamicProgramPatch& slot = AddPatch();
    slot.GetTypeParameter().SetValue(Value(1), ServerObject::directChangeMode);
    StoredPatch message;
    message.set_name("Lead");
    message.set_type_uuid(Uuid::MakeFactorySynthEngineUuid(0));
    const std::string bytes = message.SerializeAsString();

    // Prefixes of 1 byte, 5 bytes and all but the last byte must each fail to parse.
    for (size_t length : {size_t{1}, size_t{5}, bytes.size() - 1})
    {
        SCOPED_TRACE(length);
        EXPECT_FALSE(slot.ReadFromBuffer(bytes.substr(0, length)));
        // A failed read applies nothing: the type stays 1 and the name is not replaced by "Lead".
        EXPECT_EQ(TypeOf(slot), 1);
        EXPECT_EQ(NameOf(slot), "Patch 1");
    }
}

TEST_F(FullModelSlotTest, UnnamedSlotsAreRenamedWhenMoved)
{
    AddPatch();
    AddPatch();
    AddPatch();
    // Slot 1 gets a name of its own, so it must keep it when moved, while the others are renamed
    // from their new position.
    PatchList().GetEntry(1)->GetNameParameter().SetValue(Value(std::string("Lead")),
                                                         ServerObject::directChangeMode);
    DynamicProgramPatch* third = PatchList().GetEntry(2);

    // The slot at 2 goes to 0, the others move up one.
    PatchList().RearrangeChild({1, 2, 0}, ServerObject::directChangeMode);

    ASSERT_EQ(PatchList().GetEntry(0), third);
    EXPECT_STREQ(third->GetName(), "0");
    EXPECT_EQ(NameOf(*third), "Patch 1");
    // Both the slot and its patch take the new index 0.
    EXPECT_EQ(third->GetPatchIndex(), 0);
    EXPECT_EQ(third->GetPatch()->GetPatchIndex(), 0);
    EXPECT_EQ(NameOf(*PatchList().GetEntry(1)), "Patch 2");
    EXPECT_EQ(NameOf(*PatchList().GetEntry(2)), "Lead");
    // The user-named slot keeps "Lead" but its object name follows its new index 2.
    EXPECT_STREQ(PatchList().GetEntry(2)->GetName(), "2");
}

TEST_F(FullModelSlotTest, AModelPatchHasTheSharedChildrenInOrder)
{
    DynamicProgramPatch& slot = AddPatch();
    slot.GetTypeParameter().SetValue(Value(1), ServerObject::directChangeMode);
    ServerObject* patch = slot.GetPatch();

    const std::vector<std::string> expected = {
        "Transpose", "Damper Control", "Enable Half-Damper", "Trigger on Key Off", "Delay",
        "Key Zone",  "Velocity Zone",  "Voice Variation",    "Modulators",         "Modulation Matrix"};
    std::vector<std::string> names;
    for (int32_t i = 0; i < patch->GetNumChildren(); ++i)
        names.emplace_back(patch->GetChild(i)->GetName());
    EXPECT_EQ(names, expected);
    // A model patch encloses itself, and its children, such as "Key Zone" at index 5, find it as
    // their enclosing patch.
    EXPECT_EQ(patch->GetEnclosingPatch(), patch);
    EXPECT_EQ(static_cast<ServerObject*>(patch->GetChild(5))->GetEnclosingPatch(), patch);
}

TEST_F(FullModelSlotTest, ATypeChangeOfAnEngagedSlotSilencesBeforeTheOldPatchGoes)
{
    RecordingVoices voices(log);
    // RecordingVoices writes voice events into the log that the expectations compare.
    program->SetSoundingVoices(&voices);
    DynamicProgramPatch& slot = AddPatch();
    slot.GetTypeParameter().SetValue(Value(1), ServerObject::directChangeMode);
    slot.Engage();
    ASSERT_TRUE(slot.GetPatch()->IsEngaged());
    // Drops the events of setup so only those of the type change are compared.
    log.clear();

    slot.GetTypeParameter().SetValue(Value(0), ServerObject::directChangeMode);

    // Voices are released and prepared notes forgotten before the old patch's resources are freed,
    // and the new patch stays engaged like the old one.
    EXPECT_EQ(log, (EventLog{"release all voices", "forget prepared notes", "free resources of patch 0"}));
    EXPECT_TRUE(slot.GetPatch()->IsEngaged());
    // The program outlives the local RecordingVoices, so the pointer is cleared before they are
    // destroyed.
    program->SetSoundingVoices(nullptr);
}

TEST_F(FullModelSlotTest, ATypeChangeOfAnIdleSlotOnlyFreesTheOldPatch)
{
    RecordingVoices voices(log);
    program->SetSoundingVoices(&voices);
    DynamicProgramPatch& slot = AddPatch();
    slot.GetTypeParameter().SetValue(Value(1), ServerObject::directChangeMode);
    slot.GetTypeParameter().SetValue(Value(0), ServerObject::directChangeMode);

    // An idle slot has no voices to silence, so the only event is freeing the old patch, and the
    // new patch is not engaged.
    EXPECT_EQ(log, (EventLog{"free resources of patch 0"}));
    EXPECT_FALSE(slot.GetPatch()->IsEngaged());
    program->SetSoundingVoices(nullptr);
}

TEST_F(FullModelSlotTest, ATypeChangeOfASoundingProgramsPatchWaitsForTheBlockThatReadsIt)
{
    // The program stands in a performance that the engine uses, as on an instrument track.
    TestRoot root{engine.GetContextPointer()};
    // Root, performance and program form the tree the engine walks; the undo manager is the
    // performance's.
    TestPerformance performance{engine.GetContextPointer()};
    root.AddChild(&performance);
    performance.AddChild(program.get());
    DynamicProgramPatch& slot = AddPatch();
    UndoManager& manager = performance.undoManager;

    /** What a block reads of the slot while the edit, which pauses the slot, runs. */
    struct HeldRead
    {
        // Opened by the block after its first read, by the test to let the block read again, and
        // by the block when it has finished.
        ObjectTesting::Gate started;
        ObjectTesting::Gate edited;
        ObjectTesting::Gate done;
        ProgramPatchBase* before = nullptr;
        ProgramPatchBase* after = nullptr;
    };
    // Each edit hands over one HeldRead; exchange makes sure only one block takes it.
    std::atomic<HeldRead*> nextRead{nullptr};
    // Runs on the engine thread for each block; while the slot is not paused it does nothing.
    engine.eachBlock = [&]
    {
        // The program's block reads its patches (AnyPatchSoloed) even while the slot is paused.
        if (slot.GetPauseCount() == 0)
            return;
        HeldRead* read = nextRead.exchange(nullptr);
        if (read == nullptr)
            return;
        // The patch is read before and after the test opens the edited gate, both times through
        // AnyPatchSoloed as the program's block would.
        read->before = slot.GetPatch();
        program->AnyPatchSoloed();
        read->started.Open();
        read->edited.Wait();
        read->after = slot.GetPatch();
        program->AnyPatchSoloed();
        read->done.Open();
    };

    /** Holds the editing thread where the slot is about to replace its patch until the block of the
        edit has read the slot, so that the replacement meets that block.
    */
    class SwapHold : public NotificationLog
    {
    public:
        explicit SwapHold(DynamicProgramPatch& slotToHold) { Watch(slotToHold); }
        // Runs on the editing thread just before the slot's child changes, and waits until the
        // held block has made its first read, so the swap falls inside that block.
        void ObjectChildAboutToChange(Object*, int32_t, Object*) override
        {
            if (HeldRead* read = holding.load())
                read->started.Wait();
        }
        // Null means the editing thread is not held.
        std::atomic<HeldRead*> holding{nullptr};
    } hold(slot);

    // Each edit flips the type between 0 and 1: set to 1, undone to 0, redone to 1.
    const std::pair<const char*, std::function<void()>> edits[] = {
        // A client's value set is undoable, as the object service makes it.
        {"a type set by a client",
         [&] { slot.GetTypeParameter().SetValue(Value(1), ServerObject::undoableChangeMode); }},
        {"the type set undone", [&] { manager.Undo(); }},
        {"the type set redone", [&] { manager.Redo(); }},
    };
    // Marks the performance as used by the engine, so edits pause the slot; StopBlocks takes this
    // back.
    performance.AddToEngineCounter(1);
    // Gives the undoable set a transaction that Undo and Redo can act on.
    manager.BeginNewTransaction("Type");
    // Raises the wait limit on calls to the engine thread, since blocks are held on gates during
    // each edit.
    engine.GetContext().GetEngineCallQueue()->SetWaitLimit(60 * 1000);
    // Each read stays until the blocks stop: a block may still be leaving the last one.
    std::vector<HeldRead> reads(std::size(edits));
    engine.StartEngineThread();
    // Runs on every exit, including a failed ASSERT; the thread stops before eachBlock is cleared
    // because the lambda refers to locals of this test.
    struct StopBlocks
    {
        EngineTesting::TestEngine& engine;
        TestPerformance& performance;
        ~StopBlocks()
        {
            engine.StopEngineThread();
            engine.eachBlock = nullptr;
            performance.AddToEngineCounter(-1);
        }
    } stopBlocks{engine, performance};

    for (size_t index = 0; index < std::size(edits); ++index)
    {
        const auto& [name, edit] = edits[index];
        SCOPED_TRACE(name);
        HeldRead& read = reads[index];
        const int32_t typeBefore = TypeOf(slot);
        nextRead.store(&read);
        // Both hand-offs are stored before the editor starts, so the first paused block and the
        // swap use this read.
        hold.holding.store(&read);

        std::atomic<bool> finished{false};
        std::thread editor(
            [&]
            {
                edit();
                finished.store(true);
            });
        // From here the block has read the slot once and waits on edited.
        read.started.Wait();
        // Until the edit is done, or waits for the engine thread.
        ObjectTesting::SpinUntil(
            [&] {
                // A pending engine call means the edit is waiting on the held engine thread.
                return finished.load() || engine.GetContext().GetEngineCallQueue()->GetNumPendingCalls() > 0;
            });
        // Lets the block read again and finish, which also frees the engine thread for any call
        // the edit waits on.
        read.edited.Open();
        read.done.Wait();
        editor.join();
        hold.holding.store(nullptr);
        // Equal pointers show the replacement did not land while the block was inside the slot.
        EXPECT_EQ(read.before, read.after) << "the block saw the slot's patch replaced under it";
        EXPECT_NE(TypeOf(slot), typeBefore) << "the edit was made";
    }
}

namespace
{

/** A patch that stores itself: it keeps what it was given to read. */
class PayloadPatch : public FullPatch
{
public:
    using FullPatch::FullPatch;

    // Storable, so a slot hands this patch the bytes of a record.
    bool IsStorable() const override { return true; }
    bool ReadFromBuffer(const std::string& buffer) override
    {
        // Each buffer is kept in order, and every read succeeds.
        read.push_back(buffer);
        return true;
    }

    std::vector<std::string> read;
};

/** The full model (number 8, older tag 15) with a patch that stores itself. */
class PayloadModel : public FullVoiceModel
{
public:
    ProgramPatchBase* CreatePatch(Program* program) override
    {
        // Builds the storable patch in place of the full model's usual one.
        return new PayloadPatch(this, program, log, duo);
    }
};

class PayloadSlotTest : public PatchSlotTest
{
protected:
    PayloadSlotTest()
    {
        // The index returned by the registration becomes the model's index.
        model.SetIndex(VoiceModelManager::GetInstance()->RegisterVoiceModel(model.GetName(), model.Key(),
                                                                            nullptr, &model));
    }

    PayloadModel model;
};

} // namespace

TEST_F(PayloadSlotTest, AnOlderRecordHandsItsModelThePatchOfItsTaggedField)
{
    DynamicProgramPatch& slot = AddPatch();
    slot.ReadFromMessage(LegacyPatch(15));
    auto* patch = dynamic_cast<PayloadPatch*>(slot.GetPatch());
    ASSERT_NE(patch, nullptr);
    // The older record hands the patch the contents of its tagged field.
    EXPECT_EQ(patch->read, (std::vector<std::string>{"patch"}));

    // A record with the model's UUID hands over its data field.
    StoredPatch current;
    current.set_type_uuid(Uuid::MakeFactorySynthEngineUuid(8));
    current.set_data("data");
    slot.ReadFromMessage(current);
    // The same patch object receives the second buffer, so reading a record of the model already
    // selected does not build a new patch.
    EXPECT_EQ(patch->read, (std::vector<std::string>{"patch", "data"}));
}
