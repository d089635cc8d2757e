#pragma once

// A small model on a real engine root, for the tests of server objects, undo, smoothing and
// parameters: a root that serves as the root's object directory, a performance-like owner with its
// own undo manager and modulation context, a storable note with two parameters, and helpers that
// run engine blocks and wait for queued edits.

#include "Engine/Cost/SystemCost.h"
#include "Engine/Engine.h"
#include "Engine/EngineContext.h"
#include "Engine/Threads/AudioThreadManager.h"
#include "EngineStyleThread.h"
#include "MIDI/NoteAndVelocity.pb.h"
#include "Object/CurrentObjectMap.h"
#include "Object/DynamicSizeObjectGroup.h"
#include "Object/ObjectDirectory.h"
#include "Object/Product/PerformanceSource.h"
#include "Object/Product/ProductBase.h"
#include "Object/ServerObject.h"
#include "Object/Storable/StorableServerObject.h"
#include "Object/Threads/EditTransactionQueueSet.h"
#include "Object/Threads/Thread.h"
#include "Object/Undo/UndoManager.h"
#include "Parameter/BasicParameterDescriptor.h"
#include "Parameter/Objects/IntParameter.h"
#include "SubRate/Modulation/Routing/ModulationContext.h"
#include "TestObject.h"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <functional>
#include <future>
#include <map>
#include <memory>
#include <mutex>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

namespace ModelTesting
{

using namespace Corvane;

using ObjectTesting::MakeEngineContext;

/** Waits without sleeping until a condition holds; a broken test fails instead of hanging. */
template <typename Condition> bool WaitUntil(Condition condition)
{
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::minutes(1);
    while (!condition())
    {
        if (std::chrono::steady_clock::now() > deadline)
            return false;
        std::this_thread::yield();
    }
    return true;
}

/** Waits until the edits queued so far have run: the ring is drained in order, so a marker edit
    posted after them runs after them.
*/
inline void FlushEdits(EngineContext& context)
{
    auto done = std::make_shared<std::atomic<bool>>(false);
    context.GetEditTransactionQueueSet()->PostEditTransaction(nullptr, [done] { done->store(true); });
    if (!WaitUntil([&] { return done->load(); }))
        throw std::runtime_error("queued edits did not run");
}

//==============================================================================
/** A product whose smoothing switch the test sets. */
class TestProduct : public ProductBase
{
public:
    explicit TestProduct(bool smoothing = false)
        : smoothingEnabled(smoothing)
    {
    }

    void Initialise() override {}
    std::string GetProductName() const override { return "Test Product"; }
    std::string GetProductModelName() const override { return "Test Model"; }
    std::string GetSystemArchitecture() const override { return "test"; }
    bool ReadCalibrationData(ObjectTree*, std::string&) override { return false; }
    bool WriteCalibrationData(ObjectTree*, const std::string&) override { return false; }
    bool IsParameterSmoothingEnabled() const override { return smoothingEnabled; }
    bool BuildIdentityReply(ObjectTree*, std::vector<uint8_t>&) override { return false; }
    int32_t GetDeviceFamilyCode() const override { return 0; }
    int32_t GetDeviceModelCode() const override { return 0; }

    bool smoothingEnabled;
};

//==============================================================================
/** The root of the tree. Its directory, installed as the engine root's, resolves full paths from
    it. (An object cannot itself be the directory: the object's relative path lookup and the
    directory's lookup share a name and differ in their results.)
*/
class TestRoot : public ServerObject
{
public:
    explicit TestRoot(EngineContext* engineContext)
        : ServerObject("")
        , context(engineContext)
        , directory(*this)
    {
        if (context != nullptr)
            context->SetObjectDirectory(&directory);
    }

    ~TestRoot() override
    {
        if (context != nullptr)
            context->SetObjectDirectory(nullptr);
    }

    ObjectTree* GetObjectTree() override { return context; }

    class Directory : public ObjectDirectory
    {
    public:
        explicit Directory(TestRoot& treeRoot)
            : root(treeRoot)
        {
        }

        boost::intrusive_ptr<Object> FindObjectById(int64_t objectId) override
        {
            return CurrentObjectMap::GetInstance()->FindObject(objectId);
        }

        boost::intrusive_ptr<Object> FindObjectByPath(const std::string& path) override
        {
            boost::intrusive_ptr<Object> resolved;
            if (Object* found = root.Object::FindObjectByPath(path))
                found->GetResolvedObject(resolved);
            return resolved;
        }

        void FindObjectsByPaths(const std::vector<std::string>& paths,
                                std::vector<boost::intrusive_ptr<Object>>& objects) override
        {
            for (const auto& path : paths)
                objects.push_back(FindObjectByPath(path));
        }

        void FindObjectsUnderPath(const std::string& path,
                                  std::vector<boost::intrusive_ptr<Object>>& objects) override
        {
            if (auto found = FindObjectByPath(path))
                objects.push_back(found);
        }

        std::string GetProductName() override { return {}; }
        std::string GetProductNameCode() override { return {}; }
        std::string GetProductVersion() override { return {}; }
        std::string GetSystemArchitecture() override { return {}; }
        std::string GetProductModelName() override { return {}; }

    private:
        TestRoot& root;
    };

private:
    EngineContext* context;
    Directory directory;
};

//==============================================================================
/** Stands in for a performance: it owns an undo manager, is a modulation context, and is in use by
    the engine while its count is at least 1; then only the engine thread may change it directly.
*/
class TestPerformance : public ServerObject, public ModulationContext
{
public:
    explicit TestPerformance(EngineContext* engine, const char* performanceName = "Performance")
        : ServerObject(performanceName)
        , ModulationContext(engine, nullptr, "Modulation Source Performance", "Modulation Target Performance")
        , undoManager(ProductBase::defaultUndoBudget, 0)
    {
    }

    ~TestPerformance() override { ClearModulationMatrix(); }

    UndoManagerBase* GetUndoManager() override { return &undoManager; }
    bool IsActiveInEngine() override { return engineCount.load() >= 1; }
    bool CanModifyDirectly() override
    {
        return engineCount.load() < 1 || GetParent() == nullptr || !IsNotOnAudioThread();
    }
    void AddToEngineCounter(int32_t delta) override { engineCount.fetch_add(delta); }
    ModulationContext* GetModulationScope() override { return this; }
    ServerObject* GetEnclosingPerformance() override { return this; }
    ObjectTree* GetObjectTree() override { return ModulationContext::GetObjectTree(); }

    UndoManager undoManager;
    std::atomic<int32_t> engineCount{0};
};

/** A performance as the product base sees it: a damper value the test sets and a log of the
    messages fed to its MIDI input.
*/
class RecordingPerformance : public PerformanceSource
{
public:
    explicit RecordingPerformance(EngineContext* engineContext, int32_t damper = 0)
        : context(engineContext)
        , damperValue(damper)
    {
    }

    ObjectTree* GetObjectTree() override { return context; }
    int32_t GetDamperValue() override { return damperValue; }
    void HandleMidiMessage(const uint8_t* message, size_t length) override
    {
        received.emplace_back(message, message + length);
    }

    EngineContext* context;
    int32_t damperValue;
    std::vector<std::vector<uint8_t>> received;
};

/** A test performance that serves the modulation sources put in `served`, by id. */
class SourceServingPerformance : public TestPerformance
{
public:
    using TestPerformance::TestPerformance;
    ModulationSource* FindModulationSource(int32_t sourceId) override
    {
        const auto entry = served.find(sourceId);
        return entry != served.end() ? entry->second : nullptr;
    }
    std::map<int32_t, ModulationSource*> served;
};

//==============================================================================
inline IntegerParameterDescriptor& NoteDescriptor()
{
    static IntegerParameterDescriptor descriptor("Test Note", 0, 127, true, true);
    return descriptor;
}

inline IntegerParameterDescriptor& VelocityDescriptor()
{
    static IntegerParameterDescriptor descriptor("Test Velocity", 1, 127, false, true);
    return descriptor;
}

/** A chord note: two integer parameters, stored as the message NoteAndVelocity. */
class TestNote : public StorableServerObject<ZelmProtocolMessage::NoteAndVelocity, ServerObject, false>
{
public:
    explicit TestNote(const char* noteName)
        : StorableServerObject(noteName)
    {
        AddParameter(note, "Note", &NoteDescriptor(), Value(60));
        AddParameter(velocity, "Velocity", &VelocityDescriptor(), Value(100));
    }

    void WriteToMessage(ZelmProtocolMessage::NoteAndVelocity& message) override
    {
        note.CopyToIntParameterMessage(*message.mutable_note());
        velocity.CopyToIntParameterMessage(*message.mutable_velocity());
    }

    void ReadFromMessage(const ZelmProtocolMessage::NoteAndVelocity& message) override
    {
        note.CopyFromIntParameterMessage(message.note());
        velocity.CopyFromIntParameterMessage(message.velocity());
    }

    IntParameter note;
    IntParameter velocity;
};

/** Up to eight chord notes, as a chord's note list holds them. */
using TestNoteGroup = DynamicSizeObjectGroup<TestNote, 8>;

//==============================================================================
/** Records notifications as short texts, in order, from any thread. */
class NotificationLog : public Object::Listener
{
public:
    NotificationLog() = default;

    /** Leaves the objects it still watches, whichever goes first. */
    ~NotificationLog() override
    {
        for (Object* object : Watched())
            object->RemoveListener(this);
    }

    /** Listens to the object until either goes. */
    void Watch(Object& object)
    {
        {
            std::lock_guard lock(mutex);
            watched.push_back(&object);
        }
        object.AddListener(this);
    }

    void ObjectDeleted(Object* object) override
    {
        {
            std::lock_guard lock(mutex);
            watched.erase(std::remove(watched.begin(), watched.end(), object), watched.end());
        }
        Add("deleted", object);
    }
    void ObjectRenamed(Object* object) override { Add("renamed", object); }
    void ObjectValueAboutToChange(Object* object) override { Add("value about to change", object); }
    void ObjectValueChanged(Object* object, ChangeMode changeMode) override
    {
        Add("value changed " + std::to_string(static_cast<int32_t>(changeMode)), object);
    }
    void ObjectRecallStarted(Object* object) override { Add("recall started", object); }
    void ObjectRecallCompleted(Object* object) override { Add("recall completed", object); }
    void ObjectChildAdded(Object* object, int32_t first, int32_t count) override
    {
        Add("child added " + std::to_string(first) + "+" + std::to_string(count), object);
    }
    void ObjectChildRemoved(Object* object, int32_t first, int32_t count) override
    {
        Add("child removed " + std::to_string(first) + "+" + std::to_string(count), object);
    }
    void ObjectChildRearranged(Object* object, const std::vector<int32_t>&) override
    {
        Add("rearranged", object);
    }

    void Add(const std::string& entry)
    {
        std::lock_guard lock(mutex);
        entries.push_back(entry);
    }

    std::vector<std::string> Entries()
    {
        std::lock_guard lock(mutex);
        return entries;
    }

    size_t Count(const std::string& entry)
    {
        std::lock_guard lock(mutex);
        return static_cast<size_t>(std::count(entries.begin(), entries.end(), entry));
    }

    void Clear()
    {
        std::lock_guard lock(mutex);
        entries.clear();
    }

private:
    void Add(const std::string& what, Object* object)
    {
        const char* objectName = object->GetName();
        Add(what + ": " + (objectName != nullptr ? objectName : ""));
    }

    std::vector<Object*> Watched()
    {
        std::lock_guard lock(mutex);
        return watched;
    }

    std::mutex mutex;
    std::vector<std::string> entries;
    std::vector<Object*> watched;
};

//==============================================================================
/** The product's audio driver: a thread that registers as the engine's callback thread and starts
    one engine block about every millisecond.
*/
class AudioDriverThread : public Thread
{
public:
    explicit AudioDriverThread(EngineContext& engineContext)
        : Thread("Audio Callback")
        , context(engineContext)
    {
    }

    ~AudioDriverThread() override { Stop(-1); }

    /** Returns once the thread is the engine's callback thread and has run one block. */
    void StartBlocks()
    {
        auto ready = registered.get_future();
        Start(8);
        ready.wait();
        WaitUntil([this] { return blocks.load() > 0; });
    }

    void Run() override
    {
        context.GetAudioThreadManager()->RegisterCallbackThread();
        registered.set_value();
        while (!ShouldStop())
        {
            if (eachBlock)
                eachBlock();
            RunBlock(context);
            blocks.fetch_add(1);
            Thread::Sleep(1);
        }
    }

    /** Starts one engine block on the calling thread, which must be the engine's callback thread
        (a test that runs the blocks itself registers its own thread).
    */
    static void RunBlock(EngineContext& engineContext)
    {
        // As the audio thread manager does: the engine's budgets hear of an idle block first, so
        // that the block runs the queued engine calls.
        if (SystemCost* cost = engineContext.GetEngine()->GetSystemCost())
            cost->Update(0.0f, idleHeadroom, 0);
        engineContext.GetEngine()->BeginBlock(0.0f);
    }

    /** Waits until the engine has started a number of further blocks. */
    void WaitForBlocks(int count)
    {
        const int64_t target = blocks.load() + count;
        WaitUntil([&] { return blocks.load() >= target; });
    }

    std::atomic<int64_t> blocks{0};

    /** Runs on the audio thread before each block; set before StartBlocks. */
    std::function<void()> eachBlock;

    /** A driver's headroom with time to spare in every block. */
    static constexpr float idleHeadroom = 3.0f;

private:
    EngineContext& context;
    std::promise<void> registered;
};

//==============================================================================
/** A directory that resolves only the server's current performance selection: an object of type
    Selection (a TestObject) that it owns.
*/
template <typename Selection = ObjectTesting::TestObject> class SelectionDirectory : public ObjectDirectory
{
public:
    boost::intrusive_ptr<Object> FindObjectById(int64_t) override { return nullptr; }
    boost::intrusive_ptr<Object> FindObjectByPath(const std::string& path) override
    {
        return path == ProductBase::currentPerformancePath ? selection : nullptr;
    }
    void FindObjectsByPaths(const std::vector<std::string>&,
                            std::vector<boost::intrusive_ptr<Object>>&) override
    {
    }
    void FindObjectsUnderPath(const std::string&, std::vector<boost::intrusive_ptr<Object>>&) override {}
    std::string GetProductName() override { return {}; }
    std::string GetProductNameCode() override { return {}; }
    std::string GetProductVersion() override { return {}; }
    std::string GetSystemArchitecture() override { return {}; }
    std::string GetProductModelName() override { return {}; }

    ObjectTesting::TestTree tree;
    // Counted references do not own objects: the directory does.
    Selection selectionObject{tree, ProductBase::currentPerformancePath};
    boost::intrusive_ptr<Object> selection{&selectionObject};
};

} // namespace ModelTesting
