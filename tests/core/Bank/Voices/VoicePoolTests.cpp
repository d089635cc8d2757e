/*
 * Exercises VoicePool against a test engine, using a pool of its own beside the root's and a
 * program whose one sounding patch draws voices from it. Tests take voices through Play and
 * clusters through Cluster, then check vector and lane reuse, the start queue, stealing passes and
 * scores, note reservations, compaction, voice moves and thread rebalancing. FakeAllocator stands
 * in for the clusters' owner: it answers holding state, priority, reuse and transition from fields
 * the test sets, and records each cluster it is told was freed, stolen or reused. StillCounter
 * freezes the cycle reading that start deadlines are compared with. Many tests free what they took
 * and check that the free voice count is back to the pool's size.
 */
#include "Bank/Voices/VoicePool.h"

#include "../Program/VoiceModelTesting.h"
#include "Bank/ModelServices.h"
#include "Bank/Program/Voices/VoiceClusterOwner.h"
#include "Engine/Cost/SystemCost.h"
#include "Engine/Engine.h"
#include "Engine/Threads/AudioThreadManager.h"
#include "Engine/Voices/VoiceNoteRecord.h"
#include "Engine/Voices/VoiceNoteRecordPool.h"
#include "Object/Threads/CycleCounter.h"
#include "Parameter/Descriptors/Voice/VoiceModelManager.h"
#include "Sample/SampleServices.h"
#include "Sample/Streaming/StreamingManager.h"
#include "SubRate/Modulation/Modulators/VoiceModulatorEntry.h"
#include "TestEngine.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <map>
#include <memory>
#include <stdexcept>
#include <vector>

using namespace VoiceModelTesting;

namespace
{

/** A cycle counter that stands still at the reading the test sets. */
class StillCounter : public CycleCounter
{
public:
    // Installs itself as the current counter and keeps the one it replaced, so every Read returns
    // reading until this object is destroyed.
    StillCounter()
        : previous(CycleCounter::Install(this))
    {
    }
    // Puts back the counter it replaced, so counters nested like this must be destroyed in the
    // reverse order of their construction.
    ~StillCounter() override { CycleCounter::Install(previous); }

    uint64_t Read() override { return reading; }

    // Tests pass reading + 1 as a start deadline to leave one tick to spare. Passing reading
    // itself leaves none, and then no voice starts.
    uint64_t reading = 0;

private:
    CycleCounter* previous;
};

/** An allocator as stealing sees it: the holding list of each cluster and what it was told. */
class FakeAllocator : public VoiceClusterOwner
{
public:
    void ClusterFreed(VoiceCluster& cluster) override { freed.push_back(&cluster); }
    // Each steal is also appended to the shared log when one is set, so the order across two
    // allocators can be read from one vector.
    void ClusterStolen(VoiceCluster& cluster) override
    {
        stolen.push_back(&cluster);
        if (log != nullptr)
            log->push_back(&cluster);
    }
    void VoiceFreed(ProgramVoice&) override { ++voicesFreed; }
    void VoiceStolen(ProgramVoice&) override { ++voicesStolen; }
    // Records every request and answers with the reuse flag, so a test can choose between
    // restarting the cluster and stealing it.
    bool TryReuse(VoiceCluster& cluster, const MidiMessage&) override
    {
        reused.push_back(&cluster);
        return reuse;
    }
    // Clusters with no entry in holding answer keyDown, so tests only list the clusters they want
    // released.
    int32_t GetHoldingState(const VoiceCluster& cluster) const override
    {
        const auto found = holding.find(&cluster);
        return found != holding.end() ? found->second : keyDown;
    }
    // The stealing test sets this to 40 so that a cluster on note 40 is treated as the bass note.
    int32_t GetLowestHeldNote() const override { return lowestHeldNote; }
    int32_t CountHeldClustersInGroup(int32_t) const override { return 0; }
    bool IsNoteDuplicated(const VoiceCluster&) const override { return false; }
    float GetStealWeight() const override { return 1.0f; }
    bool HasStealingPriority() const override { return priority; }
    bool IsPerformanceInTransition() const override { return inTransition; }

    std::map<const VoiceCluster*, int32_t> holding;
    int32_t lowestHeldNote = 127;
    bool priority = false;
    bool reuse = false;
    bool inTransition = false;
    std::vector<VoiceCluster*> freed;
    std::vector<VoiceCluster*> stolen;
    std::vector<VoiceCluster*> reused;
    /** Where the stolen clusters of several allocators are noted in order. */
    std::vector<VoiceCluster*>* log = nullptr;
    int32_t voicesFreed = 0;
    int32_t voicesStolen = 0;
};

/** A pool of its own beside the root's, and a program with one patch of the sounding model whose
    notes take voices from it.
*/
class VoicePoolTest : public ::testing::Test
{
protected:
    // Members are built in declaration order, so engine exists before pool takes its context. With
    // the default of 96 voices, the first test expects 24 vectors.
    explicit VoicePoolTest(int32_t voices = 96)
        : limits(4, 4)
        , pool(engine.GetContextPointer(), voices)
    {
        // The last argument routes this program's voices to the fixture's pool rather than the
        // root's.
        program = MakeSoundingProgram(engine.GetContextPointer(), &track, models.model, 1, &pool);
        QuietCost(engine.GetContext());
    }

    SoundingPatch& Patch()
    {
        // Entry 0 is the single SoundingPatch that MakeSoundingProgram built, which is why the
        // cast holds.
        return static_cast<SoundingPatch&>(*program->GetPatches().GetEntry(0)->GetPatch());
    }
    SystemCost& Cost() { return *engine.GetContext().GetEngine()->GetSystemCost(); }
    AudioThreadManager& Threads() { return *engine.GetContext().GetAudioThreadManager(); }

    /** A note of the patch: count voices, each assigned a record of the note with the cost and unison
        rest, joined to the cluster when one is given.
    */
    std::vector<ProgramVoice*> Play(int32_t count, VoiceCluster* cluster = nullptr, int32_t note = 60,
                                    int32_t unisonRest = 0, int32_t voiceCost = 1)
    {
        // 0x90 is a MIDI note-on status byte, followed by the note number and a velocity of 100.
        const uint8_t bytes[3] = {0x90, static_cast<uint8_t>(note), 100};
        std::vector<ProgramVoice*> voices =
            TakeVoices(*active, Patch(), count, MidiMessage(bytes, 3), voiceCost, unisonRest);
        if (cluster != nullptr)
            for (ProgramVoice* voice : voices)
                cluster->AddVoice(*voice);
        return voices;
    }

    /** A cluster of the allocator on the note, built at the block. */
    VoiceCluster& Cluster(FakeAllocator* allocator, int32_t note = 60, int32_t startBlock = 0)
    {
        // Stealing reads the fields set here: allocator for holding state and callbacks,
        // noteMessage for the note, and startBlock for age. A lower startBlock counts as older.
        VoiceCluster* cluster = active->AcquireCluster();
        cluster->allocator = allocator;
        const uint8_t bytes[3] = {0x90, static_cast<uint8_t>(note), 100};
        cluster->noteMessage = MidiMessage(bytes, 3);
        cluster->pairNoteMessage = cluster->noteMessage;
        cluster->startBlock = startBlock;
        return *cluster;
    }

    // Walks every synthesis thread's list and compares addresses, so a vector counts only if it is
    // linked into some thread's list.
    bool InThreadList(PatchVoiceVector& vector)
    {
        for (int32_t thread = 0; thread < AudioThreadManager::numSynthesisThreads; ++thread)
            for (const SynthesisVoiceVector* item = Threads().GetThreadList(thread).GetHead();
                 item != nullptr; item = SynthesisThreadList::Next(item))
                if (item == &vector)
                    return true;
        return false;
    }

    ScopedSoundingModel models;
    ScopedPatchLimits limits;
    EngineTesting::TestEngine engine;
    TestProgramTrack track{engine.GetContextPointer()};
    VoicePool pool;
    /** The pool that Play and Cluster take from. */
    VoicePool* active = &pool;
    std::shared_ptr<Program> program;
    // Declared last, so it is installed after the pool and program are built and is torn down
    // before them.
    StillCounter counter;
};

} // namespace

//==============================================================================
TEST_F(VoicePoolTest, NinetySixVoicesGiveTwentyFourVectorsNinetySixClustersAndAQueueOfNinetySix)
{
    // Four lanes per vector: 96 / 4 = 24 vectors. The pool has one cluster per voice, and the
    // start queue holds one entry per voice.
    EXPECT_EQ(pool.GetVectorCount(), 24);
    EXPECT_EQ(pool.GetFreeVectors().GetCount(), 24);
    EXPECT_EQ(pool.GetNumVoices(), 96);
    EXPECT_EQ(pool.CountVoices(VoicePool::Usage::free), 96);
    EXPECT_EQ(pool.GetNumClusters(), 96);
    EXPECT_EQ(pool.CountClusters(VoicePool::Usage::free), 96);
    EXPECT_EQ(pool.GetStartQueueCapacity(), 96);
    // In index order.
    EXPECT_EQ(pool.GetFreeVectors().GetHead(), &pool.GetVector(0));
    EXPECT_EQ(pool.GetFirstCluster(VoicePool::Usage::free), &pool.GetCluster(0));
    EXPECT_EQ(pool.GetCluster(95).clusterIndex, 95);

    // A negative voice count is expected to throw rather than build an empty pool.
    EXPECT_THROW(VoicePool(engine.GetContextPointer(), -1), std::length_error);
}

TEST_F(VoicePoolTest, EveryVectorGetsAlignedMemoryForTheLargestModel)
{
    class SizedModel : public SoundingVoiceModel
    {
    public:
        // Asks for 24 and 40 bytes with a zero third size, so the pool's per-vector memory is
        // sized across this model as well as the sounding one.
        std::array<int32_t, 3> GetVoiceMemorySizes() const override { return {24, 40, 0}; }
    };
    SizedModel sized;
    Poco::UUID key("5a656c6d-0000-0000-0007-0000000000f0");
    // Registering the model is what makes the pool see it when it sizes memory in
    // AllocateVoiceMemory.
    VoiceModelManager::GetInstance()->RegisterVoiceModel("Sized", key, nullptr, &sized);

    VoicePool small(engine.GetContextPointer(), 8);
    small.AllocateVoiceMemory();
    for (int32_t index = 0; index < small.GetVectorCount(); ++index)
    {
        SCOPED_TRACE(index);
        const PatchVoiceVector& vector = small.GetVector(index);
        ASSERT_NE(vector.voiceMemory, nullptr);
        ASSERT_NE(vector.vectorMemory, nullptr);
        // Both blocks must start on 16-byte boundaries. If the largest model's size broke the
        // stride, later vectors would fail here rather than the first.
        EXPECT_EQ(reinterpret_cast<uintptr_t>(vector.voiceMemory) % 16, 0u);
        EXPECT_EQ(reinterpret_cast<uintptr_t>(vector.vectorMemory) % 16, 0u);
        EXPECT_EQ(vector.outputMemory, nullptr) << "no model asks for any";
    }
}

TEST_F(VoicePoolTest, AFreedLaneIsReusedBeforeAFreeVector)
{
    // Four voices fill one vector. The next three take a second vector and leave one lane free, so
    // that vector heads the patch's partial list.
    const std::vector<ProgramVoice*> full = Play(4);
    const std::vector<ProgramVoice*> three = Play(3);
    PatchVoiceVector* first = full[0]->vector;
    PatchVoiceVector* second = three[0]->vector;
    ASSERT_NE(first, second);
    EXPECT_EQ(Patch().GetPartialVectors().GetHead(), second);
    const int32_t freeBefore = pool.GetFreeVectors().GetCount();

    // Freeing lane 1 makes the full vector partial, and it is expected to move ahead of the other
    // partial vector.
    pool.FreeVoice(*full[1], false);
    EXPECT_EQ(Patch().GetPartialVectors().GetHead(), first);

    // The new voice fills the freed lane 1 without taking a free vector. Allocated voices come to
    // 4 + 3 - 1 + 1 = 7.
    const std::vector<ProgramVoice*> next = Play(1);
    ASSERT_EQ(next.size(), 1u);
    EXPECT_EQ(next[0]->vector, first);
    EXPECT_EQ(next[0]->lane, 1);
    EXPECT_EQ(pool.GetFreeVectors().GetCount(), freeBefore);
    EXPECT_EQ(Patch().GetPoolVoiceCounts().allocated, 7);
}

TEST_F(VoicePoolTest, TheLastVoiceOfAVectorReturnsItToTheTailOfTheFreeListAndLeavesItsThread)
{
    // Filling one vector first gives the single voice a vector of its own, so freeing that voice
    // empties the vector.
    const std::vector<ProgramVoice*> other = Play(4);
    const std::vector<ProgramVoice*> one = Play(1);
    PatchVoiceVector& vector = *one[0]->vector;
    ASSERT_TRUE(InThreadList(vector));
    EXPECT_EQ(pool.GetVoiceVectorsInUse(), 2);
    // A vector's load is one per voice plus the patch's per-vector cost. With a vector cost of c,
    // this vector carries 1 + c.
    const int32_t load = vector.GetLoad();
    EXPECT_EQ(load, 1 + Patch().GetVoiceVectorCost());
    int32_t thread = -1;
    EXPECT_TRUE(pool.GetVoiceVectorAssignment(vector.vectorIndex, thread));
    EXPECT_EQ(thread, vector.GetThread());

    // FreeVoice returns the load it removed, so the whole 1 + c leaves along with the vector.
    EXPECT_EQ(pool.FreeVoice(*one[0], false), load);
    EXPECT_EQ(pool.GetFreeVectors().GetTail(), &vector);
    EXPECT_EQ(vector.patch, nullptr);
    EXPECT_FALSE(InThreadList(vector));
    // Once the vector is free, the assignment lookup answers false but leaves thread holding the
    // last thread the vector was on.
    EXPECT_FALSE(pool.GetVoiceVectorAssignment(vector.vectorIndex, thread));
    EXPECT_EQ(thread, vector.GetThread()) << "the thread it was last on";
    EXPECT_EQ(pool.GetVoiceVectorsInUse(), 1);
    EXPECT_EQ(Patch().GetPartialVectors().GetCount(), 0);
}

TEST_F(VoicePoolTest, AFullStartQueueDropsItsOldestEntry)
{
    VoicePool small(engine.GetContextPointer(), 4);
    std::array<ProgramVoice, 5> voices;
    // Five voices go into a queue of four. The oldest, voices[0], is dropped, and voices[1] to
    // voices[4] remain in order.
    for (ProgramVoice& voice : voices)
        small.QueueStart(voice);
    ASSERT_EQ(small.GetStartQueueSize(), 4);
    EXPECT_EQ(small.GetQueuedVoice(0), &voices[1]);
    EXPECT_EQ(small.GetQueuedVoice(3), &voices[4]);
}

TEST_F(VoicePoolTest, AUnisonGroupThatFitsInABlockStartsInOneBlock)
{
    struct Case
    {
        const char* name;
        std::vector<int32_t> groups; // voices of each note, queued in order
        std::vector<int32_t> startedPerBlock;
    };
    // Traced for "single then pair": block one starts the single. The pair would need two starts
    // with one left, so it waits, and block two starts both.
    const std::vector<Case> cases = {
        // Two starts per block; a group of three is larger than a block, so it is not held back.
        {"group of three", {3}, {2, 1}},
        // A group of two with one start left in the block waits for the next block.
        {"single then pair", {1, 2}, {1, 2}},
        {"pair then single", {2, 1}, {2, 1}},
    };
    for (const Case& test : cases)
    {
        SCOPED_TRACE(test.name);
        VoicePool queue(engine.GetContextPointer(), 16);
        active = &queue;
        std::vector<ProgramVoice*> queued;
        for (const int32_t size : test.groups)
            for (ProgramVoice* voice : Play(size, nullptr, 60, size - 1))
                queued.push_back(voice);
        for (ProgramVoice* voice : queued)
            queue.QueueStart(*voice);
        std::vector<int32_t> started;
        // The cap of five blocks ends the loop even if a case never empties the queue, and the
        // recorded counts then show the mismatch.
        while (queue.GetStartQueueSize() > 0 && started.size() < 5)
            started.push_back(queue.StartQueuedVoices(counter.reading + 1));
        EXPECT_EQ(started, test.startedPerBlock);
        for (ProgramVoice* voice : queued)
            queue.FreeVoice(*voice, false);
        EXPECT_EQ(queue.CountVoices(VoicePool::Usage::free), 16);
        active = &pool;
    }
}

TEST_F(VoicePoolTest, StartsStopAtTheDeadlineAndAtOneABlockWithLittleHeadroom)
{
    std::vector<ProgramVoice*> voices = Play(3);
    for (ProgramVoice* voice : voices)
        pool.QueueStart(*voice);
    counter.reading = 100;
    // A deadline equal to the frozen reading leaves no time, so nothing starts and the voice stays
    // Assigned.
    EXPECT_EQ(pool.StartQueuedVoices(100), 0);
    EXPECT_EQ(voices[0]->GetState(), ProgramVoice::State::Assigned);

    // After this cost update the test expects just one start in the block, even though the
    // deadline leaves time to spare.
    Cost().Update(0.5f, 2.0f, 0);
    EXPECT_EQ(pool.StartQueuedVoices(101), 1);
    EXPECT_EQ(voices[0]->GetState(), ProgramVoice::State::Playing);
    // Each voice was played with the default cost of 1, so one start gives a started weight of 1.
    EXPECT_EQ(pool.GetStartedVoiceWeight(), 1);
    EXPECT_EQ(pool.GetSoundingVoiceCount(), 1);
}

TEST_F(VoicePoolTest, VoicesOfAPerformanceInTransitionWaitWhileTheOthersStart)
{
    // The retiring allocator reports a transition, so its cluster's queued voice must be held
    // back.
    FakeAllocator retiring;
    retiring.inTransition = true;
    FakeAllocator playing;
    VoiceCluster& old = Cluster(&retiring, 48);
    VoiceCluster& fresh = Cluster(&playing, 60);
    const std::vector<ProgramVoice*> waiting = Play(1, &old, 48);
    const std::vector<ProgramVoice*> starting = Play(2, &fresh, 60);
    // The held voice is queued first, so the test also shows that the voices behind it are not
    // blocked by it.
    pool.QueueStart(*waiting[0]);
    for (ProgramVoice* voice : starting)
        pool.QueueStart(*voice);

    // The waiting voice takes none of the block's two starts.
    EXPECT_EQ(pool.StartQueuedVoices(counter.reading + 1), 2);
    EXPECT_EQ(starting[0]->GetState(), ProgramVoice::State::Playing);
    EXPECT_EQ(starting[1]->GetState(), ProgramVoice::State::Playing);
    EXPECT_EQ(waiting[0]->GetState(), ProgramVoice::State::Assigned);
    ASSERT_EQ(pool.GetStartQueueSize(), 1);
    EXPECT_EQ(pool.GetQueuedVoice(0), waiting[0]);

    // Back in its active phase, the performance's voice starts.
    retiring.inTransition = false;
    EXPECT_EQ(pool.StartQueuedVoices(counter.reading + 1), 1);
    EXPECT_EQ(waiting[0]->GetState(), ProgramVoice::State::Playing);
    EXPECT_EQ(pool.GetStartQueueSize(), 0);
    // Both clusters are freed by hand because they were built through Cluster and were never
    // stolen.
    pool.FreeCluster(old);
    pool.FreeCluster(fresh);
}

TEST_F(VoicePoolTest, AcquireClusterWithoutAFreeClusterGivesNone)
{
    VoicePool small(engine.GetContextPointer(), 4);
    FakeAllocator allocator;
    std::array<VoiceCluster*, 4> clusters{};
    // All four clusters of the small pool are taken, so the next acquire has to make one free.
    for (VoiceCluster*& cluster : clusters)
    {
        cluster = small.AcquireCluster();
        ASSERT_NE(cluster, nullptr);
        cluster->allocator = &allocator;
    }
    // The oldest voice shares its cluster with another: freeing it frees no cluster.
    std::vector<ProgramVoice*> voices;
    {
        PatchNoteEntry entry;
        entry.patch = &Patch();
        std::array<VoiceNoteRecord, 3> records;
        for (VoiceNoteRecord& record : records)
            entry.records.PushBack(&record);
        std::array<ProgramVoice*, 3> out{};
        // Three records give three voices. The first two share clusters[0] and the third is alone
        // in clusters[1].
        ASSERT_EQ(small.AllocateVoices(entry, out.data()), 3);
        clusters[0]->AddVoice(*out[0]);
        clusters[0]->AddVoice(*out[1]);
        clusters[1]->AddVoice(*out[2]);
        voices.assign(out.begin(), out.end());
    }
    // With no free cluster, the oldest voice out[0] is freed (voicesFreed becomes 1 and two voices
    // stay in use). Its cluster still holds out[1], so no cluster comes back.
    EXPECT_EQ(small.AcquireCluster(), nullptr);
    EXPECT_EQ(small.CountVoices(VoicePool::Usage::inUse), 2);
    EXPECT_EQ(allocator.voicesFreed, 1);

    // Now the oldest voice is alone in its cluster, which it takes along.
    VoiceCluster* freed = small.AcquireCluster();
    EXPECT_EQ(freed, clusters[0]);
    EXPECT_EQ(allocator.freed, std::vector<VoiceCluster*>{clusters[0]});
    small.FreeCluster(*clusters[1]);
}

//==============================================================================
TEST_F(VoicePoolTest, ABudgetStealTakesAtMostAQuarterOfTheVoicesInUseAndNoFewerThanTwelve)
{
    struct Case
    {
        int32_t voices;
        int32_t stolen;
    };
    // With 8 voices in use, a quarter is 2 but the floor of twelve is more than exist, so all 8
    // are stolen. With 80 in use, a quarter is 20, which is above twelve.
    for (const Case test : {Case{8, 8}, Case{80, 20}})
    {
        SCOPED_TRACE(test.voices);
        FakeAllocator allocator;
        for (int32_t i = 0; i < test.voices; ++i)
            Play(1, &Cluster(&allocator, 60, i));
        EXPECT_EQ(pool.StealVoices(300000), test.stolen);
        EXPECT_EQ(pool.CountClusters(VoicePool::Usage::finishing), test.stolen);
        // The oldest went first.
        EXPECT_EQ(pool.GetFirstCluster(VoicePool::Usage::finishing)->startBlock, 0);
        // Advancing the block counter is what lets FreeFinishedClusters release the stolen
        // clusters. The rest are freed by hand so the pool is full for the next case.
        engine.GetContext().AdvanceBlockCounter();
        pool.FreeFinishedClusters();
        while (VoiceCluster* cluster = pool.GetFirstCluster(VoicePool::Usage::inUse))
            pool.FreeCluster(*cluster);
        EXPECT_EQ(pool.CountVoices(VoicePool::Usage::free), 96);
    }
}

TEST_F(VoicePoolTest, StealingPassesTakeTheQuietestClassFirstAndTheBassNoteLast)
{
    struct Case
    {
        const char* name;
        // Per cluster: note, holding state, start block, stealing priority.
        std::vector<std::array<int32_t, 4>> clusters;
        // Each row becomes one cluster with one started voice. The indexes refer to the rows.
        std::vector<int32_t> order; // cluster indexes in the order stolen
    };
    const int32_t down = VoiceClusterOwner::keyDown;
    const int32_t released = VoiceClusterOwner::released;
    const std::vector<Case> cases = {
        {"equal released scores take the older", {{60, released, 7, 0}, {62, released, 3, 0}}, {1, 0}},
        {"the bass note only in the last pass", {{40, down, 0, 0}, {52, down, 1, 0}}, {1, 0}},
        {"released before key down", {{64, down, 0, 0}, {67, released, 5, 0}, {40, down, 9, 0}}, {1, 0, 2}},
        {"stealing priority after everybody else", {{40, down, 0, 0}, {67, released, 5, 1}}, {0, 1}},
    };
    for (const Case& test : cases)
    {
        SCOPED_TRACE(test.name);
        FakeAllocator plain;
        FakeAllocator first;
        first.priority = true;
        // Both allocators report 40 as the lowest held note, which makes any cluster on note 40
        // the bass note.
        plain.lowestHeldNote = first.lowestHeldNote = 40;
        std::vector<VoiceCluster*> clusters;
        for (const std::array<int32_t, 4>& row : test.clusters)
        {
            // A nonzero fourth column puts the cluster under the allocator that claims stealing
            // priority.
            FakeAllocator& owner = row[3] != 0 ? first : plain;
            VoiceCluster& cluster = Cluster(&owner, row[0], row[2]);
            owner.holding[&cluster] = row[1];
            // The voices are started so each cluster is sounding, as a stealing pass expects.
            for (ProgramVoice* voice : Play(1, &cluster, row[0]))
                voice->Start();
            clusters.push_back(&cluster);
        }
        std::vector<VoiceCluster*> log;
        // Both allocators append to one log, so the order of steals can be read across them.
        plain.log = first.log = &log;
        for (size_t i = 0; i < clusters.size(); ++i)
            EXPECT_EQ(pool.StealVoicesForCost(1), 1);
        std::vector<int32_t> order;
        for (VoiceCluster* cluster : log)
            order.push_back(static_cast<int32_t>(std::find(clusters.begin(), clusters.end(), cluster) -
                                                 clusters.begin()));
        EXPECT_EQ(order, test.order);
        engine.GetContext().AdvanceBlockCounter();
        pool.FreeFinishedClusters();
        EXPECT_EQ(pool.CountVoices(VoicePool::Usage::free), 96);
    }
}

TEST_F(VoicePoolTest, AClusterWithAVoiceNotStartedScoresOne)
{
    FakeAllocator allocator;
    VoiceCluster& waiting = Cluster(&allocator);
    std::vector<ProgramVoice*> voices = Play(2, &waiting);
    // One voice is started and the other is not, which by itself fixes the score at 1.
    voices[0]->Start();
    EXPECT_EQ(waiting.ComputeScore(), 1.0f);

    VoiceCluster& secondary = Cluster(&allocator);
    // A secondary cluster asked about with no allocator and note -1 scores zero.
    secondary.secondary = true;
    Play(1, &secondary);
    EXPECT_EQ(secondary.ComputeScore(0, nullptr, -1), 0.0f);

    // Released and asked for by its own allocator on its own note: 1 x 0.7 x (1 + 0.5) x 0.75.
    voices[1]->Start();
    allocator.holding[&waiting] = VoiceClusterOwner::released;
    // With both voices playing, the released cluster scores 0.7 × 1.5 × 0.75 = 0.7875.
    EXPECT_FLOAT_EQ(waiting.ComputeScore(1, &allocator, 60), 0.7f * 1.5f * 0.75f);
}

TEST_F(VoicePoolTest, ANoteAnsweredByReusingAClusterOfItsAllocatorReservesNothing)
{
    // Four voices make one vector, so the four voices below use the whole pool.
    VoicePool small(engine.GetContextPointer(), 4);
    FakeAllocator allocator;
    allocator.reuse = true;
    VoiceCluster* cluster = small.AcquireCluster();
    cluster->allocator = &allocator;
    std::array<VoiceNoteRecord, 4> records;
    PatchNoteEntry entry;
    entry.patch = &Patch();
    for (VoiceNoteRecord& record : records)
        entry.records.PushBack(&record);
    std::array<ProgramVoice*, 4> out{};
    ASSERT_EQ(small.AllocateVoices(entry, out.data()), 4);
    for (ProgramVoice* voice : out)
        cluster->AddVoice(*voice);

    // One more voice finds no vector: the allocator restarts its cluster for the note instead.
    std::array<VoiceNoteRecord, 1> more;
    PatchNoteEntry next;
    next.patch = &Patch();
    next.records.PushBack(&more[0]);
    const uint8_t bytes[3] = {0x90, 64, 100};
    // The one new record finds no free lane. Because TryReuse answers true, the note restarts the
    // cluster and nothing is reserved.
    EXPECT_EQ(small.ReserveForNote(&next, 1, MidiMessage(bytes, 3), &allocator, true),
              ReservationAnswer::restarted);
    EXPECT_EQ(allocator.reused, std::vector<VoiceCluster*>{cluster});
    EXPECT_EQ(Patch().GetPoolVoiceCounts().reserved, 0);
    EXPECT_EQ(small.GetVectorsReserved(), 0);
    EXPECT_EQ(small.CountClusters(VoicePool::Usage::inUse), 1);

    // Without reuse the cluster is stolen and the note waits a block; its voices had not started, so
    // they and their vector are free at once.
    allocator.reuse = false;
    // With reuse refused, the cluster is stolen and the note must ask again. Its voices never
    // started, so all four voices and their vector are free at once, with nothing left releasing.
    EXPECT_EQ(small.ReserveForNote(&next, 1, MidiMessage(bytes, 3), &allocator, true),
              ReservationAnswer::wait);
    EXPECT_EQ(allocator.stolen, std::vector<VoiceCluster*>{cluster});
    EXPECT_EQ(small.CountVoices(VoicePool::Usage::free), 4);
    EXPECT_EQ(small.GetFreeVectors().GetCount(), 1);
    EXPECT_EQ(small.GetVectorsReleasing(), 0);
    EXPECT_EQ(Patch().GetPoolVoiceCounts().finishing, 0);
    // The stolen cluster itself is returned by hand, since the fake allocator does not free it.
    small.FreeCluster(*cluster);
}

TEST_F(VoicePoolTest, AFullPoolStealsOnlyWhatANoteNeedsWhateverTheVoiceBudget)
{
    struct Case
    {
        const char* name;
        int32_t budget;
    };
    // A budget of 0 is a root without a processor figure: only the missing lane counts.
    for (const Case test : {Case{"no processor figure", 0}, Case{"budget to spare", 1 << 30}})
    {
        SCOPED_TRACE(test.name);
        // Both budgets are expected to give the same single steal, since the shortfall is one lane
        // and not the cost.
        Cost().SetVoiceBudget(test.budget);
        VoicePool small(engine.GetContextPointer(), 8);
        active = &small;
        FakeAllocator allocator;
        // Eight clusters on notes 60 to 67 with start blocks 0 to 7, each with one started voice,
        // fill both vectors of the eight-voice pool.
        for (int32_t i = 0; i < 8; ++i)
            for (ProgramVoice* voice : Play(1, &Cluster(&allocator, 60 + i, i)))
                voice->Start();
        ASSERT_EQ(small.GetFreeVectors().GetCount(), 0);

        std::array<VoiceNoteRecord, 1> more;
        PatchNoteEntry next;
        next.patch = &Patch();
        next.records.PushBack(&more[0]);
        const uint8_t bytes[3] = {0x90, 72, 100};
        EXPECT_EQ(small.ReserveForNote(&next, 1, MidiMessage(bytes, 3), nullptr, false),
                  ReservationAnswer::wait);
        // One stolen voice of the same patch leaves a lane for the note.
        EXPECT_EQ(small.CountClusters(VoicePool::Usage::finishing), 1);
        EXPECT_EQ(small.CountClusters(VoicePool::Usage::inUse), 7);

        engine.GetContext().AdvanceBlockCounter();
        small.FreeFinishedClusters();
        while (VoiceCluster* cluster = small.GetFirstCluster(VoicePool::Usage::inUse))
            small.FreeCluster(*cluster);
        EXPECT_EQ(small.CountVoices(VoicePool::Usage::free), 8);
        active = &pool;
    }
}

TEST_F(VoicePoolTest, ANoteWaitsWhileStolenVoicesStillReleaseTheirVectorsOrStreamingBuffers)
{
    StreamingManager* streaming = StreamingManagerOf(&engine.GetContext());
    ASSERT_NE(streaming, nullptr);
    std::array<VoiceNoteRecord, 1> records;
    PatchNoteEntry entry;
    entry.patch = &Patch();
    entry.records.PushBack(&records[0]);
    const uint8_t bytes[3] = {0x90, 60, 100};
    const MidiMessage note(bytes, 3);

    // Stolen voices still hold streaming buffers: the note asks again in a later block.
    streaming->ChangeBuffersBeingReleased(2);
    EXPECT_EQ(pool.ReserveForNote(&entry, 1, note, nullptr, false), ReservationAnswer::wait);
    EXPECT_EQ(Patch().GetPoolVoiceCounts().reserved, 0) << "a waiting note reserves nothing";

    // Once the count is back to zero, the same request starts and reserves one voice.
    // CancelReservation then returns that reservation.
    streaming->ChangeBuffersBeingReleased(-2);
    EXPECT_EQ(pool.ReserveForNote(&entry, 1, note, nullptr, false), ReservationAnswer::start);
    EXPECT_EQ(Patch().GetPoolVoiceCounts().reserved, 1);
    pool.CancelReservation(entry);
    EXPECT_EQ(Patch().GetPoolVoiceCounts().reserved, 0);
}

TEST_F(VoicePoolTest, TheRootsPoolFreesTheClustersStolenInOneBlockAtTheStartOfALaterOne)
{
    VoicePool& root = *VoicePoolOf(&engine.GetContext());
    // The context hands out the root's pool as its voice pool controls, so the engine's block
    // processing acts on this pool.
    EXPECT_EQ(engine.GetContext().GetVoicePoolControls(), &root);
    active = &root;
    FakeAllocator allocator;
    VoiceCluster& cluster = Cluster(&allocator);
    const std::vector<ProgramVoice*> voices = Play(2, &cluster);
    for (ProgramVoice* voice : voices)
        root.QueueStart(*voice);

    EXPECT_EQ(root.StartQueuedVoices(counter.reading + 1), 2);
    EXPECT_EQ(voices[0]->GetState(), ProgramVoice::State::Playing);
    EXPECT_EQ(voices[1]->GetState(), ProgramVoice::State::Playing);

    // Both voices were playing, so both are stolen and finish at once.
    EXPECT_EQ(root.StealVoices(10000), 2);
    EXPECT_EQ(voices[0]->GetState(), ProgramVoice::State::Finished);
    // Both stolen voices were sounding, so this returns 2.
    EXPECT_EQ(root.TakeStolenWhileSounding(), 2);
    // Stolen in this block: freed at the start of a later one.
    engine.RunBlocks(1);
    EXPECT_TRUE(allocator.freed.empty());
    engine.RunBlocks(1);
    EXPECT_EQ(allocator.freed, std::vector<VoiceCluster*>{&cluster});
    EXPECT_EQ(root.CountVoices(VoicePool::Usage::free), root.GetNumVoices());
    EXPECT_EQ(Patch().GetPoolVoiceCounts().allocated, 0);
    EXPECT_EQ(Patch().GetPoolVoiceCounts().finishing, 0);
}

//==============================================================================
TEST_F(VoicePoolTest, CompactionHandsTheVectorItEmptiesBackToThePool)
{
    const std::vector<ProgramVoice*> first = Play(4);
    const std::vector<ProgramVoice*> second = Play(4);
    PatchVoiceVector& fuller = *first[0]->vector;
    PatchVoiceVector& emptier = *second[0]->vector;
    // Three voices in one vector, one in the other; the model's state was built for both.
    pool.FreeVoice(*first[0], false);
    for (size_t i = 0; i < 3; ++i)
        pool.FreeVoice(*second[i], false);
    // Marking both vectors in use stands for the model's state having been built in each.
    fuller.SetInUse(true);
    emptier.SetInUse(true);
    ASSERT_EQ(Patch().GetPartialVectors().GetCount(), 2);
    const int32_t freeBefore = pool.GetFreeVectors().GetCount();

    // Compaction moves the lone voice second[3] into the fuller vector's free lane. The emptied
    // vector is expected at the tail of the free list, off every thread list.
    Patch().CompactVoiceVectors();

    EXPECT_EQ(second[3]->vector, &fuller);
    EXPECT_EQ(fuller.CountOccupiedLanes(), 4);
    EXPECT_EQ(emptier.patch, nullptr);
    EXPECT_EQ(pool.GetFreeVectors().GetCount(), freeBefore + 1);
    EXPECT_EQ(pool.GetFreeVectors().GetTail(), &emptier);
    EXPECT_FALSE(InThreadList(emptier));
    EXPECT_EQ(pool.GetVoiceVectorsInUse(), 1);
    EXPECT_EQ(Patch().GetPartialVectors().GetCount(), 0) << "the one vector left is full";
    int32_t listed = 0;
    for (int32_t thread = 0; thread < AudioThreadManager::numSynthesisThreads; ++thread)
        listed += Patch().GetThreadVoiceList(thread).GetCount();
    // Summed over all threads, the patch's thread lists hold only the remaining vector.
    EXPECT_EQ(listed, 1);

    for (ProgramVoice* voice : {first[1], first[2], first[3], second[3]})
        pool.FreeVoice(*voice, false);
    EXPECT_EQ(pool.GetFreeVectors().GetCount(), pool.GetVectorCount());
    EXPECT_EQ(pool.CountVoices(VoicePool::Usage::free), pool.GetNumVoices());
}

TEST_F(VoicePoolTest, AStartedVoiceThatMovesTakesItsModelsLaneStateAlong)
{
    const std::vector<ProgramVoice*> first = Play(4);
    const std::vector<ProgramVoice*> second = Play(2);
    PatchVoiceVector& target = *first[0]->vector;
    PatchVoiceVector& source = *second[0]->vector;
    // Freeing two lanes gives the target room for both voices of the source.
    pool.FreeVoice(*first[1], false);
    pool.FreeVoice(*first[2], false);
    // Only second[0] starts, so only its move is expected to be recorded as a LaneMove.
    second[0]->Start();

    const int32_t fromLane = second[0]->lane;
    pool.MoveVoice(target, *second[0]);
    EXPECT_EQ(second[0]->vector, &target);
    ASSERT_EQ(Patch().movedLanes.size(), 1u);
    const SoundingPatch::LaneMove move = Patch().movedLanes.back();
    EXPECT_EQ(move.fromVector, &source);
    EXPECT_EQ(move.fromLane, fromLane);
    EXPECT_EQ(move.toVector, &target);
    EXPECT_EQ(move.toLane, second[0]->lane);

    // A voice still waiting to start has no model or modulator state to take along.
    pool.MoveVoice(target, *second[1]);
    EXPECT_EQ(second[1]->vector, &target);
    EXPECT_EQ(Patch().movedLanes.size(), 1u);
    EXPECT_EQ(source.patch, nullptr) << "emptied, it went back to the pool";

    for (ProgramVoice* voice : {first[0], first[3], second[0], second[1]})
        pool.FreeVoice(*voice, false);
    EXPECT_EQ(pool.CountVoices(VoicePool::Usage::free), pool.GetNumVoices());
}

TEST_F(VoicePoolTest, AStartedVoiceThatMovesTakesItsModulatorLanesAlong)
{
    const std::vector<ProgramVoice*> first = Play(4);
    const std::vector<ProgramVoice*> second = Play(2);
    PatchVoiceVector& target = *first[0]->vector;
    PatchVoiceVector& source = *second[0]->vector;
    pool.FreeVoice(*first[1], false);
    second[0]->Start();
    const int32_t fromLane = second[0]->lane;
    // LaneIndex converts the voice's lane into an index into the modulator's per-lane arrays.
    const size_t from = LaneIndex(fromLane);

    // Slot 2 holds a modulator's state in both vectors, slot 7 only in the source.
    auto build = [](PatchVoiceVector& vector, int32_t index, int32_t type)
    {
        VoiceModulatorEntry& entry = *vector.GetVoiceModulatorEntry(index);
        entry.block = new (entry.buffer) ModulatorBaseSubRateParams();
        entry.builtType = type;
        return entry.block;
    };
    ModulatorBaseSubRateParams* sourceBlock = build(source, 2, 4);
    ModulatorBaseSubRateParams* targetBlock = build(target, 2, 4);
    ModulatorBaseSubRateParams* alone = build(source, 7, 4);
    // The source lane is marked active with -1 and given an output of 0.75, so the test can see
    // both arrive at the target lane.
    sourceBlock->laneActive[from] = -1;
    sourceBlock->outputs[0].values[from] = 0.75f;
    alone->laneActive[from] = -1;

    pool.MoveVoice(target, *second[0]);
    const size_t to = LaneIndex(second[0]->lane);
    EXPECT_EQ(targetBlock->laneActive[to], -1);
    EXPECT_EQ(targetBlock->outputs[0].values[to], 0.75f);
    // The lane the voice left is reset to 0 in the source block, and so is the one only the source
    // had a block for. Slot 7 of the target stays unbuilt.
    EXPECT_EQ(sourceBlock->laneActive[from], 0) << "the lane it left starts afresh for the next voice";
    // Where the target has no state of the modulator yet, the modulator starts the lane anew.
    EXPECT_EQ(alone->laneActive[from], 0);
    EXPECT_EQ(target.GetVoiceModulatorEntry(7)->block, nullptr);

    for (ProgramVoice* voice : {first[0], first[2], first[3], second[0], second[1]})
        pool.FreeVoice(*voice, false);
    EXPECT_EQ(pool.CountVoices(VoicePool::Usage::free), pool.GetNumVoices());
}

TEST_F(VoicePoolTest, RebalancedVectorsMoveToTheirPatchsListForTheNewThread)
{
    VoicePool& root = *VoicePoolOf(&engine.GetContext());
    active = &root;
    // Forcing thread 0 puts all three vectors of four voices on one thread, so the balancer has
    // something to move.
    root.SetForcedSynthesisThread(0);
    std::vector<ProgramVoice*> voices;
    for (int32_t note = 0; note < 3; ++note)
        for (ProgramVoice* voice : Play(4, nullptr, 60 + note))
            voices.push_back(voice);
    // The force is lifted before rebalancing so the balancer is free to pick other threads.
    root.SetForcedSynthesisThread(-1);
    ASSERT_EQ(Patch().GetThreadVoiceList(0).GetCount(), 3);

    Threads().GetLoadBalancer().Rebalance();

    int32_t moved = 0;
    for (int32_t thread = 0; thread < AudioThreadManager::numSynthesisThreads; ++thread)
    {
        SCOPED_TRACE(thread);
        PatchThreadVoiceList& list = Patch().GetThreadVoiceList(thread);
        for (PatchVoiceVector* vector = list.GetHead(); vector != nullptr;
             vector = PatchThreadVoiceList::Next(vector))
        {
            // Every vector on a thread's list must report that thread, and the pool's assignment
            // lookup must agree with it.
            EXPECT_EQ(vector->GetThread(), thread);
            int32_t assigned = -1;
            EXPECT_TRUE(root.GetVoiceVectorAssignment(vector->vectorIndex, assigned));
            EXPECT_EQ(assigned, thread) << "the meters see the thread it renders on";
        }
        // Any vector listed on a thread other than 0 was moved there by the balancer.
        if (thread != 0)
            moved += list.GetCount();
    }
    EXPECT_GT(moved, 0) << "the balancer moved some vector off thread 0";

    for (ProgramVoice* voice : voices)
        root.FreeVoice(*voice, false);
    EXPECT_EQ(root.GetFreeVectors().GetCount(), root.GetVectorCount());
}
