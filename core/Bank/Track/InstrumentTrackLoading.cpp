// The instrument track's program loads: queueing and starting on the engine thread, the jobs on the
// background task thread, and the swap on the engine thread.

#include "Bank/ModelServices.h"
#include "Bank/Track/InstrumentTrack.h"

#include "Bank/Performance/Performance.h"
#include "Bank/Performance/PerformancePool.h"
#include "Bank/Track/DynamicTrack.h"
#include "Bank/Track/SoundingInstrumentTrackData.h"
#include "Bank/Voices/TimbreVoiceAllocator.h"
#include "Engine/EngineContext.h"
#include "Engine/Threads/BackgroundTaskQueue.h"
#include "Object/DatabaseObjectStore.h"
#include "Object/EditLockIfAny.h"
#include "Object/Files/StoredObjectFile.h"
#include "Object/Storable/Uuid.h"
#include "Object/Threads/EditTransactionQueueSet.h"

#include <filesystem>
#include <optional>
#include <utility>

namespace Corvane
{

namespace
{

using SoundRecord = ZelmProtocolMessage::SoundDatabase::Record;

/** The program of the first instrument track of a performance as a message; false without one. */
bool WriteFirstTrackProgram(EngineContext* engine, Performance& performance,
                            ZelmProtocolMessage::Program& message)
{
    // Reading the performance's programs happens under the edit lock.
    const EditLockIfAny editLock(engine);
    const std::vector<Performance::TrackProgram> programs = performance.GetInstrumentTrackPrograms();
    if (programs.empty())
        return false;
    // Only the first entry is used; any other instrument tracks of the performance are ignored.
    programs.front().program->WriteToMessage(message);
    return true;
}

/** The program of a performance row, fetched from the pool at once on this thread. */
bool ReadPerformanceProgram(EngineContext* engine, int64_t rowId, ZelmProtocolMessage::Program& message)
{
    // The pool fetch happens on the calling background thread; without a pool, or when the row is
    // not a performance, the result is false.
    PerformancePool* pool = PerformancePoolOf(engine);
    PoolObject* object = pool != nullptr ? pool->GetObjectForRow(rowId, 3, nullptr) : nullptr;
    auto* performance = dynamic_cast<Performance*>(object);
    bool found = false;
    if (performance != nullptr)
    {
        // The fetched object is tagged with the row id before its programs are read.
        performance->SetDatabaseRowId(rowId);
        found = WriteFirstTrackProgram(engine, *performance, message);
    }
    // The object is released whether or not it turned out to be a Performance.
    if (object != nullptr)
        object->Release(false);
    return found;
}

/** The stored program of a program row. */
bool ReadProgramFile(const SoundRecord& record, ZelmProtocolMessage::Program& message)
{
    DatabaseObjectStore* store = DatabaseObjectStore::GetInstance();
    Poco::UUID uuid;
    // Fails when there is no store or the record's uuid bytes do not convert.
    if (store == nullptr || !Uuid::FromBytes(record.info().uuid(), uuid))
        return false;
    const std::string path = store->GetObjectFilePath(uuid);
    std::error_code error;
    // The error_code overload keeps a filesystem failure from throwing; it simply counts as no
    // file.
    if (path.empty() || !std::filesystem::is_regular_file(path, error))
        return false;
    return ReadMessageFromFile(path, message, ZelmProtocolMessage::Program::descriptor()->name(),
                               ZelmProtocolMessage::Program::CURRENT_VERSION, nullptr);
}

} // namespace

//==============================================================================
InstrumentTrack* InstrumentTrack::TrackOf(LoadLink& shared)
{
    // The mutex guards only this one read; callers hold the edit lock so the track cannot be
    // destroyed while they use the pointer.
    std::lock_guard lock(shared.mutex);
    return shared.track;
}

std::shared_ptr<InstrumentTrack::LoadContext> InstrumentTrack::MakeLoadContext(int32_t kind)
{
    // The context holds the shared link, not the track, so the job stays valid after the track is
    // destroyed.
    auto context = std::make_shared<LoadContext>();
    context->engine = engineContext;
    context->link = link;
    context->kind = kind;
    return context;
}

void InstrumentTrack::LoadProgramFromDatabase(int64_t rowId)
{
    // Only the row id is captured; the record is read later on the background thread.
    RequestProgramLoad(MakeLoadContext(databaseLoad), [rowId](const std::shared_ptr<LoadContext>& context)
                       { RunDatabaseJob(context, rowId); });
}

void InstrumentTrack::LoadProgramFromBuffer(const std::string& buffer)
{
    // The buffer is captured by copy because the job runs after this call returns.
    RequestProgramLoad(MakeLoadContext(bufferLoad), [buffer](const std::shared_ptr<LoadContext>& context)
                       { RunBufferJob(context, buffer); });
}

void InstrumentTrack::RecallDefaultProgram()
{
    // Counts as a buffer load, so it also fades the old sound out before starting.
    RequestProgramLoad(MakeLoadContext(bufferLoad),
                       [](const std::shared_ptr<LoadContext>& context) { RunDefaultJob(context); });
}

//==============================================================================
void InstrumentTrack::RequestProgramLoad(std::shared_ptr<LoadContext> context, LoadJob job)
{
    CallOnEngineThread(
        [&]
        {
            // Whether the track is active is read once and used both for the fade-out and the
            // start check.
            const bool active = IsActiveInEngine();
            // Any load but a cross-fade from the database fades the old sound out before it starts.
            if (context->kind != databaseLoad && active && GetCurrentData() != nullptr)
                GetCurrentData()->Stop();
            // The in-flight job is only flagged; it stays in inFlightLoad until CompleteLoad, so
            // the new request cannot start before then.
            if (inFlightLoad != nullptr)
                inFlightLoad->cancelled.store(true);
            // Replaces any earlier queued request, which is discarded without running.
            pendingLoad = std::make_unique<LoadRequest>(LoadRequest{std::move(context), std::move(job)});
            TryStartPendingLoad(active);
        });
}

void InstrumentTrack::TryStartPendingLoad(bool active)
{
    // Only one load is in flight at a time; the next starts from CompleteLoad.
    if (pendingLoad == nullptr || inFlightLoad != nullptr)
        return;
    SoundingTrackData* current = GetCurrentData();
    // A non-database load on an active track waits until the faded-out data reports finished;
    // ProcessBlockHook retries each block.
    if (pendingLoad->context->kind != databaseLoad && active && current != nullptr &&
        current->GetTransitionState() != ZqjStateMachine::finished)
        return;
    // At most one start is posted at a time; StartPendingLoadOnEngineThread clears the flag.
    if (startPosted.exchange(true))
        return;

    // The edit finds the track through the link, under the edit lock that its destruction takes.
    std::shared_ptr<LoadLink> shared = link;
    // The lambda holds only the link, so it does nothing if the track has gone by the time the
    // edit runs.
    auto start = [shared]
    {
        if (InstrumentTrack* track = TrackOf(*shared))
            track->CallOnEngineThread([track] { track->StartPendingLoadOnEngineThread(); });
    };
    EditTransactionQueueSet* queues =
        engineContext != nullptr ? engineContext->GetEditTransactionQueueSet() : nullptr;
    // Without an edit queue the start runs right here.
    if (queues != nullptr)
        queues->PostEditTransaction(nullptr, std::move(start));
    else
        start();
}

void InstrumentTrack::StartPendingLoadOnEngineThread()
{
    // Cleared first so that a later try can post again even when this run returns early.
    startPosted.store(false);
    BackgroundTaskQueue* tasks = engineContext != nullptr ? engineContext->GetBackgroundTaskQueue() : nullptr;
    // The conditions are checked again because a request or the fade state may have changed after
    // the start was posted.
    if (tasks == nullptr || pendingLoad == nullptr || inFlightLoad != nullptr)
        return;
    SoundingTrackData* current = GetCurrentData();
    if (pendingLoad->context->kind != databaseLoad && IsActiveInEngine() && current != nullptr &&
        current->GetTransitionState() != ZqjStateMachine::finished)
        return;
    // Marked in flight before posting so TryStartPendingLoad cannot start a second job.
    inFlightLoad = pendingLoad->context;
    std::unique_ptr<LoadRequest> request = std::move(pendingLoad);
    // The job receives its own context; inFlightLoad keeps the same context for the identity check
    // in CompleteLoad.
    tasks->Post([context = std::move(request->context), job = std::move(request->job)] { job(context); });
}

//==============================================================================
void InstrumentTrack::RunDatabaseJob(const std::shared_ptr<LoadContext>& context, int64_t rowId)
{
    std::shared_ptr<Program> none;
    DatabaseObjectStore* store = DatabaseObjectStore::GetInstance();
    SoundRecord record;
    // Every failure path completes with no program, so the in-flight slot is freed and a queued
    // load can start.
    if (store == nullptr || !store->ReadRecordByRowId(rowId, record))
        return CompleteLoad(context, none);

    ZelmProtocolMessage::Program message;
    switch (record.data_type())
    {
    case ZelmProtocolMessage::SoundDatabase::DATA_TYPE_PROGRAM:
        if (!ReadProgramFile(record, message))
            return CompleteLoad(context, none);
        // The record's name replaces the name stored in the file.
        message.set_name(record.info().name());
        break;
    case ZelmProtocolMessage::SoundDatabase::DATA_TYPE_PERFORMANCE:
        if (!ReadPerformanceProgram(context->engine, rowId, message))
            return CompleteLoad(context, none);
        // A performance's program keeps its own name unless it is empty.
        if (message.name().empty())
            message.set_name(record.info().name());
        break;
    default:
        return CompleteLoad(context, none);
    }
    // The loaded program records the uuid of the database entry it came from.
    message.set_copied_from_uuid(record.info().uuid());
    ApplyLoadedProgram(context, message);
}

void InstrumentTrack::RunBufferJob(const std::shared_ptr<LoadContext>& context, const std::string& buffer)
{
    ZelmProtocolMessage::Program message;
    // A buffer that does not parse completes with no program.
    if (message.ParseFromString(buffer))
        return ApplyLoadedProgram(context, message);
    std::shared_ptr<Program> none;
    CompleteLoad(context, none);
}

void InstrumentTrack::RunDefaultJob(const std::shared_ptr<LoadContext>& context)
{
    ZelmProtocolMessage::Program message;
    bool recalled = false;
    {
        // The default program is built under the edit lock, without a track, and only its message
        // leaves the lock.
        const EditLockIfAny editLock(context->engine);
        Program defaults("new program", context->engine, nullptr);
        recalled = defaults.RecallDefaultSettings();
        if (recalled)
            defaults.WriteToMessage(message);
    }
    if (recalled)
        return ApplyLoadedProgram(context, message);
    std::shared_ptr<Program> none;
    CompleteLoad(context, none);
}

void InstrumentTrack::ApplyLoadedProgram(const std::shared_ptr<LoadContext>& context,
                                         const ZelmProtocolMessage::Program& message)
{
    LoadLink& shared = *context->link;
    std::shared_ptr<Program> program;
    bool waitForSamples = false;
    {
        const EditLockIfAny editLock(context->engine);
        InstrumentTrack* track = TrackOf(shared);
        // A destroyed track or a cancelled request ends here before any program is built.
        if (track == nullptr || context->cancelled.load())
        {
            std::shared_ptr<Program> none;
            return CompleteLoad(context, none);
        }
        // The new program is created for the track but not yet installed in the container.
        program = std::make_shared<Program>("new program", context->engine, track);
        program->ReadFromMessage(message);

        if (track->IsActiveInEngine())
        {
            // Reset before sample loading starts so a set left over from an earlier load cannot
            // end the wait at once.
            shared.loadDone.reset();
            program->StartSampleLoading(track, false);
            // An inactive track skips sample loading here; with nothing awaited, the job does not
            // wait.
            waitForSamples = track->GetNumAwaited() > 0;
        }
    }
    if (waitForSamples)
    {
        // Without the edit lock: the loads report under it, and the track's destruction wakes this
        // wait once it has left the link.
        shared.loadDone.wait();
        const EditLockIfAny editLock(context->engine);
        if (InstrumentTrack* track = TrackOf(shared))
            track->StopWatchingAll();
    }

    CompleteLoad(context, program);

    // Still set only when the program was not installed (cancelled, superseded or track gone);
    // InstallLoadedProgram resets it otherwise.
    if (program != nullptr)
    {
        const EditLockIfAny editLock(context->engine);
        program->ReleaseVoiceModelResources();
        program.reset();
    }
}

void InstrumentTrack::CompleteLoad(const std::shared_ptr<LoadContext>& context,
                                   std::shared_ptr<Program>& program)
{
    const EditLockIfAny editLock(context->engine);
    // With the track gone there is nothing to clear or install.
    InstrumentTrack* track = TrackOf(*context->link);
    if (track == nullptr)
        return;
    bool taken = false;
    track->CallOnEngineThread(
        [&]
        {
            // The context may no longer be the in-flight one, so identity decides whether this job
            // still owns the slot.
            taken = track->inFlightLoad == context;
            if (taken)
                track->inFlightLoad.reset();
        });
    // A cancelled job frees the slot but installs nothing; the newer request starts on the next
    // line.
    if (taken && !context->cancelled.load())
        track->InstallLoadedProgram(*context, program);
    // Starts whatever request is queued now that nothing is in flight.
    track->CallOnEngineThread([track] { track->TryStartPendingLoad(track->IsActiveInEngine()); });
}

void InstrumentTrack::InstallLoadedProgram(LoadContext& context, std::shared_ptr<Program>& program)
{
    if (program == nullptr)
    {
        // A failed database load keeps the sound; any other load had faded it out.
        if (context.kind != databaseLoad)
            RebuildSound();
        return;
    }

    // Prepared before the engine thread swaps it in.
    container.PrepareProgram(*program);
    // The sounding data is built off the engine thread so only the swap happens there.
    std::unique_ptr<SoundingTrackData> data = std::make_unique<SoundingInstrumentTrackData>(
        *this, program, std::make_unique<TimbreVoiceAllocator>(EngineContextOf(GetObjectTree())), 0);
    std::unique_ptr<SoundingTrackData> left;
    const int32_t kind = context.kind;
    // The node that carries the old sound into the retiring list; unused, it goes here.
    SoundingDataList retiringRoom(1);
    CallOnEngineThread(
        [&]
        {
            if (IsActiveInEngine())
            {
                DynamicTrack* slot = GetOwner();
                // A slot that is deactivating gets the new data in the idle state instead of
                // active.
                const bool deactivating =
                    slot != nullptr && slot->GetActivationState() == DynamicTrack::deactivating;
                if (kind == databaseLoad)
                    RetireSoundingData(retiringRoom);
                else if (GetCurrentData() != nullptr)
                    GetCurrentData()->Deactivate();
                // When active, SwapProgram swaps in the new program and the old one comes back in
                // program.
                container.SwapProgram(program);
                data->SetInitialState(deactivating ? ZqjStateMachine::idle : ZqjStateMachine::active);
                // The old current data comes back in data's place.
                SetSoundingData(data, 0);
                left = std::move(data);
                StopParameterSmoothing(&container.GetProgram(), engineContext, true);
            }
            else
                container.SwapProgram(program);
        });
    // Deletion happens back on this thread, outside the engine-thread call.
    DeleteReleased(left);
    DeleteReleased(data);
    program.reset();
    // Listeners hear of the container change only after the swap.
    NotifyChildChanged(IndexOfChild(&container), &container);
    container.NotifyDatabaseIdChanged(false);
}

void InstrumentTrack::RebuildSound()
{
    std::unique_ptr<SoundingTrackData> data;
    // Built from the container's current program, outside the engine thread.
    CreateSoundingData(data, 0);
    std::unique_ptr<SoundingTrackData> left;
    CallOnEngineThread(
        [&]
        {
            // An inactive track keeps its state and the new data is deleted below.
            if (!IsActiveInEngine())
                return;
            if (GetCurrentData() != nullptr)
                GetCurrentData()->Deactivate();
            data->SetInitialState(ZqjStateMachine::active);
            SetSoundingData(data, 0);
            left = std::move(data);
        });
    DeleteReleased(left);
    DeleteReleased(data);
}

void InstrumentTrack::DeleteReleased(std::unique_ptr<SoundingTrackData>& data)
{
    // Null is allowed, since only one of data and left is set after a swap.
    if (data == nullptr)
        return;
    // Prepared before the unique_ptr frees it.
    data->PrepareForDeletion();
    data.reset();
}

} // namespace Corvane
