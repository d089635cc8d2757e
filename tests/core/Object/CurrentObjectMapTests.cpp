/*
 * Tests ObjectMap, which hands out increasing ids from 2 and maps them back to the registered
 * pointers, and CurrentObjectMap, its single shared instance. The map is checked for id order, for
 * distinct ids under concurrent registration, for a lock the holding thread can take again, and
 * for being rebuilt with ids from 2 after DeletedAtShutdown::DeleteAll.
 */
#include "Object/CurrentObjectMap.h"
#include "Object/ServerObject.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <thread>
#include <vector>

namespace
{

struct Item
{
};

// The map only stores and compares the pointers it is given.
Corvane::ServerObject* AsServerObject(Item& item)
{
    return reinterpret_cast<Corvane::ServerObject*>(&item);
}

} // namespace

TEST(ObjectMap, IdsStartAtTwoFollowRegistrationAndAreNeverReused)
{
    Corvane::ObjectMap<Item> map;
    Item a, b, c;
    // Ids begin at 2, and FindObject finds nothing at 0 or 1.
    EXPECT_EQ(map.Register(&a), 2);
    EXPECT_EQ(map.Register(&b), 3);
    map.Erase(3);
    map.Erase(99); // unknown ids are no error
    // Erasing 3 does not free it: the next registration gets 4.
    EXPECT_EQ(map.Register(&c), 4);

    EXPECT_EQ(map.FindObject(2), &a);
    EXPECT_EQ(map.FindObject(3), nullptr);
    EXPECT_EQ(map.FindObject(4), &c);
    EXPECT_EQ(map.FindObject(0), nullptr);
    EXPECT_EQ(map.FindObject(1), nullptr);
}

TEST(ObjectMap, ConcurrentRegistrationsGetDistinctIds)
{
    Corvane::ObjectMap<Item> map;
    std::vector<Item> items(400);
    std::vector<int64_t> ids(items.size());
    std::vector<std::thread> threads;
    // Each of the four threads registers the items whose index leaves remainder t modulo 4, so no
    // two threads write the same element of ids.
    for (size_t t = 0; t < 4; ++t)
        threads.emplace_back(
            [&, t]
            {
                for (size_t i = t; i < items.size(); i += 4)
                    ids[i] = map.Register(&items[i]);
            });
    for (auto& thread : threads)
        thread.join();

    std::vector<int64_t> sorted = ids;
    std::sort(sorted.begin(), sorted.end());
    // Sorted, the 400 ids must be exactly 2 to 401, with no gap or duplicate.
    for (size_t i = 0; i < sorted.size(); ++i)
        EXPECT_EQ(sorted[i], static_cast<int64_t>(i) + 2);
    for (size_t i = 0; i < items.size(); ++i)
        EXPECT_EQ(map.FindObject(ids[i]), &items[i]);
}

TEST(CurrentObjectMap, OneInstanceWhoseLockIsRecursive)
{
    Corvane::CurrentObjectMap* map = Corvane::CurrentObjectMap::GetInstance();
    ASSERT_NE(map, nullptr);
    EXPECT_EQ(Corvane::CurrentObjectMap::GetInstance(), map);

    const auto outer = map->Lock();
    Corvane::ServerObject object("object"); // registers itself under the lock held here
    const int64_t id = object.GetID();
    EXPECT_GE(id, 2);
    {
        // Taking the lock again on the thread that holds it must not block.
        const auto inner = map->Lock();
        EXPECT_EQ(map->FindObject(id), &object);
        map->Erase(id);
    }
    EXPECT_EQ(map->FindObject(id), nullptr);
    EXPECT_EQ(map->FindObject(0), nullptr);
    EXPECT_EQ(map->FindObject(1), nullptr);
}

TEST(CurrentObjectMap, IsDeletedAtShutdownAndMadeAfreshOnNextUse)
{
    Item item;
    Corvane::CurrentObjectMap::GetInstance()->Register(AsServerObject(item));

    // Deletes the instance, so the next GetInstance call makes a new map whose ids start again at
    // 2.
    Corvane::DeletedAtShutdown::DeleteAll();

    Corvane::CurrentObjectMap* fresh = Corvane::CurrentObjectMap::GetInstance();
    ASSERT_NE(fresh, nullptr);
    EXPECT_EQ(fresh->GetNextId(), 2);
}
