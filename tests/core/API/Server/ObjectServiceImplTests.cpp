// The object service over TCP, on a small model under a started server of a real engine root:
// what a digest holds, how paths and ids resolve, which calls wait for edits, and how children,
// values and modulated values are served.
#include "API/Message/UndoMessages.zmqrpc.h"
#include "Bank/ModelServices.h"
#include "Bank/Performance/Performance.h"
#include "Bank/Performance/ZqjTransitionManager.h"
#include "Object/ChangeBroadcaster.h"
#include "Object/ObjectTree.h"
#include "ObjectServiceTesting.h"
#include "SubRate/Modulation/Routing/ModulationSource.h"
#include "SubRate/Modulation/Routing/ObjectAlias.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <limits>
#include <optional>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

namespace ObjectServiceTesting
{

/** A node whose full path cannot be made: the last field of its digest throws. */
class BrokenNode : public ServerObject
{
public:
    using ServerObject::ServerObject;
    // Throws after the digest's earlier fields are filled. A deep or batch digest therefore ends
    // with a partial entry and RESULT_GENERIC_FAILURE, keeping the entries made before it.
    std::string GetFullPath() override { throw std::runtime_error("no path"); }
};

/** A node that tells how the thread that made its path held the edit lock: a digest makes it. */
class LockWatchingNode : public ServerObject
{
public:
    using ServerObject::ServerObject;

    // Records the lock state of whichever thread builds the path, then defers to the base, so the
    // digest still succeeds.
    std::string GetFullPath() override
    {
        ObjectTree& tree = *GetObjectTree();
        exclusive = tree.IsEditLockedByCurrentThread();
        shared = tree.IsEditReadLockedByCurrentThread();
        return ServerObject::GetFullPath();
    }

    // Atomic because they are written on the server's thread and read on the test's thread once
    // the response is back.
    std::atomic<bool> exclusive{false};
    std::atomic<bool> shared{false};
};

/** A note whose per-voice positions tell which data and lane they were read for. */
class VoiceReadingNote : public TestNote
{
public:
    using TestNote::TestNote;

    // Lane 0 gives 0.125 and lane 2 gives 0.375. That is how the tests tell which lane the server
    // passed in.
    float GetVoiceControlPosition(ServerObject*, const ModulationSourceData* voices, int32_t lane) override
    {
        readFrom = voices;
        return 0.125f * static_cast<float>(lane + 1);
    }

    // Null until the first per-voice read, after which it holds the data pointer the server
    // supplied.
    const ModulationSourceData* readFrom = nullptr;
};

/** Four lanes of its own; remembers the output it was asked for. */
class LaneSource : public ModulationSource
{
public:
    LaneSource()
        : ModulationSource("Lanes")
    {
    }

    // Ignores the data and returns the same four lanes every time. Which element the answer holds
    // then shows the lane the server picked.
    FloatLanes GetValue(const ModulationSourceData*, int32_t outputIndex) override
    {
        askedOutput = outputIndex;
        return {0.1f, 0.2f, 0.3f, 0.4f};
    }

    // -1 until the first read, so the test can tell whether the source was asked at all.
    int32_t askedOutput = -1;
};

//==============================================================================
TEST_F(ObjectServiceTest, ADigestDescribesTheObjectAndPublishesIt)
{
    TestNote& note = Note(0);
    // The note parameter starts unpublished; the digest call below publishes it.
    ASSERT_FALSE(note.note.IsPublished());
    const auto digest = Digest(ById(note.note.GetID()));
    ASSERT_EQ(digest.result(), Wire::RESULT_OK);
    EXPECT_EQ(digest.object_id(), note.note.GetID());
    EXPECT_EQ(digest.name(), "Note");
    ASSERT_TRUE(digest.has_value());
    EXPECT_EQ(digest.value().int_value(), 60);
    EXPECT_EQ(digest.value_as_text(), "60");
    EXPECT_TRUE(digest.value_editable());
    EXPECT_EQ(digest.value_descriptor_id(), NoteDescriptor().GetID());
    EXPECT_TRUE(digest.enabled());
    EXPECT_EQ(digest.child_id_size(), 0);
    // Parent ids run from the nearest ancestor up to the root: the stored note that holds the
    // parameter, the notes group, the performance, then the server.
    EXPECT_EQ(std::vector<int64_t>(digest.parent_id().begin(), digest.parent_id().end()),
              (std::vector<int64_t>{note.GetID(), notes.GetID(), performance.GetID(), server->GetID()}));
    // The undo manager id is the address of the performance's undo manager read as an integer. The
    // undo-service call at the end of this test checks that a peer can hand that id back.
    EXPECT_EQ(digest.undo_manager_id(),
              static_cast<int64_t>(reinterpret_cast<uintptr_t>(&performance.undoManager)));
    // The full path starts with "|" and joins each name below the root. The root itself adds no
    // name, which is why its own path is empty.
    EXPECT_EQ(digest.full_path(), "|Performance|Notes|" + std::string(note.GetName()) + "|Note");
    EXPECT_TRUE(note.note.IsPublished());
    EXPECT_TRUE(performance.IsPublished()) << "ancestors are published with the object";

    // The stored note: storable, typed, its parameters as children in order.
    const auto stored = Digest(ByPath("|Performance|Notes|" + std::string(note.GetName())));
    ASSERT_EQ(stored.result(), Wire::RESULT_OK);
    EXPECT_FALSE(stored.has_value());
    EXPECT_TRUE(stored.value_as_text().empty());
    EXPECT_EQ(stored.value_descriptor_id(), 0);
    EXPECT_TRUE(stored.is_storable());
    EXPECT_EQ(stored.storage_type_name(), note.GetStorageTypeName());
    EXPECT_NE(stored.storage_type_name(), "Unknown");
    EXPECT_EQ(std::vector<int64_t>(stored.child_id().begin(), stored.child_id().end()),
              (std::vector<int64_t>{note.note.GetID(), note.velocity.GetID()}));
    EXPECT_FALSE(stored.has_object_info());
    EXPECT_EQ(stored.database_type_size(), 0);
    // Only the object a digest names and that object's ancestors get published. Ids listed as
    // children stay unpublished until they are digested themselves.
    EXPECT_FALSE(note.velocity.IsPublished()) << "children named by id are not published";

    // The root: no parents, the empty path.
    const auto root = Digest(ByPath(""));
    ASSERT_EQ(root.result(), Wire::RESULT_OK);
    EXPECT_EQ(root.object_id(), server->GetID());
    EXPECT_EQ(root.parent_id_size(), 0);
    const auto top = Digest(ById(performance.GetID()));
    EXPECT_EQ(std::vector<int64_t>(top.parent_id().begin(), top.parent_id().end()),
              std::vector<int64_t>{server->GetID()});

    // The manager a digest names is one the undo service accepts.
    Wire::UndoService_Stub undo(
        client.create_rpc_channel("tcp://127.0.0.1:" + std::to_string(ports.Port())).release(), true);
    Wire::GetStatusRequest status;
    status.set_undo_manager_id(digest.undo_manager_id());
    Wire::GetStatusResponse answer;
    // With a cleared or fresh history the undo manager still answers OK. That shows the id was
    // recognised, not that it has anything to undo.
    undo.GetStatus(status, &answer, deadline);
    EXPECT_EQ(answer.result(), Wire::RESULT_OK);
}

TEST_F(ObjectServiceTest, PathsIdsAndTheChildIndexRule)
{
    using namespace std::string_literals;
    // Each case pairs a request path with the object whose name must come back, or null where the
    // lookup must fail.
    struct Case
    {
        Wire::ObjectPath path;
        Object* expected;
    };
    // The table covers these rules. A leading "|" is optional, and empty segments are skipped, so
    // "||Performance||Folder|" reaches the folder. ".." climbs one level, so
    // "Notes|..|Folder|Second" reaches Second. A ".." above the root fails rather than staying at
    // the root. Ids 0, 1, -1 and both int64 extremes name nothing here, and neither does an empty
    // ObjectPath.
    const Case cases[] = {
        {ByPath(""), server.get()},
        {ByPath("|Performance"), &performance},
        {ByPath("Performance|Folder|First|Inner"), &inner},
        {ByPath("||Performance||Folder|"), &folder},
        {ByPath("|Performance|Notes|..|Folder|Second"), &second},
        {ByPath("|Performance|Folder|First|Inner|..|..|Second"), &second},
        {ByPath(".."), nullptr},
        {ByPath("|Performance|..|..|Performance"), nullptr},
        {ByPath("|Nothing"), nullptr},
        {ByPath("|Performance|Folder|Third"), nullptr},
        // A name with a NUL byte in it is no name of an object, not the name before the NUL.
        {ByPath("|Performance\0"s), nullptr},
        {ByPath("|Performance|Folder|First\0Inner"s), nullptr},
        {ByPath("|Performance|Folder|First\0|Inner"s), nullptr},
        {ByPath("|Performance|Notes\0x|..|Folder"s), nullptr},
        {ByPath("\0"s), nullptr},
        {ById(folder.GetID()), &folder},
        {ById(0), nullptr},
        {ById(1), nullptr},
        {ById(-1), nullptr},
        {ById(std::numeric_limits<int64_t>::min()), nullptr},
        {ById(std::numeric_limits<int64_t>::max()), nullptr},
        {Wire::ObjectPath(), nullptr},
    };
    for (const Case& test : cases)
    {
        SCOPED_TRACE(test.path.ShortDebugString());
        Wire::GetNameRequest request;
        *request.mutable_object_path() = test.path;
        const auto response = Call(*service, &Wire::ObjectService_Stub::GetName, request, deadline);
        // A failed lookup answers RESULT_NO_OBJECT and leaves the name empty rather than guessing
        // a partial match.
        if (test.expected == nullptr)
        {
            EXPECT_EQ(response.result(), Wire::RESULT_NO_OBJECT);
            EXPECT_TRUE(response.name().empty());
        }
        else
        {
            EXPECT_EQ(response.result(), Wire::RESULT_OK);
            EXPECT_EQ(response.name(), test.expected->GetName());
        }
    }

    // GetID takes a bare path string.
    for (const auto& [path, expected] :
         std::vector<std::pair<std::string, int64_t>>{{"", server->GetID()},
                                                      {"|Performance", performance.GetID()},
                                                      {"|Nobody", -1},
                                                      {"|Performance\0|Folder"s, -1}})
    {
        SCOPED_TRACE(path);
        Wire::GetIDRequest request;
        request.set_object_path(path);
        const auto response = Call(*service, &Wire::ObjectService_Stub::GetID, request, deadline);
        EXPECT_EQ(response.result(), expected < 0 ? Wire::RESULT_NO_OBJECT : Wire::RESULT_OK);
        EXPECT_EQ(response.object_id(), expected < 0 ? 0 : expected);
    }

    // Children by index: only the ones there are.
    EXPECT_EQ(Child(1).object_id(), Note(1).GetID());
    for (int32_t index : {2, -1, std::numeric_limits<int32_t>::min(), std::numeric_limits<int32_t>::max()})
    {
        SCOPED_TRACE(index);
        const auto child = Child(index);
        EXPECT_EQ(child.result(), Wire::RESULT_NO_OBJECT);
        EXPECT_EQ(child.object_id(), 0);
    }
}

TEST_F(ObjectServiceTest, DeepAndMultipleDigestsKeepTheirOrder)
{
    // A deep digest walks the subtree parent-first, in child order: folder, then First and its
    // child Inner, then Second.
    const auto deep = DeepDigest(ById(folder.GetID()));
    ASSERT_EQ(deep.result(), Wire::RESULT_OK);
    std::vector<int64_t> order;
    for (const auto& digest : deep.digest())
        order.push_back(digest.object_id());
    EXPECT_EQ(order, (std::vector<int64_t>{folder.GetID(), first.GetID(), inner.GetID(), second.GetID()}));
    EXPECT_TRUE(inner.IsPublished()) << "every digest publishes its object";

    const auto none = DeepDigest(ByPath("|Nothing"));
    EXPECT_EQ(none.result(), Wire::RESULT_NO_OBJECT);
    EXPECT_EQ(none.digest_size(), 0);

    // Digests answers one slot per requested path, in request order. Unresolved paths hold a
    // result-only digest in their slot. The overall result stays OK.
    const auto several = Digests({ById(first.GetID()), ByPath("|Missing"),
                                  ByPath("|Performance|Folder|Second"), ById(-7), Wire::ObjectPath()});
    EXPECT_EQ(several.result(), Wire::RESULT_OK);
    ASSERT_EQ(several.digest_size(), 5);
    EXPECT_EQ(several.digest(0).object_id(), first.GetID());
    EXPECT_EQ(several.digest(2).object_id(), second.GetID());
    for (int i : {1, 3, 4})
    {
        SCOPED_TRACE(i);
        EXPECT_EQ(several.digest(i).result(), Wire::RESULT_NO_OBJECT);
        // A result-only digest is two bytes longer than an empty one: one tag byte and one varint
        // byte for the small enum value. So no other field was filled in.
        EXPECT_EQ(several.digest(i).ByteSizeLong(), Wire::GetDigestResponse().ByteSizeLong() + 2)
            << "only the result is set";
    }
    // An empty request list yields an empty list of digests.
    EXPECT_EQ(Digests({}).digest_size(), 0);
}

TEST_F(ObjectServiceTest, AnAliasIsFollowedByPathButNotByIdAndItsCycleEnds)
{
    // Wraps an object's id in a Value of type int64, the form the alias's object-id descriptor
    // takes.
    const auto idOf = [](Object& object)
    {
        Value id;
        id.SetInt64(object.GetID());
        return id;
    };
    ObjectAlias alias;
    alias.Initialise("Alias", ObjectAlias::GetObjectIdDescriptor(), idOf(inner), 1);
    // The alias becomes Second's only child, at index 0, which the detach at the end of the test
    // relies on.
    second.AddChild(&alias);
    const auto nameOf = [&](const Wire::ObjectPath& path)
    {
        Wire::GetNameRequest request;
        *request.mutable_object_path() = path;
        const auto response = Call(*service, &Wire::ObjectService_Stub::GetName, request, deadline);
        return response.name();
    };
    // Resolving by path follows the alias to its target, so the last segment yields Inner's name.
    // Resolving by the alias's own id returns the alias itself.
    EXPECT_EQ(nameOf(ByPath("|Performance|Folder|Second|Alias")), "Inner");
    EXPECT_EQ(nameOf(ById(alias.GetID())), "Alias");

    // Pointed at an object above it, the alias lists that object's children, "Second" and so itself
    // among them: the subtree's description goes below the alias once, and not round the circle.
    alias.SetValue(idOf(folder), ServerObject::directChangeMode);
    ASSERT_EQ(alias.GetReferencedObject(), &folder);
    const auto deep = DeepDigest(ById(folder.GetID()));
    EXPECT_EQ(deep.result(), Wire::RESULT_OK);
    std::vector<int64_t> order;
    for (const auto& digest : deep.digest())
        order.push_back(digest.object_id());
    // Worked order: folder, First, Inner, Second, then the alias. Below the alias come First and
    // Inner again. Second is not described a second time, so the walk stops after one pass under
    // the alias.
    EXPECT_EQ(order, (std::vector<int64_t>{folder.GetID(), first.GetID(), inner.GetID(), second.GetID(),
                                           alias.GetID(), first.GetID(), inner.GetID()}));
    // Removes the local alias from Second so the tree no longer refers to it once this scope ends.
    second.DetachChildren(0, 1, false);
}

TEST_F(ObjectServiceTest, AnExceptionAnswersTheGenericFailureWithTheDigestsMadeBeforeIt)
{
    BrokenNode broken("Broken");
    // The broken node lands after Inner under First, so a parent-first walk of the folder reaches
    // it fourth.
    first.AddChild(&broken);

    const auto deep = DeepDigest(ById(folder.GetID()));
    EXPECT_EQ(deep.result(), Wire::RESULT_GENERIC_FAILURE);
    ASSERT_EQ(deep.digest_size(), 4) << "folder, first, inner and the broken node's partial digest";
    EXPECT_EQ(deep.digest(3).object_id(), broken.GetID());
    EXPECT_TRUE(deep.digest(3).full_path().empty());

    // The batch stops at the first exception: Inner's digest, then Broken's partial digest with
    // its name set. Second is never reached, so only two digests return.
    const auto several = Digests({ById(inner.GetID()), ById(broken.GetID()), ById(second.GetID())});
    EXPECT_EQ(several.result(), Wire::RESULT_GENERIC_FAILURE);
    ASSERT_EQ(several.digest_size(), 2);
    EXPECT_EQ(several.digest(0).full_path(), inner.GetFullPath());
    EXPECT_EQ(several.digest(1).name(), "Broken");

    EXPECT_EQ(Digest(ById(broken.GetID())).result(), Wire::RESULT_GENERIC_FAILURE);
    // Index 1 is the broken node, after Inner.
    first.DetachChildren(1, 1, false);

    // The server goes on answering.
    EXPECT_EQ(Digest(ById(second.GetID())).result(), Wire::RESULT_OK);
}

//==============================================================================
// The change type a peer sends does not choose how the server edits: a negative or unknown number is
// no error, and the edit is a user action, recorded for undo, as with the two known types.
TEST_F(ObjectServiceTest, AnyChangeTypeFromAPeerIsPerformedAsAUserAction)
{
    // Running audio plus a raised engine counter make the performance active. The next test shows
    // a value edit changes nothing without this.
    StartAudio();
    performance.AddToEngineCounter(1);
    TestNote& note = Note(0);
    int32_t value = 61;
    // Besides the two known types, this covers a negative, small and large unknown numbers, and
    // the int32 minimum.
    for (const int32_t changeType : {static_cast<int32_t>(Wire::OBJECT_CHANGED_BY_USER_ACTION),
                                     static_cast<int32_t>(Wire::OBJECT_CHANGED_INTERNALLY), -1, 2, 3, 1000,
                                     std::numeric_limits<int32_t>::min()})
    {
        SCOPED_TRACE("change type " + std::to_string(changeType));
        const auto type = static_cast<Wire::ObjectChangeType>(changeType);

        // History is cleared before each call, so CanUndo afterwards can only come from that very
        // call.
        performance.undoManager.ClearUndoHistory();
        Wire::SetValueRequest set;
        *set.mutable_object_path() = ById(note.note.GetID());
        // Each round sets a new value (62, 63, …), so every SetValue is a real change worth
        // recording.
        set.mutable_value()->set_int_value(++value);
        set.set_change_type(type);
        EXPECT_EQ(Call(*service, &Wire::ObjectService_Stub::SetValue, set, deadline).result(),
                  Wire::RESULT_OK);
        EXPECT_EQ(note.note.GetValue().ToInt(), value);
        EXPECT_TRUE(performance.undoManager.CanUndo());

        performance.undoManager.ClearUndoHistory();
        const int32_t before = notes.GetNumChildren();
        Wire::CreateChildRequest create;
        *create.mutable_object_path() = ById(notes.GetID());
        // Starting at the current count appends the new child at the end. The delete below then
        // removes exactly that one.
        create.set_start_index(before);
        create.set_num_objects(1);
        create.set_change_type(type);
        EXPECT_EQ(Call(*service, &Wire::ObjectService_Stub::CreateChildObject, create, deadline).result(),
                  Wire::RESULT_OK);
        EXPECT_EQ(notes.GetNumChildren(), before + 1);
        EXPECT_TRUE(performance.undoManager.CanUndo());

        performance.undoManager.ClearUndoHistory();
        Wire::DeleteChildRequest remove;
        *remove.mutable_object_path() = ById(notes.GetID());
        remove.set_start_index(before);
        remove.set_num_objects(1);
        remove.set_change_type(type);
        EXPECT_EQ(Call(*service, &Wire::ObjectService_Stub::DeleteChildObject, remove, deadline).result(),
                  Wire::RESULT_OK);
        EXPECT_EQ(notes.GetNumChildren(), before);
        EXPECT_TRUE(performance.undoManager.CanUndo());
    }
}

//==============================================================================
TEST_F(ObjectServiceTest, AnUndoableValueAppliesOnlyOnceThePerformanceIsInstalled)
{
    TestNote& note = Note(0);
    // With the performance not active in the engine, the call still answers OK, but the value
    // stays 60 and nothing reaches the undo history.
    EXPECT_EQ(SetValue(ById(note.note.GetID()), 64), Wire::RESULT_OK);
    EXPECT_EQ(note.note.GetValue().ToInt(), 60) << "not active in the engine: nothing changes";
    EXPECT_FALSE(performance.undoManager.CanUndo());

    StartAudio();
    performance.AddToEngineCounter(1);
    EXPECT_EQ(SetValue(ById(note.note.GetID()), 64), Wire::RESULT_OK);
    EXPECT_EQ(note.note.GetValue().ToInt(), 64);
    EXPECT_TRUE(performance.undoManager.CanUndo()) << "made undoable although the request says internal";

    // Stepping by -4 from 64 returns to 60. The target is given by its full path, so path
    // resolution is exercised on the edit route as well.
    Wire::SetValueByRelativeStepsRequest step;
    *step.mutable_object_path() = ByPath(note.note.GetFullPath());
    step.set_step(-4);
    const auto stepped = Call(*service, &Wire::ObjectService_Stub::SetValueByRelativeSteps, step, deadline);
    EXPECT_EQ(stepped.result(), Wire::RESULT_OK);
    EXPECT_EQ(note.note.GetValue().ToInt(), 60);

    // Values the object refuses are its business: the call still answers OK.
    EXPECT_EQ(SetValue(ById(note.note.GetID()), 1000), Wire::RESULT_OK);
    EXPECT_LE(note.note.GetValue().ToInt(), 127);

    Wire::GetValueRequest get;
    *get.mutable_object_path() = ById(note.note.GetID());
    auto value = Call(*service, &Wire::ObjectService_Stub::GetValue, get, deadline);
    EXPECT_EQ(value.result(), Wire::RESULT_OK);
    EXPECT_EQ(value.value().int_value(), note.note.GetValue().ToInt());

    *get.mutable_object_path() = ById(folder.GetID());
    value = Call(*service, &Wire::ObjectService_Stub::GetValue, get, deadline);
    EXPECT_EQ(value.result(), Wire::RESULT_OK);
    EXPECT_EQ(value.value().value_type_case(), Wire::Value::kNullValue);
}

TEST_F(ObjectServiceTest, ChildrenAreCreatedDeletedAndRearrangedWithinBounds)
{
    // Out-of-range starts append; the answer names the insertion index and the new children.
    for (int32_t start : {-1, 99, std::numeric_limits<int32_t>::min()})
    {
        SCOPED_TRACE(start);
        const int32_t before = notes.GetNumChildren();
        const auto created = Create(start, 1);
        ASSERT_EQ(created.result(), Wire::RESULT_OK);
        EXPECT_EQ(created.start_index(), before);
        ASSERT_EQ(created.child_object_id_size(), 1);
        EXPECT_EQ(created.child_object_id(0), notes.GetChild(before)->GetID());
    }
    ASSERT_EQ(notes.GetNumChildren(), 5);
    // Two inserted at index 1 make seven, and one at index 0 makes eight, which fills the group.
    const auto inserted = Create(1, 2);
    ASSERT_EQ(inserted.result(), Wire::RESULT_OK);
    EXPECT_EQ(inserted.start_index(), 1);
    EXPECT_EQ(inserted.child_object_id(1), notes.GetChild(2)->GetID());
    ASSERT_EQ(Create(0, 1).result(), Wire::RESULT_OK);

    // A group of eight is full; counts that create nothing create nothing.
    for (int32_t count : {1, 0, -1, std::numeric_limits<int32_t>::max()})
    {
        SCOPED_TRACE(count);
        const auto refused = Create(0, count);
        EXPECT_EQ(refused.result(), Wire::RESULT_MEMORY_ERROR);
        EXPECT_FALSE(refused.start_index() != 0 || refused.child_object_id_size() != 0);
    }
    EXPECT_EQ(notes.GetNumChildren(), 8);

    // A start of 8 past the last index, a negative start, and zero or negative counts are each
    // refused. The child count stays eight.
    for (const auto& [start, count] : std::vector<std::pair<int32_t, int32_t>>{
             {8, 1}, {-1, 1}, {0, 0}, {0, -5}, {std::numeric_limits<int32_t>::min(), 1}})
    {
        SCOPED_TRACE(std::to_string(start) + " " + std::to_string(count));
        EXPECT_EQ(Delete(start, count), Wire::RESULT_NO_OBJECT) << "refused by the object";
    }
    EXPECT_EQ(notes.GetNumChildren(), 8);
    // A start of 5 with the int32 maximum as count removes only the three children that exist from
    // index 5 onward, leaving five.
    EXPECT_EQ(Delete(5, std::numeric_limits<int32_t>::max()), Wire::RESULT_OK);
    EXPECT_EQ(notes.GetNumChildren(), 5);

    // A list that is not a permutation changes nothing; one that is reorders.
    const int64_t firstId = notes.GetChild(0)->GetID();
    // Duplicates, the out-of-range 5, the -1 and the two-element list are not permutations of 0–4,
    // so they change nothing. The reversal does apply. Every call answers OK either way.
    for (const std::vector<int32_t>& positions : std::vector<std::vector<int32_t>>{
             {0, 0, 1, 2, 3}, {5, 0, 1, 2, 3}, {-1, 0, 1, 2, 3}, {1, 0}, {4, 3, 2, 1, 0}})
    {
        Wire::RearrangeChildRequest request;
        *request.mutable_object_path() = ById(notes.GetID());
        for (int32_t position : positions)
            request.add_index(position);
        const auto response =
            Call(*service, &Wire::ObjectService_Stub::RearrangeChildObject, request, deadline);
        EXPECT_EQ(response.result(), Wire::RESULT_OK);
    }
    // After the reversal the former first child sits at index 4.
    EXPECT_EQ(notes.GetChild(4)->GetID(), firstId);

    // Plain nodes make no children.
    Wire::CreateChildRequest plain;
    *plain.mutable_object_path() = ById(second.GetID());
    plain.set_num_objects(1);
    const auto none = Call(*service, &Wire::ObjectService_Stub::CreateChildObject, plain, deadline);
    EXPECT_EQ(none.result(), Wire::RESULT_MEMORY_ERROR);
}

TEST_F(ObjectServiceTest, AGroupWithoutALimitMakesNoMoreChildrenAtOnceThanTheBound)
{
    // A limit of 0 puts no cap on the group's size. The per-call bound in the service still
    // applies.
    DynamicSizeObjectGroup<TestNote, 0> unlimited("Unlimited");
    performance.AddChild(&unlimited);
    const auto create = [&](int32_t count)
    {
        Wire::CreateChildRequest request;
        *request.mutable_object_path() = ById(unlimited.GetID());
        request.set_num_objects(count);
        return Call(*service, &Wire::ObjectService_Stub::CreateChildObject, request, deadline);
    };
    // One over maxChildrenPerCreate, and the int32 maximum, are both refused before any child is
    // made, so the count stays 0.
    for (int32_t count : {ObjectServiceImpl::maxChildrenPerCreate + 1, std::numeric_limits<int32_t>::max()})
    {
        SCOPED_TRACE(count);
        ASSERT_EQ(create(count).result(), Wire::RESULT_MEMORY_ERROR);
        EXPECT_EQ(unlimited.GetNumChildren(), 0);
    }
    const auto created = create(3);
    EXPECT_EQ(created.result(), Wire::RESULT_OK);
    EXPECT_EQ(created.child_object_id_size(), 3);
    // Detaches the local group before it goes out of scope.
    performance.DetachChildren(performance.IndexOfChild(&unlimited), 1, false);
}

TEST_F(ObjectServiceTest, ModulationTargetsAndDescriptorsOfObjects)
{
    Wire::CollectModulationTargetsRequest collect;
    *collect.mutable_object_path() = ById(notes.GetID());
    // Collecting from the notes group returns one digest per modulatable parameter in child order.
    // The notes qualify and the velocities do not.
    const auto targets =
        Call(*service, &Wire::ObjectService_Stub::CollectModulationTargets, collect, deadline);
    ASSERT_EQ(targets.result(), Wire::RESULT_OK);
    std::vector<int64_t> ids;
    for (const auto& digest : targets.digest())
        ids.push_back(digest.object_id());
    EXPECT_EQ(ids, (std::vector<int64_t>{Note(0).note.GetID(), Note(1).note.GetID()}))
        << "the modulatable notes";
    EXPECT_TRUE(Note(1).note.IsPublished());
    // Collecting publishes each target, but holds no reference to it once the call is done.
    EXPECT_EQ(Note(1).note.GetReferenceCount(), 0) << "every target is let go";

    Wire::GetParameterDescriptorRequest request;
    *request.mutable_object_path() = ById(Note(0).velocity.GetID());
    auto descriptor = Call(*service, &Wire::ObjectService_Stub::GetParameterDescriptor, request, deadline);
    EXPECT_EQ(descriptor.result(), Wire::RESULT_OK);
    EXPECT_EQ(descriptor.value_descriptor_id(), VelocityDescriptor().GetID());
    *request.mutable_object_path() = ById(folder.GetID());
    descriptor = Call(*service, &Wire::ObjectService_Stub::GetParameterDescriptor, request, deadline);
    EXPECT_EQ(descriptor.result(), Wire::RESULT_OK);
    EXPECT_EQ(descriptor.value_descriptor_id(), 0) << "no value, no descriptor in the map";
}

TEST_F(ObjectServiceTest, ReadsShareTheEditLockAndEditsWaitForIt)
{
    TestNote& note = Note(0);
    StartAudio();
    performance.AddToEngineCounter(1);

    // A read holds the shared side, which other readers share.
    LockWatchingNode watching("Watching");
    folder.AddChild(&watching);
    EXPECT_EQ(Digest(ById(watching.GetID())).result(), Wire::RESULT_OK);
    EXPECT_TRUE(watching.shared.load());
    EXPECT_FALSE(watching.exclusive.load());
    folder.DetachChildren(folder.IndexOfChild(&watching), 1, false);

    // An edit waits for a reader to leave. The reader waits only for the edit's announcement, never
    // for a thread that asks for the lock.
    std::optional<EngineContext::EditReadLock> reading;
    reading.emplace(*context);
    std::thread editor([&] { EXPECT_EQ(SetValue(ById(note.note.GetID()), 70), Wire::RESULT_OK); });
    // Once the writer has announced itself, the value still being 60 shows the edit is blocked
    // behind the reader.
    EXPECT_TRUE(ServerTesting::WaitUntil([&] { return context->IsEditWriterActive(); }));
    EXPECT_EQ(note.note.GetValue().ToInt(), 60);
    reading.reset();
    editor.join();
    EXPECT_EQ(note.note.GetValue().ToInt(), 70);

    // A read waits behind a held edit and sees what the edit did.
    auto editing = std::make_unique<EngineContext::EditLock>(*context);
    std::string name;
    std::thread reader(
        [&]
        {
            Wire::GetNameRequest request;
            *request.mutable_object_path() = ById(second.GetID());
            const auto response = Call(*service, &Wire::ObjectService_Stub::GetName, request, deadline);
            name = response.name();
        });
    second.SetName("Renamed");
    editing.reset();
    reader.join();
    EXPECT_EQ(name, "Renamed");
}

/** Told by the undo manager under the edit lock, once an edit has published its change: takes what the
    subscriber holds by then without waiting (a notification handed to the in-process socket is there),
    then has another thread publish a marker.
*/
class PublishedUnderTheLock : public ChangeListener
{
public:
    PublishedUnderTheLock(ServerTesting::Subscriber& channel, Server& owner, ObjectTree& editTree, int64_t id)
        : subscriber(channel)
        , server(owner)
        , tree(editTree)
        , objectId(id)
    {
    }

    void ChangeListenerCallback(ChangeBroadcaster*) override
    {
        lockHeld = tree.IsEditLockedByCurrentThread();
        zmq::message_t frame;
        Wire::ServerPublishMessage message;
        // Drains, without blocking, whatever the subscriber already has, counting value changes
        // for the watched object. A nonzero count would mean the change went out while the lock
        // was still held.
        while (subscriber.socket.recv(frame, zmq::recv_flags::dontwait))
            if (message.ParseFromArray(frame.data(), static_cast<int>(frame.size())) &&
                message.object_id() == objectId && message.has_object_value_changed())
                ++changesSent;
        // Publishes from a separate, joined thread, so the marker is sent while the edit still
        // holds its lock. The stream order then shows whether the change was sent before or after
        // that point.
        std::thread([this] { server.Publish(Marker()); }).join();
    }

    // Object id 1 with a checkpoint id that the reading loop matches, so the marker can be told
    // apart from the edit's own messages.
    static Wire::ServerPublishMessage Marker()
    {
        Wire::ServerPublishMessage marker;
        marker.set_object_id(1);
        marker.mutable_checkpoint()->set_checkpoint_id(4711);
        return marker;
    }

    ServerTesting::Subscriber& subscriber;
    Server& server;
    ObjectTree& tree;
    const int64_t objectId;
    // Empty until the callback runs, so the test can tell "never called" from "called without the
    // lock".
    std::optional<bool> lockHeld;
    int32_t changesSent = 0;
};

TEST_F(ObjectServiceTest, AnEditsNotificationsLeaveAfterItsLocksInTheOrderOfPublication)
{
    TestNote& note = Note(0);
    StartAudio();
    performance.AddToEngineCounter(1);
    // The subscriber connects to the same port the service listens on.
    ServerTesting::Subscriber subscriber(ports.Port());
    // The subscription reaches the publisher in its own time: a probe until one arrives.
    Wire::ServerPublishMessage probe;
    probe.set_object_id(1);
    probe.mutable_server_ping();
    bool subscribed = false;
    const auto giveUpAt = std::chrono::steady_clock::now() + zmqrpc::test::hang_guard;
    // Publishes probes until one arrives, bounded by the hang guard, since the subscription
    // reaches the publisher only after a delay.
    while (!subscribed && std::chrono::steady_clock::now() < giveUpAt)
    {
        server->Publish(probe);
        subscribed = subscriber.ReceiveBytes(std::chrono::milliseconds(10)).has_value();
    }
    ASSERT_TRUE(subscribed);
    // Drains any extra probes so the reads below see only what the edit and the marker produce.
    while (subscriber.ReceiveBytes(std::chrono::milliseconds(0)))
    {
    }

    PublishedUnderTheLock underTheLock(subscriber, *server, context->GetObjectTree(), note.note.GetID());
    // The listener is attached for this one edit only and removed right after it.
    performance.undoManager.AddChangeListener(&underTheLock);
    EXPECT_EQ(SetValue(ById(note.note.GetID()), 64), Wire::RESULT_OK);
    performance.undoManager.RemoveChangeListener(&underTheLock);
    ASSERT_TRUE(underTheLock.lockHeld.has_value());
    EXPECT_TRUE(*underTheLock.lockHeld);
    EXPECT_EQ(underTheLock.changesSent, 0) << "the change left while the edit held the lock";

    // The change, then the marker published while the edit held the lock.
    std::optional<int32_t> changedTo;
    // Reads until the marker, keeping any value change for the note that arrives first. A change
    // that arrives after the marker is never seen, which leaves changedTo empty.
    for (;;)
    {
        const Wire::ServerPublishMessage message = subscriber.Receive();
        if (message.object_id() == note.note.GetID() && message.has_object_value_changed())
            changedTo = message.object_value_changed().value().int_value();
        // The loop also ends on a message with object id 0, and the checkpoint check then fails on
        // it instead of reading forever.
        if (message.has_checkpoint() || message.object_id() == 0)
        {
            EXPECT_EQ(message.checkpoint().checkpoint_id(), 4711u);
            break;
        }
    }
    EXPECT_EQ(changedTo, 64) << "the change follows the marker or is missing";
}

//==============================================================================
TEST_F(ObjectServiceTest, ModulatedValuesNeedRunningAudioAndAnActivePerformance)
{
    VoiceReadingNote voiced("Voiced");
    LaneSource source;
    performance.AddChild(&voiced);
    // Source id 400 is served by the lane source; 401 is left out on purpose.
    performance.served[400] = &source;
    // The objects are a modulatable note, a path that resolves to nothing, and a velocity. The
    // sources are a served id, an id naming no object, and an unserved id.
    const std::vector<Wire::ObjectPath> objects = {ById(voiced.note.GetID()), ByPath("|Nothing"),
                                                   ById(voiced.velocity.GetID())};
    const std::vector<std::pair<Wire::ObjectPath, int32_t>> sources = {
        {ById(voiced.GetID()), 400}, {ById(-3), 400}, {ById(voiced.GetID()), 401}};

    // Before any audio block has run, the call answers NO_OBJECT with both lists empty.
    auto answer = Modulated(objects, sources);
    EXPECT_EQ(answer.result(), Wire::RESULT_NO_OBJECT) << "no audio block yet";
    EXPECT_EQ(answer.object_value_size() + answer.mod_source_value_size(), 0);

    StartAudio();
    answer = Modulated(objects, sources);
    EXPECT_EQ(answer.result(), Wire::RESULT_OK);
    EXPECT_EQ(answer.object_value_size() + answer.mod_source_value_size(), 0) << "no current performance";

    // A sounding performance is named, but its engine counter is still 0, so it is not active and
    // nothing is answered.
    server->sounding = &performance;
    answer = Modulated(objects, sources);
    EXPECT_EQ(answer.result(), Wire::RESULT_OK);
    EXPECT_EQ(answer.object_value_size() + answer.mod_source_value_size(), 0) << "not active in the engine";

    // Without a sounding voice (the test performance has no values of its own): the values' positions.
    performance.AddToEngineCounter(1);
    answer = Modulated(objects, sources);
    ASSERT_EQ(answer.object_value_size(), 3);
    EXPECT_FLOAT_EQ(answer.object_value(0), NoteDescriptor().ValueToControlPosition(Value(60)));
    EXPECT_FLOAT_EQ(answer.object_value(1), 0.0f);
    EXPECT_FLOAT_EQ(answer.object_value(2), VelocityDescriptor().ValueToControlPosition(Value(100)));
    EXPECT_EQ(answer.mod_source_value_size(), 3);

    // A sounding voice: its lane, and the source's output for ids that name one.
    ModulationSourceData voices;
    // Sounding lane 2: the note reads 0.125 × (2 + 1) = 0.375 from the given voice data. The
    // velocity is not modulatable and keeps its plain position.
    server->voice = Server::SoundingContext{&voices, 2};
    answer = Modulated(objects, sources);
    ASSERT_EQ(answer.object_value_size(), 3);
    EXPECT_FLOAT_EQ(answer.object_value(0), 0.375f);
    EXPECT_EQ(voiced.readFrom, &voices);
    EXPECT_FLOAT_EQ(answer.object_value(2), VelocityDescriptor().ValueToControlPosition(Value(100)))
        << "not modulatable";
    ASSERT_EQ(answer.mod_source_value_size(), 3);
    EXPECT_FLOAT_EQ(answer.mod_source_value(0), 0.3f);
    // The output asked for is (400 − 2) & 3 = 398 & 3 = 2, and the answered value 0.3 is the
    // source's element at index 2.
    EXPECT_EQ(source.askedOutput, (400 - 2) & 3);
    // An id that names no object, and a source id with no served entry, each answer 0.
    EXPECT_FLOAT_EQ(answer.mod_source_value(1), 0.0f);
    EXPECT_FLOAT_EQ(answer.mod_source_value(2), 0.0f) << "401 is not served";

    // Clears the sounding pointer before the local note is detached, so the server no longer
    // refers to it.
    server->sounding = nullptr;
    performance.DetachChildren(performance.IndexOfChild(&voiced), 1, false);
}

TEST_F(ObjectServiceTest, ModulatedValuesAreReadFromThePerformanceInTheCurrentTransitionSlot)
{
    ZqjTransitionManager& transitions = *ZqjTransitionManagerOf(context.get());
    // A second performance is created under the server, holding its own voiced note. This test
    // reaches it through the transition slot, not the sounding pointer.
    Performance selected(context.get());
    VoiceReadingNote voiced("Voiced");
    server->AddChild(&selected);
    selected.AddChild(&voiced);
    const std::vector<Wire::ObjectPath> objects = {ById(voiced.note.GetID()), ById(voiced.velocity.GetID())};
    StartAudio();

    // With audio running but no performance in the current slot, the call answers OK with no
    // values.
    auto answer = Modulated(objects, {});
    EXPECT_EQ(answer.result(), Wire::RESULT_OK);
    EXPECT_EQ(answer.object_value_size(), 0) << "no performance in the current slot";

    // The performance is marked loaded before it is selected. The loop then polls every 5 ms, for
    // up to a minute, until the current slot holds it.
    selected.NotifyLoadStatus(PoolObject::Loaded);
    transitions.SelectPerformance(&selected);
    const auto giveUp = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    while (transitions.GetSlotPerformance(transitions.GetCurrentSlot()) != &selected &&
           std::chrono::steady_clock::now() < giveUp)
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    ASSERT_EQ(transitions.GetSlotPerformance(transitions.GetCurrentSlot()), &selected);

    // Outside any program: the performance's own values, at the first lane.
    answer = Modulated(objects, {});
    EXPECT_EQ(answer.result(), Wire::RESULT_OK);
    ASSERT_EQ(answer.object_value_size(), 2);
    EXPECT_FLOAT_EQ(answer.object_value(0), 0.125f);
    EXPECT_EQ(voiced.readFrom, selected.GetChannelValues(false));
    EXPECT_FLOAT_EQ(answer.object_value(1), VelocityDescriptor().ValueToControlPosition(Value(100)))
        << "not modulatable";

    // Releasing the current slot removes the performance from it, so the next call answers no
    // values.
    transitions.ReleaseSlot(transitions.GetCurrentSlot(), true);
    answer = Modulated(objects, {});
    EXPECT_EQ(answer.object_value_size(), 0) << "the slot let it go";

    // Detaches the note, then the performance, before both locals go out of scope.
    selected.DetachChildren(selected.IndexOfChild(&voiced), 1, false);
    server->DetachChildren(server->IndexOfChild(&selected), 1, false);
}

} // namespace ObjectServiceTesting
