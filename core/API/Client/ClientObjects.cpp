// The client's object directory: its proxy tables, the lookups that fill them, the renames and
// replaced children that keep them right, and the object queries that answer proxies or values.
#include "API/Client/Client.h"
#include "API/Client/ClientLink.h"
#include "API/Client/RemoteObject.h"
#include "API/Message/ObjectMessages.zmqrpc.h"

#include <algorithm>

namespace Corvane
{

using ZelmProtocolMessage::ObjectService_Stub;

namespace
{

/** The key of a path in the path table: the empty path is kept as "|". */
std::string PathKey(const std::string& path)
{
    return path.empty() ? std::string("|") : path;
}

/** False for a path on which the server, starting at its root, does not reach the object of these
    ancestors: an empty component is skipped there and ".." climbs to the parent, and an object
    outside the tree (a pool's, or one taken out of it) has one name more than it has ancestors, so
    that its path leads from the root to another object or to none.
*/
bool LeadsToObject(const std::string& path, size_t ancestors)
{
    // The root path names only the object with no parent ids: any other object reached as "|"
    // would have a count of names that no ancestor list can match.
    if (path == "|")
        return ancestors == 0;
    size_t names = 0;
    // A leading separator is skipped, so "|a|b" and "a|b" both count two names. For "|a|b" with
    // two ancestors: "a" ends at 2, "b" at 4, start becomes 5 and the loop stops with 2 == 2.
    size_t start = path.size() > 0 && path[0] == '|' ? 1 : 0;
    // The bound includes the size itself, so a trailing separator as in "a|" leaves one more,
    // empty, component, which the next check turns into false.
    while (start <= path.size())
    {
        size_t end = path.find('|', start);
        if (end == std::string::npos)
            end = path.size();
        const size_t length = end - start;
        // An empty component (from "a||b" or a trailing "|") or a ".." component is resolved
        // differently by the server, so the path cannot stand for the object in the table.
        if (length == 0 || (length == 2 && path.compare(start, 2, "..") == 0))
            return false;
        ++names;
        start = end + 1;
    }
    return names == ancestors;
}

} // namespace

//==============================================================================
void Client::RegisterRemoteObject(const std::string& path, RemoteObject* proxy)
{
    // Detached proxies never enter the tables.
    if (proxy == nullptr || !proxy->IsAttached())
        return;
    const std::string key = PathKey(path);
    // Read before the lock is taken; they decide both the path check and the parent entries.
    const std::vector<int64_t> parentIds = proxy->GetParentIds();
    std::lock_guard lock(objectMutex);
    // The latest proxy registered for an id takes its id entry, so two threads that each made a
    // proxy for one id leave the later one here; UnregisterRemoteObject checks for that.
    objectsById[proxy->GetID()] = proxy;
    if (LeadsToObject(key, parentIds.size()))
    {
        auto& byPath = objectsByPath.get<ByPath>();
        // Erased first so that afterwards the path names only this proxy.
        byPath.erase(key);
        byPath.insert({key, proxy});
    }
    // One entry under each ancestor id, so that renaming or removing any ancestor finds this
    // proxy.
    for (const int64_t parentId : parentIds)
        objectsByParentId.emplace(parentId, proxy);
}

void Client::UnregisterRemoteObject(RemoteObject* proxy)
{
    const int64_t objectId = proxy->GetID();
    const std::vector<int64_t> parentIds = proxy->GetParentIds();
    std::lock_guard lock(objectMutex);
    // Drops the proxy's path entry under whatever path it was entered, including one a rename gave
    // it.
    objectsByPath.get<ByProxy>().erase(proxy);
    // Another proxy of the same id, made later, keeps its entry.
    const auto found = objectsById.find(objectId);
    if (found != objectsById.end() && found->second == proxy)
        objectsById.erase(found);
    // Only this proxy's entries leave each ancestor's range; other proxies under the same ancestor
    // keep theirs, and the iterator advances through erase's return value.
    for (const int64_t parentId : parentIds)
    {
        const auto [first, last] = objectsByParentId.equal_range(parentId);
        for (auto entry = first; entry != last;)
            entry = entry->second == proxy ? objectsByParentId.erase(entry) : std::next(entry);
    }
}

// Takes no lock of its own and touches no proxy: the proxies stay alive and are only no longer
// found.
void Client::ClearObjectTables()
{
    objectsById.clear();
    objectsByParentId.clear();
    objectsByPath.clear();
}

// Reached with objectMutex held by both finders, so UnregisterRemoteObject locks it a second time
// here. A detached proxy is dropped from the tables and answers none, which makes the caller build
// a fresh one.
boost::intrusive_ptr<RemoteObject> Client::TakeRegisteredObject(RemoteObject* proxy)
{
    if (!proxy->IsAttached())
    {
        UnregisterRemoteObject(proxy);
        return {};
    }
    // Taken under the lock: a proxy whose last reference went is on its way to deletion.
    if (!proxy->TryRetain())
        return {};
    // TryRetain already counted the reference, so the pointer adopts it without adding another.
    return boost::intrusive_ptr<RemoteObject>(proxy, false);
}

boost::intrusive_ptr<RemoteObject> Client::FindRegisteredObjectById(int64_t objectId)
{
    std::lock_guard lock(objectMutex);
    const auto found = objectsById.find(objectId);
    return found != objectsById.end() ? TakeRegisteredObject(found->second) : nullptr;
}

boost::intrusive_ptr<RemoteObject> Client::FindRegisteredObjectByPath(const std::string& path)
{
    std::lock_guard lock(objectMutex);
    auto& byPath = objectsByPath.get<ByPath>();
    const auto found = byPath.find(PathKey(path));
    return found != byPath.end() ? TakeRegisteredObject(found->proxy) : nullptr;
}

//==============================================================================
boost::intrusive_ptr<RemoteObject> Client::GetRemoteObject(int64_t objectId)
{
    // No proxies once disconnected, not even registered ones.
    if (isDisconnected.load())
        return {};
    if (auto registered = FindRegisteredObjectById(objectId))
        return registered;
    // On a miss the proxy is built from the id; two threads missing at once each build one, and
    // the later registration wins the id entry.
    boost::intrusive_ptr<RemoteObject> made(new RemoteObject(*this, objectId));
    if (!made->IsAttached())
        return {}; // its reference goes here, which schedules it for deletion
    // Entered under the path the proxy reports, not under anything asked.
    RegisterRemoteObject(made->GetFullPath(), made.get());
    return made;
}

boost::intrusive_ptr<RemoteObject> Client::GetRemoteObjectByPath(const std::string& path)
{
    if (isDisconnected.load())
        return {};
    if (auto registered = FindRegisteredObjectByPath(path))
        return registered;
    // Built from the path key, so an empty path asks for "|"; it is then entered under its own
    // full path, which may be spelled differently from the one asked.
    boost::intrusive_ptr<RemoteObject> made(new RemoteObject(*this, PathKey(path)));
    if (!made->IsAttached())
        return {};
    RegisterRemoteObject(made->GetFullPath(), made.get());
    return made;
}

boost::intrusive_ptr<Object> Client::FindObjectById(int64_t objectId)
{
    return GetRemoteObject(objectId);
}

// Unlike GetRemoteObjectByPath, this never consults the path table: it always asks the server for
// the id first, then reuses any proxy registered for that id. Id 0 means the server named nothing.
boost::intrusive_ptr<Object> Client::FindObjectByPath(const std::string& path)
{
    if (isDisconnected.load())
        return {};
    const int64_t objectId = GetObjectIdForPath(path);
    if (objectId == 0)
        return {};
    return GetRemoteObject(objectId);
}

// Descriptor ids of 0 are skipped. The cache only keeps weak references, so held keeps prefetched
// descriptors alive until the proxies built next have taken them.
template <typename Digests>
void Client::PrefetchDescriptorsOf(const Digests& digests,
                                   std::vector<std::shared_ptr<RemoteParameterDescriptor>>& held)
{
    std::vector<int64_t> descriptorIds;
    for (const auto& digest : digests)
        if (digest.value_descriptor_id() != 0)
            descriptorIds.push_back(digest.value_descriptor_id());
    // A single one is left to its proxy: one call either way.
    if (descriptorIds.size() >= 2)
        PrefetchParameterDescriptors(descriptorIds, held);
}

void Client::FindObjectsByPaths(const std::vector<std::string>& paths,
                                std::vector<boost::intrusive_ptr<Object>>& objects)
{
    objects.clear();
    // An empty or disconnected lookup still answers one empty entry per path.
    if (paths.empty() || isDisconnected.load())
    {
        objects.resize(paths.size());
        return;
    }
    if (paths.size() == 1)
    {
        // A single path goes through GetRemoteObjectByPath, with no batch request.
        objects.push_back(GetRemoteObjectByPath(paths.front()));
        return;
    }

    // Sized up front, so that answers can be filled in at any position and unresolved paths stay
    // empty.
    objects.resize(paths.size());
    ZelmProtocolMessage::GetMultipleDigestsRequest request;
    // For each request entry, the indices of the paths that asked for it: for unregistered paths
    // {"a","b","a"}, the request is {"a","b"} and positions is {{0,2},{1}}.
    std::vector<std::vector<size_t>> positions; // per request entry
    for (size_t i = 0; i < paths.size(); ++i)
    {
        // Paths already in the table are answered locally and never reach the server.
        if (auto registered = FindRegisteredObjectByPath(paths[i]))
        {
            objects[i] = std::move(registered);
            continue;
        }
        const std::string key = PathKey(paths[i]);
        // Duplicates are found by a linear scan over the entries asked so far.
        const auto& asked = request.object_path();
        const auto same =
            std::find_if(asked.begin(), asked.end(),
                         [&](const ZelmProtocolMessage::ObjectPath& entry) { return entry.path() == key; });
        if (same != asked.end())
        {
            positions[static_cast<size_t>(same - asked.begin())].push_back(i);
            continue;
        }
        request.add_object_path()->set_path(key);
        positions.push_back({i});
    }
    // Every path was answered from the table.
    if (request.object_path_size() == 0)
        return;

    const auto answer = link->Call(&ObjectService_Stub::GetMultipleDigests, request);
    // A failed call leaves only the unresolved positions empty; the registered ones stay filled.
    if (!answer)
        return;

    std::vector<std::shared_ptr<RemoteParameterDescriptor>> descriptors;
    PrefetchDescriptorsOf(answer->digest(), descriptors);

    // The peer may answer more digests than were asked for: those have no position.
    const int count = std::min(answer->digest_size(), request.object_path_size());
    // Held across the whole loop; RegisterRemoteObject locks it again inside.
    std::lock_guard lock(objectMutex);
    for (int k = 0; k < count; ++k)
    {
        const auto& digest = answer->digest(k);
        // Id 0 means the server found nothing for that path, so its positions stay empty.
        if (digest.object_id() == 0)
            continue;
        // The table is not checked again here, so a proxy another thread registered for the id
        // since the first lookup loses its id entry to this one.
        boost::intrusive_ptr<RemoteObject> made(new RemoteObject(*this, digest));
        if (!made->IsAttached())
            continue; // its position stays empty
        // Entered under the requested key, not the proxy's reported path, and only if
        // LeadsToObject accepts it. Each position that asked for the key then shares the same
        // proxy.
        RegisterRemoteObject(request.object_path(k).path(), made.get());
        for (const size_t position : positions[static_cast<size_t>(k)])
            objects[position] = made;
    }
}

void Client::FindObjectsUnderPath(const std::string& path, std::vector<boost::intrusive_ptr<Object>>& objects)
{
    objects.clear();
    if (isDisconnected.load())
        return;
    ZelmProtocolMessage::GetDeepDigestRequest request;
    request.mutable_object_path()->set_path(path);
    const auto answer = link->Call(&ObjectService_Stub::GetDeepDigest, request);
    if (!answer)
        return;

    std::vector<std::shared_ptr<RemoteParameterDescriptor>> descriptors;
    PrefetchDescriptorsOf(answer->digest(), descriptors);
    objects.reserve(static_cast<size_t>(answer->digest_size()));
    std::lock_guard lock(objectMutex);
    for (const auto& digest : answer->digest())
    {
        if (digest.object_id() == 0)
            continue;
        boost::intrusive_ptr<RemoteObject> made(new RemoteObject(*this, digest));
        // A detached proxy ends the loop: objects keeps what was built so far and the remaining
        // digests are dropped.
        if (!made->IsAttached())
            return;
        RegisterRemoteObject(made->GetFullPath(), made.get());
        objects.push_back(std::move(made));
    }
}

// A null objectId asks with id 0. Every path returns true, including when disconnected or when the
// call failed. Targets are appended to, never cleared.
bool Client::CollectModulationTargets(const int64_t* objectId,
                                      std::vector<boost::intrusive_ptr<Object>>& targets)
{
    ZelmProtocolMessage::CollectModulationTargetsRequest request;
    request.mutable_object_path()->set_id(objectId != nullptr ? *objectId : 0);
    if (isDisconnected.load())
        return true;
    const auto answer = link->Call(&ObjectService_Stub::CollectModulationTargets, request);
    if (!answer)
        return true;

    std::vector<std::shared_ptr<RemoteParameterDescriptor>> descriptors;
    PrefetchDescriptorsOf(answer->digest(), descriptors);
    for (const auto& digest : answer->digest())
    {
        // Registered proxies are reused by id. Proxies made here are not entered into the tables,
        // so a later lookup builds another one.
        if (auto registered = FindRegisteredObjectById(digest.object_id()))
        {
            targets.push_back(std::move(registered));
            continue;
        }
        boost::intrusive_ptr<RemoteObject> made(new RemoteObject(*this, digest));
        if (made->IsAttached())
            targets.push_back(std::move(made));
    }
    return true;
}

// The path is sent as given, without PathKey. An unanswered call, including one made with no
// connection, yields 0, which callers treat as not found.
int64_t Client::GetObjectIdForPath(const std::string& path)
{
    ZelmProtocolMessage::GetIDRequest request;
    request.set_object_path(path);
    const auto answer = link->Call(&ObjectService_Stub::GetID, request);
    if (!answer)
        return 0;
    return answer->object_id();
}

boost::intrusive_ptr<Object> Client::GetProgramFromPool(int64_t poolId)
{
    ZelmProtocolMessage::GetProgramFromPoolRequest request;
    request.set_pool_id(poolId);
    const auto answer = link->Call(&ObjectService_Stub::GetProgramFromPool, request);
    if (!answer)
        return {};
    // The server's id goes through GetRemoteObject, so an already registered proxy is reused.
    return GetRemoteObject(answer->object_id());
}

boost::intrusive_ptr<Object> Client::GetPerformanceFromPool(int64_t poolId)
{
    ZelmProtocolMessage::GetPerformanceFromPoolRequest request;
    request.set_pool_id(poolId);
    const auto answer = link->Call(&ObjectService_Stub::GetPerformanceFromPool, request);
    if (!answer)
        return {};
    return GetRemoteObject(answer->object_id());
}

//==============================================================================
void Client::ApplyObjectRenamed(int64_t objectId, const std::string& newName)
{
    // A name holding a separator would split into components of other objects.
    if (!Object::IsValidName(newName.c_str()) || newName.find('\0') != std::string::npos)
        return;
    // Held while the proxy's own path changes; RenameRegisteredDescendants below takes it again.
    std::lock_guard lock(objectMutex);
    const auto found = objectsById.find(objectId);
    if (found != objectsById.end())
    {
        RemoteObject* proxy = found->second;
        const std::string path = proxy->GetFullPath();
        // The name is whatever follows the last separator: "|a|old" renamed to "new" becomes
        // "|a|new". A path with no separator is left as it is.
        const size_t separator = path.rfind('|');
        if (separator != std::string::npos)
        {
            const std::string renamed = path.substr(0, separator + 1) + newName;
            proxy->SetFullPath(renamed);
            // The old path entry is dropped by proxy before the new one is tried, so a refused new
            // path leaves the proxy with no path entry.
            objectsByPath.get<ByProxy>().erase(proxy);
            EnterRenamedPath(renamed, proxy);
        }
    }
    // Runs even when the object has no proxy of its own, since descendants are found through their
    // ancestor ids.
    RenameRegisteredDescendants(objectId, newName);
}

// Old and new prefixes are worked out once, from the first descendant that yields them, and then
// applied to all the others. Example: the renamed object is b and descendant d has the path
// "|a|b|c|d". IndexOfParentId gives distance 1, so scanning backward the separators at 6, 4 and 2
// count 0, 1 and 2. oldEnd lands at 4 and nameStart at 3, which gives "|a|b|" and "|a|new|", and d
// becomes "|a|new|c|d".
void Client::RenameRegisteredDescendants(int64_t objectId, const std::string& newName)
{
    std::lock_guard lock(objectMutex);
    std::string oldPrefix;
    std::string newPrefix;
    std::vector<std::pair<RemoteObject*, std::string>> renamed;

    const auto [first, last] = objectsByParentId.equal_range(objectId);
    for (auto entry = first; entry != last; ++entry)
    {
        RemoteObject* descendant = entry->second;
        const std::string path = descendant->GetFullPath();
        if (newPrefix.empty())
        {
            // How many names below the renamed object the descendant's own name is.
            const int32_t distance = descendant->IndexOfParentId(objectId);
            // A negative distance means the descendant no longer lists the object among its
            // ancestors.
            if (distance < 0)
                continue; // moved since it was listed: its path says nothing about the object
            size_t oldEnd = std::string::npos;
            size_t nameStart = std::string::npos;
            int32_t counted = 0;
            for (size_t i = path.size(); i-- > 0;)
            {
                if (path[i] != '|')
                    continue;
                if (counted == distance)
                    oldEnd = i;
                else if (counted == distance + 1)
                {
                    nameStart = i + 1;
                    break;
                }
                ++counted;
            }
            // The path has too few separators for that distance.
            if (oldEnd == std::string::npos || nameStart == std::string::npos)
                continue;
            // When the name is unchanged, the prefixes stay empty, so the next descendant works
            // them out again.
            if (path.compare(nameStart, oldEnd - nameStart, newName) == 0 &&
                oldEnd - nameStart == newName.size())
                continue; // the same name: nothing to do for this one
            // Both prefixes keep their trailing separator, so "|a|b|" cannot match a sibling path
            // such as "|a|bc".
            oldPrefix = path.substr(0, oldEnd + 1);
            newPrefix = path.substr(0, nameStart) + newName + "|";
        }
        else if (path.compare(0, newPrefix.size(), newPrefix) == 0 || path.size() < oldPrefix.size() ||
                 path.compare(0, oldPrefix.size(), oldPrefix) != 0)
        {
            // Already renamed, or not below the old prefix (moved or listed twice).
            continue;
        }
        // The part below the old prefix is kept and moved under the new one.
        renamed.emplace_back(descendant, newPrefix + path.substr(oldPrefix.size()));
    }

    for (const auto& [descendant, path] : renamed)
    {
        // Each path entry is dropped by proxy and then re-entered, and EnterRenamedPath may refuse
        // the new path.
        objectsByPath.get<ByProxy>().erase(descendant);
        EnterRenamedPath(path, descendant);
        descendant->SetFullPath(path);
    }
}

// Callers hold objectMutex. The check uses the proxy's ancestor count, so the order relative to
// SetFullPath does not matter.
void Client::EnterRenamedPath(const std::string& path, RemoteObject* proxy)
{
    if (!LeadsToObject(path, proxy->GetParentIds().size()))
        return; // lookups of the path go to the server, and whatever it names keeps its entry
    auto& byPath = objectsByPath.get<ByPath>();
    const auto taken = byPath.find(path);
    if (taken != byPath.end())
    {
        // Two objects of one name: the server resolves the path to the first, which the client
        // cannot tell, so neither keeps it and lookups of it go to the server.
        byPath.erase(taken);
        // The newcomer is not entered either; a later RegisterRemoteObject of that path takes it
        // back, since that erases before inserting.
        return;
    }
    byPath.insert({path, proxy});
}

void Client::UnregisterObjectsBelow(int64_t objectId)
{
    std::lock_guard lock(objectMutex);
    // Gathered first because UnregisterRemoteObject erases entries from this same range, which
    // would break iteration over it. The proxies themselves stay alive and are only no longer
    // found.
    std::vector<RemoteObject*> below;
    const auto [first, last] = objectsByParentId.equal_range(objectId);
    for (auto entry = first; entry != last; ++entry)
        below.push_back(entry->second);
    for (RemoteObject* proxy : below)
        UnregisterRemoteObject(proxy);
}

//==============================================================================
bool Client::GetModulatedValuesAndSources(
    const ZelmProtocolMessage::GetModulatedValuesAndSourcesRequest& request, std::vector<float>& objectValues,
    std::vector<float>& sourceValues)
{
    // Cleared first, so a false result leaves both vectors empty.
    objectValues.clear();
    sourceValues.clear();
    const auto answer = link->Call(&ObjectService_Stub::GetModulatedValuesAndSources, request);
    // The answer counts must match the request counts, since values are matched to requests by
    // position only.
    if (!answer || answer->object_value_size() != request.object_path_size() ||
        answer->mod_source_value_size() != request.mod_source_specifier_size())
        return false;
    CopyModulatedValues(answer.response, objectValues, sourceValues);
    return true;
}

namespace
{
void AddModulationSources(const std::vector<Client::ModulationSourceReference>& sources,
                          ZelmProtocolMessage::GetModulatedValuesAndSourcesRequest& request)
{
    for (const auto& [reference, sourceIndex] : sources)
    {
        auto* specifier = request.add_mod_source_specifier();
        // A null reference, like a null object below, is sent as id 0.
        specifier->mutable_reference_path()->set_id(reference != nullptr ? reference->GetID() : 0);
        specifier->set_mod_source(sourceIndex);
    }
}

void AddObjectsById(const std::vector<Object*>& objects,
                    ZelmProtocolMessage::GetModulatedValuesAndSourcesRequest& request)
{
    for (Object* object : objects)
        request.add_object_path()->set_id(object != nullptr ? object->GetID() : 0);
}
} // namespace

bool Client::GetModulatedValuesAndSources(const std::vector<Object*>& objects,
                                          std::vector<float>& objectValues)
{
    ZelmProtocolMessage::GetModulatedValuesAndSourcesRequest request;
    AddObjectsById(objects, request);
    std::vector<float> sourceValues;
    // The source values of this overload are discarded.
    return GetModulatedValuesAndSources(request, objectValues, sourceValues);
}

bool Client::GetModulatedValuesAndSources(const std::vector<std::string>& paths,
                                          std::vector<float>& objectValues,
                                          std::vector<ModulationSourceReference> sources,
                                          std::vector<float>& sourceValues)
{
    ZelmProtocolMessage::GetModulatedValuesAndSourcesRequest request;
    for (const std::string& path : paths)
        request.add_object_path()->set_path(path);
    AddModulationSources(sources, request);
    return GetModulatedValuesAndSources(request, objectValues, sourceValues);
}

bool Client::GetModulatedValuesAndSources(const std::vector<Object*>& objects,
                                          std::vector<float>& objectValues,
                                          std::vector<ModulationSourceReference> sources,
                                          std::vector<float>& sourceValues)
{
    ZelmProtocolMessage::GetModulatedValuesAndSourcesRequest request;
    AddObjectsById(objects, request);
    AddModulationSources(sources, request);
    return GetModulatedValuesAndSources(request, objectValues, sourceValues);
}

void Client::CopyModulatedValues(const ZelmProtocolMessage::GetModulatedValuesAndSourcesResponse& response,
                                 std::vector<float>& objectValues, std::vector<float>& sourceValues)
{
    // Both vectors take the answer's order, which is the order of the request.
    objectValues.assign(response.object_value().begin(), response.object_value().end());
    sourceValues.assign(response.mod_source_value().begin(), response.mod_source_value().end());
}

} // namespace Corvane
