/*
 * Tests ProgramContainer, which presents a track's current Program to clients as one object and
 * hands program loads to a ProgramLoader. The fixture builds root, then track, then container,
 * using a loader that only records requests. The track's container and current-program pointers
 * are set to the container and its program. The tests expect the container to mirror its program's
 * identity, children, storage names and buffer, and SwapProgram to exchange and reparent programs.
 * They also expect only well-formed Program buffers to reach the loader, database and default
 * loads to go to the loader, and storage identity to be set on the program.
 */
#include "Bank/Program/ProgramContainer.h"

#include "PatchTesting.h"
#include "TestEngine.h"

#include "Bank/Program/ProgramLoader.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

using namespace PatchTesting;

namespace
{

/** Notes the loads the container asks the track for. */
class RecordingLoader : public ProgramLoader
{
public:
    // Each load is only recorded, never applied, so the container's program stays as it was built.
    void LoadProgramFromBuffer(const std::string& buffer) override { buffers.push_back(buffer); }
    void LoadProgramFromDatabase(int64_t rowId) override { rows.push_back(rowId); }
    void RecallDefaultProgram() override { ++defaults; }

    std::vector<std::string> buffers;
    std::vector<int64_t> rows;
    int32_t defaults = 0;
};

class ContainerTest : public ::testing::Test
{
protected:
    ContainerTest()
        : models(false)
    {
        root.AddChild(&track);
        container = std::make_unique<ProgramContainer>(&track, &loader);
        track.AddChild(container.get());
        track.container = container.get();
        // The track's current pointer refers to the program the container holds.
        track.current = &container->GetProgram();
    }

    ~ContainerTest() override
    {
        // The pointer into the container's program is cleared before the container is destroyed.
        track.current = nullptr;
        container.reset();
    }

    ScopedVoiceModels models;
    EngineTesting::TestEngine engine;
    TestRoot root{engine.GetContextPointer()};
    TestProgramTrack track{engine.GetContextPointer()};
    RecordingLoader loader;
    std::unique_ptr<ProgramContainer> container;
};

} // namespace

TEST_F(ContainerTest, TheContainerAndItsProgramAreOneObjectToClients)
{
    Program& program = container->GetProgram();

    EXPECT_STREQ(container->GetName(), "Program");
    EXPECT_EQ(program.GetParent(), &track);
    // The ID and full path are the program's own, so clients can address either object the same
    // way.
    EXPECT_EQ(program.GetID(), container->GetID());
    EXPECT_EQ(program.GetFullPath(), container->GetFullPath());
    ASSERT_EQ(container->GetNumChildren(), program.GetNumChildren());
    EXPECT_EQ(container->GetChild(0), program.GetChild(0));
    EXPECT_EQ(container->FindChild("Octave"), program.FindChild("Octave"));
    EXPECT_STREQ(container->GetStorageTypeName(), "Program");
    EXPECT_EQ(container->GetStorageVersion(), 2);

    std::string fromContainer;
    std::string fromProgram;
    ASSERT_TRUE(container->WriteToBuffer(fromContainer));
    ASSERT_TRUE(program.WriteToBuffer(fromProgram));
    EXPECT_EQ(fromContainer, fromProgram);
}

TEST_F(ContainerTest, ASwappedInProgramTakesThePlaceOfTheOldOne)
{
    auto incoming = std::make_shared<Program>("Incoming", engine.GetContextPointer(), nullptr);
    incoming->GetOctave().SetValue(Value(3), ServerObject::directChangeMode);
    std::shared_ptr<Program> former = container->GetProgramShare();

    // PrepareProgram renames the incoming program to "Program" and ties it to this track before
    // the swap.
    container->PrepareProgram(*incoming);
    EXPECT_STREQ(incoming->GetName(), "Program");
    EXPECT_EQ(incoming->GetTrack(), &track);

    std::shared_ptr<Program> swapped = incoming;
    // The argument comes back holding the former program, which is detached from the track. The
    // incoming program takes its parent and its children.
    container->SwapProgram(swapped);

    EXPECT_EQ(swapped, former);
    EXPECT_EQ(former->GetParent(), nullptr);
    EXPECT_EQ(incoming->GetParent(), &track);
    EXPECT_EQ(&container->GetProgram(), incoming.get());
    EXPECT_EQ(container->FindChild("Octave"), incoming->FindChild("Octave"));
    EXPECT_EQ(container->FindChild("Octave")->GetValue().GetInt(), 3);
}

TEST_F(ContainerTest, ABufferThatIsNoProgramIsRefused)
{
    ZelmProtocolMessage::Program message;
    message.set_name("Bells");
    message.mutable_octave()->set_value(2);
    const std::string bytes = message.SerializeAsString();

    // A well-formed Program buffer is accepted and handed to the loader as the same bytes.
    EXPECT_TRUE(container->ReadFromBuffer(bytes));
    ASSERT_EQ(loader.buffers, std::vector<std::string>{bytes});

    for (const std::string& hostile :
         {bytes.substr(0, bytes.size() - 1), std::string("\xff\xff\xff"), std::string(1, '\x0a')})
    {
        SCOPED_TRACE(hostile.size());
        EXPECT_FALSE(container->ReadFromBuffer(hostile));
    }
    EXPECT_EQ(loader.buffers.size(), 1u);
    // The current program is left alone: loads are the track's.
    EXPECT_EQ(container->GetProgram().GetOctave().GetValue().GetInt(), 0);
}

TEST_F(ContainerTest, LoadsGoToTheTrack)
{
    EXPECT_TRUE(container->RecallDefaultSettings());
    EXPECT_EQ(loader.defaults, 1);

    // The direct and automation modes pass the row straight to the loader.
    EXPECT_TRUE(container->CopyFromDatabase(42, ServerObject::directChangeMode));
    EXPECT_TRUE(container->CopyFromDatabase(43, ServerObject::automationChangeMode));
    EXPECT_EQ(loader.rows, (std::vector<int64_t>{42, 43}));

    // The undoable form is recorded as an action first, which then hands the row to the track.
    ASSERT_FALSE(track.undoManager.CanUndo());
    // The undoable mode leaves an undo step on the track and still delivers row 44 to the loader.
    EXPECT_TRUE(container->CopyFromDatabase(44, ServerObject::undoableChangeMode));
    EXPECT_TRUE(track.undoManager.CanUndo());
    EXPECT_EQ(loader.rows, (std::vector<int64_t>{42, 43, 44}));
}

TEST_F(ContainerTest, StorageIdentityIsTheProgramsOwn)
{
    Program& program = container->GetProgram();
    // The row id set through the container lands on the program.
    container->SetDatabaseRowId(17);
    EXPECT_EQ(program.GetDatabaseRowId(), 17);
    EXPECT_EQ(container->GetDatabaseRowId(), 17);
    EXPECT_EQ(container->GetDatabaseTypes(), program.GetDatabaseTypes());

    ZelmProtocolMessage::ObjectInfo info;
    info.set_name("Shared");
    // The object info's name also becomes the program's Name parameter value.
    container->SetObjectInfo(info);
    EXPECT_EQ(program.GetObjectInfo()->name(), "Shared");
    EXPECT_EQ(std::string(program.GetNameParameter().GetValue().GetText()), "Shared");
}
