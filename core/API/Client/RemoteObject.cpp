/*
 * Implements a client-side proxy for one server object. The proxy is filled from a digest that it
 * fetches or is handed, answers most getters from that cached state under its own mutex, forwards
 * edits and queries as object-service calls through the client's link, and updates itself from
 * server messages delivered to OnServerMessage. Children are kept as id entries that GetChild
 * resolves lazily into proxies through the client's table. One process-wide recursive lock guards
 * all child lists and parent pointers, and Adopt keeps the counted references between proxies free
 * of cycles. Counting is intrusive: the last release unregisters the proxy and hands it to the
 * link for deferred deletion. Calls and client lookups are made with no lock held.
 */
#include "API/Client/RemoteObject.h"

#include "API/Client/ClientLink.h"
#include "API/Client/RemoteUndoManager.h"
#include "API/Message/ObjectMessages.zmqrpc.h"
#include "API/Message/ServerMessages.pb.h"
#include "Object/Files/CodedStreamInput.h"
#include "Object/Files/CodedStreamOutput.h"
#include "Object/ServerObject.h"
#include "Object/Storable/Uuid.h"
#include "Parameter/DummyParameterDescriptor.h"
#include "Parameter/RemoteParameterDescriptor.h"
#include "Storage/ObjectInfo.pb.h"

#include <algorithm>
#include <cstdlib>
#include <exception>
#include <functional>

namespace Corvane
{

using ZelmProtocolMessage::ObjectService_Stub;
using ZelmProtocolMessage::ServerPublishMessage;

namespace
{

// What all proxies share. Parent pointers cross proxies, so one lock guards every child list and
// them; holders of it make no calls and let go of no reference.
std::recursive_mutex childrenMutex;
// Every proxy returns this one mutex from GetListenerMutex, so listener bookkeeping of all proxies
// is serialized together. The two fields below are shared the same way.
std::mutex proxyListenerMutex;
Object::DeferredListenerCleanup proxyDeferredCleanup; // under proxyListenerMutex
int32_t proxyNotificationDepth = 0;                   // under proxyListenerMutex

ZelmProtocolMessage::ObjectChangeType ChangeTypeOf(ChangeMode changeMode)
{
    // Automation and direct changes are reported as internal, and every other mode, undoable
    // included, as a user action. CreateChild and CopyFromDatabase choose the type by their own,
    // different tests.
    return changeMode == ServerObject::automationChangeMode || changeMode == ServerObject::directChangeMode
               ? ZelmProtocolMessage::OBJECT_CHANGED_INTERNALLY
               : ZelmProtocolMessage::OBJECT_CHANGED_BY_USER_ACTION;
}

// Addresses the object by id only. SetValue and SuggestValue pass 0 here and set the id later
// under the lock.
template <typename Request> Request RequestFor(int64_t objectId)
{
    Request request;
    request.mutable_object_path()->set_id(objectId);
    return request;
}

/** The decimal number plus one, for display paths; digits too many to count stay as they are. */
std::string NextNumberText(const std::string& digits)
{
    // Eighteen digits always fit a signed 64-bit value with room for the +1 (999999999999999999 +
    // 1 = 10^18), so only longer texts pass through unchanged. Leading zeros are lost: "07"
    // becomes "8".
    if (digits.size() > 18)
        return digits;
    return std::to_string(std::strtoll(digits.c_str(), nullptr, 10) + 1);
}

} // namespace

//==============================================================================
RemoteObject::RemoteObject(Client& owner, int64_t objectId)
    : link(owner.GetLink())
{
    // Calls the server during construction. A failed fetch leaves the proxy invalidated with id 0
    // instead of failing the construction.
    ZelmProtocolMessage::ObjectPath path;
    path.set_id(objectId);
    FetchDigest(path);
}

RemoteObject::RemoteObject(Client& owner, const std::string& pathText)
    : link(owner.GetLink())
{
    ZelmProtocolMessage::ObjectPath path;
    path.set_path(pathText);
    FetchDigest(path);
}

// Takes a digest that has already been received, so no call is made.
RemoteObject::RemoteObject(Client& owner, const ZelmProtocolMessage::GetDigestResponse& digest)
    : link(owner.GetLink())
{
    ApplyDigest(digest);
}

RemoteObject::~RemoteObject()
{
    // The descriptor is copied under the lock and RemoveListener is then called with no lock held.
    std::shared_ptr<RemoteParameterDescriptor> heldDescriptor;
    {
        std::lock_guard lock(mutex);
        heldDescriptor = descriptor;
    }
    if (heldDescriptor != nullptr)
        heldDescriptor->RemoveListener(this);

    std::vector<ChildEntry> droppedChildren;
    RemoteObject* parentProxy = nullptr;
    {
        std::lock_guard lock(childrenMutex);
        // Each resolved child that still names this proxy as its parent is cut loose before the
        // list goes, so no child keeps a pointer to the dying proxy.
        for (ChildEntry& entry : children)
            if (entry.proxy != nullptr && entry.proxy->parent == this)
                entry.proxy->parent = nullptr;
        // The entries are moved out under the lock and destroyed after it, because holders of
        // childrenMutex let go of no reference.
        droppedChildren.swap(children);
        // parent is read before it is cleared, so the former parent can still drop its entry for
        // this proxy below.
        parentProxy = static_cast<RemoteObject*>(parent);
        parent = nullptr;
    }
    droppedChildren.clear();

    // A parent lists a child it resolved with a reference, so it lists this one no more; only a
    // child list it still holds is cleaned, without resolving the others.
    if (parentProxy != nullptr)
    {
        const int32_t index = parentProxy->IndexOfResolvedChild(this);
        if (index >= 0)
            parentProxy->RemoveChildren(index, 1, false);
    }
    // The counted reference to the parent, which only GetParent sets, is released last and outside
    // the lock, since it may be the parent's last one.
    boost::intrusive_ptr<RemoteObject> heldParent;
    {
        std::lock_guard lock(mutex);
        heldParent.swap(parentReference);
    }
    heldParent.reset();
    // Listeners hear of the deletion only after the proxy is detached from its descriptor, its
    // children and its parent.
    NotifyDeleted();
}

//==============================================================================
void RemoteObject::FetchDigest(const ZelmProtocolMessage::ObjectPath& path)
{
    // An id wins over a path text. A path with neither one invalidates the proxy without making a
    // call.
    ZelmProtocolMessage::GetDigestRequest request;
    if (path.id() != 0)
        request.mutable_object_path()->set_id(path.id());
    else if (!path.path().empty())
        request.mutable_object_path()->set_path(path.path());
    else
    {
        Invalidate();
        return;
    }
    const auto answer = link->Call(&ObjectService_Stub::GetDigest, request);
    // A digest of another object than the one asked for by id answers another question: taken, it
    // would stand for the wrong object, under the id of the right one in the lists that name it.
    if (!answer || (path.id() != 0 && answer->object_id() != path.id()))
    {
        Invalidate();
        return;
    }
    ApplyDigest(answer.response);
}

void RemoteObject::ApplyDigest(const ZelmProtocolMessage::GetDigestResponse& digest)
{
    // Id 0 names no object, so the proxy is invalidated and the rest of the digest is left
    // unapplied.
    const int64_t objectId = digest.object_id();
    if (objectId == 0)
    {
        Invalidate();
        return;
    }

    // Asked before the lock is taken: the client's tables and the server come after it.
    const ClientLink::Reached client = link->Reach();
    if (!client)
    {
        Invalidate();
        return;
    }
    std::shared_ptr<RemoteParameterDescriptor> newDescriptor;
    if (digest.has_value())
    {
        // A value must come with a descriptor that the client knows and whose digest has been
        // read. Otherwise the whole digest is rejected and none of it is applied.
        newDescriptor = client->GetRemoteParameterDescriptor(digest.value_descriptor_id());
        if (newDescriptor == nullptr || !newDescriptor->HasReadDigest())
        {
            Invalidate();
            return;
        }
    }
    boost::shared_ptr<RemoteUndoManager> newUndoManager;
    // An id of 0 keeps the current undo manager, since the assignment under the lock replaces it
    // only when one was found.
    if (digest.undo_manager_id() != 0)
        newUndoManager = RemoteUndoManager::GetInstance(*client, digest.undo_manager_id());

    // A child named like the object or one of its ancestors would make a cycle.
    std::vector<ChildEntry> newChildren;
    // Zero ids, repeated ids and ids of the object or its ancestors are dropped, keeping the first
    // occurrence. With own id 7, child ids 5, 5, 0, 7 give a single entry for 5.
    for (const int64_t childId : digest.child_id())
    {
        const bool ancestor =
            childId == objectId || std::find(digest.parent_id().begin(), digest.parent_id().end(), childId) !=
                                       digest.parent_id().end();
        const bool listed = std::any_of(newChildren.begin(), newChildren.end(),
                                        [&](const ChildEntry& entry) { return entry.id == childId; });
        if (childId != 0 && !ancestor && !listed)
            newChildren.push_back({nullptr, childId});
    }
    std::vector<ChildEntry> droppedChildren;
    {
        std::lock_guard lock(childrenMutex);
        // The old list is replaced whole. Resolved children lose their parent pointer, and
        // GetChild has to resolve the new entries again.
        for (ChildEntry& entry : children)
            if (entry.proxy != nullptr && entry.proxy->parent == this)
                entry.proxy->parent = nullptr;
        droppedChildren.swap(children);
        children = std::move(newChildren);
    }
    // Dropped after the lock, as these references may be the last ones.
    droppedChildren.clear();

    Value newValue;
    if (newDescriptor != nullptr)
    {
        Value sent;
        sent.FromMessage(digest.value());
        // The server's value is unmapped through the new descriptor before it is stored.
        newValue = newDescriptor->UnmapValueThroughRemapping(sent);
    }

    std::shared_ptr<RemoteParameterDescriptor> oldDescriptor;
    {
        std::lock_guard lock(mutex);
        id = objectId;
        parentIds.assign(digest.parent_id().begin(), digest.parent_id().end());
        if (newDescriptor != nullptr)
        {
            // A replaced descriptor also goes to formerDescriptors, which keeps it alive as long
            // as this proxy even after it stops listening.
            if (descriptor != newDescriptor)
            {
                oldDescriptor = descriptor;
                if (oldDescriptor != nullptr)
                    formerDescriptors.push_back(oldDescriptor);
                descriptor = newDescriptor;
            }
            // An empty text keeps any earlier cached text instead of clearing it.
            if (!digest.value_as_text().empty())
                valueText = digest.value_as_text();
        }
        if (newUndoManager != nullptr)
            undoManager = newUndoManager;
        valueEditable = digest.value_editable();
        storable = digest.is_storable();
        storageTypeName = KeepText(digest.storage_type_name());
        childStorageTypeName = KeepText(digest.child_storage_type_name());
        storageVersion = digest.storage_version();

        // Each digest appends a new zero-terminated array instead of overwriting the last one, so
        // a pointer from GetDatabaseTypes stays valid. The list grows by one array per digest.
        auto types = std::make_unique<std::vector<int32_t>>(digest.database_type().begin(),
                                                            digest.database_type().end());
        types->push_back(0);
        databaseTypeArrays.push_back(std::move(types));

        databaseRowId = digest.database_row_id();
        copiedFromRowId = digest.copied_from_database_row_id();
        Uuid::FromBytes(digest.copied_from_database_uuid(), copiedFromUuid);
        // Infos are appended for the same reason. A digest without info still adds an empty one
        // when there is none yet, so GetObjectInfo has something to return.
        if (digest.has_object_info() || infos.empty())
            infos.push_back(std::make_unique<ZelmProtocolMessage::ObjectInfo>(digest.object_info()));

        // Going through c_str cuts the name at its first zero byte.
        name = KeepText(digest.name().c_str());
        value = newValue;
        enabled = digest.enabled();
        fullPath = digest.full_path();
    }
    if (oldDescriptor != nullptr)
        oldDescriptor->RemoveListener(this);
    if (newDescriptor != nullptr)
        newDescriptor->AddListener(this);
    // Registration with the client is repeated on every applied digest, Refresh included, and
    // happens after the lock like the listener changes.
    client->AddServerMessageListener(objectId, this);
}

// Only the id and three flags are reset. Name, value, children and descriptor stay, so getters go
// on answering the last known state, while IsAttached turns false and SetValue does nothing.
void RemoteObject::Invalidate()
{
    std::lock_guard lock(mutex);
    id = 0;
    valueEditable = false;
    storable = false;
    storageVersion = 0;
}

void RemoteObject::UnregisterFromClient()
{
    // Both are client calls and are made with no lock held. They are skipped when the link reaches
    // no client.
    if (const ClientLink::Reached client = link->Reach())
    {
        client->RemoveServerMessageListener(GetID(), this);
        client->UnregisterRemoteObject(this);
    }
}

boost::intrusive_ptr<RemoteObject> RemoteObject::LookUp(int64_t objectId)
{
    const ClientLink::Reached client = link->Reach();
    // Null when the link reaches no client or when the client has no proxy for the id.
    return client ? client->GetRemoteObject(objectId) : nullptr;
}

void RemoteObject::Refresh()
{
    // Empties the child list first, then fetches again by the current id. With id 0, FetchDigest
    // invalidates without making a call.
    RemoveChildren(0, GetNumChildren(), false);
    ZelmProtocolMessage::ObjectPath path;
    path.set_id(GetID());
    FetchDigest(path);
}

const char* RemoteObject::KeepText(const std::string& text) const
{
    // Equal texts share one stored copy. Nothing here removes entries, so the returned pointers
    // live as long as the proxy.
    return keptTexts.insert(text).first->c_str();
}

std::shared_ptr<RemoteParameterDescriptor> RemoteObject::GetDescriptor()
{
    std::lock_guard lock(mutex);
    return descriptor;
}

//==============================================================================
const char* RemoteObject::GetStorageTypeName() const
{
    std::lock_guard lock(mutex);
    return storageTypeName;
}

int32_t RemoteObject::GetStorageVersion() const
{
    std::lock_guard lock(mutex);
    return storageVersion;
}

ZelmProtocolMessage::ObjectInfo* RemoteObject::GetObjectInfo()
{
    std::lock_guard lock(mutex);
    return infos.empty() ? nullptr : infos.back().get();
}

void RemoteObject::SetObjectInfo(const ZelmProtocolMessage::ObjectInfo& info)
{
    // The local info is not touched here; it changes when an info-changed message arrives.
    auto request = RequestFor<ZelmProtocolMessage::SetObjectInfoRequest>(GetID());
    *request.mutable_object_info() = info;
    link->Call(&ObjectService_Stub::SetObjectInfo, request);
}

bool RemoteObject::IsStorable() const
{
    std::lock_guard lock(mutex);
    return storable;
}

bool RemoteObject::ReadFromBuffer(const std::string& buffer)
{
    return SendReadFromBuffer(buffer, false);
}

bool RemoteObject::WriteToBuffer(std::string& buffer)
{
    const auto request = RequestFor<ZelmProtocolMessage::WriteToBufferRequest>(GetID());
    const auto answer = link->Call(&ObjectService_Stub::WriteToBuffer, request);
    if (!answer)
        return false;
    buffer = answer->buffer();
    return true;
}

void RemoteObject::WriteToStream(CodedStreamOutput& output)
{
    std::string buffer;
    // A failed call writes nothing to the stream.
    if (WriteToBuffer(buffer))
        output.WriteBlob(buffer);
}

bool RemoteObject::ReadFromStream(CodedStreamInput& input)
{
    std::string buffer;
    // If the blob cannot be read, this fails before any call is made.
    return input.ReadBlob(buffer) && SendReadFromBuffer(buffer, false);
}

std::string RemoteObject::DebugString()
{
    const auto request = RequestFor<ZelmProtocolMessage::DebugStringRequest>(GetID());
    const auto answer = link->Call(&ObjectService_Stub::DebugString, request);
    if (!answer)
        return {};
    return answer->debug_string();
}

bool RemoteObject::HasDefaultSettings()
{
    const auto request = RequestFor<ZelmProtocolMessage::HasDefaultSettingsRequest>(GetID());
    const auto answer = link->Call(&ObjectService_Stub::HasDefaultSettings, request);
    // An unanswered or failed call reads as having no default settings.
    return answer && answer->has_default_settings();
}

bool RemoteObject::WriteAsDefaults()
{
    const auto request = RequestFor<ZelmProtocolMessage::WriteAsDefaultsRequest>(GetID());
    return link->Call(&ObjectService_Stub::WriteAsDefaults, request).IsOk();
}

bool RemoteObject::RecallDefaultSettings()
{
    return SendRecallDefaultSettings(false);
}

bool RemoteObject::SendReadFromBuffer(const std::string& buffer, bool undoable)
{
    auto request = RequestFor<ZelmProtocolMessage::ReadFromBufferRequest>(GetID());
    request.set_buffer(buffer);
    request.set_should_be_undoable(undoable);
    return link->Call(&ObjectService_Stub::ReadFromBuffer, request).IsOk();
}

bool RemoteObject::SendRecallDefaultSettings(bool undoable)
{
    auto request = RequestFor<ZelmProtocolMessage::RecallDefaultSettingsRequest>(GetID());
    request.set_should_be_undoable(undoable);
    const auto answer = link->Call(&ObjectService_Stub::RecallDefaultSettings, request);
    // True only when the server had defaults to recall, not merely when the call succeeded.
    return answer && answer->had_default_settings();
}

//==============================================================================
bool RemoteObject::IsAttached()
{
    // An invalidated proxy, or one whose digest failed, has id 0 and answers false.
    return GetID() != 0;
}

int64_t RemoteObject::GetID()
{
    std::lock_guard lock(mutex);
    return id;
}

void RemoteObject::SetName(const char* newName)
{
    std::lock_guard lock(mutex);
    // A null name is stored as an empty one.
    name = KeepText(newName != nullptr ? newName : "");
}

const char* RemoteObject::GetName()
{
    std::lock_guard lock(mutex);
    return name;
}

std::string RemoteObject::GetFullPath()
{
    std::lock_guard lock(mutex);
    return fullPath;
}

void RemoteObject::SetFullPath(const std::string& path)
{
    std::lock_guard lock(mutex);
    fullPath = path;
}

std::vector<int64_t> RemoteObject::GetParentIds()
{
    std::lock_guard lock(mutex);
    return parentIds;
}

int32_t RemoteObject::IndexOfParentId(int64_t ancestorId)
{
    std::lock_guard lock(mutex);
    const auto found = std::find(parentIds.begin(), parentIds.end(), ancestorId);
    return found == parentIds.end() ? -1 : static_cast<int32_t>(found - parentIds.begin());
}

std::string RemoteObject::GetDisplayPath(Object* relativeTo)
{
    const std::string path = GetFullPath();
    const std::string base = relativeTo != nullptr ? relativeTo->GetFullPath() : std::string();
    // A base as long as the path or longer, for example the object itself, gives an empty display
    // path.
    if (base.size() >= path.size())
        return {};
    // An object that is not above this one shows the whole path, as for no object at all.
    const bool above = path.compare(0, base.size(), base) == 0 && path[base.size()] == '|';
    // With path "root|osc|0|gain" and base "root|osc", the base matches and is followed by '|', so
    // rest is "0|gain". Without a matching base, a single leading '|' is dropped.
    const std::string rest = path.substr(above ? base.size() + 1 : (path[0] == '|' ? 1 : 0));

    const std::string& separator = GetDisplayPathSeparator();
    std::string result;
    size_t start = 0;
    // The loop runs once past the last '|', so a trailing '|' yields an empty component. An empty
    // component is not a number and is added as it is, unless IsHiddenPathComponent hides it.
    while (start <= rest.size())
    {
        size_t end = rest.find('|', start);
        if (end == std::string::npos)
            end = rest.size();
        const std::string component = rest.substr(start, end - start);
        start = end + 1;
        // For the "0|gain" example, "0" is all digits and shows as "1", and "gain" follows after
        // the separator.
        if (IsHiddenPathComponent(component.c_str()))
            continue;
        const bool number = !component.empty() && std::all_of(component.begin(), component.end(),
                                                              [](char c) { return c >= '0' && c <= '9'; });
        result += (number ? NextNumberText(component) : component) + separator;
    }
    // Removes the separator after the last component. When nothing was added, the result stays
    // empty.
    if (result.size() >= separator.size())
        result.resize(result.size() - separator.size());
    return result;
}

bool RemoteObject::WouldBeOwnAncestor(RemoteObject* object)
{
    // Under childrenMutex: the walk follows the parent pointers it guards.
    for (RemoteObject* above = this; above != nullptr; above = static_cast<RemoteObject*>(above->parent))
        if (above == object)
            return true;
    return false;
}

Object* RemoteObject::GetParent()
{
    {
        // Fast path: a parent that is already resolved is returned under the lock alone.
        std::lock_guard lock(childrenMutex);
        if (parent != nullptr)
            return parent;
    }
    int64_t parentId = 0;
    {
        std::lock_guard lock(mutex);
        if (parentIds.empty())
            return nullptr;
        // Only the first listed id is used.
        parentId = parentIds.front();
    }
    // Looked up with no lock held, as the lookup calls into the client. The state is checked again
    // afterwards.
    boost::intrusive_ptr<RemoteObject> found = LookUp(parentId);
    boost::intrusive_ptr<RemoteObject> previous;
    Object* result = nullptr;
    {
        std::lock_guard childrenLock(childrenMutex);
        if (parent != nullptr)
            return parent; // resolved meanwhile
        std::lock_guard lock(mutex);
        // childrenMutex is taken before mutex, the same order as in Adopt, which locks the child's
        // mutex while childrenMutex is held.
        if (found != nullptr && found->WouldBeOwnAncestor(this))
            found.reset(); // the server named a descendant as the parent
        // The former reference waits in previous until the function returns, so it is released
        // after both locks.
        previous = parentReference;
        parentReference = found;
        // This counted reference exists only while no parent list holds this proxy. Adopt drops it
        // once the parent's list resolves this child.
        parent = found.get();
        result = parent;
    }
    return result;
}

const int32_t* RemoteObject::GetDatabaseTypes()
{
    std::lock_guard lock(mutex);
    // The array ends with the 0 that ApplyDigest appends.
    return databaseTypeArrays.empty() ? nullptr : databaseTypeArrays.back()->data();
}

Poco::UUID RemoteObject::GetDatabaseUuid()
{
    std::lock_guard lock(mutex);
    Poco::UUID uuid;
    // Taken from the newest info. With no info, a default-constructed UUID is returned.
    if (!infos.empty())
        Uuid::FromBytes(infos.back()->uuid(), uuid);
    return uuid;
}

int64_t RemoteObject::GetDatabaseRowId()
{
    std::lock_guard lock(mutex);
    return databaseRowId;
}

Poco::UUID RemoteObject::GetCopiedFromDatabaseUuid()
{
    std::lock_guard lock(mutex);
    return copiedFromUuid;
}

int64_t RemoteObject::GetCopiedFromDatabaseRowId()
{
    std::lock_guard lock(mutex);
    return copiedFromRowId;
}

int64_t RemoteObject::WriteToDatabase(int64_t rowId, const Poco::UUID* uuid)
{
    auto request = RequestFor<ZelmProtocolMessage::WriteToDatabaseRequest>(GetID());
    request.set_database_row_id(rowId);
    if (uuid != nullptr)
        Uuid::ToBytes(*uuid, *request.mutable_new_uuid());
    const auto answer = link->Call(&ObjectService_Stub::WriteToDatabase, request);
    if (!answer)
        return 0;
    return answer->database_row_id();
}

bool RemoteObject::CopyFromDatabase(int64_t rowId, ChangeMode changeMode)
{
    auto request = RequestFor<ZelmProtocolMessage::CopyFromDatabaseRequest>(GetID());
    request.set_database_row_id(rowId);
    // Here only the undoable mode counts as a user action; every other mode, automation included,
    // goes as internal.
    request.set_change_type(changeMode != ServerObject::undoableChangeMode
                                ? ZelmProtocolMessage::OBJECT_CHANGED_INTERNALLY
                                : ZelmProtocolMessage::OBJECT_CHANGED_BY_USER_ACTION);
    const auto answer = link->Call(&ObjectService_Stub::CopyFromDatabase, request);
    if (!answer)
        return false;
    // Info in the answer is appended at once, without waiting for a server message.
    if (answer->has_object_info())
    {
        std::lock_guard lock(mutex);
        infos.push_back(std::make_unique<ZelmProtocolMessage::ObjectInfo>(answer->object_info()));
    }
    return true;
}

boost::intrusive_ptr<Object> RemoteObject::GetResolvedObject(boost::intrusive_ptr<Object>& reference)
{
    int64_t targetId = -1;
    {
        std::lock_guard lock(mutex);
        // Only an object-alias descriptor redirects: its value, when it is an Int64, is the target
        // id, and any other kind gives 0 and so a null reference. Any other object resolves to
        // itself. reference holds the counted target, and the same pointer is returned.
        if (descriptor != nullptr && descriptor->GetType() == ParameterDescriptor::ObjectAlias)
            targetId = value.GetKind() == Value::Int64 ? value.GetInt64() : 0;
    }
    if (targetId < 0)
        reference = this;
    else
        reference = targetId != 0 ? LookUp(targetId) : nullptr;
    return reference;
}

//==============================================================================
int32_t RemoteObject::GetNumChildren()
{
    std::lock_guard lock(childrenMutex);
    return static_cast<int32_t>(children.size());
}

Object* RemoteObject::GetChild(int32_t index)
{
    int64_t childId = 0;
    {
        std::lock_guard lock(childrenMutex);
        // Negative or out-of-range indexes give null.
        if (index < 0 || index >= static_cast<int32_t>(children.size()))
            return nullptr;
        if (children[static_cast<size_t>(index)].proxy != nullptr)
            return children[static_cast<size_t>(index)].proxy.get();
        childId = children[static_cast<size_t>(index)].id;
    }
    // Resolved without the lock, which no call may hold; the entry is looked for again after.
    boost::intrusive_ptr<RemoteObject> found = LookUp(childId);
    if (found == nullptr)
        return nullptr;
    boost::intrusive_ptr<RemoteObject> droppedParent; // let go after the lock
    Object* result = nullptr;
    {
        std::lock_guard lock(childrenMutex);
        const auto entry = std::find_if(children.begin(), children.end(),
                                        [&](const ChildEntry& child) { return child.id == childId; });
        if (entry == children.end())
            return nullptr; // removed meanwhile
        if (entry->proxy == nullptr)
        {
            // A child that Adopt refuses stays unresolved, and found is released on return.
            if (!Adopt(*found, droppedParent))
                return nullptr;
            // swap moves the proxy into the entry and leaves found empty, so no count changes.
            entry->proxy.swap(found);
        }
        result = entry->proxy.get();
    }
    return result;
}

bool RemoteObject::Adopt(RemoteObject& child, boost::intrusive_ptr<RemoteObject>& droppedParent)
{
    // A child list holds only children whose parent it is, and a child holds its parent only when
    // no list does: every counted reference between proxies then runs along a parent pointer, one
    // way, and as the parent pointers make no cycle, neither do the references. A server that claims
    // an ancestor as a child, or a child that has another parent, would make them go round.
    if ((child.parent != nullptr && child.parent != this) || WouldBeOwnAncestor(&child))
        return false;
    // Must run under childrenMutex, which guards parent. The child's own mutex guards its
    // parentReference.
    child.parent = this;
    std::lock_guard lock(child.mutex);
    // Only a reference to this very proxy is dropped. It leaves through droppedParent so that the
    // caller releases it after the lock.
    if (child.parentReference.get() == this)
        droppedParent.swap(child.parentReference);
    return true;
}

Object* RemoteObject::GetChildAt(int32_t index)
{
    std::lock_guard lock(childrenMutex);
    if (index < 0 || index >= static_cast<int32_t>(children.size()))
        return nullptr;
    // Unlike GetChild, this never resolves anything: an unresolved entry gives null and no call is
    // made.
    return children[static_cast<size_t>(index)].proxy.get();
}

int32_t RemoteObject::IndexOfResolvedChild(RemoteObject* child)
{
    std::lock_guard lock(childrenMutex);
    for (size_t i = 0; i < children.size(); ++i)
        if (children[i].proxy.get() == child)
            return static_cast<int32_t>(i);
    return -1;
}

Object* RemoteObject::FindChild(const char* childName)
{
    return Object::FindChild(childName);
}

Object* RemoteObject::FindObjectByPath(const std::string& path)
{
    return Object::FindObjectByPath(path);
}

int32_t RemoteObject::IndexOfChildNamed(const char* childName)
{
    return Object::IndexOfChildNamed(childName);
}

int32_t RemoteObject::IndexOfChild(Object* child)
{
    return Object::IndexOfChild(child);
}

bool RemoteObject::HasDynamicChildren()
{
    const auto request = RequestFor<ZelmProtocolMessage::HasDynamicChildrenRequest>(GetID());
    const auto answer = link->Call(&ObjectService_Stub::HasDynamicChildren, request);
    // Tested with answered rather than IsOk, so the flag is read also from an answer that reports
    // a failure. CanCreateChild and CanCreateType work the same way.
    return answer.answered && answer->has_dynamic_children();
}

bool RemoteObject::CanCreateChild()
{
    const auto request = RequestFor<ZelmProtocolMessage::CanCreateChildRequest>(GetID());
    const auto answer = link->Call(&ObjectService_Stub::CanCreateChildObject, request);
    return answer.answered && answer->can_create_child();
}

const char* RemoteObject::GetChildStorageTypeName()
{
    std::lock_guard lock(mutex);
    return childStorageTypeName;
}

bool RemoteObject::CanCreateType(const char* typeName)
{
    auto request = RequestFor<ZelmProtocolMessage::CanCreateTypeRequest>(GetID());
    request.set_storage_type_name(typeName != nullptr ? typeName : "");
    const auto answer = link->Call(&ObjectService_Stub::CanCreateType, request);
    return answer.answered && answer->can_create_type();
}

int32_t RemoteObject::CreateChild(int32_t index, int32_t count, ChangeMode changeMode)
{
    auto request = RequestFor<ZelmProtocolMessage::CreateChildRequest>(GetID());
    // Only direct mode goes as internal here; automation, unlike in ChangeTypeOf, goes as a user
    // action.
    request.set_change_type(changeMode == ServerObject::directChangeMode
                                ? ZelmProtocolMessage::OBJECT_CHANGED_INTERNALLY
                                : ZelmProtocolMessage::OBJECT_CHANGED_BY_USER_ACTION);
    request.set_start_index(index);
    request.set_num_objects(count);
    const auto answer = link->Call(&ObjectService_Stub::CreateChildObject, request);
    if (!answer)
        return 0;
    // Ids go in at the start index that the server answered, not the one asked for. The returned
    // count is the number of ids the server sent, before InsertChildIds drops any.
    InsertChildIds(answer->start_index(),
                   std::vector<int64_t>(answer->child_object_id().begin(), answer->child_object_id().end()));
    return answer->child_object_id_size();
}

bool RemoteObject::DeleteChild(int32_t index, int32_t count, ChangeMode changeMode)
{
    auto request = RequestFor<ZelmProtocolMessage::DeleteChildRequest>(GetID());
    request.set_start_index(index);
    request.set_num_objects(count);
    request.set_change_type(ChangeTypeOf(changeMode));
    // The local child list is not changed here; a deletion shows only when the server publishes
    // it.
    return link->Call(&ObjectService_Stub::DeleteChildObject, request).IsOk();
}

void RemoteObject::RearrangeChild(const std::vector<int32_t>& newPositions, ChangeMode changeMode)
{
    auto request = RequestFor<ZelmProtocolMessage::RearrangeChildRequest>(GetID());
    for (const int32_t position : newPositions)
        request.add_index(position);
    request.set_change_type(ChangeTypeOf(changeMode));
    // Sent without waiting. The local order changes only through a rearranged message.
    link->CallUnawaited(&ObjectService_Stub::RearrangeChildObject, request, CallDeadline::Ordinary());
}

bool RemoteObject::IsOwnOrAncestorId(int64_t objectId)
{
    std::lock_guard lock(mutex);
    return objectId == id || std::find(parentIds.begin(), parentIds.end(), objectId) != parentIds.end();
}

void RemoteObject::InsertChildIds(int32_t start, const std::vector<int64_t>& ids)
{
    for (size_t i = 0; i < ids.size(); ++i)
    {
        const int64_t childId = ids[i];
        // Each id is checked against the list as it grows, so a batch with repeated ids adds each
        // one only once.
        if (childId == 0 || IsOwnOrAncestorId(childId))
            continue;
        // IsOwnOrAncestorId is asked before childrenMutex is taken, so this proxy's mutex and
        // childrenMutex are never held together here.
        std::lock_guard lock(childrenMutex);
        if (std::any_of(children.begin(), children.end(),
                        [&](const ChildEntry& entry) { return entry.id == childId; }))
            continue;
        // A skipped id still uses up its position. A position past the end appends: ids 8 and 9 at
        // start 5 into a list of 3 put 8 at the end (5 ≥ 3) and 9 after it (6 ≥ 4).
        const int64_t position = static_cast<int64_t>(start) + static_cast<int64_t>(i);
        if (position < 0 || position >= static_cast<int64_t>(children.size()))
            children.push_back({nullptr, childId});
        else
            children.insert(children.begin() + position, ChildEntry{nullptr, childId});
    }
}

void RemoteObject::DetachChildren(int32_t index, int32_t count, bool)
{
    std::vector<ChildEntry> detached;
    {
        std::lock_guard lock(childrenMutex);
        const int32_t size = static_cast<int32_t>(children.size());
        // A negative or out-of-range start and a count below 1 do nothing.
        if (index < 0 || index >= size || count < 1)
            return;
        // A count past the end is cut: index 2 and count 10 on 4 entries detach 2.
        count = std::min(count, size - index);
        const auto first = children.begin() + index;
        const auto last = first + count;
        for (auto entry = first; entry != last; ++entry)
        {
            if (entry->proxy != nullptr && entry->proxy->parent == this)
                entry->proxy->parent = nullptr;
            detached.push_back(std::move(*entry));
        }
        children.erase(first, last);
    }
    // The references go without the lock: a last one takes the proxy out of the client's tables.
}

//==============================================================================
void RemoteObject::RetainReference()
{
    std::lock_guard lock(countMutex);
    ++referenceCount;
}

bool RemoteObject::TryRetain()
{
    std::lock_guard lock(countMutex);
    // Fails once the last release has begun, so the count cannot climb back from zero.
    if (releasing)
        return false;
    ++referenceCount;
    return true;
}

void RemoteObject::ReleaseReference()
{
    bool last = false;
    std::shared_ptr<ClientLink> orphaned;
    {
        std::lock_guard lock(countMutex);
        --referenceCount;
        // releasing lets this branch run only once per proxy: a retain and release after it, or a
        // count that goes below zero, schedules no second deletion.
        if (referenceCount <= 0 && !releasing)
            last = releasing = true;
        else if (link->IsSevered())
            orphaned = link; // with the client gone, a proxy kept above this one may go now
    }
    if (last)
    {
        // Unregistering comes before scheduling, so the client stops handing this proxy out before
        // it is queued for deletion.
        UnregisterFromClient();
        link->ScheduleDeletion(this);
    }
    else if (orphaned != nullptr)
        orphaned->DeleteScheduledObjects();
}

int32_t RemoteObject::GetReferenceCount()
{
    std::lock_guard lock(countMutex);
    return referenceCount;
}

bool RemoteObject::HasHeldDescendant()
{
    std::lock_guard lock(childrenMutex);
    for (const ChildEntry& entry : children)
    {
        // A count above 1 means something besides this list holds the child.
        RemoteObject* child = entry.proxy.get();
        // A child that names another parent walks up through that one.
        if (child != nullptr && child->parent == this &&
            (child->GetReferenceCount() > 1 || child->HasHeldDescendant()))
            return true;
    }
    return false;
}

//==============================================================================
ParameterDescriptor* RemoteObject::GetParameterDescriptor()
{
    std::lock_guard lock(mutex);
    // With no descriptor, the shared dummy descriptor is returned, so the result is not null.
    if (descriptor == nullptr)
        return &DummyParameterDescriptor::GetInstance();
    return descriptor.get();
}

bool RemoteObject::HasValue()
{
    std::lock_guard lock(mutex);
    return descriptor != nullptr;
}

Value RemoteObject::GetValue()
{
    std::lock_guard lock(mutex);
    return value;
}

std::optional<Value> RemoteObject::GetPendingValue()
{
    std::lock_guard lock(mutex);
    return pendingValue;
}

void RemoteObject::SetValue(const Value& newValue, ChangeMode changeMode)
{
    // The id is set later under the lock, together with the value, so the request and the state
    // are read together.
    auto request = RequestFor<ZelmProtocolMessage::SetValueRequest>(0);
    {
        std::lock_guard lock(mutex);
        if (id == 0)
            return;
        // Compared with the pending value when there is one. Setting 5 twice while the first 5 is
        // in flight sends once; setting the stored value back while another value is pending still
        // sends.
        if ((pendingValue.has_value() ? *pendingValue : value) == newValue)
            return;
        // The stored value is not changed here; it follows the server's value-changed message.
        // Meanwhile GetPendingValue shows the edit.
        pendingValue = newValue;
        request.mutable_object_path()->set_id(id);
        const Value mapped =
            descriptor != nullptr ? descriptor->MapValueThroughRemapping(newValue) : newValue;
        mapped.ToMessage(*request.mutable_value());
        request.set_change_type(ChangeTypeOf(changeMode));
    }
    // The completion holds the proxy; it ends the edit whatever the server answered, so that an edit
    // the server refused or never applied does not hold back the next one of the same value.
    boost::intrusive_ptr<RemoteObject> self(this);
    link->CallUnawaited(&ObjectService_Stub::SetValue, request, CallDeadline::Ordinary(),
                        [self, newValue](auto&) { self->EndValueEdit(newValue); });
}

void RemoteObject::EndValueEdit(const Value& sent)
{
    std::lock_guard lock(mutex);
    // Clears only when the pending value is still the one this completion sent, so a newer edit
    // stays pending.
    if (pendingValue.has_value() && *pendingValue == sent)
        pendingValue.reset();
}

void RemoteObject::SetValueByRelativeSteps(int32_t steps, bool coarseChange, ChangeMode changeMode)
{
    const int64_t objectId = GetID();
    if (objectId == 0)
        return;
    auto request = RequestFor<ZelmProtocolMessage::SetValueByRelativeStepsRequest>(objectId);
    request.set_step(steps);
    request.set_coarse_change(coarseChange);
    request.set_change_type(ChangeTypeOf(changeMode));
    link->CallUnawaited(&ObjectService_Stub::SetValueByRelativeSteps, request, CallDeadline::Ordinary());
}

void RemoteObject::SuggestValue(const Value& suggested)
{
    // No pending state is kept; the suggestion is remapped and sent without waiting.
    auto request = RequestFor<ZelmProtocolMessage::SuggestValueRequest>(0);
    {
        std::lock_guard lock(mutex);
        request.mutable_object_path()->set_id(id);
        const Value mapped =
            descriptor != nullptr ? descriptor->MapValueThroughRemapping(suggested) : suggested;
        mapped.ToMessage(*request.mutable_value());
    }
    link->CallUnawaited(&ObjectService_Stub::SuggestValue, request, CallDeadline::Ordinary());
}

bool RemoteObject::IsValueEditable()
{
    std::lock_guard lock(mutex);
    return valueEditable;
}

bool RemoteObject::ReadFromBufferUndoable(const std::string& buffer)
{
    return SendReadFromBuffer(buffer, true);
}

bool RemoteObject::RecallDefaultSettingsUndoable()
{
    return SendRecallDefaultSettings(true);
}

void RemoteObject::CollectModulationTargets(std::vector<boost::intrusive_ptr<Object>>& targets)
{
    const int64_t objectId = GetID();
    if (const ClientLink::Reached client = link->Reach())
        client->CollectModulationTargets(&objectId, targets);
}

std::string RemoteObject::GetValueAsText(const Value& asked)
{
    const std::shared_ptr<RemoteParameterDescriptor> held = GetDescriptor();
    // A string list answers its texts itself, without a call.
    const bool cached = held == nullptr || held->GetType() != ParameterDescriptor::StringList;
    {
        std::lock_guard lock(mutex);
        // The cache answers only for the current value. Any other value asked for is converted
        // again each time.
        if (cached && asked == value && valueText.has_value())
            return *valueText;
    }
    const ParameterDescriptor& answering = held != nullptr ? static_cast<const ParameterDescriptor&>(*held)
                                                           : DummyParameterDescriptor::GetInstance();
    std::string text = answering.ConvertValueToText(asked);
    if (cached)
    {
        // Kept only while it is still the text of the current value of the same descriptor.
        std::lock_guard lock(mutex);
        // Checked again after the conversion made without the lock. If the value or the descriptor
        // changed meanwhile, or another thread stored a text, the text is returned but not kept.
        if (asked == value && descriptor == held && !valueText.has_value())
            valueText = text;
    }
    return text;
}

UndoManagerBase* RemoteObject::GetUndoManager()
{
    std::lock_guard lock(mutex);
    return undoManager.get();
}

void RemoteObject::SetValueDirect(const Value& newValue, ChangeMode changeMode)
{
    // Changes only the local copy, between the begin and end notifications, and makes no call to
    // the server.
    BeginValueChange(newValue);
    StoreValue(newValue);
    EndValueChange(changeMode);
}

void RemoteObject::StoreValue(const Value& newValue)
{
    std::lock_guard lock(mutex);
    value = newValue;
}

//==============================================================================
void RemoteObject::AdjustNotificationDepth(int32_t delta)
{
    // Takes no lock itself; its declaration names proxyListenerMutex as the guard of this depth,
    // which every proxy shares.
    proxyNotificationDepth += delta;
}

int32_t RemoteObject::GetNotificationDepth()
{
    return proxyNotificationDepth;
}

Object::Listener* RemoteObject::GetNotificationPublisher()
{
    return nullptr;
}

std::mutex& RemoteObject::GetListenerMutex()
{
    return proxyListenerMutex;
}

Object::DeferredListenerCleanup& RemoteObject::GetDeferredListenerCleanup()
{
    return proxyDeferredCleanup;
}

void RemoteObject::DescriptorChanged(ParameterDescriptor*)
{
    std::lock_guard lock(mutex);
    // The cached text may no longer match how the descriptor shows the value, so it is dropped.
    valueText.reset();
}

//==============================================================================
void RemoteObject::OnServerMessage(const ServerPublishMessage& message)
{
    // Held while the message is handled: a listener may let go of the last other reference.
    boost::intrusive_ptr<RemoteObject> self(this);
    switch (message.server_message_type_case())
    {
    case ServerPublishMessage::kObjectDeleted:
        // Unregistering first stops the client from routing further messages to this proxy; the
        // proxy is then invalidated and its listeners are told.
        UnregisterFromClient();
        Invalidate();
        NotifyDeletedDeferred();
        break;
    case ServerPublishMessage::kObjectEnablementChanged:
    {
        std::lock_guard lock(mutex);
        enabled = message.object_enablement_changed().enabled();
    }
        NotifyEnablementChanged();
        break;
    case ServerPublishMessage::kObjectRenamed:
    {
        // Names that a path cannot carry are ignored, as the client's tables ignore them.
        const std::string& newName = message.object_renamed().name();
        if (IsValidName(newName.c_str()) && newName.find('\0') == std::string::npos)
            SetNameIfChanged(newName.c_str());
        break;
    }
    case ServerPublishMessage::kObjectValueChanged:
        HandleValueChanged(message);
        break;
    case ServerPublishMessage::kObjectValueDescriptorReassigned:
        HandleDescriptorReassigned(message.object_value_descriptor_reassigned().value_descriptor_id());
        break;
    case ServerPublishMessage::kObjectInfoChanged:
    {
        std::lock_guard lock(mutex);
        // Appended, not replaced, so pointers from GetObjectInfo stay valid.
        infos.push_back(
            std::make_unique<ZelmProtocolMessage::ObjectInfo>(message.object_info_changed().info()));
    }
        NotifyInfoChanged();
        break;
    case ServerPublishMessage::kObjectDatabaseIdChanged:
    {
        const auto& changed = message.object_database_id_changed();
        {
            std::lock_guard lock(mutex);
            // A copy of the newest info with the new uuid is appended, so the other info fields
            // carry over and older pointers stay valid.
            auto info = std::make_unique<ZelmProtocolMessage::ObjectInfo>(
                infos.empty() ? ZelmProtocolMessage::ObjectInfo() : *infos.back());
            info->set_uuid(changed.uuid());
            infos.push_back(std::move(info));
            databaseRowId = changed.row_id();
            Uuid::FromBytes(changed.copied_from_uuid(), copiedFromUuid);
            copiedFromRowId = changed.copied_from_row_id();
        }
        NotifyDatabaseIdChanged(changed.changed_during_write());
        break;
    }
    case ServerPublishMessage::kObjectRecallStarted:
        NotifyRecallStarted();
        break;
    case ServerPublishMessage::kObjectRecallCompleted:
        NotifyRecallCompleted();
        break;
    case ServerPublishMessage::kObjectChildChanged:
        HandleChildChanged(message.object_child_changed().child_index(),
                           message.object_child_changed().new_child_object_id());
        break;
    case ServerPublishMessage::kObjectChildAdded:
    {
        const auto& added = message.object_child_added();
        // With 3 children and ids 2 added at start 7, first is 3 and count is min(2, 5 - 3) = 2.
        // If one of the ids was already listed, count is min(2, 4 - 3) = 1.
        const int32_t before = GetNumChildren();
        InsertChildIds(added.start_index(),
                       std::vector<int64_t>(added.child_object_id().begin(), added.child_object_id().end()));
        // Listeners hear of positions that exist, whatever the peer claimed: ids for positions
        // outside the list were appended.
        const int32_t first =
            added.start_index() < 0 || added.start_index() > before ? before : added.start_index();
        const int32_t count = std::min(added.child_object_id_size(), GetNumChildren() - first);
        if (count > 0)
            NotifyChildAdded(first, count);
        break;
    }
    case ServerPublishMessage::kObjectChildDeleted:
        RemoveChildren(message.object_child_deleted().start_index(),
                       message.object_child_deleted().num_objects(), false);
        break;
    case ServerPublishMessage::kObjectChildRearranged:
        HandleChildRearranged(std::vector<int32_t>(message.object_child_rearranged().index().begin(),
                                                   message.object_child_rearranged().index().end()));
        break;
    default:
        break;
    }
}

void RemoteObject::HandleValueChanged(const ServerPublishMessage& message)
{
    const std::shared_ptr<RemoteParameterDescriptor> held = GetDescriptor();
    // Without a descriptor the message is ignored, since its value cannot be unmapped.
    if (held == nullptr)
        return;
    const auto& changed = message.object_value_changed();
    Value sent;
    sent.FromMessage(changed.value());
    const Value newValue = held->UnmapValueThroughRemapping(sent);
    BeginValueChange(newValue);
    {
        std::lock_guard lock(mutex);
        // The server's text replaces the cache even when it is empty, so an empty text is then
        // cached.
        valueText = changed.value_as_text();
        value = newValue;
    }
    EndValueChange(ServerObject::directChangeMode);
    // Any server change clears the pending edit, whatever its value, after listeners have been
    // told.
    std::lock_guard lock(mutex);
    pendingValue.reset();
}

void RemoteObject::HandleDescriptorReassigned(int64_t descriptorId)
{
    std::shared_ptr<RemoteParameterDescriptor> newDescriptor;
    if (const ClientLink::Reached client = link->Reach())
        newDescriptor = client->GetRemoteParameterDescriptor(descriptorId);
    if (newDescriptor != nullptr && !newDescriptor->HasReadDigest())
        newDescriptor.reset(); // a descriptor the server cannot describe describes nothing
    std::shared_ptr<RemoteParameterDescriptor> oldDescriptor;
    {
        std::lock_guard lock(mutex);
        valueText.reset();
        oldDescriptor = descriptor;
        if (oldDescriptor != nullptr)
            formerDescriptors.push_back(oldDescriptor);
        // An unknown id, or one whose digest has not been read, leaves the proxy with no
        // descriptor. HasValue then answers false and later value messages are ignored.
        descriptor = newDescriptor;
    }
    if (oldDescriptor != nullptr)
        oldDescriptor->RemoveListener(this);
    if (newDescriptor != nullptr)
        newDescriptor->AddListener(this);
    NotifyValueDescriptorReassigned();
}

void RemoteObject::HandleChildChanged(int32_t childIndex, int64_t newChildId)
{
    // Ids of this object or its ancestors are refused before any lookup.
    if (IsOwnOrAncestorId(newChildId))
        return;
    boost::intrusive_ptr<RemoteObject> replacement = LookUp(newChildId);
    if (replacement == nullptr)
        return;
    boost::intrusive_ptr<RemoteObject> replaced;
    boost::intrusive_ptr<RemoteObject> droppedParent;
    bool refresh = false;
    {
        std::lock_guard lock(childrenMutex);
        if (childIndex < 0 || childIndex >= static_cast<int32_t>(children.size()))
            return;
        ChildEntry& entry = children[static_cast<size_t>(childIndex)];
        // The same id keeps the entry. The child refetches its state, and listeners get the child
        // itself.
        if (entry.id == newChildId)
        {
            refresh = true;
            if (entry.proxy == nullptr && Adopt(*replacement, droppedParent))
                entry.proxy = replacement;
        }
        else
        {
            if (WouldBeOwnAncestor(replacement.get()))
                return;
            // The former proxy is held until after the lock and handed to listeners as the
            // replaced child.
            replaced = entry.proxy;
            if (replaced != nullptr && replaced->parent == this)
                replaced->parent = nullptr;
            // A replacement that another proxy holds as its child is left for GetChild to resolve.
            entry = {Adopt(*replacement, droppedParent) ? replacement : nullptr, newChildId};
        }
    }
    // Refresh and the notification run after the lock, as Refresh calls the server.
    if (refresh)
    {
        replacement->Refresh();
        NotifyChildChanged(childIndex, replacement.get());
        return;
    }
    NotifyChildChanged(childIndex, replaced.get());
}

void RemoteObject::HandleChildRearranged(const std::vector<int32_t>& newPositions)
{
    std::vector<ChildEntry> previous;
    {
        std::lock_guard lock(childrenMutex);
        // Only a permutation of the children is applied: anything else would lose or repeat one.
        if (newPositions.size() != children.size())
            return;
        std::vector<bool> taken(children.size(), false);
        for (const int32_t position : newPositions)
        {
            if (position < 0 || position >= static_cast<int32_t>(children.size()) ||
                taken[static_cast<size_t>(position)])
                return;
            taken[static_cast<size_t>(position)] = true;
        }
        std::vector<ChildEntry> arranged(children.size());
        // Entry i moves to newPositions[i]: with positions 2, 0, 1, the entries A, B, C become B,
        // C, A.
        for (size_t i = 0; i < children.size(); ++i)
            arranged[static_cast<size_t>(newPositions[i])] = children[i];
        previous.swap(children);
        children.swap(arranged);
    }
    // The copies left in previous are dropped after the lock, since holders of childrenMutex let
    // go of no reference.
    previous.clear();
    NotifyChildRearranged(newPositions);
}

} // namespace Corvane
