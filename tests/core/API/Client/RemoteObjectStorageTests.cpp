// The client's proxies against the framework's own server with a storage root and a sound library:
// the stream forms carry the server's stored object as a blob, defaults are written and recalled
// there, and database writes, copies, object infos and pool lookups reach the server's objects and
// come back into the proxies' copies.
#include "RemoteObjectTesting.h"

#include "Bank/ModelServices.h"
#include "Bank/Performance/Performance.h"
#include "Bank/Performance/PerformancePool.h"
#include "Database/SoundLibrary/SoundLibrary.h"
#include "Object/Files/CodedStreamInput.h"
#include "Object/Files/CodedStreamOutput.h"
#include "Object/Loading/BackgroundLoader.h"
#include "Object/Storable/DefaultsManager.h"
#include "Object/Storable/Uuid.h"
#include "Server/ObjectServiceStorageTesting.h"
#include "Storage/ObjectInfo.pb.h"

#include <Poco/UUIDGenerator.h>

#include <gtest/gtest.h>

#include <sstream>
#include <string>

namespace RemoteObjectStorageTesting
{

using namespace Corvane;
using namespace RemoteObjectTesting;
using ModelTesting::NotificationLog;

constexpr ChangeMode direct = ServerObject::directChangeMode;

/** The count in front of a blob: 4 bytes, little-endian. */
std::string LengthPrefix(int32_t length)
{
    const auto bits = static_cast<uint32_t>(length);
    return {static_cast<char>(bits & 0xff), static_cast<char>((bits >> 8) & 0xff),
            static_cast<char>((bits >> 16) & 0xff), static_cast<char>((bits >> 24) & 0xff)};
}

/** The tree and a stored performance "Stored" on a root whose storage holds a sound library. */
class RemoteStorageTest : protected ObjectServiceTesting::LibraryFolder, public ClientOfTreeTest
{
protected:
    RemoteStorageTest()
        : ClientOfTreeTest(
              std::make_unique<EngineContext>(0, libraryFolder.path.string(), 0, 0, 0.0, 0, true, false))
    {
    }

    void SetUp() override
    {
        ASSERT_NE(SoundLibrary::GetExistingInstance(), nullptr);
        ClientOfTreeTest::SetUp();
        server->AddChild(&stored);
        stored.GetNameParameter().SetValue(Value(std::string("Stored")), direct);
    }

    void TearDown() override
    {
        ClientOfTreeTest::TearDown();
        // The defaults written here are no other test's.
        delete DefaultsManager::GetInstance();
    }

    Performance stored{context.get()};
};

TEST_F(RemoteStorageTest, TheStreamFormsCarryTheStoredObjectAsABlob)
{
    Note(0).note.SetValue(Value(72), direct);
    auto source = Proxy(Note(0));
    std::string buffer;
    ASSERT_TRUE(source->WriteToBuffer(buffer));
    std::ostringstream written;
    {
        CodedStreamOutput output;
        output.AttachStream(&written);
        source->WriteToStream(output);
        ASSERT_TRUE(output.Close());
    }
    EXPECT_EQ(written.str(), LengthPrefix(static_cast<int32_t>(buffer.size())) + buffer);

    const int32_t size = static_cast<int32_t>(buffer.size());
    const struct
    {
        const char* what;
        std::string stream;
        bool read;
    } cases[] = {
        {"empty", "", false},
        {"a short count", LengthPrefix(size).substr(0, 3), false},
        {"the count only", LengthPrefix(size), false},
        {"one byte short", LengthPrefix(size) + buffer.substr(1), false},
        {"a negative count", LengthPrefix(-1) + buffer, false},
        {"a count beyond the stream", LengthPrefix(size + 1000) + buffer, false},
        {"bytes the server cannot read", LengthPrefix(11) + std::string(11, '\xff'), false},
        {"the blob, then more", LengthPrefix(size) + buffer + LengthPrefix(2) + "xx", true},
    };
    auto target = Proxy(Note(1));
    for (const auto& test : cases)
    {
        SCOPED_TRACE(test.what);
        CodedStreamInput input;
        ASSERT_TRUE(input.OpenMemory(test.stream) || test.stream.empty());
        EXPECT_EQ(target->ReadFromStream(input), test.read);
        EXPECT_EQ(Note(1).note.GetValue().GetInt(), test.read ? 72 : 60);
    }

    // What the server cannot store writes nothing at all.
    std::ostringstream none;
    CodedStreamOutput output;
    output.AttachStream(&none);
    Proxy(folder)->WriteToStream(output);
    ASSERT_TRUE(output.Close());
    EXPECT_EQ(output.GetBytesWritten(), 0);
    EXPECT_TRUE(none.str().empty());
}

TEST_F(RemoteStorageTest, DefaultsAreWrittenAskedForAndRecalledOnTheServer)
{
    auto writer = Proxy(Note(0));
    auto recalling = Proxy(Note(1));
    auto secondNote = Proxy(Note(1).note);
    EXPECT_FALSE(recalling->HasDefaultSettings()) << "none written yet";
    EXPECT_FALSE(recalling->RecallDefaultSettings());

    Note(0).note.SetValue(Value(72), direct);
    ASSERT_TRUE(writer->WriteAsDefaults());
    EXPECT_TRUE(recalling->HasDefaultSettings()) << "the same kind of object";
    EXPECT_FALSE(Proxy(folder)->WriteAsDefaults()) << "not storable";
    EXPECT_FALSE(Proxy(folder)->HasDefaultSettings());

    Note(1).note.SetValue(Value(40), direct);
    Settle();
    ASSERT_TRUE(recalling->RecallDefaultSettings());
    EXPECT_EQ(Note(1).note.GetValue().GetInt(), 72);
    Settle();
    EXPECT_EQ(secondNote->GetValue().GetInt(), 72) << "told by the server";

    // The undoable form is recorded by the performance's undo manager.
    Note(1).note.SetValue(Value(50), direct);
    ASSERT_TRUE(recalling->RecallDefaultSettingsUndoable());
    EXPECT_EQ(Note(1).note.GetValue().GetInt(), 72);
    ASSERT_TRUE(performance.undoManager.Undo());
    EXPECT_EQ(Note(1).note.GetValue().GetInt(), 50);
    Settle();
    EXPECT_EQ(secondNote->GetValue().GetInt(), 50);

    remote->WakeThread();
    EXPECT_FALSE(recalling->HasDefaultSettings()) << "no connection: the failure result";
    EXPECT_FALSE(recalling->RecallDefaultSettings());
    EXPECT_FALSE(writer->WriteAsDefaults());
}

TEST_F(RemoteStorageTest, DatabaseWritesCopiesAndInfosReachTheServerAndComeBack)
{
    auto proxy = Proxy(stored);
    NotificationLog log;
    log.Watch(*proxy);
    const int64_t row = proxy->WriteToDatabase(0, nullptr);
    ASSERT_GT(row, 0);
    EXPECT_EQ(stored.GetCopiedFromDatabaseRowId(), row);
    Settle();
    EXPECT_EQ(proxy->GetCopiedFromDatabaseRowId(), row) << "from the server's notification";
    EXPECT_EQ(proxy->GetCopiedFromDatabaseUuid(), stored.GetCopiedFromDatabaseUuid());
    EXPECT_EQ(proxy->GetDatabaseRowId(), stored.GetDatabaseRowId());

    // A given UUID goes out whole and in order.
    const Poco::UUID given = Poco::UUIDGenerator::defaultGenerator().createRandom();
    const int64_t secondRow = proxy->WriteToDatabase(0, &given);
    ASSERT_GT(secondRow, 0);
    EXPECT_NE(secondRow, row);
    EXPECT_EQ(stored.GetEffectiveDatabaseUuid(), given);
    Settle();
    EXPECT_EQ(proxy->GetCopiedFromDatabaseRowId(), secondRow);
    EXPECT_EQ(proxy->GetCopiedFromDatabaseUuid(), given);

    // The info goes to the server; the proxy's copy follows the server's notification only.
    ZelmProtocolMessage::ObjectInfo info = *proxy->GetObjectInfo();
    info.set_name("Described");
    info.set_author("Someone");
    proxy->SetObjectInfo(info);
    EXPECT_EQ(stored.GetObjectInfo()->name(), "Described");
    EXPECT_EQ(stored.GetNameParameter().GetValue().ToText(), "Described");
    Settle();
    EXPECT_EQ(proxy->GetObjectInfo()->name(), "Described");
    EXPECT_EQ(proxy->GetObjectInfo()->author(), "Someone");

    // Copied into another performance, undoably or not: the answer's info is the copy's at once.
    Performance copy(context.get(), "Copy");
    server->AddChild(&copy);
    auto copyProxy = Proxy(copy);
    for (const ChangeMode mode : {direct, ServerObject::undoableChangeMode})
    {
        SCOPED_TRACE(static_cast<int32_t>(mode));
        copy.GetNameParameter().SetValue(Value(std::string("Other")), direct);
        ASSERT_TRUE(copyProxy->CopyFromDatabase(row, mode));
        EXPECT_EQ(copy.GetNameParameter().GetValue().ToText(), "Stored");
        EXPECT_EQ(copyProxy->GetObjectInfo()->name(), "Stored");
    }
    EXPECT_FALSE(copyProxy->CopyFromDatabase(row + 1000, direct)) << "no such row";
    EXPECT_EQ(copyProxy->GetObjectInfo()->name(), "Stored");

    // What is not a database object is neither written nor copied.
    auto plain = Proxy(folder);
    EXPECT_EQ(plain->WriteToDatabase(0, nullptr), 0);
    EXPECT_FALSE(plain->CopyFromDatabase(row, direct));
    Settle();
    server->DetachChildren(server->IndexOfChild(&copy), 1, false);
}

TEST_F(RemoteStorageTest, APerformanceOfThePoolIsFoundByItsRowAndIdWhileItsPathsNameWhatTheServerNames)
{
    stored.SetNameIfChanged("Stored"); // the one root child of that name
    auto storedProxy = Proxy(stored);
    const int64_t row = storedProxy->WriteToDatabase(0, nullptr);
    ASSERT_GT(row, 0);
    boost::intrusive_ptr<Object> pooled = remote->GetPerformanceFromPool(row);
    ASSERT_NE(pooled, nullptr);

    PerformancePool& pool = *PerformancePoolOf(context.get());
    ASSERT_TRUE(pool.ContainsRow(row));
    auto* held = dynamic_cast<Performance*>(pool.GetObjectForRow(row, BackgroundLoader::noLoad, nullptr));
    ASSERT_NE(held, nullptr);
    EXPECT_EQ(pooled->GetID(), held->GetID());
    EXPECT_EQ(pooled->GetDatabaseRowId(), row);
    EXPECT_NE(pooled->GetID(), stored.GetID()) << "the pool's own performance";
    EXPECT_EQ(remote->GetPerformanceFromPool(row), pooled) << "one proxy per id";
    EXPECT_EQ(pooled->GetFullPath(), held->GetFullPath());
    ASSERT_EQ(held->GetParent(), nullptr) << "outside the tree";
    ASSERT_GT(held->GetNumChildren(), 0);
    Object* pooledChild = pooled->GetChild(0);
    ASSERT_NE(pooledChild, nullptr);
    EXPECT_EQ(pooledChild->GetID(), held->GetChild(0)->GetID());

    // The pooled objects' paths lead the server from its root to the tree's objects of those
    // names, or to none: a lookup by path finds what the server finds, and one by id the pool's.
    const auto lookUpEachWay = [&](const char* when)
    {
        for (Object* pooledObject : {pooled.get(), pooledChild})
        {
            const std::string path = pooledObject->GetFullPath();
            SCOPED_TRACE(std::string(when) + ": " + path);
            Object* named = server->FindObjectByPath(path);
            const int64_t namedId = named != nullptr ? named->GetID() : 0;
            const auto byPath = remote->GetRemoteObjectByPath(path);
            EXPECT_EQ(byPath != nullptr ? byPath->GetID() : 0, namedId);
            std::vector<boost::intrusive_ptr<Object>> found;
            remote->FindObjectsByPaths({path, folder.GetFullPath()}, found);
            ASSERT_EQ(found.size(), 2u);
            EXPECT_EQ(found[0] != nullptr ? found[0]->GetID() : 0, namedId);
            EXPECT_EQ(remote->GetRemoteObject(pooledObject->GetID()), pooledObject);
        }
    };
    lookUpEachWay("loaded");

    // Renamed after the tree's performance, its path and its children's lead to the tree's objects.
    held->SetNameIfChanged(stored.GetName());
    Settle();
    ASSERT_TRUE(ModelTesting::WaitUntil([&] { return std::string(pooled->GetName()) == stored.GetName(); }));
    lookUpEachWay("renamed");
    EXPECT_EQ(remote->GetRemoteObjectByPath(stored.GetFullPath()), storedProxy);
    held->PoolObject::Release(false);
}

} // namespace RemoteObjectStorageTesting
