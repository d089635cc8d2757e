#pragma once

// A server object for the tests of lookups by id: another thread deletes it while a call of the
// code under test is inside it, and the test learns whether any of its parts went meanwhile.

#include "EngineStyleThread.h"

#include "Object/ServerObject.h"

#include <atomic>
#include <chrono>
#include <functional>
#include <memory>
#include <string>
#include <thread>
#include <utility>

namespace ObjectTesting
{

/** Calls its hook when a call first reaches it (for its children, path or database identity), and
    tells when its own class's destructor, the first of its parts to go, starts. Each call is done
    with the object before the hook runs, so that a test of a fault ends in a failure, not a crash.
*/
class ProbedObject : public Corvane::ServerObject
{
public:
    ProbedObject()
        : ServerObject("Probed")
    {
    }

    ~ProbedObject() override
    {
        if (partsGoing)
            partsGoing();
    }

    int32_t GetNumChildren() override { return Reached(ServerObject::GetNumChildren()); }
    ServerObject* GetChild(int32_t index) override { return Reached(ServerObject::GetChild(index)); }
    std::string GetFullPath() override { return Reached(ServerObject::GetFullPath()); }
    Poco::UUID GetDatabaseUuid() override { return Reached(ServerObject::GetDatabaseUuid()); }
    int64_t GetDatabaseRowId() override { return Reached(ServerObject::GetDatabaseRowId()); }

    std::function<void()> reached;
    std::function<void()> partsGoing;

private:
    template <typename Result> Result Reached(Result result)
    {
        if (auto hook = std::exchange(reached, nullptr))
            hook();
        return result;
    }
};

/** Runs the use on this thread; once it reaches the object, another thread deletes the object. True
    when a part of the object went while the use was inside it: the use did not hold what keeps an
    object it found alive (the current-object map's lock).
*/
inline bool PartsGoWhileInUse(std::unique_ptr<ProbedObject> object, const std::function<void()>& use)
{
    Gate reached, deletionStarted, partsGoing;
    std::atomic<bool> wentWhileInUse{false};
    object->partsGoing = [&] { partsGoing.Open(); };
    object->reached = [&]
    {
        reached.Open();
        deletionStarted.Wait();
        // Long enough for a deletion that does not wait to begin; one that waits begins after.
        wentWhileInUse = partsGoing.OpensWithin(std::chrono::milliseconds(200));
    };

    std::thread deleting(
        [&]
        {
            reached.Wait();
            deletionStarted.Open();
            object.reset();
        });
    use();
    deleting.join();
    return wentWhileInUse.load();
}

} // namespace ObjectTesting
