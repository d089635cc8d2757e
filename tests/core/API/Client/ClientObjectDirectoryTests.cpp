// The client's object directory against the framework's own server over TCP loopback: one proxy
// per id, lookups by path and in bulk, renames and replaced children that keep the tables right, and
// the deletion of proxies whose last reference went.
#include "RemoteObjectTesting.h"

#include "API/Message/ObjectMessages.pb.h"
#include "Bank/Program/Program.h"

#include <gtest/gtest.h>

namespace ClientObjectDirectoryTesting
{

using namespace Corvane;
using namespace RemoteObjectTesting;
using ModelTesting::NotificationLog;
using ModelTesting::WaitUntil;

using DirectoryTest = ClientOfTreeTest;

TEST_F(DirectoryTest, OneProxyPerIdWhateverTheLookup)
{
    auto byId = remote->GetRemoteObject(folder.GetID());
    ASSERT_NE(byId, nullptr);
    // A new proxy has one reference, the pointer returned here.
    EXPECT_EQ(byId->GetReferenceCount(), 1);
    EXPECT_EQ(byId->GetFullPath(), folder.GetFullPath());
    EXPECT_STREQ(byId->GetName(), "Folder");
    EXPECT_EQ(byId->GetNumChildren(), 2);

    auto again = remote->GetRemoteObject(folder.GetID());
    EXPECT_EQ(again, byId);
    // The same proxy comes back, its count raised by the new holder.
    EXPECT_EQ(byId->GetReferenceCount(), 2) << "a second lookup adds a reference";
    EXPECT_EQ(remote->GetRemoteObjectByPath(folder.GetFullPath()), byId);
    EXPECT_EQ(remote->FindObjectById(folder.GetID()), byId);
    EXPECT_EQ(remote->FindObjectByPath(folder.GetFullPath()), byId) << "by the id the server names";

    // A lookup by path registers the proxy under the full path the server reports.
    auto innerProxy = remote->GetRemoteObjectByPath(folder.GetFullPath() + "|First|Inner");
    ASSERT_NE(innerProxy, nullptr);
    EXPECT_EQ(innerProxy->GetID(), inner.GetID());
    EXPECT_EQ(remote->GetRemoteObject(inner.GetID()), innerProxy);
    // The parent ids run nearest first, from First up to the server itself.
    EXPECT_EQ(innerProxy->GetParentIds(),
              (std::vector<int64_t>{first.GetID(), folder.GetID(), performance.GetID(), server->GetID()}));
}

TEST_F(DirectoryTest, TheLastReferenceDeletesTheProxyAndTheNextLookupMakesANewOne)
{
    NotificationLog log;
    {
        auto proxy = remote->GetRemoteObject(folder.GetID());
        log.Watch(*proxy);
        auto child = proxy->GetChild(0);
        ASSERT_NE(child, nullptr);
        EXPECT_EQ(child->GetReferenceCount(), 1) << "held by the parent's child list only";
        EXPECT_EQ(child->GetParent(), proxy.get());
        EXPECT_EQ(proxy->GetChild(0), child) << "made once";
    }
    // Deleted after the poll that the checkpoint ends.
    Settle();
    ASSERT_TRUE(WaitUntil([&] { return log.Count("deleted: Folder") == 1; })) << "on the client's thread";

    auto fresh = remote->GetRemoteObject(folder.GetID());
    ASSERT_NE(fresh, nullptr);
    // A count of 1 shows a proxy made anew; the deleted one is not reused.
    EXPECT_EQ(fresh->GetReferenceCount(), 1) << "a new proxy, not the deleted one";
}

TEST_F(DirectoryTest, LookupsOfWhatTheServerDoesNotKnowFindNothing)
{
    const struct
    {
        const char* what;
        std::function<boost::intrusive_ptr<Object>(Client&)> lookUp;
    } cases[] = {
        {"unknown id", [](Client& c) { return c.GetRemoteObject(987654321); }},
        {"id 0", [](Client& c) { return c.GetRemoteObject(0); }},
        {"negative id", [](Client& c) { return c.FindObjectById(-5); }},
        {"unknown path", [](Client& c) { return c.GetRemoteObjectByPath("|Nowhere|At All"); }},
        {"unknown path by id", [](Client& c) { return c.FindObjectByPath("|Nowhere"); }},
        {"program pool", [](Client& c) { return c.GetProgramFromPool(12345); }},
        {"performance pool", [](Client& c) { return c.GetPerformanceFromPool(12345); }},
    };
    for (const auto& lookup : cases)
    {
        SCOPED_TRACE(lookup.what);
        // Every lookup of something unknown to the server gives null, whatever way it asks.
        EXPECT_EQ(lookup.lookUp(*remote), nullptr);
    }
    // 0 stands for a path the server does not know.
    EXPECT_EQ(remote->GetObjectIdForPath("|Nowhere"), 0);
    EXPECT_EQ(remote->GetObjectIdForPath(folder.GetFullPath()), folder.GetID());

    // After WakeThread the test expects the client to answer as disconnected.
    remote->WakeThread();
    EXPECT_EQ(remote->GetRemoteObject(folder.GetID()), nullptr) << "nothing while disconnected";
    std::vector<boost::intrusive_ptr<Object>> found;
    remote->FindObjectsByPaths({folder.GetFullPath(), folder.GetFullPath()}, found);
    // A bulk lookup still fills one slot per path, each of them null.
    EXPECT_EQ(found, (std::vector<boost::intrusive_ptr<Object>>(2)));
}

/** The tree's server with a program in its program pool. */
class ProgramPoolTest : public ClientOfTreeTest
{
protected:
    // The pool maps poolId to the fixture's program, so a pool lookup reaches it without any path
    // in the tree.
    void BeforeStart() override { server->programPool[poolId] = &program; }

    static constexpr int64_t poolId = 12;
    // Made with the fixture's context and no parent, so it stays outside the server's tree.
    Program program{"Pooled Program", context.get(), nullptr};
};

TEST_F(ProgramPoolTest, AProgramOfThePoolIsFoundByItsPoolIdAndItsValuesRead)
{
    auto pooled = remote->GetProgramFromPool(poolId);
    ASSERT_NE(pooled, nullptr);
    EXPECT_EQ(pooled->GetID(), program.GetID());
    EXPECT_STREQ(pooled->GetName(), "Pooled Program");
    // A pooled program has no parent, so its path also finds nothing, as the last lookup shows.
    EXPECT_EQ(pooled->GetParent(), nullptr);
    EXPECT_EQ(remote->GetProgramFromPool(poolId), pooled) << "one proxy per id";
    EXPECT_EQ(remote->GetRemoteObject(program.GetID()), pooled);
    EXPECT_EQ(remote->GetProgramFromPool(poolId + 1), nullptr) << "not in the pool";
    EXPECT_EQ(remote->GetRemoteObjectByPath(program.GetFullPath()), nullptr) << "outside the tree";

    // Its children and their values as the server has them, read through the proxy.
    const int32_t count = program.GetNumChildren();
    ASSERT_GT(count, 0);
    ASSERT_EQ(pooled->GetNumChildren(), count);
    // valued counts the children whose values were compared, so the test fails if none were.
    int32_t valued = 0;
    for (int32_t i = 0; i < count; ++i)
    {
        Object* child = program.GetChild(i);
        ASSERT_NE(child, nullptr);
        SCOPED_TRACE(child->GetName());
        Object* proxy = pooled->GetChild(i);
        ASSERT_NE(proxy, nullptr);
        EXPECT_EQ(proxy->GetID(), child->GetID());
        EXPECT_EQ(proxy->GetParent(), pooled.get());
        EXPECT_EQ(proxy->HasValue(), child->HasValue());
        // A child without a value has nothing more to compare.
        if (!child->HasValue())
            continue;
        ++valued;
        EXPECT_EQ(proxy->GetValue(), child->GetValue());
        EXPECT_EQ(proxy->GetValueAsText(proxy->GetValue()), child->GetValueAsText(child->GetValue()));
    }
    EXPECT_GT(valued, 0);
}

TEST_F(DirectoryTest, ManyPathsAreAskedOnceEachAndRegisteredOnesAnsweredHere)
{
    auto known = remote->GetRemoteObject(second.GetID());
    const std::string folderPath = folder.GetFullPath();
    std::vector<boost::intrusive_ptr<Object>> found;
    // Five paths: a new one, one already registered, an unknown one, a repeat of the first, and
    // notes.
    remote->FindObjectsByPaths(
        {folderPath + "|First", second.GetFullPath(), "|Nowhere", folderPath + "|First", notes.GetFullPath()},
        found);
    ASSERT_EQ(found.size(), 5u);
    ASSERT_NE(found[0], nullptr);
    EXPECT_EQ(found[0]->GetID(), first.GetID());
    EXPECT_EQ(found[3], found[0]) << "a repeated path gives one proxy";
    EXPECT_EQ(found[0]->GetReferenceCount(), 2) << "one reference per position";
    EXPECT_EQ(found[1], known) << "answered from the tables";
    EXPECT_EQ(found[2], nullptr);
    ASSERT_NE(found[4], nullptr);
    // Notes is new to the tables, fetched with its two children counted.
    EXPECT_EQ(found[4]->GetNumChildren(), 2);
    EXPECT_EQ(remote->GetRemoteObject(first.GetID()), found[0]) << "registered";

    // found is replaced, not appended to: one path gives one entry, no paths an empty vector.
    remote->FindObjectsByPaths({folderPath}, found);
    ASSERT_EQ(found.size(), 1u);
    EXPECT_EQ(found[0]->GetID(), folder.GetID());
    remote->FindObjectsByPaths({}, found);
    EXPECT_TRUE(found.empty());
}

TEST_F(DirectoryTest, ASubtreeComesAsNewProxiesThatReplaceTheRegisteredOnes)
{
    auto earlier = remote->GetRemoteObject(first.GetID());
    std::vector<boost::intrusive_ptr<Object>> found;
    // The subtree comes in depth-first order: folder, First, Inner under it, then Second.
    remote->FindObjectsUnderPath(folder.GetFullPath(), found);
    std::vector<int64_t> ids;
    for (const auto& object : found)
        ids.push_back(object->GetID());
    EXPECT_EQ(ids, (std::vector<int64_t>{folder.GetID(), first.GetID(), inner.GetID(), second.GetID()}));
    ASSERT_EQ(found.size(), 4u);
    // A subtree lookup makes fresh proxies and registers them in place of the earlier ones.
    EXPECT_NE(found[1], earlier) << "a new proxy even for a registered object";
    EXPECT_EQ(remote->GetRemoteObject(first.GetID()), found[1]);
    EXPECT_EQ(remote->GetRemoteObjectByPath(first.GetFullPath()), found[1]);

    // The earlier proxy goes without taking the newer one's entries with it.
    earlier.reset();
    Settle();
    EXPECT_EQ(remote->GetRemoteObject(first.GetID()), found[1]);

    // An unknown path empties found instead of leaving the subtree in it.
    remote->FindObjectsUnderPath("|Nowhere", found);
    EXPECT_TRUE(found.empty());
}

TEST_F(DirectoryTest, RenamesRewriteTheRegisteredPathsBelow)
{
    static const char* const renamedName = "Renamed";
    const std::string base = performance.GetFullPath();
    // Holding proxies for all four objects registers their paths before the rename.
    auto folderProxy = Proxy(folder);
    auto firstProxy = Proxy(first);
    auto innerProxy = Proxy(inner);
    auto secondProxy = Proxy(second);

    folder.SetNameIfChanged(renamedName);
    // Settle lets the rename reach the client before the paths are read.
    Settle();
    EXPECT_EQ(folderProxy->GetFullPath(), base + "|Renamed");
    EXPECT_STREQ(folderProxy->GetName(), "Renamed");
    EXPECT_EQ(firstProxy->GetFullPath(), base + "|Renamed|First");
    EXPECT_EQ(innerProxy->GetFullPath(), base + "|Renamed|First|Inner") << "two levels below";
    EXPECT_EQ(secondProxy->GetFullPath(), base + "|Renamed|Second");
    EXPECT_EQ(remote->GetRemoteObjectByPath(base + "|Renamed|First|Inner"), innerProxy);
    EXPECT_EQ(remote->GetRemoteObjectByPath(base + "|Folder|First|Inner"), nullptr)
        << "the old path reaches the server, which knows it no more";

    // The same name again changes nothing.
    first.SetNameIfChanged("First");
    Settle();
    EXPECT_EQ(innerProxy->GetFullPath(), base + "|Renamed|First|Inner");

    static const char* const folderName = "Folder";
    // Renaming back restores both the proxy's path and its registration under the old one.
    folder.SetNameIfChanged(folderName);
    Settle();
    EXPECT_EQ(innerProxy->GetFullPath(), base + "|Folder|First|Inner");
    EXPECT_EQ(remote->GetRemoteObjectByPath(base + "|Folder|First|Inner"), innerProxy);
}

TEST_F(DirectoryTest, AReplacedChildTakesTheProxiesBelowItOutOfTheTables)
{
    auto firstProxy = Proxy(first);
    auto innerProxy = Proxy(inner);
    auto folderProxy = Proxy(folder);
    ASSERT_EQ(folderProxy->GetChild(0), firstProxy.get());

    ObjectServiceTesting::Node replacement("First");
    ObjectServiceTesting::Node replacementInner("Inner");
    replacement.AddChild(&replacementInner);
    // The replacement reuses the names First and Inner, so the old path now leads to new server
    // objects.
    ASSERT_TRUE(folder.ReplaceChild(0, &replacement, false));
    Settle();

    auto newInner = remote->GetRemoteObjectByPath(folder.GetFullPath() + "|First|Inner");
    ASSERT_NE(newInner, nullptr);
    EXPECT_EQ(newInner->GetID(), replacementInner.GetID()) << "the path reaches the server again";
    EXPECT_NE(newInner, innerProxy);
    // The replaced proxy is out of the tables but keeps its old id while this test holds it.
    EXPECT_EQ(innerProxy->GetID(), inner.GetID()) << "the old proxy lives on while held";
    ASSERT_NE(folderProxy->GetChild(0), nullptr);
    EXPECT_EQ(folderProxy->GetChild(0)->GetID(), replacement.GetID());

    // Puts First back and releases the proxies, so their deletions run during the last Settle.
    ASSERT_TRUE(folder.ReplaceChild(0, &first, false));
    Settle();
    folderProxy.reset();
    newInner.reset();
    Settle();
}

TEST_F(DirectoryTest, ModulatedValuesCountOnlyWhenTheServerAnswersOnePerObject)
{
    auto note = remote->GetRemoteObject(Note(0).note.GetID());
    auto velocity = remote->GetRemoteObject(Note(0).velocity.GetID());
    ASSERT_NE(note, nullptr);
    ASSERT_NE(velocity, nullptr);
    const std::vector<Object*> objects{note.get(), velocity.get()};
    // Prefilled with one value, to show that a failed call leaves the vector empty.
    std::vector<float> values{9.0f};
    EXPECT_FALSE(remote->GetModulatedValuesAndSources(objects, values)) << "no audio block yet";
    EXPECT_TRUE(values.empty());

    // With audio running the server answers, but with nothing sounding it gives fewer values than
    // objects.
    StartAudio();
    EXPECT_FALSE(remote->GetModulatedValuesAndSources(objects, values))
        << "answered with no values, as nothing sounds: fewer than asked for";

    // With the performance sounding and counted in the engine, the server answers one value per
    // object.
    server->sounding = &performance;
    performance.AddToEngineCounter(1);
    ASSERT_TRUE(remote->GetModulatedValuesAndSources(objects, values));
    ASSERT_EQ(values.size(), 2u);
    // The values come as control positions, for note 60 and velocity 100.
    EXPECT_FLOAT_EQ(values[0], ModelTesting::NoteDescriptor().ValueToControlPosition(Value(60)));
    EXPECT_FLOAT_EQ(values[1], ModelTesting::VelocityDescriptor().ValueToControlPosition(Value(100)));

    std::vector<float> sourceValues;
    const std::vector<Client::ModulationSourceReference> sources{{note, 0}, {velocity, 1}};
    // One path with two sources gives one value and one source value per source.
    EXPECT_TRUE(remote->GetModulatedValuesAndSources({note->GetFullPath()}, values, sources, sourceValues));
    EXPECT_EQ(values.size(), 1u);
    EXPECT_EQ(sourceValues.size(), 2u);
    // Cleared so the server no longer points at a sounding performance.
    server->sounding = nullptr;
}

//==============================================================================
using ScriptedDirectoryTest = ScriptedObjectsTest;

TEST_F(ScriptedDirectoryTest, ASubtreesDescriptorsComeInOneCallAndKnownTargetsAreReused)
{
    // Root 2 has children 5, 6 and 7, each valued with descriptor id 910 plus its own id.
    objects.Add(ScriptedObjects::Make(2, "|Root", {}, {5, 6, 7}));
    for (const int64_t objectId : {5, 6, 7})
    {
        auto digest = ScriptedObjects::Make(objectId, "|Root|" + std::to_string(objectId), {2}, {}, true);
        digest.set_value_descriptor_id(910 + objectId);
        objects.Add(digest);
    }
    {
        // The scripted server reads targets from another thread, hence the lock.
        std::lock_guard lock(objects.mutex);
        objects.targets[2] = {5, 7};
    }
    ConnectAndSubscribe();

    std::vector<boost::intrusive_ptr<Object>> found;
    client->FindObjectsUnderPath("|Root", found);
    ASSERT_EQ(found.size(), 4u);
    // All three descriptors come in one multiple fetch, which fills the cache before any proxy
    // asks.
    EXPECT_EQ(descriptors.multipleFetches.load(), 1);
    EXPECT_EQ(descriptors.singleFetches.load(), 0) << "each proxy found its descriptor cached";
    // found[3] is object 7, so its descriptor is 917.
    EXPECT_STREQ(found[3]->GetParameterDescriptor()->GetName(), "Scripted 917");

    // Known targets are the registered proxies; the others are made for the caller alone.
    auto registered = client->GetRemoteObject(5);
    // Keeps only the root, so 6 and 7 lose their proxies while 5 stays held by registered.
    found.erase(found.begin() + 1, found.end());
    std::vector<boost::intrusive_ptr<Object>> targets;
    const int64_t rootId = 2;
    // The root's targets are 5 and 7: 5 comes from the tables, 7 is made anew.
    EXPECT_TRUE(client->CollectModulationTargets(&rootId, targets));
    ASSERT_EQ(targets.size(), 2u);
    EXPECT_EQ(targets[0], registered);
    EXPECT_EQ(targets[1]->GetID(), 7);
    // Target 7 was made without a single fetch, so its descriptor still came from the cache.
    EXPECT_EQ(descriptors.singleFetches.load(), 0);

    const int64_t unknownId = 99;
    EXPECT_TRUE(client->CollectModulationTargets(&unknownId, targets)) << "true whatever the answer";
    EXPECT_EQ(targets.size(), 2u) << "appended to, never emptied";
}

} // namespace ClientObjectDirectoryTesting
