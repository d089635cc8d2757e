/*
 * Cross-checks a hand-kept list of schema rows against the generated protobuf descriptor pool and
 * against the .proto files on disk. Each row gives a file with its package, its imports in order,
 * its total and nested message and enum counts, and an optional service with its rpc count. The
 * first test matches every row to its registered descriptor. The others check the file options,
 * duplicate rows, the totals over all rows, and that the listed set equals the files found under
 * ZELM_SCHEMA_ROOT. The tests only read the list.
 */
#include "SchemaInventory.h"

#include <google/protobuf/descriptor.h>
#include <google/protobuf/descriptor.pb.h>

#include <gtest/gtest.h>

#include <filesystem>
#include <set>

using google::protobuf::Descriptor;
using google::protobuf::DescriptorPool;
using google::protobuf::FileDescriptor;
using google::protobuf::FileDescriptorProto;

namespace SchemaTest
{

// A function-local static, so every caller shares one vector that exists from first use, whatever
// the initialisation order of other translation units.
std::vector<SchemaFileRow>& SchemaInventory()
{
    static std::vector<SchemaFileRow> rows;
    return rows;
}

namespace
{

struct Counts
{
    int messages = 0, nestedMessages = 0, enums = 0, nestedEnums = 0;
};

// Adds a message's nested messages and enums to both the nested tallies and the totals, then
// descends into each nested message. For example, a top-level message holding one nested message
// that holds one enum adds 1 to messages, nestedMessages, enums and nestedEnums.
void CountNested(const Descriptor& message, Counts& counts)
{
    counts.nestedMessages += message.nested_type_count();
    counts.messages += message.nested_type_count();
    counts.nestedEnums += message.enum_type_count();
    counts.enums += message.enum_type_count();
    for (int i = 0; i < message.nested_type_count(); ++i)
        CountNested(*message.nested_type(i), counts);
}

// Top-level types count only toward the totals and nested ones come from CountNested, so messages
// equals the top-level count plus the nested count.
Counts CountTypes(const FileDescriptor& file)
{
    Counts counts;
    counts.messages = file.message_type_count();
    counts.enums = file.enum_type_count();
    for (int i = 0; i < file.message_type_count(); ++i)
        CountNested(*file.message_type(i), counts);
    return counts;
}

} // namespace

TEST(SchemaInventory, EveryListedFileIsRegisteredWithItsShape)
{
    ASSERT_FALSE(SchemaInventory().empty());
    for (const SchemaFileRow& row : SchemaInventory())
    {
        SCOPED_TRACE(row.file);
        const FileDescriptor* file = DescriptorPool::generated_pool()->FindFileByName(row.file);
        ASSERT_NE(file, nullptr);
        EXPECT_EQ(file->package(), row.package);
        EXPECT_EQ(file->syntax(), FileDescriptor::SYNTAX_PROTO3);

        std::vector<std::string> imports;
        for (int i = 0; i < file->dependency_count(); ++i)
            imports.push_back(file->dependency(i)->name());
        // Imports compare as an ordered list, so reordering them in the .proto fails even when the
        // set is the same.
        EXPECT_EQ(imports, row.imports);

        const Counts counts = CountTypes(*file);
        EXPECT_EQ(counts.messages, row.messages);
        EXPECT_EQ(counts.nestedMessages, row.nestedMessages);
        EXPECT_EQ(counts.enums, row.enums);
        EXPECT_EQ(counts.nestedEnums, row.nestedEnums);

        // A listed file has either no service or exactly one, and row.rpcs is checked only in the
        // second case.
        if (row.service.empty())
        {
            EXPECT_EQ(file->service_count(), 0);
        }
        else
        {
            ASSERT_EQ(file->service_count(), 1);
            EXPECT_EQ(file->service(0)->name(), row.service);
            EXPECT_EQ(file->service(0)->method_count(), row.rpcs);
        }
    }
}

TEST(SchemaInventory, OnlyTheArenaOptionIsSet)
{
    for (const SchemaFileRow& row : SchemaInventory())
    {
        SCOPED_TRACE(row.file);
        const FileDescriptor* file = DescriptorPool::generated_pool()->FindFileByName(row.file);
        ASSERT_NE(file, nullptr);
        FileDescriptorProto proto;
        file->CopyTo(&proto);

        google::protobuf::FileOptions expected;
        expected.set_cc_enable_arenas(true);
        // Comparing the serialised options means that setting any option besides cc_enable_arenas
        // makes the bytes differ.
        EXPECT_EQ(proto.options().SerializeAsString(), expected.SerializeAsString());
        EXPECT_FALSE(file->options().cc_generic_services());
    }
}

TEST(SchemaInventory, NoFileIsListedTwice)
{
    std::set<std::string> seen;
    // insert().second is false for a repeat, and the failure message names the repeated file.
    for (const SchemaFileRow& row : SchemaInventory())
        EXPECT_TRUE(seen.insert(row.file).second) << row.file;
}

} // namespace SchemaTest

namespace SchemaTest
{

TEST(SchemaInventory, TheWholeFrameworkIsListed)
{
    int mainFiles = 0, databaseFiles = 0, messages = 0, enums = 0, services = 0, rpcs = 0;
    for (const SchemaFileRow& row : SchemaInventory())
    {
        (row.package == MainPackage ? mainFiles : databaseFiles)++;
        messages += row.messages;
        enums += row.enums;
        services += row.service.empty() ? 0 : 1;
        rpcs += row.rpcs;
    }
    EXPECT_EQ(mainFiles, 102);
    EXPECT_EQ(databaseFiles, 4);
    EXPECT_EQ(messages, 456);
    EXPECT_EQ(enums, 99);
    EXPECT_EQ(services, 7);
    EXPECT_EQ(rpcs, 124);
}

TEST(SchemaInventory, EverySchemaFileOfTheSourceTreeIsListed)
{
    std::set<std::string> listed;
    for (const SchemaFileRow& row : SchemaInventory())
        listed.insert(row.file);

    const std::filesystem::path root = ZELM_SCHEMA_ROOT;
    std::set<std::string> found;
    // Paths are made relative to the root and written with forward slashes so that they match
    // row.file. Set equality fails both for an unlisted file on disk and for a listed file that is
    // absent there.
    for (const auto& entry : std::filesystem::recursive_directory_iterator(root))
        if (entry.is_regular_file() && entry.path().extension() == ".proto")
            found.insert(entry.path().lexically_relative(root).generic_string());
    EXPECT_EQ(found, listed);
}

} // namespace SchemaTest
