/*
 * Tests the insert effect group as a model object with no engine running it. It covers how many
 * slots creation allows under the per-rack and per-performance limits, slot naming by position,
 * storing and reading type identifiers (including older records), undo of a type change, and
 * passing a performance on to every effect. The fixture attaches the group under a TestPerformance
 * under a TestRoot; the undo test uses that performance's undo manager.
 */
#include "Bank/Effect/InsertEffectGroup.h"

#include "Bank/Effect/EffectBypass.h"
#include "EffectTesting.h"
#include "ModelTesting.h"
#include "Object/Storable/Uuid.h"
#include "Object/Undo/UndoManager.h"

#include <google/protobuf/unknown_field_set.h>
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

using namespace Corvane;
using namespace EffectTesting;
using namespace ModelTesting;

namespace
{

/** A group under a performance that owns an undo manager, without an engine running it. */
class InsertEffectGroupTest : public ::testing::Test
{
protected:
    // Attaching the group under the holder gives it the undo manager used in the undo test.
    InsertEffectGroupTest()
    {
        root.AddChild(&holder);
        holder.AddChild(&group);
    }

    // The object names of the children, which are their positions.
    std::vector<std::string> Names()
    {
        std::vector<std::string> names;
        for (int32_t index = 0; index < group.GetNumChildren(); ++index)
            names.emplace_back(group.GetSlot(index)->GetName());
        return names;
    }

    // The text of each slot's name parameter, which is either a default name or one the user set.
    std::vector<std::string> SlotNames()
    {
        std::vector<std::string> names;
        for (int32_t index = 0; index < group.GetNumChildren(); ++index)
            names.emplace_back(group.GetSlot(index)->GetNameParameter().GetValue().GetText());
        return names;
    }

    ScopedTestAlgorithms algorithms;
    // Declared before root, holder and group, which all take this context's pointer.
    std::unique_ptr<EngineContext> context = MakeEngineContext();
    TestRoot root{context.get()};
    TestPerformance holder{context.get()};
    RecordingOwner owner;
    CountingPerformance performance;
    InsertEffectGroup group{"Insert Effects", context.get(), &owner, true, &performance};
};

// The stored byte form of a textual identifier, as the type_uuid field holds it.
std::string TypeUuidBytes(const char* text)
{
    std::string bytes;
    Uuid::ToBytes(Poco::UUID(text), bytes);
    return bytes;
}

} // namespace

TEST_F(InsertEffectGroupTest, CreationStaysWithinTheRackAndThePerformanceLimits)
{
    struct Case
    {
        int32_t perRack;
        int32_t perPerformance;
        int32_t inUse;
        int32_t existing;
        int32_t requested;
        int32_t created;
    };
    // Created slots are the smallest of: the request, perRack minus existing, and perPerformance
    // minus inUse, never below zero. Traced through three rows: {4,14,12,0,4} gives 14−12 = 2.
    // {4,68,60,1,9} gives min(4−1, 68−60) = 3. A requested −2 gives 0.
    const Case cases[] = {
        {3, 14, 0, 0, 5, 3},  {3, 14, 0, 2, 5, 1},  {3, 14, 0, 3, 1, 0},  {4, 14, 12, 0, 4, 2},
        {4, 14, 14, 0, 1, 0}, {4, 14, 20, 0, 1, 0}, {4, 68, 60, 1, 9, 3}, {3, 14, 0, 0, -2, 0},
    };
    for (const Case& row : cases)
    {
        SCOPED_TRACE(std::to_string(row.perRack) + "/" + std::to_string(row.perPerformance) + " in use " +
                     std::to_string(row.inUse) + " existing " + std::to_string(row.existing) + " asked " +
                     std::to_string(row.requested));
        ScopedEffectLimits limits(row.perRack, row.perPerformance);
        // Zero in use while building the existing slots, so setting up is never limited by the
        // performance count.
        performance.effectsInUse = 0;
        group.SetNumChildren(row.existing);
        performance.effectsInUse = row.inUse;
        EXPECT_EQ(group.CreateChildrenDirect(0, row.requested), row.created);
        EXPECT_EQ(group.GetNumChildren(), row.existing + row.created);
        performance.effectsInUse = 0;
        group.SetNumChildren(0);
    }
}

TEST_F(InsertEffectGroupTest, WithoutAPerformanceOnlyTheRackLimits)
{
    InsertEffectGroup alone("Insert Effects", context.get(), nullptr, true, nullptr);
    // With no owner and no performance, only the rack limit applies; under the default limits that
    // is 3.
    EXPECT_EQ(alone.CreateChildrenDirect(0, 9), 3);
}

TEST_F(InsertEffectGroupTest, SlotsAreNamedByPositionAndUnnamedSlotsFollowTheirDefaultName)
{
    group.SetNumChildren(2);
    EXPECT_EQ(Names(), (std::vector<std::string>{"0", "1"}));
    // The default name is "Effect" followed by the position plus one.
    EXPECT_EQ(SlotNames(), (std::vector<std::string>{"Effect 1", "Effect 2"}));

    group.GetSlot(1)->GetNameParameter().SetValue(Value(std::string("Space")),
                                                  ServerObject::directChangeMode);
    // Creation at position 0 puts the new slot in front. The unnamed slots take the name of their
    // new position, while "Space" keeps its own.
    group.CreateChildrenDirect(0, 1);
    EXPECT_EQ(Names(), (std::vector<std::string>{"0", "1", "2"}));
    EXPECT_EQ(SlotNames(), (std::vector<std::string>{"Effect 1", "Effect 2", "Space"}));
    for (int32_t index = 0; index < 3; ++index)
        EXPECT_EQ(group.GetSlot(index)->GetSlotIndex(), index);

    // After deleting position 0, the remaining unnamed slot is renamed to "Effect 1".
    group.DeleteChild(0, 1, ServerObject::directChangeMode);
    EXPECT_EQ(SlotNames(), (std::vector<std::string>{"Effect 1", "Space"}));

    // The type changing renames an unnamed slot after its default name too.
    group.GetSlot(0)->GetTypeParameter().SetValue(Value(1), ServerObject::directChangeMode);
    EXPECT_EQ(SlotNames()[0], "Effect 1");
}

TEST_F(InsertEffectGroupTest, PositionsBeyondTheNamedOnesShareOneName)
{
    // Children created here are not added to the group, so the unique_ptrs own them. Positions
    // above 2999 share the name ">2999", but the default name still uses position plus one.
    std::unique_ptr<ServerObject> far(group.CreateNewChild(3000));
    std::unique_ptr<ServerObject> last(group.CreateNewChild(2999));
    EXPECT_STREQ(far->GetName(), ">2999");
    EXPECT_STREQ(last->GetName(), "2999");
    EXPECT_EQ(dynamic_cast<DynamicInsertEffect&>(*far).GetDefaultName(), "Effect 3001");
}

TEST_F(InsertEffectGroupTest, TheOffEffectStoresTheFactoryIdentifierAndNoData)
{
    group.SetNumChildren(1);
    ZelmProtocolMessage::Effect message;
    // The Off effect stores its factory identifier and the default name, with no data and no
    // copied-from identifier.
    group.GetSlot(0)->WriteToMessage(message);
    EXPECT_EQ(message.type_uuid(), TypeUuidBytes("5a656c6d-0000-0000-0008-000000000000"));
    EXPECT_EQ(message.name(), "Effect 1");
    EXPECT_TRUE(message.data().empty());
    EXPECT_TRUE(message.copied_from_uuid().empty());
}

TEST_F(InsertEffectGroupTest, StoredTypeIdentifiersThatNameNoAlgorithmReadAsOff)
{
    group.SetNumChildren(1);
    DynamicInsertEffect& slot = *group.GetSlot(0);
    const std::string delay = TypeUuidBytes("5a656c6d-0000-0000-0008-000001000000");
    struct Case
    {
        const char* what;
        std::string typeUuid;
        int32_t type;
    };
    const Case cases[] = {
        {"a registered algorithm", delay, 1},
        {"empty, the older form", std::string(), 0},
        {"the nil identifier", std::string(16, '\0'), 0},
        {"an unknown algorithm", TypeUuidBytes("5a656c6d-0000-0000-0008-000063000000"), 0},
        {"another kind of factory content", TypeUuidBytes("5a656c6d-0000-0000-0007-000001000000"), 0},
        {"truncated", delay.substr(0, 15), 0},
        {"oversized", delay + "x", 0},
    };
    for (const Case& row : cases)
    {
        SCOPED_TRACE(row.what);
        // Set to type 2 before each read, so a result of 1 or 0 must come from the stored record.
        slot.GetTypeParameter().SetValue(Value(2), ServerObject::directChangeMode);
        ZelmProtocolMessage::Effect message;
        message.set_name("Stored");
        message.set_type_uuid(row.typeUuid);
        // Arbitrary payload bytes, which do not stop the read from succeeding and keeping the
        // stored name.
        message.set_data(std::string("\xff\xff\xff", 3));
        ASSERT_TRUE(slot.ReadFromBuffer(message.SerializeAsString()));
        // Only a 16-byte identifier of a registered effect algorithm selects a type. The empty,
        // nil, unknown, other-kind, 15-byte and 17-byte identifiers all read as 0.
        EXPECT_EQ(slot.GetEffectType(), row.type);
        EXPECT_NE(slot.GetEffect(), nullptr);
        // Every case leaves an effect in the slot, and it is the bypass effect exactly when the
        // type is 0.
        EXPECT_EQ(dynamic_cast<EffectBypass*>(slot.GetEffect()) != nullptr, row.type == 0);
        EXPECT_STREQ(slot.GetNameParameter().GetValue().GetText(), "Stored");
    }
}

TEST_F(InsertEffectGroupTest, OlderRecordsReadTheEffectTheirUndeclaredFieldNames)
{
    group.SetNumChildren(1);
    DynamicInsertEffect& slot = *group.GetSlot(0);
    struct Case
    {
        const char* what;
        std::vector<int> fields; // in stored order
        int32_t type;
    };
    // Field 24 named effect 1 (the delay), 25 effect 2 (the chorus); 85 named none.
    const Case cases[] = {
        {"the delay", {24}, 1},
        {"the chorus after an unlisted field", {85, 25}, 2},
        {"the first listed field decides", {25, 24}, 2},
        {"an unregistered effect", {10}, 0},
        {"no listed field", {85, 200}, 0},
    };
    for (const Case& row : cases)
    {
        SCOPED_TRACE(row.what);
        // Set to a type other than the expected one, so the result has to come from the read.
        slot.GetTypeParameter().SetValue(Value(row.type == 1 ? 2 : 1), ServerObject::directChangeMode);
        ZelmProtocolMessage::Effect message;
        message.set_name("Older");
        for (const int field : row.fields)
            message.GetReflection()->MutableUnknownFields(&message)->AddLengthDelimited(field, "\x08\x01");
        ASSERT_TRUE(slot.ReadFromBuffer(message.SerializeAsString()));
        EXPECT_EQ(slot.GetEffectType(), row.type);
        EXPECT_STREQ(slot.GetNameParameter().GetValue().GetText(), "Older");
    }
}

TEST_F(InsertEffectGroupTest, AStoredSlotReadsBackItsTypeAndName)
{
    group.SetNumChildren(2);
    group.GetSlot(1)->GetTypeParameter().SetValue(Value(2), ServerObject::directChangeMode);
    std::string buffer;
    // The record of slot 1 (type 2, default name "Effect 2") is read into slot 0, so slot 0 takes
    // both its type and that name text.
    ASSERT_TRUE(group.GetSlot(1)->WriteToBuffer(buffer));

    ASSERT_TRUE(group.GetSlot(0)->ReadFromBuffer(buffer));
    EXPECT_EQ(group.GetSlot(0)->GetEffectType(), 2);
    EXPECT_STREQ(group.GetSlot(0)->GetNameParameter().GetValue().GetText(), "Effect 2");

    ZelmProtocolMessage::ObjectInfo info;
    info.add_additional_type("stale");
    // UpdateObjectInfo replaces the stale additional types with the algorithm's category and name.
    group.GetSlot(0)->UpdateObjectInfo(info);
    EXPECT_EQ(std::vector<std::string>(info.additional_type().begin(), info.additional_type().end()),
              (std::vector<std::string>{"Test", "Test Chorus"}));
}

TEST_F(InsertEffectGroupTest, ATypeChangeIsUndoneToTheOldEffect)
{
    group.SetNumChildren(1);
    DynamicInsertEffect& slot = *group.GetSlot(0);
    UndoManager& undo = holder.undoManager;

    undo.BeginNewTransaction("Type");
    // The type change goes through an undoable action inside a transaction, so Undo restores the
    // Off effect and Redo brings back type 1.
    ASSERT_TRUE(undo.Perform(slot.GetTypeParameter().CreateValueChangeAction(Value(1)), {}));
    EXPECT_EQ(slot.GetEffectType(), 1);
    EXPECT_NE(dynamic_cast<TestEffect*>(slot.GetEffect()), nullptr);

    ASSERT_TRUE(undo.Undo());
    EXPECT_EQ(slot.GetEffectType(), 0);
    EXPECT_NE(dynamic_cast<EffectBypass*>(slot.GetEffect()), nullptr);
    ASSERT_TRUE(undo.Redo());
    EXPECT_EQ(slot.GetEffectType(), 1);
}

TEST_F(InsertEffectGroupTest, ThePerformanceReachesEveryEffect)
{
    group.SetNumChildren(2);
    group.GetSlot(1)->GetTypeParameter().SetValue(Value(1), ServerObject::directChangeMode);
    CountingPerformance other;
    // SetPerformance updates the configuration of the effects that already exist.
    group.SetPerformance(&other);
    EXPECT_EQ(group.GetPerformance(), &other);
    for (int32_t index = 0; index < 2; ++index)
        EXPECT_EQ(group.GetSlot(index)->GetEffect()->GetConfiguration().performance, &other);
    // A new effect is configured with it as well.
    group.GetSlot(0)->GetTypeParameter().SetValue(Value(2), ServerObject::directChangeMode);
    EXPECT_EQ(group.GetSlot(0)->GetEffect()->GetConfiguration().performance, &other);
}
