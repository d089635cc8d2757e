#pragma once

#include "API/Message/ServerMessages.pb.h"
#include "API/Message/SoundLibraryMessages.zmqrpc.h"
#include "Database/SoundDatabaseView/SoundDatabaseViewBase.h"
#include "Database/SoundLibrary/SoundLibraryBase.h"

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>

namespace Corvane
{

class EngineContext;
class ObjectTree;
class SoundLibrary;

/** The server's sound-library service: clients create database views here and page through them,
    read records, import, export, tag, edit, delete and duplicate sounds and query the collections.

    It follows the library and every view it made, and hands each change to the publish function as
    one notification (sounds added, removed and changed, collections added, removed and preloaded,
    a view updated), so that clients' remote libraries and views can follow. Every request is answered
    once, with its outcome as the response's result code.

    The server that registers it gives it the library, the engine root's object tree (whose edit
    lock the editing requests take: exclusive for edits, shared for reads that need the model
    steady), the engine root that the library's long operations receive, and the function that
    publishes a notification to every client. The views it made and no client deleted go with it.
*/
class SoundLibraryServiceImpl : public ZelmProtocolMessage::SoundLibraryService,
                                public SoundLibraryBase::Listener,
                                public SoundDatabaseViewBase::Listener
{
public:
    using PublishFunction = std::function<void(const ZelmProtocolMessage::ServerPublishMessage&)>;
    using CollectionNames = SoundLibraryBase::CollectionNames;
    using RowIdSet = SoundLibraryBase::RowIdSet;

    /** The object id under which the server publishes what belongs to no object. */
    static constexpr int64_t serverObjectId = 1;

    SoundLibraryServiceImpl(SoundLibrary& library, ObjectTree& editLockTree, EngineContext* engineContext,
                            PublishFunction publish);
    ~SoundLibraryServiceImpl() override;

    SoundLibraryServiceImpl(const SoundLibraryServiceImpl&) = delete;
    SoundLibraryServiceImpl& operator=(const SoundLibraryServiceImpl&) = delete;

    /** The number of views that clients created and have not deleted. */
    size_t GetNumViews();

    //==============================================================================
    // Views
    void CreateView(const ZelmProtocolMessage::CreateViewRequest& request,
                    zmqrpc::reply<ZelmProtocolMessage::CreateViewResponse> reply) override;
    void DeleteView(const ZelmProtocolMessage::DeleteViewRequest& request,
                    zmqrpc::reply<ZelmProtocolMessage::DeleteViewResponse> reply) override;
    void SetReadColumns(const ZelmProtocolMessage::SetReadColumnsRequest& request,
                        zmqrpc::reply<ZelmProtocolMessage::SetReadColumnsResponse> reply) override;
    void SetSortCondition(const ZelmProtocolMessage::SetSortConditionRequest& request,
                          zmqrpc::reply<ZelmProtocolMessage::SetSortConditionResponse> reply) override;
    void SetSearchCondition(const ZelmProtocolMessage::SetSearchConditionRequest& request,
                            zmqrpc::reply<ZelmProtocolMessage::SetSearchConditionResponse> reply) override;
    void CountResults(const ZelmProtocolMessage::CountResultsRequest& request,
                      zmqrpc::reply<ZelmProtocolMessage::CountResultsResponse> reply) override;
    void ReadRecords(const ZelmProtocolMessage::ReadRecordsRequest& request,
                     zmqrpc::reply<ZelmProtocolMessage::ReadRecordsResponse> reply) override;
    void GetIndexOfRowID(const ZelmProtocolMessage::GetIndexOfRowIDRequest& request,
                         zmqrpc::reply<ZelmProtocolMessage::GetIndexOfRowIDResponse> reply) override;
    void GetRowIDOfIndex(const ZelmProtocolMessage::GetRowIDOfIndexRequest& request,
                         zmqrpc::reply<ZelmProtocolMessage::GetRowIDOfIndexResponse> reply) override;
    void
    GetRowIDVectorOfIndex(const ZelmProtocolMessage::GetRowIDVectorOfIndexRequest& request,
                          zmqrpc::reply<ZelmProtocolMessage::GetRowIDVectorOfIndexResponse> reply) override;

    //==============================================================================
    // Records and look-ups
    void ReadRecord(const ZelmProtocolMessage::ReadRecordRequest& request,
                    zmqrpc::reply<ZelmProtocolMessage::ReadRecordResponse> reply) override;
    void ReadMultipleRecords(const ZelmProtocolMessage::ReadMultipleRecordsRequest& request,
                             zmqrpc::reply<ZelmProtocolMessage::ReadMultipleRecordsResponse> reply) override;
    void GetExampleRecord(const ZelmProtocolMessage::GetExampleRecordRequest& request,
                          zmqrpc::reply<ZelmProtocolMessage::GetExampleRecordResponse> reply) override;
    void GetIdsMatchingDataTypes(
        const ZelmProtocolMessage::GetIdsMatchingDataTypesRequest& request,
        zmqrpc::reply<ZelmProtocolMessage::GetIdsMatchingDataTypesResponse> reply) override;
    void GetRowIdsForUuids(const ZelmProtocolMessage::GetRowIdsForUuidsRequest& request,
                           zmqrpc::reply<ZelmProtocolMessage::GetRowIdsForUuidsResponse> reply) override;
    void
    GetUniqueStringValues(const ZelmProtocolMessage::GetUniqueStringValuesRequest& request,
                          zmqrpc::reply<ZelmProtocolMessage::GetUniqueStringValuesResponse> reply) override;

    //==============================================================================
    // Import, export and rebuild (SoundLibraryServiceImplTransfers.cpp)
    void ImportFile(const ZelmProtocolMessage::ImportFileRequest& request,
                    zmqrpc::reply<ZelmProtocolMessage::ImportFileResponse> reply) override;
    void ImportFolder(const ZelmProtocolMessage::ImportFolderRequest& request,
                      zmqrpc::reply<ZelmProtocolMessage::ImportFolderResponse> reply) override;
    void ImportFromBuffer(const ZelmProtocolMessage::ImportFromBufferRequest& request,
                          zmqrpc::reply<ZelmProtocolMessage::ImportFromBufferResponse> reply) override;
    void UpdateObjectInfo(const ZelmProtocolMessage::UpdateObjectInfoRequest& request,
                          zmqrpc::reply<ZelmProtocolMessage::UpdateObjectInfoResponse> reply) override;
    void RebuildDatabase(const ZelmProtocolMessage::RebuildDatabaseRequest& request,
                         zmqrpc::reply<ZelmProtocolMessage::RebuildDatabaseResponse> reply) override;
    void ExportAll(const ZelmProtocolMessage::ExportAllRequest& request,
                   zmqrpc::reply<ZelmProtocolMessage::ExportAllResponse> reply) override;
    void ExportLibrary(const ZelmProtocolMessage::ExportLibraryRequest& request,
                       zmqrpc::reply<ZelmProtocolMessage::ExportLibraryResponse> reply) override;
    void ExportToBuffer(const ZelmProtocolMessage::ExportToBufferRequest& request,
                        zmqrpc::reply<ZelmProtocolMessage::ExportToBufferResponse> reply) override;

    //==============================================================================
    // Metadata, tags, deletion and duplication (SoundLibraryServiceImplEdits.cpp)
    void UpdateMetadata(const ZelmProtocolMessage::UpdateMetadataRequest& request,
                        zmqrpc::reply<ZelmProtocolMessage::UpdateMetadataResponse> reply) override;
    void AddTag(const ZelmProtocolMessage::AddTagRequest& request,
                zmqrpc::reply<ZelmProtocolMessage::AddTagResponse> reply) override;
    void RemoveTag(const ZelmProtocolMessage::RemoveTagRequest& request,
                   zmqrpc::reply<ZelmProtocolMessage::RemoveTagResponse> reply) override;
    void DeleteSound(const ZelmProtocolMessage::DeleteSoundRequest& request,
                     zmqrpc::reply<ZelmProtocolMessage::DeleteSoundResponse> reply) override;
    void
    DeleteAllSoundsForType(const ZelmProtocolMessage::DeleteAllSoundsForTypeRequest& request,
                           zmqrpc::reply<ZelmProtocolMessage::DeleteAllSoundsForTypeResponse> reply) override;
    void DuplicateSound(const ZelmProtocolMessage::DuplicateSoundRequest& request,
                        zmqrpc::reply<ZelmProtocolMessage::DuplicateSoundResponse> reply) override;

    //==============================================================================
    // Collections, multisamples, sizes, programs, conversions and reports (SoundLibraryServiceImplEdits.cpp)
    void GetCollectionMultiSampleList(
        const ZelmProtocolMessage::GetCollectionMultiSampleListRequest& request,
        zmqrpc::reply<ZelmProtocolMessage::GetCollectionMultiSampleListResponse> reply) override;
    void GetMultiSampleRemapTable(
        const ZelmProtocolMessage::GetMultiSampleRemapTableRequest& request,
        zmqrpc::reply<ZelmProtocolMessage::GetMultiSampleRemapTableResponse> reply) override;
    void RemapMultiSampleReferences(
        const ZelmProtocolMessage::RemapMultiSampleReferencesRequest& request,
        zmqrpc::reply<ZelmProtocolMessage::RemapMultiSampleReferencesResponse> reply) override;
    void GetSampleCollectionUuid(
        const ZelmProtocolMessage::GetSampleCollectionUuidRequest& request,
        zmqrpc::reply<ZelmProtocolMessage::GetSampleCollectionUuidResponse> reply) override;
    void GetAllSampleCollectionInfo(
        const ZelmProtocolMessage::GetAllSampleCollectionInfoRequest& request,
        zmqrpc::reply<ZelmProtocolMessage::GetAllSampleCollectionInfoResponse> reply) override;
    void GetCollectionNames(const ZelmProtocolMessage::GetCollectionNamesRequest& request,
                            zmqrpc::reply<ZelmProtocolMessage::GetCollectionNamesResponse> reply) override;
    void GetInstruments(const ZelmProtocolMessage::GetInstrumentsRequest& request,
                        zmqrpc::reply<ZelmProtocolMessage::GetInstrumentsResponse> reply) override;
    void SetSampleCollectionPreload(
        const ZelmProtocolMessage::SetSampleCollectionPreloadRequest& request,
        zmqrpc::reply<ZelmProtocolMessage::SetSampleCollectionPreloadResponse> reply) override;
    void GetTotalVelomirDataSize(
        const ZelmProtocolMessage::GetTotalVelomirDataSizeRequest& request,
        zmqrpc::reply<ZelmProtocolMessage::GetTotalVelomirDataSizeResponse> reply) override;
    void GetStorageSize(const ZelmProtocolMessage::GetStorageSizeRequest& request,
                        zmqrpc::reply<ZelmProtocolMessage::GetStorageSizeResponse> reply) override;
    void UpdateProgramInPerformance(
        const ZelmProtocolMessage::UpdateProgramInPerformanceRequest& request,
        zmqrpc::reply<ZelmProtocolMessage::UpdateProgramInPerformanceResponse> reply) override;
    void PerformSoundConversionTasks(
        const ZelmProtocolMessage::PerformSoundConversionTasksRequest& request,
        zmqrpc::reply<ZelmProtocolMessage::PerformSoundConversionTasksResponse> reply) override;
    void GenerateReport(const ZelmProtocolMessage::GenerateReportRequest& request,
                        zmqrpc::reply<ZelmProtocolMessage::GenerateReportResponse> reply) override;

    //==============================================================================
    void SampleCollectionAdded(SoundLibraryBase* library, const CollectionNames& collections) override;
    void SampleCollectionRemoved(SoundLibraryBase* library, const CollectionNames& collections) override;
    void SampleCollectionPreloadChanged(SoundLibraryBase* library, const Poco::UUID& collection,
                                        bool preload) override;
    void SoundsAdded(SoundLibraryBase* library, const RowIdSet& rowIds) override;
    void SoundsRemoved(SoundLibraryBase* library, const RowIdSet& rowIds) override;
    void SoundsChanged(SoundLibraryBase* library, const RowIdSet& rowIds) override;

    void ViewUpdated(SoundDatabaseViewBase* view) override;

private:
    /** Runs the action on the view of the id under the view lock and answers, RESULT_NO_OBJECT when
        there is no such view.
    */
    template <typename Response, typename Action>
    void AnswerOnView(int64_t viewId, zmqrpc::reply<Response>& reply, Action&& action);

    /** Runs the library edit under the edit lock and answers, RESULT_FILE_IO_ERROR when it returns
        false.
    */
    template <typename Response, typename Edit> void AnswerEdit(zmqrpc::reply<Response>& reply, Edit&& edit);

    /** Under the view lock: the view of the id, or null. */
    SoundDatabaseViewBase* FindViewLocked(int64_t viewId);

    static int64_t GetViewId(const SoundDatabaseViewBase* view);

    /** The UUID of a request's value: its first 16 bytes. False for a shorter value, which is
        refused rather than read past.
    */
    static bool ReadUuid(const std::string& bytes, Poco::UUID& uuid);

    /** The source map of a remap request, a UUID named twice keeping its later name; false when a
        UUID is too short.
    */
    static bool
    ReadRemapSources(const google::protobuf::RepeatedPtrField<ZelmProtocolMessage::UuidName>& entries,
                     std::map<Poco::UUID, std::string>& sources);

    template <typename Field> static RowIdSet ReadRowIds(const Field& field)
    {
        RowIdSet rowIds;
        rowIds.ReadFromRepeatedField(field);
        return rowIds;
    }

    void Publish(const ZelmProtocolMessage::ServerPublishMessage& message);

    SoundLibrary& library;
    ObjectTree& editLockTree;
    EngineContext* engineContext;
    PublishFunction publishFunction;

    std::mutex viewLock;
    std::map<int64_t, std::unique_ptr<SoundDatabaseViewBase>> views;
};

} // namespace Corvane
