#pragma once

// The performance pool's tests: an engine on a temporary root with its sound library, whose root
// makes the performance pool, and performances stored in the library's SQLite database.

#include "Bank/ModelServices.h"
#include "Bank/Performance/Performance.h"
#include "Bank/Performance/PerformancePool.h"
#include "Database/SoundLibrary/SoundLibrary.h"
#include "ModelTesting.h"
#include "Object/Loading/BackgroundLoader.h"
#include "PerformanceTesting.h"
#include "TempFolder.h"
#include "TestEngine.h"

#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace PerformancePoolTesting
{

using namespace Corvane;

inline void SetTempo(Performance& performance, int32_t tempo, ChangeMode changeMode)
{
    performance.GetTempoParameter().SetValue(Value(tempo), changeMode);
}

inline int32_t Tempo(Performance& performance)
{
    return performance.GetTempoParameter().GetIntValue();
}

inline std::string Name(Performance& performance)
{
    return performance.GetNameParameter().GetValue().ToText();
}

/** A change of a performance, and whether it leaves edits that were never saved. */
struct Edit
{
    const char* name;
    std::function<void(Performance&)> apply;
    bool unsaved;
};

/** The changes beside the undo history's: a changed panel state counts as unsaved, a change of the
    tempo that nothing recorded does not.
*/
inline std::vector<Edit> EditsBesideTheHistory(int32_t tempo)
{
    return {
        {"a changed panel state",
         [tempo](Performance& p)
         {
             SetTempo(p, tempo, ServerObject::directChangeMode);
             p.SetPanelState("moved");
         },
         true},
        {"a change that was not recorded",
         [tempo](Performance& p) { SetTempo(p, tempo, ServerObject::directChangeMode); }, false},
    };
}

/** The library and the file system go after the engine. */
class PerformancePoolTest : public ::testing::Test
{
protected:
    EngineContext* Context() { return engine->GetContextPointer(); }
    PerformancePool& Pool() { return *PerformancePoolOf(Context()); }
    SoundLibrary& Library() { return *SoundLibrary::GetExistingInstance(); }

    /** A performance written to a new row of the library; its row. */
    int64_t Store(const std::string& name, int32_t tempo)
    {
        Performance performance(Context());
        performance.GetNameParameter().SetValue(Value(name), ServerObject::directChangeMode);
        SetTempo(performance, tempo, ServerObject::directChangeMode);
        const int64_t row = performance.WriteToDatabase(0, nullptr);
        EXPECT_GT(row, 0) << name;
        return row;
    }

    /** Writes another performance's contents over a stored row, keeping its UUID. */
    void Overwrite(int64_t row, const std::string& name, int32_t tempo)
    {
        Performance performance(Context());
        performance.GetNameParameter().SetValue(Value(name), ServerObject::directChangeMode);
        SetTempo(performance, tempo, ServerObject::directChangeMode);
        const Poco::UUID uuid = Library().GetObjectStore().GetUuidForRowId(row);
        ASSERT_EQ(performance.WriteToDatabase(row, &uuid), row);
    }

    /** Waits until the background loader has nothing queued or running for the performance. */
    bool WaitForLoader(Performance& performance)
    {
        BackgroundLoader& loader = *Context()->GetBackgroundLoader();
        return ModelTesting::WaitUntil(
            [&]
            {
                return loader.GetRequestCount(&performance) == 0 && !loader.IsCurrentObject(&performance) &&
                       performance.GetLoadStatus() != PoolObject::NotLoaded &&
                       performance.GetLoadStatus() != PoolObject::Loading;
            });
    }

    ObjectTesting::TempFolder folder;
    PerformanceTesting::LibraryCleanup cleanup;
    ModelTesting::TestProduct product;
    std::unique_ptr<EngineTesting::TestEngine> engine =
        std::make_unique<EngineTesting::TestEngine>(folder.path.string());
};

} // namespace PerformancePoolTesting
