#include "Engine/ContextManager.h"

#include "Engine/AudioThreadManager.h"
#include "Engine/EngineContext.h"
#include "ModelTesting.h"
#include "Parameter/Descriptors/Meter/CpuInfo.h"

#include <gtest/gtest.h>

#include <atomic>
#include <future>

using namespace Corvane;

TEST(ContextManagerTests, TheLastEngineToGoMarksTheProductsDataUnloaded)
{
    ModelTesting::TestProduct product;
    const std::atomic<bool> notCancelled{false};
    auto first = ModelTesting::MakeEngineContext();
    product.PreloadData(first.get(), notCancelled);
    ASSERT_TRUE(product.IsDataLoaded());

    ModelTesting::MakeEngineContext().reset();
    EXPECT_TRUE(product.IsDataLoaded()) << "another engine still runs";
    ContextManager::GetInstance()->UnregisterContext(nullptr);
    EXPECT_TRUE(product.IsDataLoaded()) << "an unknown context changes nothing";

    first.reset();
    EXPECT_FALSE(product.IsDataLoaded());
}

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
    {
        EngineContext again(0, "", 0, 0, 800.0, 0, false, false);
        EXPECT_EQ(CpuInfo::GetInstance().GetCyclesPerBlock(), 1066666) << "set up anew after the last went";
    }
}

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
    EXPECT_FALSE(manager.IsAudioThread()) << "the callback thread of an engine whose audio is stopped";

    audio.Start();
    EXPECT_TRUE(manager.IsAudioThread());
    EXPECT_FALSE(std::async(std::launch::async, [&manager] { return manager.IsAudioThread(); }).get());

    audio.Stop();
    EXPECT_FALSE(manager.IsAudioThread());
}
