// The object service's storage over TCP: files stay below the storage root (the disk is checked
// after each refusal), broken buffers are refused, and every call on an object a peer cannot name
// answers that there is none and changes nothing.
#include "Bank/ModelServices.h"
#include "Bank/Performance/PerformancePool.h"
#include "Object/Files/FileSystem.h"
#include "Object/Loading/BackgroundLoader.h"
#include "Object/Storable/Uuid.h"
#include "ObjectServiceStorageTesting.h"
#include "ObjectServiceTesting.h"
#include "Storage/ObjectInfo.pb.h"

#include <zmqrpc/rpc_error.h>

#include <Poco/UUIDGenerator.h>

#include <gtest/gtest.h>

#include <filesystem>
#include <functional>
#include <limits>
#include <string>
#include <vector>

namespace ObjectServiceTesting
{

namespace fs = std::filesystem;
using ObjectTesting::ReadFileBytes;
using ObjectTesting::WriteFileBytes;

/** The model's server with its storage in the test's folders. */
class ObjectServiceStorageTest : protected StorageFolders, public ObjectServiceTest
{
protected:
    // The root is created and given to the FileSystem singleton before the base fixture's SetUp
    // runs, so the tests' paths are resolved against it.
    void SetUp() override
    {
        // create_directories also makes any missing parents and does nothing when the folder
        // already exists.
        fs::create_directories(root);
        ASSERT_TRUE(FileSystem::GetInstance()->Initialize(root, true));
        ObjectServiceTest::SetUp();
    }

    // Names the object by id and returns only the result code; the path is sent exactly as given,
    // whether relative or absolute.
    Wire::QueryResult WriteToFile(Object& object, const std::string& path)
    {
        Wire::WriteToFileRequest request;
        *request.mutable_object_path() = ById(object.GetID());
        request.set_file_path(path);
        return Call(*service, &Wire::ObjectService_Stub::WriteToFile, request, deadline).result();
    }

    Wire::QueryResult ReadFromFile(Object& object, const std::string& path)
    {
        Wire::ReadFromFileRequest request;
        *request.mutable_object_path() = ById(object.GetID());
        request.set_file_path(path);
        return Call(*service, &Wire::ObjectService_Stub::ReadFromFile, request, deadline).result();
    }

    // Returns the whole response, because the tests need its buffer as well as its result.
    Wire::WriteToBufferResponse WriteToBuffer(Object& object)
    {
        Wire::WriteToBufferRequest request;
        *request.mutable_object_path() = ById(object.GetID());
        return Call(*service, &Wire::ObjectService_Stub::WriteToBuffer, request, deadline);
    }

    // The object is named by id; the bytes and the undoable flag are sent as given.
    Wire::QueryResult ReadFromBuffer(Object& object, const std::string& bytes, bool undoable)
    {
        Wire::ReadFromBufferRequest request;
        *request.mutable_object_path() = ById(object.GetID());
        request.set_buffer(bytes);
        request.set_should_be_undoable(undoable);
        return Call(*service, &Wire::ObjectService_Stub::ReadFromBuffer, request, deadline).result();
    }
};

TEST_F(ObjectServiceStorageTest, FilesAreWrittenAndReadOnlyBelowTheStorageRoot)
{
    // A link the owner placed below the root is followed, as "External" would be.
    fs::create_directories(storage.path / "Mounted");
    // The link inside the root points at a folder beside the root, so a write through it lands
    // outside the root on disk.
    fs::create_directory_symlink(storage.path / "Mounted", root / "Linked");
    // A sibling whose name begins with the root's name, so a path that matches the root only as a
    // string prefix can be tried.
    fs::create_directories(root.string() + "X");
    TestNote& source = Note(0);
    TestNote& target = Note(1);
    // 72 differs from the target's 60, so each successful read is visible in the target.
    source.note.SetValue(Value(72), ServerObject::directChangeMode);

    struct Case
    {
        std::string path; // as the client names it
        fs::path onDisk;  // where the file would land
        // Whether the write must succeed; a refused write answers RESULT_FILE_IO_ERROR.
        bool allowed;
    };
    // Relative and absolute paths inside the root, a path whose folders do not exist yet, and the
    // link are accepted; climbing out with "..", a folder outside, the prefix sibling, a path with
    // an embedded NUL, and the empty path are refused.
    const Case cases[] = {
        {"Internal/a.note", root / "Internal/a.note", true},
        {(root / "Internal/b.note").string(), root / "Internal/b.note", true},
        {"New/Folder/c.note", root / "New/Folder/c.note", true},
        {"Linked/d.note", storage.path / "Mounted/d.note", true},
        {"../escape.note", storage.path / "escape.note", false},
        {"Internal/../../escape.note", storage.path / "escape.note", false},
        {(root / "../escape.note").string(), storage.path / "escape.note", false},
        {(outside.path / "f.note").string(), outside.path / "f.note", false},
        {root.string() + "X/g.note", root.string() + "X/g.note", false},
        {std::string("Internal/h.note\0/../../escape.note", 34), root / "Internal/h.note", false},
        {"", root, false},
    };
    for (const Case& test : cases)
    {
        SCOPED_TRACE(test.path);
        // Recorded first because a refused case may name something that already exists: for the
        // empty path onDisk is the root itself, so existed is true and the check after the write
        // still holds.
        const bool existed = fs::exists(test.onDisk);
        EXPECT_EQ(WriteToFile(source, test.path),
                  test.allowed ? Wire::RESULT_OK : Wire::RESULT_FILE_IO_ERROR);
        // A refused write must leave the disk as it was, and an allowed one must create the file.
        EXPECT_EQ(fs::exists(test.onDisk), test.allowed || existed);
        if (!test.allowed)
            continue;
        // Reading the file into the other note proves it holds the written value; the target is
        // then set back to 60 for the next case.
        EXPECT_EQ(ReadFromFile(target, test.path), Wire::RESULT_OK);
        EXPECT_EQ(target.note.GetValue().ToInt(), 72);
        target.note.SetValue(Value(60), ServerObject::directChangeMode);
    }
    // The refused NUL case must not have created the file named by the part before the NUL.
    EXPECT_FALSE(fs::exists(root / "Internal/h.note"));

    // A good file outside the root is not read, however it is named.
    ASSERT_EQ(WriteToFile(source, "Internal/a.note"), Wire::RESULT_OK);
    // Valid copies are placed outside the root, in the prefix sibling and in the root's parent
    // folder.
    fs::copy_file(root / "Internal/a.note", outside.path / "a.note");
    fs::copy_file(root / "Internal/a.note", root.string() + "X/a.note");
    fs::copy_file(root / "Internal/a.note", storage.path / "a.note");
    // Each path reaches one of those copies, or hides a valid name before a NUL; all must be
    // refused, and the target keeps 60.
    for (const std::string& path : std::vector<std::string>{
             (outside.path / "a.note").string(), "../../" + outside.path.filename().string() + "/a.note",
             "../a.note", root.string() + "X/a.note", std::string("Internal/a.note\0", 16)})
    {
        SCOPED_TRACE(path);
        EXPECT_EQ(ReadFromFile(target, path), Wire::RESULT_FILE_IO_ERROR);
        EXPECT_EQ(target.note.GetValue().ToInt(), 60);
    }

    // What is not a stored note is not read either.
    WriteFileBytes((root / "Internal/junk.note").string(), "junk");
    EXPECT_EQ(ReadFromFile(target, "Internal/junk.note"), Wire::RESULT_FILE_IO_ERROR);
    // A missing file gets the same answer, and neither read changes the target.
    EXPECT_EQ(ReadFromFile(target, "Internal/missing.note"), Wire::RESULT_FILE_IO_ERROR);
    EXPECT_EQ(target.note.GetValue().ToInt(), 60);
}

TEST_F(ObjectServiceStorageTest, BuffersRoundTripAndBrokenOnesAreRefused)
{
    TestNote& source = Note(0);
    TestNote& target = Note(1);
    source.note.SetValue(Value(72), ServerObject::directChangeMode);
    const auto written = WriteToBuffer(source);
    ASSERT_EQ(written.result(), Wire::RESULT_OK);
    const std::string& bytes = written.buffer();
    // More than two bytes are needed so that the truncations below differ from the whole buffer
    // and from each other.
    ASSERT_GT(bytes.size(), 2u);

    // The buffer cut by its last byte, cut to its first byte, and two hand-made byte sequences;
    // each must be refused.
    const std::string broken[] = {
        bytes.substr(0, bytes.size() - 1),
        bytes.substr(0, 1),
        std::string("\xff\xff\xff\xff\xff\xff\xff\xff\xff\xff\x01", 11),
        std::string("\x0a\x7f", 2) + "short",
    };
    // Both undoable modes must refuse each broken buffer and leave the target at 60.
    for (bool undoable : {false, true})
        for (const std::string& buffer : broken)
        {
            SCOPED_TRACE(std::to_string(undoable) + " " + std::to_string(buffer.size()));
            EXPECT_EQ(ReadFromBuffer(target, buffer, undoable), Wire::RESULT_MEMORY_ERROR);
            EXPECT_EQ(target.note.GetValue().ToInt(), 60);
        }

    // The whole buffer is accepted and sets the target to 72.
    EXPECT_EQ(ReadFromBuffer(target, bytes, false), Wire::RESULT_OK);
    EXPECT_EQ(target.note.GetValue().ToInt(), 72);
    // folder is not storable, so writing it to a buffer fails, and so does reading a valid note
    // buffer into it.
    EXPECT_EQ(WriteToBuffer(folder).result(), Wire::RESULT_MEMORY_ERROR) << "not storable";
    EXPECT_EQ(ReadFromBuffer(folder, bytes, false), Wire::RESULT_MEMORY_ERROR);
}

TEST_F(ObjectServiceStorageTest, ObjectsWithoutDatabaseRowsOrDefaults)
{
    // folder is not a database object: although the request names a row and a 15-byte UUID,
    // nothing is written and the answered row is 0.
    Wire::WriteToDatabaseRequest write;
    *write.mutable_object_path() = ById(folder.GetID());
    write.set_database_row_id(5);
    write.set_new_uuid(std::string(15, 'u'));
    const auto written = Call(*service, &Wire::ObjectService_Stub::WriteToDatabase, write, deadline);
    EXPECT_EQ(written.result(), Wire::RESULT_NO_OBJECT) << "not a database object";
    EXPECT_EQ(written.database_row_id(), 0);

    Wire::CopyFromDatabaseRequest copy;
    *copy.mutable_object_path() = ById(folder.GetID());
    // Copying row -1 into a non-database object is answered as a file error.
    copy.set_database_row_id(-1);
    const auto copied = Call(*service, &Wire::ObjectService_Stub::CopyFromDatabase, copy, deadline);
    EXPECT_EQ(copied.result(), Wire::RESULT_FILE_IO_ERROR);

    Wire::RecallDefaultSettingsRequest recall;
    *recall.mutable_object_path() = ById(folder.GetID());
    // Recalling defaults succeeds but reports that there were none.
    const auto recalled = Call(*service, &Wire::ObjectService_Stub::RecallDefaultSettings, recall, deadline);
    EXPECT_EQ(recalled.result(), Wire::RESULT_OK);
    EXPECT_FALSE(recalled.had_default_settings());

    Wire::WriteAsDefaultsRequest defaults;
    *defaults.mutable_object_path() = ById(folder.GetID());
    const auto wroteDefaults = Call(*service, &Wire::ObjectService_Stub::WriteAsDefaults, defaults, deadline);
    EXPECT_EQ(wroteDefaults.result(), Wire::RESULT_FILE_IO_ERROR);

    // Pool ids zero, positive, negative and the largest value all name no program, so each answers
    // no object with id 0.
    for (int64_t pool : {int64_t{0}, int64_t{5}, int64_t{-1}, std::numeric_limits<int64_t>::max()})
    {
        SCOPED_TRACE(pool);
        Wire::GetProgramFromPoolRequest request;
        request.set_pool_id(pool);
        const auto response =
            Call(*service, &Wire::ObjectService_Stub::GetProgramFromPool, request, deadline);
        EXPECT_EQ(response.result(), Wire::RESULT_NO_OBJECT);
        EXPECT_EQ(response.object_id(), 0);
    }

    try
    {
        // The call must throw rpc_error with the not-implemented code; reaching the next line
        // fails the test.
        const auto response = Call(*service, &Wire::ObjectService_Stub::HasValue, {}, deadline);
        ADD_FAILURE() << "HasValue is not served";
    }
    catch (const zmqrpc::rpc_error& error)
    {
        EXPECT_EQ(error.application_error_code, zmqrpc::rpc_response_header::METHOD_NOT_IMPLEMENTED);
    }
}

TEST_F(ObjectServiceStorageTest, APerformanceThatIsNotStoredIsNotMadeForAPeer)
{
    PerformancePool* pool = PerformancePoolOf(context.get());
    ASSERT_NE(pool, nullptr);
    // Counted first, so the end can show that no lookup added an object to the pool.
    const size_t pooled = pool->GetNumObjects();
    for (int64_t row : {int64_t{5}, int64_t{0}, int64_t{-1}, std::numeric_limits<int64_t>::max()})
    {
        SCOPED_TRACE(row);
        Wire::GetPerformanceFromPoolRequest request;
        request.set_pool_id(row);
        const auto response =
            Call(*service, &Wire::ObjectService_Stub::GetPerformanceFromPool, request, deadline);
        EXPECT_EQ(response.result(), Wire::RESULT_NO_OBJECT);
        EXPECT_EQ(response.object_id(), 0);
        // A missed row must not leave an entry in the pool.
        EXPECT_FALSE(pool->ContainsRow(row));
    }
    EXPECT_EQ(pool->GetNumObjects(), pooled);
}

/** The model's server on an engine root whose storage root holds a sound library. */
class ObjectServiceDatabaseTest : protected LibraryFolder, public ObjectServiceTest
{
protected:
    // Base classes are built in declaration order, so LibraryFolder's folder exists before its
    // path is given to the EngineContext built here for ObjectServiceTest.
    ObjectServiceDatabaseTest()
        : ObjectServiceTest(
              std::make_unique<EngineContext>(0, libraryFolder.path.string(), 0, 0, 0.0, 0, true, false))
    {
    }

    void SetUp() override
    {
        // The sound library must already exist once the context from the constructor is built.
        ASSERT_NE(SoundLibrary::GetExistingInstance(), nullptr);
        ObjectServiceTest::SetUp();
        // stored joins the server's tree so the service can name it by id, and its name Stored
        // lets copies be recognised.
        server->AddChild(&stored);
        stored.GetNameParameter().SetValue(Value(std::string("Stored")), ServerObject::directChangeMode);
    }

    // Names the object by id and sends the row and UUID bytes exactly as given.
    Wire::WriteToDatabaseResponse Write(Object& object, int64_t row, const std::string& uuid)
    {
        Wire::WriteToDatabaseRequest request;
        *request.mutable_object_path() = ById(object.GetID());
        request.set_database_row_id(row);
        request.set_new_uuid(uuid);
        return Call(*service, &Wire::ObjectService_Stub::WriteToDatabase, request, deadline);
    }

    // Members are built after the bases, so the context already exists when stored is made.
    Performance stored{context.get()};
};

TEST_F(ObjectServiceDatabaseTest, ADatabaseObjectIsWrittenCopiedAndTakenFromThePool)
{
    // A UUID of any length but 16 leaves the object its own. An unchanged performance stays a copy
    // of what it wrote (the model's rule), so its row is the one it was copied from.
    const auto firstWrite = Write(stored, 0, std::string(15, 'u'));
    ASSERT_EQ(firstWrite.result(), Wire::RESULT_OK);
    // The reported row must be positive, and it becomes the performance's copied-from row.
    const int64_t row = firstWrite.database_row_id();
    ASSERT_GT(row, 0);
    EXPECT_EQ(stored.GetCopiedFromDatabaseRowId(), row);
    EXPECT_FALSE(stored.GetEffectiveDatabaseUuid().isNull());
    // The 15 given bytes must not be taken as the start of the new UUID.
    EXPECT_NE(Uuid::BytesOf(stored.GetEffectiveDatabaseUuid()).substr(0, 15), std::string(15, 'u'));

    // A random UUID in its 16-byte form; this time the write adopts it and gets a new row.
    const std::string given = Uuid::BytesOf(Poco::UUIDGenerator::defaultGenerator().createRandom());
    const auto secondWrite = Write(stored, 0, given);
    ASSERT_EQ(secondWrite.result(), Wire::RESULT_OK);
    EXPECT_NE(secondWrite.database_row_id(), row);
    EXPECT_EQ(Uuid::BytesOf(stored.GetEffectiveDatabaseUuid()), given);

    // The digest must report the rows and the UUID just written, along with object info.
    const auto digest = Digest(ById(stored.GetID()));
    ASSERT_EQ(digest.result(), Wire::RESULT_OK);
    ASSERT_GT(digest.database_type_size(), 0);
    EXPECT_EQ(digest.database_row_id(), stored.GetDatabaseRowId());
    EXPECT_EQ(digest.copied_from_database_row_id(), secondWrite.database_row_id());
    EXPECT_EQ(digest.copied_from_database_uuid(), given);
    EXPECT_TRUE(digest.has_object_info());

    // Copied into a performance of its own.
    Performance copy(context.get(), "Copy");
    // The copy joins the tree so the service can name it by id; it is a local, so it is detached
    // before the test ends.
    server->AddChild(&copy);
    Wire::CopyFromDatabaseRequest request;
    *request.mutable_object_path() = ById(copy.GetID());
    request.set_database_row_id(row);
    auto copied = Call(*service, &Wire::ObjectService_Stub::CopyFromDatabase, request, deadline);
    EXPECT_EQ(copied.result(), Wire::RESULT_OK);
    EXPECT_EQ(copy.GetNameParameter().GetValue().ToText(), "Stored");
    // A row 1000 past the written one holds nothing, so the copy is answered with a file error.
    request.set_database_row_id(row + 1000);
    copied = Call(*service, &Wire::ObjectService_Stub::CopyFromDatabase, request, deadline);
    EXPECT_EQ(copied.result(), Wire::RESULT_FILE_IO_ERROR);
    server->DetachChildren(server->IndexOfChild(&copy), 1, false);

    // The pool hands out its performance of the row.
    PerformancePool& pool = *PerformancePoolOf(context.get());
    Wire::GetPerformanceFromPoolRequest take;
    take.set_pool_id(row);
    const auto taken = Call(*service, &Wire::ObjectService_Stub::GetPerformanceFromPool, take, deadline);
    ASSERT_EQ(taken.result(), Wire::RESULT_OK);
    ASSERT_TRUE(pool.ContainsRow(row));
    // Looked up in the pool without loading, to compare with what the peer was handed.
    auto* pooled = dynamic_cast<Performance*>(pool.GetObjectForRow(row, BackgroundLoader::noLoad, nullptr));
    ASSERT_NE(pooled, nullptr);
    // The pooled performance must be the one handed to the peer, hold the row and the stored name,
    // and not be published.
    EXPECT_EQ(taken.object_id(), pooled->GetID());
    EXPECT_EQ(pooled->GetDatabaseRowId(), row);
    EXPECT_EQ(pooled->GetNameParameter().GetValue().ToText(), "Stored");
    EXPECT_EQ(pooled->GetPoolReferenceCount(), 1) << "only the test's own reference";
    EXPECT_FALSE(pooled->IsPublished());
    // Gives back the reference the test holds.
    pooled->PoolObject::Release(false);
}

//==============================================================================
using Stub = Wire::ObjectService_Stub;
using RpcOfPath = std::function<Wire::QueryResult(Stub&, const Wire::ObjectPath&)>;

// One entry of the table below: the rpc with only its object path set (and whatever it needs to
// be an edit), answering its result code.
#define RPC_OF_PATH(method, Request, ...)                                                                    \
    {                                                                                                        \
#method, [](Stub& stub, const Wire::ObjectPath& path)                                              \
        {                                                                                                  \
            Wire::Request request;                                                                         \
            *request.mutable_object_path() = path;                                                         \
            __VA_ARGS__;                                                                                   \
            return Call(stub, &Stub::method, request, deadline).result(); \
        }         \
    }

// The 30 rpcs that take an object path; each edit carries the one extra field it needs, such as a
// count of one or an index, so the lookup decides the answer rather than a missing argument.
const std::vector<std::pair<std::string, RpcOfPath>> everyRpcOfPath = {
    RPC_OF_PATH(GetName, GetNameRequest),
    RPC_OF_PATH(IsEnabled, IsEnabledRequest),
    RPC_OF_PATH(GetFullPath, GetFullPathRequest),
    RPC_OF_PATH(GetDigest, GetDigestRequest),
    RPC_OF_PATH(GetDeepDigest, GetDeepDigestRequest),
    RPC_OF_PATH(GetNumChildren, GetNumChildrenRequest),
    RPC_OF_PATH(GetChildObject, GetChildRequest),
    RPC_OF_PATH(HasDynamicChildren, HasDynamicChildrenRequest),
    RPC_OF_PATH(DeleteChildObject, DeleteChildRequest, request.set_num_objects(1)),
    RPC_OF_PATH(RearrangeChildObject, RearrangeChildRequest, request.add_index(0)),
    RPC_OF_PATH(CreateChildObject, CreateChildRequest, request.set_num_objects(1)),
    RPC_OF_PATH(CanCreateChildObject, CanCreateChildRequest),
    RPC_OF_PATH(CanCreateType, CanCreateTypeRequest),
    RPC_OF_PATH(GetParameterDescriptor, GetParameterDescriptorRequest),
    RPC_OF_PATH(GetValue, GetValueRequest),
    RPC_OF_PATH(SetValue, SetValueRequest, request.mutable_value()->set_int_value(1)),
    RPC_OF_PATH(SetValueByRelativeSteps, SetValueByRelativeStepsRequest, request.set_step(1)),
    RPC_OF_PATH(SuggestValue, SuggestValueRequest),
    RPC_OF_PATH(SetObjectInfo, SetObjectInfoRequest, request.mutable_object_info()->set_name("Renamed")),
    RPC_OF_PATH(WriteToFile, WriteToFileRequest, request.set_file_path("Internal/x")),
    RPC_OF_PATH(ReadFromFile, ReadFromFileRequest, request.set_file_path("Internal/x")),
    RPC_OF_PATH(WriteToBuffer, WriteToBufferRequest),
    RPC_OF_PATH(ReadFromBuffer, ReadFromBufferRequest),
    RPC_OF_PATH(WriteToDatabase, WriteToDatabaseRequest),
    RPC_OF_PATH(CopyFromDatabase, CopyFromDatabaseRequest),
    RPC_OF_PATH(HasDefaultSettings, HasDefaultSettingsRequest),
    RPC_OF_PATH(WriteAsDefaults, WriteAsDefaultsRequest),
    RPC_OF_PATH(RecallDefaultSettings, RecallDefaultSettingsRequest),
    RPC_OF_PATH(DebugString, DebugStringRequest),
    RPC_OF_PATH(CollectModulationTargets, CollectModulationTargetsRequest),
};

TEST_F(ObjectServiceStorageTest, EveryCallOnAnObjectThatCannotBeNamedAnswersNoObject)
{
    // An id that was live once: the object went with everything below it.
    int64_t gone = 0;
    {
        // A node that lives only in this block: its id named an object while the block ran and
        // names nothing after it.
        Node passing("Passing");
        gone = passing.GetID();
    }
    // A gone id, zero, one, negative and the largest ids, paths that lead nowhere or climb past
    // the top, and an empty path.
    const Wire::ObjectPath unknown[] = {
        ById(gone),
        ById(0),
        ById(1),
        ById(-1),
        ById(std::numeric_limits<int64_t>::max()),
        ByPath("|Nothing"),
        ByPath(".."),
        ByPath("|Performance|..|.."),
        Wire::ObjectPath(),
    };
    // 30 rpcs times 9 paths make 270 calls, and each must answer no object.
    for (const auto& [name, rpc] : everyRpcOfPath)
        for (const Wire::ObjectPath& path : unknown)
        {
            SCOPED_TRACE(name + " " + path.ShortDebugString());
            EXPECT_EQ(rpc(*service, path), Wire::RESULT_NO_OBJECT);
        }
    // No call may have changed anything: notes still has its two children, and no file was
    // written.
    EXPECT_EQ(notes.GetNumChildren(), 2);
    EXPECT_FALSE(fs::exists(root / "Internal/x"));

    // The same calls on a live object pass the lookup.
    for (const auto& [name, rpc] : everyRpcOfPath)
    {
        SCOPED_TRACE(name);
        // On a live object only a generic failure would show that the lookup failed; other
        // results, such as a refused edit, are accepted.
        EXPECT_NE(rpc(*service, ById(second.GetID())), Wire::RESULT_GENERIC_FAILURE);
    }
}

} // namespace ObjectServiceTesting
