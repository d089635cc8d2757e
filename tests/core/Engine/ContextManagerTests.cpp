/*
 * Tests ContextManager's process-wide lifecycle. Each EngineContext registers itself; the first
 * root sets up process-wide state (processor figures, file system root, sound library, defaults,
 * product start-up), and later roots find it already there. When the last root unregisters, the
 * product's data is marked unloaded and the DeletedAtShutdown registry deletes its singletons in
 * the order they were made. The next root then sets everything up afresh. The tests start from an
 * empty context list, and several check the registry count, so each one must leave no root behind.
 * Audio-thread detection is also checked, per engine and per thread.
 */
#include "Engine/ContextManager.h"

#include "API/ZmqContext.h"
#include "Database/SoundLibrary/SoundLibrary.h"
#include "Database/SoundList/SoundListItemParameterDescriptor.h"
#include "Engine/EngineContext.h"
#include "Engine/Threads/AudioThreadManager.h"
#include "ModelTesting.h"
#include "Object/Files/CollectionFileCacheManager.h"
#include "Object/Files/FileSystem.h"
#include "Object/Storable/DefaultsManager.h"
#include "Object/Threads/DeletedAtShutdown.h"
#include "Parameter/Descriptors/ControlChange/ControlChangeDescriptorTable.h"
#include "Parameter/Descriptors/Meter/CpuInfo.h"
#include "Parameter/Descriptors/Voice/VoiceModelManager.h"
#include "SubRate/Modulation/ChannelValues/ChannelValuesPrototype.h"
#include "TempFolder.h"

#include <gtest/gtest.h>

#include <atomic>
#include <filesystem>
#include <fstream>
#include <future>
#include <string>
#include <vector>

using namespace Corvane;

namespace
{

/** A process-wide singleton that tells when the shutdown registry deletes it. */
class RegisteredSpy : public DeletedAtShutdown
{
public:
    // The log is held by reference, so it must outlive the spy. The test declares it before the
    // roots whose last release deletes the spy.
    RegisteredSpy(std::string spyName, std::vector<std::string>& deletedLog)
        : name(std::move(spyName))
        , log(deletedLog)
    {
    }

    // Records the deletion so the test can check the order the registry deletes in.
    ~RegisteredSpy() override { log.push_back(name); }

private:
    std::string name;
    std::vector<std::string>& log;
};

/** A product that counts its start-ups and notes what the process had set up at each. */
class StartUpProduct : public ModelTesting::TestProduct
{
public:
    // Counts start-ups and records how many objects were registered and how many voice models
    // existed at that moment, so the test can tell what was set up before and after Initialise.
    void Initialise() override
    {
        ++startUps;
        registeredAtStartUp = DeletedAtShutdown::GetNumRegistered();
        voiceModelsAtStartUp = VoiceModelManager::GetInstance()->GetNumVoiceModels();
    }

    int startUps = 0;
    uint64_t registeredAtStartUp = 0;
    // Starts at -1, so a value of at least 0 shows that Initialise ran and found the voice model
    // manager.
    int32_t voiceModelsAtStartUp = -1;
};

// The caller owns the returned root; the tests wrap it in a unique_ptr so its destructor
// unregisters it.
EngineContext* MakeRootOver(const std::filesystem::path& folder)
{
    return new EngineContext(0, folder.string(), 0, 0, 0.0, 0, false, false);
}

} // namespace

TEST(ContextManagerTests, TheLastEngineToGoMarksTheProductsDataUnloaded)
{
    ModelTesting::TestProduct product;
    const std::atomic<bool> notCancelled{false};
    auto first = ModelTesting::MakeEngineContext();
    product.PreloadData(first.get(), notCancelled);
    ASSERT_TRUE(product.IsDataLoaded());

    // A second root made and destroyed at once: its release must not unload data while the first
    // root remains.
    ModelTesting::MakeEngineContext().reset();
    EXPECT_TRUE(product.IsDataLoaded()) << "another engine still runs";
    ContextManager::GetInstance()->UnregisterContext(nullptr);
    EXPECT_TRUE(product.IsDataLoaded()) << "an unknown context changes nothing";

    first.reset();
    EXPECT_FALSE(product.IsDataLoaded());
}

// The first root's figures stand for the process. 1200.7 MHz becomes 1200 whole MHz, and seconds
// per cycle is 1 / 1.2e9 ≈ 8.333e-10. A second root's 3000 MHz and mode 1 are ignored.
TEST(ContextManagerTests, TheFirstRootGivesTheProcessItsProcessorFigures)
{
    ContextManager& manager = *ContextManager::GetInstance();
    ASSERT_TRUE(manager.GetContexts().empty());
    {
        EngineContext first(0, "", 0, 0, 1200.7, 2, false, false);
        const CpuInfo& cpu = CpuInfo::GetInstance();
        EXPECT_TRUE(cpu.IsInitialised());
        EXPECT_EQ(cpu.GetMegahertz(), 1200.0) << "whole megahertz";
        EXPECT_EQ(cpu.GetCyclesPerBlock(), 1600000);
        EXPECT_NEAR(cpu.GetSecondsPerCycle(), 8.333333e-10, 1e-16);
        EXPECT_EQ(cpu.GetMode(), 2);
        EXPECT_EQ(cpu.GetUniqueSystemId(), "");

        EngineContext second(0, "", 0, 0, 3000.0, 1, false, false);
        EXPECT_EQ(cpu.GetMegahertz(), 1200.0) << "the process was set up once";
        EXPECT_EQ(cpu.GetMode(), 2);
        EXPECT_EQ(manager.GetContexts(), (std::vector<EngineContext*>{&first, &second}));
    }
    // The figures went with the last root's shutdown registry; the next use makes them afresh.
    ASSERT_EQ(DeletedAtShutdown::GetNumRegistered(), 0u);
    EXPECT_FALSE(CpuInfo::GetInstance().IsInitialised());
    EXPECT_EQ(CpuInfo::GetInstance().GetMegahertz(), 0.0);
    // Merely asking for CpuInfo makes a fresh one and registers it, so the count goes from 0 to 1.
    EXPECT_EQ(DeletedAtShutdown::GetNumRegistered(), 1u) << "registered as it was made";
    {
        EngineContext again(0, "", 0, 0, 800.0, 0, false, false);
        // Cycles per block scale with megahertz: 1600000 × 800 / 1200 = 1066666.67, which becomes
        // 1066666.
        EXPECT_EQ(CpuInfo::GetInstance().GetCyclesPerBlock(), 1066666) << "set up anew after the last went";
    }
}

// Two roots start the product once. At least five registrations must follow its start-up, and
// asking for the shared singletons afterwards registers nothing more. Once the last root is gone,
// a new root starts the product again.
TEST(ContextManagerTests, TheProductStartsOncePerProcessSetUpAndTheSharedObjectsAreMadeAfterIt)
{
    StartUpProduct product;
    {
        auto first = ModelTesting::MakeEngineContext();
        auto second = ModelTesting::MakeEngineContext();
        EXPECT_EQ(product.startUps, 1);
        EXPECT_GE(product.voiceModelsAtStartUp, 0) << "after the voice models";
        const uint64_t registered = DeletedAtShutdown::GetNumRegistered();
        EXPECT_GE(registered, product.registeredAtStartUp + 5) << "the shared objects follow the start-up";

        // Every shared object exists already: asking for one makes nothing new.
        EXPECT_NE(API::ZmqContext::GetInstance(), nullptr);
        EXPECT_NE(ChannelValuesPrototype::GetInstance(), nullptr);
        EXPECT_NE(CollectionFileCacheManager::GetInstance(), nullptr);
        EXPECT_NE(ControlChangeDescriptorTable::GetInstance(), nullptr);
        EXPECT_NE(SoundListItemParameterDescriptor::GetInstance(), nullptr);
        EXPECT_EQ(DeletedAtShutdown::GetNumRegistered(), registered);
    }
    EXPECT_EQ(DeletedAtShutdown::GetNumRegistered(), 0u) << "released with the last root";

    auto again = ModelTesting::MakeEngineContext();
    EXPECT_EQ(product.startUps, 2) << "set up anew after the last root went";
}

// Each registration adds an entry, even for the same root, and each unregistration removes one.
// The product's data stays loaded until no entry is left.
TEST(ContextManagerTests, ARootRegisteredTwiceLeavesOncePerUnregistration)
{
    ModelTesting::TestProduct product;
    const std::atomic<bool> notCancelled{false};
    auto root = ModelTesting::MakeEngineContext();
    product.PreloadData(root.get(), notCancelled);
    ContextManager& manager = *ContextManager::GetInstance();

    manager.RegisterContext(root.get(), 0, "", 0.0, 0, false);
    EXPECT_EQ(manager.GetContexts(), (std::vector<EngineContext*>{root.get(), root.get()}));
    manager.UnregisterContext(root.get());
    EXPECT_EQ(manager.GetContexts(), std::vector<EngineContext*>{root.get()});
    EXPECT_TRUE(product.IsDataLoaded()) << "still listed: the process stays";

    root.reset();
    EXPECT_TRUE(manager.GetContexts().empty());
    EXPECT_FALSE(product.IsDataLoaded());
}

TEST(ContextManagerTests, OnlyTheAudioThreadsOfStartedEnginesAreAudioThreads)
{
    ContextManager& manager = *ContextManager::GetInstance();
    auto root = ModelTesting::MakeEngineContext();
    AudioThreadManager& audio = *root->GetAudioThreadManager();
    audio.RegisterCallbackThread();
    // Registering as the callback thread is not enough; the engine's audio must also be started.
    EXPECT_FALSE(manager.IsAudioThread()) << "the callback thread of an engine whose audio is stopped";

    audio.Start();
    EXPECT_TRUE(manager.IsAudioThread());
    // std::launch::async runs the check on another thread, which is not a callback thread.
    EXPECT_FALSE(std::async(std::launch::async, [&manager] { return manager.IsAudioThread(); }).get());

    audio.Stop();
    EXPECT_FALSE(manager.IsAudioThread());
}

TEST(ContextManagerTests, TheFirstRootSetsUpTheProcessOnceAndTheLastReleasesTheShutdownRegistry)
{
    ASSERT_EQ(SoundLibrary::GetExistingInstance(), nullptr);
    ObjectTesting::TempFolder folder;
    const auto firstFolder = folder.path / "first";
    const auto secondFolder = folder.path / "second";
    const auto defaults = firstFolder / FileSystem::internalFolderName / FileSystem::defaultsFolderName /
                          FileSystem::userLocation;
    std::filesystem::create_directories(defaults);
    // A defaults file under the first folder's user defaults location, so Find("Scale") shows that
    // the folder was read.
    std::ofstream(defaults / "Scale.defaults") << "scale";
    std::filesystem::create_directories(secondFolder);

    std::vector<std::string> deleted;
    std::unique_ptr<EngineContext> first(MakeRootOver(firstFolder));
    SoundLibrary* library = SoundLibrary::GetExistingInstance();
    ASSERT_NE(library, nullptr) << "started over the first root's folder";
    EXPECT_NE(library->GetDatabase(), nullptr);
    EXPECT_EQ(FileSystem::GetInstance()->GetRootPath(), std::filesystem::weakly_canonical(firstFolder));
    EXPECT_NE(DefaultsManager::GetInstance()->Find("Scale"), nullptr) << "the defaults folders were read";

    // Singletons made while roots run, in this order, are deleted when the last one goes, in the same.
    new RegisteredSpy("older", deleted);
    new RegisteredSpy("newer", deleted);
    const int32_t models = VoiceModelManager::GetInstance()->GetNumVoiceModels();
    // The extra voice model survives the first root's release and is gone after a fresh start,
    // which shows the voice model manager was rebuilt.
    VoiceModelManager::GetInstance()->RegisterVoiceModel("Spy", Poco::UUID(), nullptr, nullptr);

    std::unique_ptr<EngineContext> second(MakeRootOver(secondFolder));
    EXPECT_EQ(FileSystem::GetInstance()->GetRootPath(), std::filesystem::weakly_canonical(firstFolder))
        << "the process was set up once";
    EXPECT_EQ(SoundLibrary::GetExistingInstance(), library);

    first.reset();
    EXPECT_TRUE(deleted.empty()) << "another root still runs";
    EXPECT_EQ(SoundLibrary::GetExistingInstance(), library);
    EXPECT_EQ(VoiceModelManager::GetInstance()->GetNumVoiceModels(), models + 1);

    second.reset();
    EXPECT_EQ(deleted, (std::vector<std::string>{"older", "newer"})) << "oldest first";
    EXPECT_EQ(SoundLibrary::GetExistingInstance(), nullptr);

    // The next first root finds fresh singletons and sets them up again.
    std::unique_ptr<EngineContext> next(MakeRootOver(secondFolder));
    EXPECT_EQ(FileSystem::GetInstance()->GetRootPath(), std::filesystem::weakly_canonical(secondFolder));
    EXPECT_EQ(DefaultsManager::GetInstance()->Find("Scale"), nullptr);
    EXPECT_EQ(VoiceModelManager::GetInstance()->GetNumVoiceModels(), models);
    EXPECT_NE(SoundLibrary::GetExistingInstance(), nullptr);
}

// A root made without a folder keeps the file system's earlier root and starts no library. The
// file system is still released with that root.
TEST(ContextManagerTests, ARootWithoutAFolderLeavesTheFileSystemAndARunningLibraryAsTheyAre)
{
    ObjectTesting::TempFolder folder;
    ASSERT_TRUE(FileSystem::GetInstance()->Initialize(folder.path, false));
    {
        auto root = ModelTesting::MakeEngineContext();
        EXPECT_EQ(FileSystem::GetInstance()->GetRootPath(), std::filesystem::weakly_canonical(folder.path));
        EXPECT_EQ(SoundLibrary::GetExistingInstance(), nullptr) << "no library is started without a folder";
    }
    EXPECT_TRUE(FileSystem::GetInstance()->GetRootPath().empty()) << "released with the last root";
}
