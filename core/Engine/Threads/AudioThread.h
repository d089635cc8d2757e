#pragma once

#include "Engine/Threads/TrackJob.h"
#include "Object/Threads/Thread.h"

#include <atomic>
#include <cstdint>
#include <vector>

namespace Corvane
{

class AudioThreadManager;
class EditTransactionFifo;
class EngineContext;

/** The tracks one audio thread prepares in a block; reserved once, cleared each block. */
using TrackJobList = std::vector<TrackJob*>;

/** Counts processor cycles over the pieces of work it is run across. */
class CycleStopwatch
{
public:
    static constexpr uint64_t maxFigure = 0xffffffffu;

    /** Starts afresh: nothing accumulated. */
    void Restart();
    /** Runs on from the accumulated figure; does nothing while it runs. */
    void Resume();
    /** Adds the cycles since the last start, clamped to 32 bits. */
    void Pause();
    bool IsRunning() const { return running; }
    uint32_t GetCycles() const;

private:
    uint64_t accumulated = 0;
    uint64_t startStamp = 0;
    bool running = false;
};

/** The running average of a thread's block figures: the mean of the blocks so far over the first 16,
    then (average × 15 + figure) / 16.
*/
class LoadAverage
{
public:
    void Add(uint32_t figure);
    /** 0 before the first block. */
    uint32_t GetReported() const;

private:
    uint32_t blockCount = 0;
    // Sixteen figures near the 32-bit limit would overflow 32 bits.
    uint64_t cycleSum = 0;
    uint32_t average = 0;
};

//==============================================================================
/** One of the threads that meet the driver's callback thread at the barriers of every block. The
    objects share cache lines with nothing else.
*/
class alignas(64) AudioThread : public Thread
{
public:
    AudioThread(const char* name, EngineContext* context, AudioThreadManager& manager);

    /** Stores its lane and job list, then runs at priority 8. */
    bool Start(int32_t lane, int32_t jobList);

    void Run() override;

    /** The work between the work barrier and the end barrier; the stopwatch runs on entry. */
    virtual void RunBlockWork(CycleStopwatch& stopwatch) = 0;
    virtual void ReportLoad(uint32_t cycles) = 0;

    int32_t GetLane() const { return lane; }
    uint32_t GetLastBlockCycles() const { return lastBlockCycles; }

    /** The figure the thread last reported, for whoever reads it from another thread. */
    uint32_t GetReportedLoad() const { return reportedLoad.load(std::memory_order_relaxed); }

protected:
    EngineContext* const context;
    AudioThreadManager& manager;
    int32_t jobListIndex = -1;
    int32_t lane = -1;
    LoadAverage loadAverage;
    uint32_t lastBlockCycles = 0;
    std::atomic<uint32_t> reportedLoad{0};

private:
    /** The ring the thread's edits go to, registered on its first run and kept for every later one. */
    EditTransactionFifo* editRing = nullptr;
};

/** Renders the voice vectors of its lane, in three phases that the three synthesis threads pass
    together.
*/
class SynthesisThread : public AudioThread
{
public:
    SynthesisThread(EngineContext* context, AudioThreadManager& manager);

    void RunBlockWork(CycleStopwatch& stopwatch) override;
    void ReportLoad(uint32_t cycles) override;
};

/** Runs the mix stage beside the synthesis phases. */
class MixerThread : public AudioThread
{
public:
    MixerThread(EngineContext* context, AudioThreadManager& manager);

    void RunBlockWork(CycleStopwatch& stopwatch) override;
    void ReportLoad(uint32_t cycles) override;
};

} // namespace Corvane
