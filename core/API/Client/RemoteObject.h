#pragma once

#include "Object/Object.h"
#include "Object/ServerMessageListener.h"
#include "Parameter/ParameterDescriptor.h"

#include <Poco/UUID.h>
#include <boost/intrusive_ptr.hpp>
#include <boost/shared_ptr.hpp>

#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <vector>

namespace ZelmProtocolMessage
{
class GetDigestResponse;
class ObjectInfo;
class ObjectPath;
} // namespace ZelmProtocolMessage

namespace Corvane
{

class Client;
class ClientLink;
class RemoteParameterDescriptor;
class RemoteUndoManager;

/** A client's proxy of one object of its server.

    What the server reports about the object once (its digest) is kept here, so that names, paths,
    flags, database fields, children ids and the value are read without a call; every other
    operation is a call of the object service. The server's notifications for the object's id update
    the copies, and are told again to the proxy's own listeners.

    Proxies are made by the client's lookups only, one per id, and are counted: the last Release
    takes the proxy out of the client's tables and hands it to the client's thread, which deletes it.
    A proxy may outlive its client: its calls then fail, and its last Release deletes it.
    A proxy whose object the server no longer knows is detached (id 0): its value edits do nothing and
    its other calls fail.

    Value edits are sent without waiting. The value read back stays the server's last reported one:
    an edit changes it only when the server's notification arrives. An edit equal to the one still
    under way, or (with none under way) to the current value, is not sent again.

    Every cached field is read under the proxy's lock and handed out as a copy; the texts of
    GetName, GetStorageTypeName and GetChildStorageTypeName, the object info and the database types
    stay valid for the proxy's life, also after the server changed them.
*/
class RemoteObject : public Object, public ServerMessageListener, public ParameterDescriptor::Listener
{
public:
    /** Fetch the object's digest by id or by full path; detached when the server does not know it. */
    RemoteObject(Client& client, int64_t objectId);
    RemoteObject(Client& client, const std::string& path);

    /** Takes the digest the client already holds, without a call. */
    RemoteObject(Client& client, const ZelmProtocolMessage::GetDigestResponse& digest);

    ~RemoteObject() override;

    //==============================================================================
    const char* GetStorageTypeName() const override;
    int32_t GetStorageVersion() const override;
    ZelmProtocolMessage::ObjectInfo* GetObjectInfo() override;
    void SetObjectInfo(const ZelmProtocolMessage::ObjectInfo& info) override;
    bool IsStorable() const override;
    bool ReadFromBuffer(const std::string& buffer) override;
    bool WriteToBuffer(std::string& buffer) override;
    void WriteToStream(CodedStreamOutput& output) override;
    bool ReadFromStream(CodedStreamInput& input) override;
    std::string DebugString() override;
    bool HasDefaultSettings() override;
    bool WriteAsDefaults() override;
    bool RecallDefaultSettings() override;

    //==============================================================================
    bool IsAttached() override;
    int64_t GetID() override;

    /** Renames the copy only; nothing is sent. */
    void SetName(const char* name) override;
    const char* GetName() override;
    std::string GetFullPath() override;
    std::string GetDisplayPath(Object* relativeTo) override;
    Object* GetParent() override;

    const int32_t* GetDatabaseTypes() override;
    Poco::UUID GetDatabaseUuid() override;
    int64_t GetDatabaseRowId() override;
    Poco::UUID GetCopiedFromDatabaseUuid() override;
    int64_t GetCopiedFromDatabaseRowId() override;
    int64_t WriteToDatabase(int64_t rowId, const Poco::UUID* uuid) override;
    bool CopyFromDatabase(int64_t rowId, ChangeMode changeMode) override;
    boost::intrusive_ptr<Object> GetResolvedObject(boost::intrusive_ptr<Object>& reference) override;

    int32_t GetNumChildren() override;
    Object* FindChild(const char* name) override;
    Object* GetChild(int32_t index) override;
    Object* FindObjectByPath(const std::string& path) override;
    int32_t IndexOfChildNamed(const char* name) override;
    int32_t IndexOfChild(Object* child) override;
    bool HasDynamicChildren() override;
    bool CanCreateChild() override;
    const char* GetChildStorageTypeName() override;
    bool CanCreateType(const char* storageTypeName) override;

    /** The server's answer enters the new children at once; listeners hear of them from the
        server's notification only.
    */
    int32_t CreateChild(int32_t index, int32_t count, ChangeMode changeMode) override;
    bool DeleteChild(int32_t index, int32_t count, ChangeMode changeMode) override;
    void RearrangeChild(const std::vector<int32_t>& newPositions, ChangeMode changeMode) override;

    int32_t GetReferenceCount() override;

    ParameterDescriptor* GetParameterDescriptor() override;
    bool HasValue() override;
    Value GetValue() override;
    void SetValue(const Value& value, ChangeMode changeMode) override;
    void SetValueByRelativeSteps(int32_t steps, bool coarseChange, ChangeMode changeMode) override;
    void SuggestValue(const Value& value) override;
    bool IsValueEditable() override;
    bool ReadFromBufferUndoable(const std::string& buffer) override;
    bool RecallDefaultSettingsUndoable() override;
    void CollectModulationTargets(std::vector<boost::intrusive_ptr<Object>>& targets) override;
    std::string GetValueAsText(const Value& value) override;
    UndoManagerBase* GetUndoManager() override;
    void SetValueDirect(const Value& value, ChangeMode changeMode) override;
    void StoreValue(const Value& value) override;
    Object* GetChildAt(int32_t index) override;
    void DetachChildren(int32_t index, int32_t count, bool deleteChildren) override;
    void AdjustNotificationDepth(int32_t delta) override;
    int32_t GetNotificationDepth() override;
    Object::Listener* GetNotificationPublisher() override;
    std::mutex& GetListenerMutex() override;
    DeferredListenerCleanup& GetDeferredListenerCleanup() override;

    //==============================================================================
    /** Updates the copies from a notification of the object's id, on the client's thread. */
    void OnServerMessage(const ZelmProtocolMessage::ServerPublishMessage& message) override;

    /** The descriptor's texts changed: the cached value text goes. */
    void DescriptorChanged(ParameterDescriptor* descriptor) override;

    //==============================================================================
    /** Drops the children and reads the digest again by id. */
    void Refresh();

    /** The ancestors' ids as the digest gave them, nearest first. */
    std::vector<int64_t> GetParentIds();

    /** The position of an id among the ancestors' ids, -1 when absent. */
    int32_t IndexOfParentId(int64_t ancestorId);

    /** Replaces the cached full path; the client keeps it right when ancestors are renamed. */
    void SetFullPath(const std::string& path);

    /** The value edit still under way, if any. */
    std::optional<Value> GetPendingValue();

    /** A counted reference unless the proxy's last one has gone already; the client's lookups take
        their references through it, so that a proxy on its way to deletion is never handed out.
    */
    bool TryRetain();

    /** True while a proxy below this one, reached through child lists, is held by more than the
        list above it: its holder may walk up through GetParent, which hands out plain pointers, so
        the client's thread keeps this proxy until then.
    */
    bool HasHeldDescendant();

protected:
    void RetainReference() override;
    void ReleaseReference() override;

private:
    struct ChildEntry
    {
        boost::intrusive_ptr<RemoteObject> proxy;
        int64_t id = 0;
    };

    void FetchDigest(const ZelmProtocolMessage::ObjectPath& path);
    void ApplyDigest(const ZelmProtocolMessage::GetDigestResponse& digest);
    void Invalidate();
    void UnregisterFromClient();
    void InsertChildIds(int32_t start, const std::vector<int64_t>& ids);
    void HandleChildChanged(int32_t childIndex, int64_t newChildId);
    void HandleChildRearranged(const std::vector<int32_t>& newPositions);
    void HandleValueChanged(const ZelmProtocolMessage::ServerPublishMessage& message);
    void HandleDescriptorReassigned(int64_t descriptorId);
    void EndValueEdit(const Value& sent);
    bool SendReadFromBuffer(const std::string& buffer, bool undoable);
    bool SendRecallDefaultSettings(bool undoable);
    std::shared_ptr<RemoteParameterDescriptor> GetDescriptor();
    int32_t IndexOfResolvedChild(RemoteObject* child);
    bool WouldBeOwnAncestor(RemoteObject* object);

    /** Makes this object the child's parent, under the children lock; false when the child has
        another parent or is this object or one above it. A reference of the child on this object
        moves to droppedParent.
    */
    bool Adopt(RemoteObject& child, boost::intrusive_ptr<RemoteObject>& droppedParent);
    bool IsOwnOrAncestorId(int64_t objectId);

    /** Keeps a text for the proxy's life and returns it. Under mutex. */
    const char* KeepText(const std::string& text) const;

    /** The client's proxy of the id, none once the client has gone. */
    boost::intrusive_ptr<RemoteObject> LookUp(int64_t objectId);

    const std::shared_ptr<ClientLink> link;

    mutable std::recursive_mutex mutex;
    const char* name = "";                                 // kept texts, under mutex
    std::string fullPath;                                  // under mutex
    bool storable = false;                                 // under mutex
    const char* storageTypeName = "";                      // under mutex
    int32_t storageVersion = 0;                            // under mutex
    int64_t databaseRowId = 0;                             // under mutex
    int64_t copiedFromRowId = 0;                           // under mutex
    Poco::UUID copiedFromUuid;                             // under mutex
    const char* childStorageTypeName = "";                 // under mutex
    std::optional<std::string> valueText;                  // under mutex
    std::shared_ptr<RemoteParameterDescriptor> descriptor; // under mutex
    boost::shared_ptr<RemoteUndoManager> undoManager;      // under mutex
    Value value;                                           // under mutex
    std::optional<Value> pendingValue;                     // under mutex
    bool valueEditable = false;                            // under mutex
    std::vector<int64_t> parentIds;                        // under mutex
    boost::intrusive_ptr<RemoteObject> parentReference;    // under mutex

    // Every version handed out stays alive until the proxy goes; the last is the current one.
    mutable std::set<std::string> keptTexts;                                   // under mutex
    std::vector<std::unique_ptr<ZelmProtocolMessage::ObjectInfo>> infos;       // under mutex
    std::vector<std::unique_ptr<std::vector<int32_t>>> databaseTypeArrays;     // under mutex
    std::vector<std::shared_ptr<RemoteParameterDescriptor>> formerDescriptors; // under mutex

    std::vector<ChildEntry> children; // under the shared children mutex

    std::mutex countMutex;
    int32_t referenceCount = 0; // under countMutex
    bool releasing = false;     // under countMutex

    RemoteObject(const RemoteObject&) = delete;
    RemoteObject& operator=(const RemoteObject&) = delete;
};

} // namespace Corvane
