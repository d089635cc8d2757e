// Start-up registration of the schema files: the serialised descriptors that the generated code
// registers are complete (every import is registered too), each file builds after its imports whatever
// order the files are taken in, and every message type has its default instance with the generated
// factory.

#include "SchemaInventory.h"

#include "API/Message/UndoMessages.pb.h"
#include "Database/SoundDatabaseRecord.pb.h"

#include <google/protobuf/descriptor.h>
#include <google/protobuf/descriptor.pb.h>
#include <google/protobuf/descriptor_database.h>
#include <google/protobuf/stubs/logging.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <set>

using google::protobuf::DescriptorPool;
using google::protobuf::FileDescriptor;
using google::protobuf::FileDescriptorProto;

namespace
{

// Adds a file to the pool the way the generated code registers one: once, and only after every file it
// imports, those taken in the order of their names.
class Registrar
{
public:
    // Returns the pool's descriptor at once when the file is already built, so a file imported by
    // several others is built and recorded only once. Otherwise it reads the serialised descriptor
    // from the generated database and registers each import first. It returns null if the file or
    // any import is unknown; otherwise it returns what BuildFile yields.
    const FileDescriptor* Register(const std::string& name)
    {
        if (const FileDescriptor* done = pool.FindFileByName(name))
            return done;
        FileDescriptorProto proto;
        // The proto comes from the generated database rather than the generated pool, so building
        // it here leaves the pool the generated code uses untouched.
        if (!DescriptorPool::internal_generated_database()->FindFileByName(name, &proto))
            return nullptr;
        std::vector<std::string> imports(proto.dependency().begin(), proto.dependency().end());
        // Sorting makes the order independent of the import order declared in the file: imports
        // named "b" and "a" are registered as "a" then "b".
        std::sort(imports.begin(), imports.end());
        for (const std::string& import : imports)
            if (Register(import) == nullptr)
                return nullptr;
        // The name is recorded only after every import has returned, so each entry of order stands
        // after the entries of its imports.
        order.push_back(name);
        return pool.BuildFile(proto);
    }

    // Each Registrar owns a separate pool, so tests can compare registration orders without
    // affecting each other or the generated pool.
    DescriptorPool pool;
    std::vector<std::string> order;
};

// Collects the file name of every row pushed into SchemaInventory by the test files'
// SchemaInventoryRows, in the order the rows were pushed.
std::vector<std::string> InventoryFiles()
{
    std::vector<std::string> files;
    for (const SchemaTest::SchemaFileRow& row : SchemaTest::SchemaInventory())
        files.push_back(row.file);
    return files;
}

} // namespace

TEST(Registration, UndoMessagesBringsItsImportsFirst)
{
    Registrar registrar;
    ASSERT_NE(registrar.Register("API/Message/UndoMessages.proto"), nullptr);
    // The two imports come first, sorted by name, then the file itself.
    EXPECT_EQ(registrar.order,
              (std::vector<std::string>{"API/Message/QueryResult.proto", "API/Message/UndoStatus.proto",
                                        "API/Message/UndoMessages.proto"}));

    // A second registration changes nothing.
    const FileDescriptor* first = registrar.pool.FindFileByName("API/Message/UndoMessages.proto");
    // The second call is answered by FindFileByName, so it returns the same descriptor and order
    // stays at three entries.
    EXPECT_EQ(registrar.Register("API/Message/UndoMessages.proto"), first);
    EXPECT_EQ(registrar.order.size(), 3u);

    // Without its imports in place the file cannot be built.
    const google::protobuf::LogSilencer expectedBuildErrors;
    DescriptorPool bare;
    FileDescriptorProto proto;
    ASSERT_TRUE(DescriptorPool::internal_generated_database()->FindFileByName(
        "API/Message/UndoMessages.proto", &proto));
    // The bare pool holds none of the imports, so BuildFile returns null.
    EXPECT_EQ(bare.BuildFile(proto), nullptr);
}

TEST(Registration, EveryFileBuildsWhateverOrderTheFilesAreTakenIn)
{
    std::vector<std::string> files = InventoryFiles();
    // An empty inventory would let every loop below pass without checking anything.
    ASSERT_FALSE(files.empty());

    Registrar forward;
    for (const std::string& file : files)
        EXPECT_NE(forward.Register(file), nullptr) << file;

    // Taking the files in reverse asks for files before their imports, which exercises the
    // recursive path in Register.
    std::reverse(files.begin(), files.end());
    Registrar backward;
    for (const std::string& file : files)
        EXPECT_NE(backward.Register(file), nullptr) << file;

    // Each file once, and every file after its imports.
    for (const Registrar* registrar : {&forward, &backward})
    {
        // A set the same size as order shows that no name was recorded twice.
        const std::set<std::string> unique(registrar->order.begin(), registrar->order.end());
        EXPECT_EQ(unique.size(), registrar->order.size());
        for (size_t i = 0; i < registrar->order.size(); ++i)
        {
            const FileDescriptor* file = registrar->pool.FindFileByName(registrar->order[i]);
            ASSERT_NE(file, nullptr);
            for (int d = 0; d < file->dependency_count(); ++d)
            {
                // A dependency missing from order makes find return end, whose index equals the
                // size and is never below i, so the check fails.
                const auto at =
                    std::find(registrar->order.begin(), registrar->order.end(), file->dependency(d)->name());
                EXPECT_LT(at - registrar->order.begin(), static_cast<std::ptrdiff_t>(i)) << file->name();
            }
        }
    }
}

TEST(Registration, TypesAreFoundInTheFilesThatDeclareThem)
{
    // This is the pool the generated code fills at start-up, not one built by a Registrar.
    const DescriptorPool& pool = *DescriptorPool::generated_pool();
    const auto* record = pool.FindMessageTypeByName("ZelmProtocolMessage.SoundDatabase.Record");
    ASSERT_NE(record, nullptr);
    EXPECT_EQ(record->file()->name(), "Database/SoundDatabaseRecord.proto");
    // The pointer comparison shows that the compiled class and the pool lookup share one
    // descriptor.
    EXPECT_EQ(record, ZelmProtocolMessage::SoundDatabase::Record::descriptor());
    // FindFileContainingSymbol also resolves services, nested types and enums, not only top-level
    // messages.
    EXPECT_EQ(pool.FindFileContainingSymbol("ZelmProtocolMessage.UndoService")->name(),
              "API/Message/UndoMessages.proto");
    EXPECT_EQ(pool.FindFileContainingSymbol("ZelmProtocolMessage.GetFileListResponse.FileNode")->name(),
              "API/Message/FileSystemMessages.proto");
    EXPECT_EQ(pool.FindFileContainingSymbol("ZelmProtocolMessage.ServerConstants")->name(),
              "API/Message/ServerMessages.proto");
}

TEST(Registration, EveryMessageHasItsDefaultInstanceWithTheGeneratedFactory)
{
    auto* factory = google::protobuf::MessageFactory::generated_factory();
    // For a generated type, the prototype is the class's own default instance object.
    EXPECT_EQ(factory->GetPrototype(ZelmProtocolMessage::UndoStatus::descriptor()),
              &ZelmProtocolMessage::UndoStatus::default_instance());

    for (const std::string& name : InventoryFiles())
    {
        const FileDescriptor* file = DescriptorPool::generated_pool()->FindFileByName(name);
        ASSERT_NE(file, nullptr) << name;
        // Used as a stack: each type's nested types are pushed before the type itself is checked,
        // so types at any depth are reached.
        std::vector<const google::protobuf::Descriptor*> pending;
        for (int i = 0; i < file->message_type_count(); ++i)
            pending.push_back(file->message_type(i));
        while (!pending.empty())
        {
            const google::protobuf::Descriptor* type = pending.back();
            pending.pop_back();
            for (int i = 0; i < type->nested_type_count(); ++i)
                pending.push_back(type->nested_type(i));
            const google::protobuf::Message* prototype = factory->GetPrototype(type);
            ASSERT_NE(prototype, nullptr) << type->full_name();
            EXPECT_EQ(prototype->GetDescriptor(), type);
        }
    }
}
