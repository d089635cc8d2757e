#pragma once

#include "Database/SoundDatabaseView/SoundDatabaseViewBase.h"
#include "Object/ServerMessageListener.h"

#include <boost/intrusive_ptr.hpp>

#include <cstdint>
#include <memory>
#include <vector>

namespace Corvane
{

class ClientLink;

/** A client's sound-database view: a twin view on the server, asked at every query.

    The constructor makes the server's view; when that fails the view stays empty for good (every
    query names no view and reads as an empty answer). Settings go to the server as they change, and
    the server's update notification for the view empties the page cache and tells the listeners, on
    the client's thread. Queries never throw: a failed call answers 0, -1 or an empty list, or leaves
    the outputs as they were.

    The view belongs to whoever made it; deleting it deletes the server's view. It may outlive its
    client, whose link it holds: its queries then fail.
*/
class RemoteSoundDatabaseView : public SoundDatabaseViewBase, public ServerMessageListener
{
public:
    RemoteSoundDatabaseView(std::shared_ptr<ClientLink> link, boost::intrusive_ptr<Object> soundListObject);
    RemoteSoundDatabaseView(std::shared_ptr<ClientLink> link, boost::intrusive_ptr<Object> soundListObject,
                            const std::vector<int32_t>& columnsToRead, const SortCondition& sortCondition,
                            const SearchCondition& searchCondition);
    ~RemoteSoundDatabaseView() override;

    Object* GetSoundListObject() override { return soundListObject.get(); }
    int32_t CountResults() override;
    void ReadRecords(RecordList& records, int32_t limit, int32_t offset) override;
    void GetIndexOfRowIDs(const RowIdSet& rowIds, IndexSet& indexes) override;
    int32_t GetIndexOfRowID(int64_t rowId) override;
    void GetRowIDVectorOfIndexes(const IndexSet& indexes, std::vector<int64_t>& rowIds) override;
    void GetRowIDsOfIndexes(const IndexSet& indexes, RowIdSet& rowIds) override;
    SoundLibraryBase* GetSoundLibrary() override;
    void ReadColumnsChanged() override;
    void SortConditionChanged() override;
    void SearchConditionChanged() override;

    void OnServerMessage(const ZelmProtocolMessage::ServerPublishMessage& message) override;

    /** The server's id of the view; 0 when it could not be made. */
    int64_t GetViewId() const { return viewId; }

    /** The deadline of the deletion of the server's view. */
    static constexpr int32_t deleteViewDeadlineMs = 500;

private:
    void CreateServerView();

    /** The positions of the row-id pairs; false when the call failed. */
    bool AskIndexes(const RowIdSet& rowIds, IndexSet& indexes);

    const std::shared_ptr<ClientLink> link;
    const boost::intrusive_ptr<Object> soundListObject;
    int64_t viewId = 0;
};

} // namespace Corvane
