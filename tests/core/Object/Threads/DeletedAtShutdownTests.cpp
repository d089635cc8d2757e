#include "Object/Threads/DeletedAtShutdown.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>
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

TEST_F(DeletedAtShutdownTest, AfterDeleteAllANewRegistryServesTheNextShutdown)
{
    new Singleton("first", log);
    Corvane::DeletedAtShutdown::DeleteAll();

    new Singleton("second", log);
    new Singleton("third", log);
    Corvane::DeletedAtShutdown::DeleteAll();

    EXPECT_EQ(log, (std::vector<std::string>{"first", "second", "third"}));
}
