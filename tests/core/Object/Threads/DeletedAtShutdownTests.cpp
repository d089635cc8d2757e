#include "Object/Threads/DeletedAtShutdown.h"

#include <gtest/gtest.h>

#include <chrono>
#include <functional>
#include <future>
#include <string>
#include <thread>
#include <vector>

namespace
{
// A registered singleton that records its deletion and can run something from its destructor.
class Singleton : public Corvane::DeletedAtShutdown
{
public:
    Singleton(std::string singletonName, std::vector<std::string>& deletionLog)
        : name(std::move(singletonName))
        , log(deletionLog)
    {
    }

    ~Singleton() override
    {
        log.push_back(name);
        if (onDelete)
            onDelete();
    }

    std::function<void()> onDelete;

private:
    std::string name;
    std::vector<std::string>& log;
};

class DeletedAtShutdownTest : public testing::Test
{
protected:
    // Nothing of one test may be left for the next.
    void SetUp() override { Corvane::DeletedAtShutdown::DeleteAll(); }
    void TearDown() override { Corvane::DeletedAtShutdown::DeleteAll(); }

    std::vector<std::string> log;
};
} // namespace

TEST_F(DeletedAtShutdownTest, DeletesOldestFirst)
{
    new Singleton("A", log);
    new Singleton("B", log);
    new Singleton("C", log);

    Corvane::DeletedAtShutdown::DeleteAll();
    EXPECT_EQ(log, (std::vector<std::string>{"A", "B", "C"}));
}

TEST_F(DeletedAtShutdownTest, WithNothingRegisteredDeleteAllDoesNothing)
{
    Corvane::DeletedAtShutdown::DeleteAll();
    Corvane::DeletedAtShutdown::DeleteAll();
    EXPECT_TRUE(log.empty());
}

TEST_F(DeletedAtShutdownTest, AnObjectDeletedByItsOwnerIsNotDeletedAgain)
{
    new Singleton("A", log);
    auto* b = new Singleton("B", log);
    new Singleton("C", log);

    delete b;
    Corvane::DeletedAtShutdown::DeleteAll();
    EXPECT_EQ(log, (std::vector<std::string>{"B", "A", "C"}));
}

TEST_F(DeletedAtShutdownTest, ObjectsRegisteredDuringDeletionAreDeletedInTheSameCallAfterTheOthers)
{
    auto* a = new Singleton("A", log);
    new Singleton("B", log);
    // A singleton re-created by another one's destructor joins the back of the list.
    a->onDelete = [this]
    {
        auto* again = new Singleton("A again", log);
        again->onDelete = [this] { new Singleton("A again and again", log); };
    };

    Corvane::DeletedAtShutdown::DeleteAll();
    EXPECT_EQ(log, (std::vector<std::string>{"A", "B", "A again", "A again and again"}));
}

TEST_F(DeletedAtShutdownTest, ADestructorMayDeleteAnotherRegisteredObject)
{
    auto* a = new Singleton("A", log);
    auto* b = new Singleton("B", log);
    new Singleton("C", log);
    a->onDelete = [b] { delete b; };

    Corvane::DeletedAtShutdown::DeleteAll();
    EXPECT_EQ(log, (std::vector<std::string>{"A", "B", "C"}));
}

TEST_F(DeletedAtShutdownTest, ADestructorMayWaitForAnotherThreadThatMakesAnObject)
{
    // A library's destructor takes its database's lock, under which an import makes the file cache:
    // the registry's own lock must not be held while an object is deleted, or the two wait for each
    // other.
    std::promise<void> made;
    std::future<void> madeFuture = made.get_future();
    std::thread maker;
    auto* a = new Singleton("A", log);
    a->onDelete = [&]
    {
        maker = std::thread(
            [&]
            {
                new Singleton("made meanwhile", log);
                made.set_value();
            });
        // A deadline only against a hang.
        EXPECT_EQ(madeFuture.wait_for(std::chrono::minutes(1)), std::future_status::ready);
    };

    Corvane::DeletedAtShutdown::DeleteAll();
    maker.join();
    EXPECT_EQ(log, (std::vector<std::string>{"A", "made meanwhile"}));
}

TEST_F(DeletedAtShutdownTest, AfterDeleteAllANewRegistryServesTheNextShutdown)
{
    new Singleton("first", log);
    Corvane::DeletedAtShutdown::DeleteAll();

    new Singleton("second", log);
    new Singleton("third", log);
    Corvane::DeletedAtShutdown::DeleteAll();

    EXPECT_EQ(log, (std::vector<std::string>{"first", "second", "third"}));
}
