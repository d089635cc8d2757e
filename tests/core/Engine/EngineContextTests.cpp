#include "EngineStyleThread.h"

#include <gtest/gtest.h>

#include <atomic>
#include <mutex>
#include <thread>
#include <vector>

using namespace ObjectTesting;
using Corvane::EngineContext;

namespace
{

// Lets other threads run for a while without sleeping.
void YieldMany()
{
    for (int i = 0; i < 2000; ++i)
        std::this_thread::yield();
}

} // namespace

TEST(EditLock, OwnerMayRetakeItAndOnlyTheLastReleaseLetsOthersIn)
{
    auto context = MakeEngineContext();
    std::atomic<bool> otherStarted{false}, otherEntered{false};
    std::thread other;
    {
        EngineContext::EditLock outer(*context);
        {
            EngineContext::EditLock middle(*context);
            EngineContext::EditLock inner(*context);
            EXPECT_TRUE(context->IsEditLockedByCurrentThread());

            other = std::thread(
                [&]
                {
                    otherStarted = true;
                    EngineContext::EditLock lock(*context);
                    otherEntered = true;
                });
            SpinUntil([&] { return otherStarted.load(); });
            YieldMany();
            EXPECT_FALSE(otherEntered);
        }
        YieldMany();
        EXPECT_FALSE(otherEntered) << "two of three releases keep the lock";
        EXPECT_TRUE(context->IsEditLockedByCurrentThread());
    }
    other.join();
    EXPECT_TRUE(otherEntered);
    EXPECT_EQ(context->GetEditLockOwner(), 0u);
}

TEST(EditLock, ReadersShareTheLock)
{
    auto context = MakeEngineContext();
    EngineContext::EditReadLock first(*context);
    std::thread(
        [&]
        {
            EngineContext::EditReadLock second(*context);
            EXPECT_EQ(context->GetEditReaderCount(), 2u);
        })
        .join();
    EXPECT_EQ(context->GetEditReaderCount(), 1u);
}

TEST(EditLock, AWaitingWriterGoesBeforeNewReaders)
{
    auto context = MakeEngineContext();
    std::mutex orderMutex;
    std::vector<std::string> order;
    const auto record = [&](const char* what)
    {
        std::lock_guard lock(orderMutex);
        order.push_back(what);
    };

    std::atomic<bool> readerStarted{false};
    std::thread writer, reader;
    {
        EngineContext::EditReadLock firstReader(*context);

        writer = std::thread(
            [&]
            {
                EngineContext::EditLock lock(*context);
                record("writer");
                EXPECT_EQ(context->GetEditReaderCount(), 0u);
            });
        SpinUntil([&] { return context->IsEditWriterActive(); });

        reader = std::thread(
            [&]
            {
                readerStarted = true;
                EngineContext::EditReadLock lock(*context);
                record("reader");
            });
        SpinUntil([&] { return readerStarted.load(); });
        YieldMany();
        EXPECT_EQ(context->GetEditReaderCount(), 1u) << "the new reader waits behind the announced writer";
        std::lock_guard lock(orderMutex);
        EXPECT_TRUE(order.empty());
    }
    writer.join();
    reader.join();
    EXPECT_EQ(order, (std::vector<std::string>{"writer", "reader"}));
}

TEST(EditLock, WritersExcludeEachOther)
{
    auto context = MakeEngineContext();
    int shared = 0; // guarded by the edit lock alone
    std::vector<std::thread> writers;
    for (int t = 0; t < 4; ++t)
        writers.emplace_back(
            [&]
            {
                for (int i = 0; i < 1000; ++i)
                {
                    EngineContext::EditLock lock(*context);
                    EngineContext::EditLock again(*context);
                    ++shared;
                }
            });
    for (auto& writer : writers)
        writer.join();
    EXPECT_EQ(shared, 4000);
}
