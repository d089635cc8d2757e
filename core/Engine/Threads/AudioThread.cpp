/*
 * Measures how many processor cycles each audio thread spends on its own share of a block and
 * reports that figure to the system meters. Run meets the other parties at the start, work and end
 * barriers. The stopwatch is paused around every barrier wait, so only the thread's own work is
 * counted. LoadAverage then smooths each block's figure before ReportLoad publishes it. Synthesis
 * threads split their work into three phases with two more barriers between them, while the mixer
 * thread runs the mix stage in one piece.
 */
#include "Engine/Threads/AudioThread.h"

#include "Engine/EngineContext.h"
#include "Engine/Meters/SystemMeters.h"
#include "Engine/Ports/ZqjManager.h"
#include "Engine/Threads/AudioThreadManager.h"
#include "Object/Threads/CycleCounter.h"
#include "Object/Threads/EditTransactionQueueSet.h"

#include <algorithm>

namespace Corvane
{

namespace
{

/** A cycle figure as a meter cell holds it: one beyond its range shows as the top of it. */
int32_t MeterFigureOf(uint32_t cycles)
{
    // The clamp keeps a large count from turning negative in the cast: 0x80000000 cycles shows as
    // INT32_MAX.
    return static_cast<int32_t>(std::min<uint32_t>(cycles, INT32_MAX));
}

} // namespace

void CycleStopwatch::Restart()
{
    accumulated = 0;
    startStamp = CycleCounter::Now();
    running = true;
}

void CycleStopwatch::Resume()
{
    if (running)
        return;
    startStamp = CycleCounter::Now();
    running = true;
}

void CycleStopwatch::Pause()
{
    if (!running)
        return;
    // Clamping on every pause keeps the accumulated figure within 32 bits, however many resumes a
    // block has.
    accumulated = std::min(accumulated + (CycleCounter::Now() - startStamp), maxFigure);
    running = false;
}

uint32_t CycleStopwatch::GetCycles() const
{
    return static_cast<uint32_t>(std::min(accumulated, maxFigure));
}

//==============================================================================
void LoadAverage::Add(uint32_t figure)
{
    if (blockCount < 16)
    {
        cycleSum += figure;
        // After the sixteenth figure, the sum shifted right by 4 is their mean, and it seeds the
        // weighted average.
        if (++blockCount == 16)
            average = static_cast<uint32_t>(cycleSum >> 4);
        return;
    }
    // Each later figure weighs one sixteenth: an average of 1600 and a figure of 3200 give (1600 ×
    // 15 + 3200) / 16 = 1700.
    average = static_cast<uint32_t>((static_cast<uint64_t>(average) * 15 + figure) / 16);
}

uint32_t LoadAverage::GetReported() const
{
    if (blockCount == 0)
        return 0;
    // Until sixteen blocks are in, the plain mean is reported: figures of 100, 200 and 300 give
    // 200.
    return blockCount < 16 ? static_cast<uint32_t>(cycleSum / blockCount) : average;
}

//==============================================================================
AudioThread::AudioThread(const char* threadName, EngineContext* engineContext,
                         AudioThreadManager& audioThreads)
    : Thread(threadName)
    , context(engineContext)
    , manager(audioThreads)
{
}

bool AudioThread::Start(int32_t threadLane, int32_t jobList)
{
    lane = threadLane;
    jobListIndex = jobList;
    return Thread::Start(AudioThreadManager::audioThreadPriority, 2, -1);
}

void AudioThread::Run()
{
    // Edits posted from here go to the thread's own ring, the same one on every start.
    if (EditTransactionQueueSet* queues =
            context != nullptr ? context->GetEditTransactionQueueSet() : nullptr)
        editRing = queues->GetThreadLocalFifo(editRing);

    CycleStopwatch stopwatch;
    for (;;)
    {
        manager.PassBarrier(AudioThreadManager::Barrier::start);
        // Restarted after the start barrier, so the wait for the callback thread is not counted.
        stopwatch.Restart();
        // Checked after the barrier because StopAudioThreads sets the stop flag and then arrives
        // at the start barrier to release the threads.
        if (ShouldStop())
            return;

        ZqjManager* zqj = context != nullptr ? context->GetZqjManager() : nullptr;
        if (zqj != nullptr)
            for (TrackJob* track : manager.GetJobList(jobListIndex))
                zqj->PrepareTrack(track);
        // Paused so that waiting for the other parties to finish preparing is not counted as this
        // thread's work.
        stopwatch.Pause();
        manager.PassBarrier(AudioThreadManager::Barrier::work);

        stopwatch.Resume();
        RunBlockWork(stopwatch);
        stopwatch.Pause();

        lastBlockCycles = stopwatch.GetCycles();
        loadAverage.Add(lastBlockCycles);
        manager.PassBarrier(AudioThreadManager::Barrier::end);
        // Reported after the end barrier, so the meter writes do not lengthen the block the
        // callback thread is waiting on.
        ReportLoad(loadAverage.GetReported());
    }
}

//==============================================================================
SynthesisThread::SynthesisThread(EngineContext* engineContext, AudioThreadManager& audioThreads)
    : AudioThread("Synthesis", engineContext, audioThreads)
{
}

void SynthesisThread::RunBlockWork(CycleStopwatch& stopwatch)
{
    // The waits at the barriers are not the thread's work.
    ZqjManager* zqj = context != nullptr ? context->GetZqjManager() : nullptr;
    if (zqj != nullptr)
        zqj->RunSynthesisPhase1(lane);
    stopwatch.Pause();
    // All three synthesis lanes must finish a phase before any of them starts the next one.
    manager.PassBarrier(AudioThreadManager::Barrier::synthesisA);
    stopwatch.Resume();
    if (zqj != nullptr)
        zqj->RunSynthesisPhase2(lane);
    stopwatch.Pause();
    manager.PassBarrier(AudioThreadManager::Barrier::synthesisB);
    stopwatch.Resume();
    if (zqj != nullptr)
        zqj->RunSynthesisPhase3(lane);
}

void SynthesisThread::ReportLoad(uint32_t cycles)
{
    reportedLoad.store(cycles, std::memory_order_relaxed);
    SystemMeters* meters = context != nullptr ? context->GetSystemMeters() : nullptr;
    // A lane without a meter reports nothing there. RaiseToMaximum keeps the highest figure seen.
    if (TimedMeterValue* meter = meters != nullptr ? meters->GetSynthesisThreadMeter(lane) : nullptr)
        meter->RaiseToMaximum(MeterFigureOf(cycles));
}

//==============================================================================
MixerThread::MixerThread(EngineContext* engineContext, AudioThreadManager& audioThreads)
    : AudioThread("Mixer", engineContext, audioThreads)
{
}

void MixerThread::RunBlockWork(CycleStopwatch&)
{
    manager.RunMixStage();
}

void MixerThread::ReportLoad(uint32_t cycles)
{
    reportedLoad.store(cycles, std::memory_order_relaxed);
    if (SystemMeters* meters = context != nullptr ? context->GetSystemMeters() : nullptr)
        meters->GetMixerThreadMeter().RaiseToMaximum(MeterFigureOf(cycles));
}

} // namespace Corvane
