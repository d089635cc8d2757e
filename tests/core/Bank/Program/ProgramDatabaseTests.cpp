// The program as a record of a real sound database in a temporary root.

#include "Bank/Program/Program.h"

#include "PatchTesting.h"
#include "TempFolder.h"
#include "TestEngine.h"

#include "Database/SoundLibrary/SoundLibrary.h"
#include "Object/Files/FileSystem.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>

using namespace PatchTesting;

namespace
{

/** An engine on a temporary root with its sound library; the library and the file system go after
    the engine.
*/
class StoredProgramTest : public ::testing::Test
{
protected:
    struct LibraryCleanup
    {
        ~LibraryCleanup()
        {
            delete SoundLibrary::GetExistingInstance();
            delete FileSystem::GetInstance();
        }
    };

    std::unique_ptr<Program> MakeProgram()
    {
        return std::make_unique<Program>("Program", engine->GetContextPointer(), nullptr);
    }

    ScopedVoiceModels models{false};
    ObjectTesting::TempFolder folder;
    LibraryCleanup cleanup;
    TestProduct product;
    std::unique_ptr<EngineTesting::TestEngine> engine =
        std::make_unique<EngineTesting::TestEngine>(folder.path.string());
};

} // namespace

TEST_F(StoredProgramTest, AProgramIsWrittenToAndLoadedFromTheSoundDatabase)
{
    std::unique_ptr<Program> original = MakeProgram();
    original->GetNameParameter().SetValue(Value(std::string("Organ")), ServerObject::directChangeMode);
    original->GetOctave().SetValue(Value(2), ServerObject::directChangeMode);
    ASSERT_EQ(original->GetPatches().CreateChild(-1, 1, ServerObject::directChangeMode), 1);

    const int64_t row = original->WriteToDatabase(0, nullptr);
    ASSERT_GT(row, 0);
    ASSERT_NE(DatabaseObjectStore::GetInstance(), nullptr);
    ZelmProtocolMessage::SoundDatabase::Record record;
    ASSERT_TRUE(DatabaseObjectStore::GetInstance()->ReadRecordByRowId(row, record));
    EXPECT_EQ(record.data_type(), ZelmProtocolMessage::SoundDatabase::DATA_TYPE_PROGRAM);
    EXPECT_EQ(record.info().name(), "Organ");
    EXPECT_EQ(record.info().product(), "Test Product");

    std::unique_ptr<Program> loaded = MakeProgram();
    ASSERT_TRUE(loaded->CopyFromDatabase(row, ServerObject::directChangeMode));
    EXPECT_EQ(loaded->GetNameParameter().GetValue().ToText(), "Organ");
    EXPECT_EQ(loaded->GetOctave().GetValue().GetInt(), 2);
    EXPECT_EQ(loaded->GetPatches().GetNumChildren(), 1);
    EXPECT_EQ(loaded->GetCopiedFromDatabaseRowId(), row);

    // The copy names its source by UUID in its stored form; a program read from it finds the row.
    ZelmProtocolMessage::Program message;
    loaded->WriteToMessage(message);
    EXPECT_EQ(message.copied_from_uuid(), record.info().uuid());
    std::unique_ptr<Program> reread = MakeProgram();
    reread->ReadFromMessage(message);
    EXPECT_EQ(reread->GetCopiedFromDatabaseRowId(), row);

    // A row that is not there loads nothing and leaves the program as it was.
    EXPECT_FALSE(reread->CopyFromDatabase(row + 100, ServerObject::directChangeMode));
    EXPECT_EQ(reread->GetOctave().GetValue().GetInt(), 2);
}
