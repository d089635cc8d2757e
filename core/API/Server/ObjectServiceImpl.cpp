/*
 * Serves the object rpcs: each handler finds an object by id or path in the server's tree and
 * reads or changes it under an engine lock. AnswerLocked takes a shared or exclusive lock,
 * optionally followed by the current-object map lock, and runs the handler's operation. It turns
 * exceptions into RESULT_GENERIC_FAILURE, sends what the call published once the locks are gone,
 * and only then replies. Answer adds the object lookup on top of it. Digest replies share
 * FillDigest and a DigestBudget that keeps a batch within zmqrpc's largest message, and file,
 * buffer and database writes made under the shared lock pass through CallLocked.
 */
#include "API/Server/ObjectServiceImpl.h"

#include "API/Server/Server.h"
#include "Bank/ModelServices.h"
#include "Bank/Performance/Performance.h"
#include "Bank/Performance/PerformancePool.h"
#include "Engine/Engine.h"
#include "Engine/EngineCallQueue.h"
#include "Object/CurrentObjectMap.h"
#include "Object/Files/FileSystem.h"
#include "Object/Loading/BackgroundLoader.h"
#include "Object/Storable/Uuid.h"
#include "Object/Threads/TimeCounters.h"
#include "Parameter/ParameterDescriptor.h"
#include "Storage/ObjectInfo.pb.h"

#include <zmqrpc/connection_manager.h>

#include <Poco/Exception.h>

#include <google/protobuf/arena.h>

#include <algorithm>
#include <cstddef>
#include <filesystem>
#include <memory>
#include <optional>
#include <vector>

namespace Corvane
{

namespace
{
using ZelmProtocolMessage::RESULT_FILE_IO_ERROR;
using ZelmProtocolMessage::RESULT_GENERIC_FAILURE;
using ZelmProtocolMessage::RESULT_MEMORY_ERROR;
using ZelmProtocolMessage::RESULT_NO_OBJECT;

// The arena of a single digest: its first block on the handler's stack, then blocks from 256 bytes
// growing to 8 KiB.
constexpr size_t digestArenaFirstBlock = 1024;
constexpr size_t digestArenaStartBlock = 256;
constexpr size_t digestArenaMaxBlock = 8192;

// Turns a null C string into an empty one before it reaches a protobuf setter.
const char* TextOrEmpty(const char* text)
{
    return text != nullptr ? text : "";
}

// Builds an engine Value from the wire message, for SetValue and SuggestValue.
Value RequestValue(const ZelmProtocolMessage::Value& message)
{
    Value value;
    value.FromMessage(message);
    return value;
}

/** Appends the object's subtree in pre-order; false when the budget ran out (the last digest
    is then taken back). An object that is already being described further up is left out: an alias
    lists the children of what it stands for, which may be an object above it.
*/
bool FillDeepDigest(Object& object, ZelmProtocolMessage::GetDeepDigestResponse& response,
                    ObjectServiceImpl::DigestBudget& budget, std::vector<Object*>& above)
{
    // The digest is filled before the budget is checked, since its size is only known once filled;
    // on overflow it is removed and every level of the walk stops.
    auto* digest = response.add_digest();
    ObjectServiceImpl::FillDigest(object, *digest);
    if (!budget.Take(*digest))
    {
        response.mutable_digest()->RemoveLast();
        return false;
    }
    // The object stays on the list only while its own children are walked, so a separate branch
    // may still describe it again.
    above.push_back(&object);
    // The count is asked again at every step.
    for (int32_t i = 0; i < object.GetNumChildren(); ++i)
    {
        Object* child = object.GetChild(i);
        // Null children are skipped, and so are objects on the current chain, which stops an alias
        // that stands for an ancestor from recursing without end.
        if (child == nullptr || std::find(above.begin(), above.end(), child) != above.end())
            continue;
        // A false from below goes straight up without popping the list; GetDeepDigest throws the
        // list away.
        if (!FillDeepDigest(*child, response, budget, above))
            return false;
    }
    above.pop_back();
    return true;
}

/** The path below the storage root that a file rpc names; empty when it is refused. */
std::string ResolveFilePath(const std::string& path)
{
    std::filesystem::path resolved;
    // FileSystem::ResolvePath decides whether the client's path is accepted; a refusal gives the
    // empty string, which the file handlers treat as failure before they touch the object.
    if (!FileSystem::GetInstance()->ResolvePath(path, resolved))
        return {};
    return resolved.string();
}
} // namespace

// Keeps a reference to the owning server, which must outlive this service.
ObjectServiceImpl::ObjectServiceImpl(Server& owner)
    : server(owner)
{
}

//==============================================================================
bool ObjectServiceImpl::DigestBudget::Take(const ZelmProtocolMessage::GetDigestResponse& digest)
{
    // The size adds up over the budget's whole life: each digest costs its serialized size plus 8
    // bytes, so digests of 120 and 200 bytes bring it to 336, which is then compared with zmqrpc's
    // largest message.
    size += digest.ByteSizeLong() + 8;
    return size <= static_cast<size_t>(zmqrpc::max_message_size);
}

void ObjectServiceImpl::FillDigest(Object& object, ZelmProtocolMessage::GetDigestResponse& digest)
{
    // The object is marked published for every digest, even one that is later dropped for not
    // fitting the budget.
    object.MarkPublished();
    digest.set_object_id(object.GetID());
    digest.set_name(TextOrEmpty(object.GetName()));
    digest.set_enabled(object.IsEnabled());
    digest.set_value_editable(object.IsValueEditable());
    // The value, its descriptor id and its text are set only when the object has a value whose
    // kind is not Null; otherwise those fields stay unset.
    if (object.HasValue())
    {
        const Value value = object.GetValue();
        if (value.GetKind() != Value::Null)
        {
            value.ToMessage(*digest.mutable_value());
            if (ParameterDescriptor* descriptor = object.GetParameterDescriptor())
                digest.set_value_descriptor_id(descriptor->GetID());
            digest.set_value_as_text(object.GetValueAsText(value));
        }
    }

    // Null children are left out, so the number of child ids can be smaller than GetNumChildren.
    for (int32_t i = 0; i < object.GetNumChildren(); ++i)
        if (Object* child = object.GetChild(i))
            digest.add_child_id(child->GetID());
    // Parent ids run from the direct parent up to the root, nearest first.
    for (Object* parent = object.GetParent(); parent != nullptr; parent = parent->GetParent())
        digest.add_parent_id(parent->GetID());

    // The undo manager is named by its address, cast to a signed 64-bit integer.
    if (UndoManagerBase* manager = object.GetUndoManager())
        digest.set_undo_manager_id(static_cast<int64_t>(reinterpret_cast<uintptr_t>(manager)));

    digest.set_is_storable(object.IsStorable());
    digest.set_storage_type_name(TextOrEmpty(object.GetStorageTypeName()));
    digest.set_storage_version(object.GetStorageVersion());
    digest.set_child_storage_type_name(TextOrEmpty(object.GetChildStorageTypeName()));

    // The list of database types ends at the first zero; a null pointer gives none.
    if (const int32_t* types = object.GetDatabaseTypes())
        for (; *types != 0; ++types)
            digest.add_database_type(*types);
    const int64_t rowId = object.GetDatabaseRowId();
    digest.set_database_row_id(rowId);

    // A stored ObjectInfo is copied whole; without one, an object with a nonzero row id still gets
    // an ObjectInfo that holds only its UUID.
    if (const ZelmProtocolMessage::ObjectInfo* info = object.GetObjectInfo())
        *digest.mutable_object_info() = *info;
    else if (rowId != 0)
        Uuid::ToBytes(object.GetDatabaseUuid(), *digest.mutable_object_info()->mutable_uuid());

    // The copied-from fields are set only when the object names a nonzero source row.
    if (const int64_t copiedFrom = object.GetCopiedFromDatabaseRowId(); copiedFrom != 0)
    {
        Uuid::ToBytes(object.GetCopiedFromDatabaseUuid(), *digest.mutable_copied_from_database_uuid());
        digest.set_copied_from_database_row_id(copiedFrom);
    }
    digest.set_full_path(object.GetFullPath());
}

//==============================================================================
Object* ObjectServiceImpl::Resolve(const ZelmProtocolMessage::ObjectPath& path)
{
    // A path with neither an id nor a path set resolves to null, which callers answer with
    // RESULT_NO_OBJECT.
    switch (path.object_path_type_case())
    {
    case ZelmProtocolMessage::ObjectPath::kId:
        return server.FindObjectById(path.id());
    case ZelmProtocolMessage::ObjectPath::kPath:
        return server.FindObjectAtPath(path.path());
    default:
        return nullptr;
    }
}

template <typename Response, typename Operation>
void ObjectServiceImpl::AnswerLocked(LockMode mode, zmqrpc::reply<Response>& reply, Operation operation,
                                     google::protobuf::Arena* arena)
{
    // With an arena the response is created on it and freed with it; the arena belongs to the
    // calling handler and lives past reply.send below.
    Response onStack;
    Response& response =
        arena != nullptr ? *google::protobuf::Arena::CreateMessage<Response>(arena) : onStack;
    // What the call publishes leaves once its locks are let go, before its answer.
    Server::PublishingAfterLocks publishing(server);
    try
    {
        std::unique_ptr<EngineContext::EditLock> editLock;
        std::unique_ptr<EngineContext::EditReadLock> readLock;
        const bool exclusive = mode == LockMode::exclusive || mode == LockMode::exclusiveWithMap;
        // Locks are taken only when the object tree belongs to an engine context; with no context,
        // or when the lock call returns null, the operation never runs and the answer is
        // RESULT_GENERIC_FAILURE.
        if (EngineContextOf(server.GetObjectTree()) != nullptr)
        {
            // Time spent waiting for a lock is counted apart from time spent working under it.
            const TimeCounters::Scope waiting(exclusive ? TimeCounters::exclusiveLockWait
                                                        : TimeCounters::sharedLockWait);
            if (exclusive)
                editLock = server.LockForEdit();
            else
                readLock = server.LockForReading();
        }
        if (editLock == nullptr && readLock == nullptr)
            response.set_result(RESULT_GENERIC_FAILURE);
        else
        {
            // After the edit lock, never before it.
            std::optional<CurrentObjectMap::ScopedLock> mapLock;
            // The map lock is declared inside this block, so it is released before the edit or
            // read lock declared above it.
            if (mode == LockMode::sharedWithMap || mode == LockMode::exclusiveWithMap)
            {
                const TimeCounters::Scope waiting(TimeCounters::objectMapWait);
                mapLock.emplace(CurrentObjectMap::GetInstance()->Lock());
            }
            const TimeCounters::Scope working(exclusive ? TimeCounters::exclusiveWork
                                                        : TimeCounters::sharedWork);
            operation(response);
        }
    }
    catch (const Poco::Exception&)
    {
        // Locking or operation failures thrown as Poco or standard exceptions become
        // RESULT_GENERIC_FAILURE, replacing whatever result the operation set.
        response.set_result(RESULT_GENERIC_FAILURE);
    }
    catch (const std::exception&)
    {
        response.set_result(RESULT_GENERIC_FAILURE);
    }
    // Every lock is let go by now.
    try
    {
        // Sending what was published can throw as well; the result then becomes failure, but the
        // reply still goes out.
        publishing.Send();
    }
    catch (const std::exception&)
    {
        response.set_result(RESULT_GENERIC_FAILURE);
    }
    reply.send(response);
}

template <typename Response, typename Operation>
void ObjectServiceImpl::Answer(const ZelmProtocolMessage::ObjectPath& path, LockMode mode,
                               zmqrpc::reply<Response>& reply, Operation operation,
                               google::protobuf::Arena* arena)
{
    AnswerLocked(
        mode, reply,
        [&](Response& response)
        {
            // The target is looked up under the lock chosen by the mode; a path that finds nothing
            // answers RESULT_NO_OBJECT without calling the operation.
            if (Object* target = Resolve(path))
                operation(*target, response);
            else
                response.set_result(RESULT_NO_OBJECT);
        },
        arena);
}

void ObjectServiceImpl::CallLocked(const std::function<void()>& work)
{
    EngineContext* context = EngineContextOf(server.GetObjectTree());
    // Runs the work through the engine call queue's CallLocked when the engine context has a
    // queue; with no context or no queue it runs directly on this thread.
    if (EngineCallQueue* queue = context != nullptr ? context->GetEngineCallQueue() : nullptr)
        queue->CallLocked(work);
    else
        work();
}

//==============================================================================
void ObjectServiceImpl::GetID(const ZelmProtocolMessage::GetIDRequest& request,
                              zmqrpc::reply<ZelmProtocolMessage::GetIDResponse> reply)
{
    AnswerLocked(LockMode::shared, reply,
                 [&](auto& response)
                 {
                     // Looks up only by the path string, not through Resolve, and answers the
                     // object's id.
                     if (Object* target = server.FindObjectAtPath(request.object_path()))
                         response.set_object_id(target->GetID());
                     else
                         response.set_result(RESULT_NO_OBJECT);
                 });
}

void ObjectServiceImpl::GetName(const ZelmProtocolMessage::GetNameRequest& request,
                                zmqrpc::reply<ZelmProtocolMessage::GetNameResponse> reply)
{
    Answer(request.object_path(), LockMode::shared, reply,
           [](Object& target, auto& response) { response.set_name(TextOrEmpty(target.GetName())); });
}

void ObjectServiceImpl::IsEnabled(const ZelmProtocolMessage::IsEnabledRequest& request,
                                  zmqrpc::reply<ZelmProtocolMessage::IsEnabledResponse> reply)
{
    Answer(request.object_path(), LockMode::shared, reply,
           [](Object& target, auto& response) { response.set_enabled(target.IsEnabled()); });
}

void ObjectServiceImpl::GetFullPath(const ZelmProtocolMessage::GetFullPathRequest& request,
                                    zmqrpc::reply<ZelmProtocolMessage::GetFullPathResponse> reply)
{
    Answer(request.object_path(), LockMode::shared, reply,
           [](Object& target, auto& response) { response.set_full_path(target.GetFullPath()); });
}

void ObjectServiceImpl::GetDigest(const ZelmProtocolMessage::GetDigestRequest& request,
                                  zmqrpc::reply<ZelmProtocolMessage::GetDigestResponse> reply)
{
    // A small object's digest needs no heap block: the arena starts on the stack.
    alignas(std::max_align_t) char firstBlock[digestArenaFirstBlock];
    // Blocks after the stack one start at 256 bytes and grow up to 8 KiB; the arena is destroyed
    // at return, after Answer has sent the reply.
    google::protobuf::ArenaOptions options;
    options.initial_block = firstBlock;
    options.initial_block_size = sizeof firstBlock;
    options.start_block_size = digestArenaStartBlock;
    options.max_block_size = digestArenaMaxBlock;
    google::protobuf::Arena arena(options);
    // Takes the map lock as well as the shared lock, unlike the batch digest calls, which hold no
    // map lock for the whole call.
    Answer(
        request.object_path(), LockMode::sharedWithMap, reply,
        [](Object& target, auto& response) { FillDigest(target, response); }, &arena);
}

void ObjectServiceImpl::GetMultipleDigests(
    const ZelmProtocolMessage::GetMultipleDigestsRequest& request,
    zmqrpc::reply<ZelmProtocolMessage::GetMultipleDigestsResponse> reply)
{
    google::protobuf::Arena arena;
    AnswerLocked(
        LockMode::shared, reply,
        [&](auto& response)
        {
            DigestBudget budget;
            for (const ZelmProtocolMessage::ObjectPath& path : request.object_path())
            {
                // Per path, so that the map is not held for the whole list.
                const auto mapLock = CurrentObjectMap::GetInstance()->Lock();
                // A digest is added even for a path that finds nothing; it then carries
                // RESULT_NO_OBJECT in its own result while the batch goes on.
                auto* digest = response.add_digest();
                if (Object* target = Resolve(path))
                    FillDigest(*target, *digest);
                else
                    digest->set_result(RESULT_NO_OBJECT);
                // The digest that would exceed the budget is removed and the batch stops with
                // RESULT_GENERIC_FAILURE; the digests already added stay in the reply.
                if (!budget.Take(*digest))
                {
                    response.mutable_digest()->RemoveLast();
                    response.set_result(RESULT_GENERIC_FAILURE);
                    return;
                }
            }
        },
        &arena);
}

void ObjectServiceImpl::GetDeepDigest(const ZelmProtocolMessage::GetDeepDigestRequest& request,
                                      zmqrpc::reply<ZelmProtocolMessage::GetDeepDigestResponse> reply)
{
    google::protobuf::Arena arena;
    AnswerLocked(
        LockMode::shared, reply,
        [&](auto& response)
        {
            DigestBudget budget;
            std::vector<Object*> above;
            Object* target = Resolve(request.object_path());
            // A missing target leaves no digests and answers RESULT_NO_OBJECT; a walk that
            // overflows answers RESULT_GENERIC_FAILURE with the digests that fitted, even when the
            // root itself did not fit.
            if (target != nullptr && !FillDeepDigest(*target, response, budget, above))
                response.set_result(RESULT_GENERIC_FAILURE);
            else if (response.digest_size() == 0)
                response.set_result(RESULT_NO_OBJECT);
        },
        &arena);
}

void ObjectServiceImpl::GetNumChildren(const ZelmProtocolMessage::GetNumChildrenRequest& request,
                                       zmqrpc::reply<ZelmProtocolMessage::GetNumChildrenResponse> reply)
{
    Answer(request.object_path(), LockMode::shared, reply,
           [](Object& target, auto& response) { response.set_num_children(target.GetNumChildren()); });
}

void ObjectServiceImpl::GetChildObject(const ZelmProtocolMessage::GetChildRequest& request,
                                       zmqrpc::reply<ZelmProtocolMessage::GetChildResponse> reply)
{
    Answer(request.object_path(), LockMode::shared, reply,
           [&](Object& target, auto& response)
           {
               // A null child, for any index, answers RESULT_NO_OBJECT.
               if (Object* child = target.GetChild(request.child_index()))
                   response.set_object_id(child->GetID());
               else
                   response.set_result(RESULT_NO_OBJECT);
           });
}

void ObjectServiceImpl::HasDynamicChildren(
    const ZelmProtocolMessage::HasDynamicChildrenRequest& request,
    zmqrpc::reply<ZelmProtocolMessage::HasDynamicChildrenResponse> reply)
{
    Answer(request.object_path(), LockMode::shared, reply,
           [](Object& target, auto& response)
           { response.set_has_dynamic_children(target.HasDynamicChildren()); });
}

void ObjectServiceImpl::DeleteChildObject(const ZelmProtocolMessage::DeleteChildRequest& request,
                                          zmqrpc::reply<ZelmProtocolMessage::DeleteChildResponse> reply)
{
    Answer(request.object_path(), LockMode::exclusive, reply,
           [&](Object& target, auto& response)
           {
               // The deletion goes through the undoable change mode; a false from DeleteChild
               // answers RESULT_NO_OBJECT.
               if (!target.DeleteChild(request.start_index(), request.num_objects(),
                                       ServerObject::undoableChangeMode))
                   response.set_result(RESULT_NO_OBJECT);
           });
}

void ObjectServiceImpl::RearrangeChildObject(const ZelmProtocolMessage::RearrangeChildRequest& request,
                                             zmqrpc::reply<ZelmProtocolMessage::RearrangeChildResponse> reply)
{
    Answer(request.object_path(), LockMode::exclusive, reply,
           [&](Object& target, auto&)
           {
               // The client's index list is copied into a vector of 32-bit positions before the
               // rearrangement, which is undoable.
               const std::vector<int32_t> positions(request.index().begin(), request.index().end());
               target.RearrangeChild(positions, ServerObject::undoableChangeMode);
           });
}

void ObjectServiceImpl::CreateChildObject(const ZelmProtocolMessage::CreateChildRequest& request,
                                          zmqrpc::reply<ZelmProtocolMessage::CreateChildResponse> reply)
{
    Answer(request.object_path(), LockMode::exclusive, reply,
           [&](Object& target, auto& response)
           {
               const int32_t count = target.GetNumChildren();
               const int32_t start = request.start_index();
               // A start index outside 0..count appends instead: with 3 children, a start of 5 or
               // -1 gives index 3.
               const int32_t index = start >= 0 && start <= count ? start : count;
               // A request for more than maxChildrenPerCreate objects is refused without calling
               // CreateChild; that, and any created count below 1, answers RESULT_MEMORY_ERROR.
               const int32_t created =
                   request.num_objects() <= maxChildrenPerCreate
                       ? target.CreateChild(index, request.num_objects(), ServerObject::undoableChangeMode)
                       : 0;
               if (created < 1)
               {
                   response.set_result(RESULT_MEMORY_ERROR);
                   return;
               }
               response.set_start_index(index);
               // Ids are read from index onward for as many children as were created; null slots
               // are skipped, so the id list can be shorter than created.
               for (int32_t k = 0; k < created; ++k)
                   if (Object* child = target.GetChild(index + k))
                       response.add_child_object_id(child->GetID());
           });
}

void ObjectServiceImpl::CanCreateChildObject(const ZelmProtocolMessage::CanCreateChildRequest& request,
                                             zmqrpc::reply<ZelmProtocolMessage::CanCreateChildResponse> reply)
{
    Answer(request.object_path(), LockMode::sharedWithMap, reply,
           [](Object& target, auto& response) { response.set_can_create_child(target.CanCreateChild()); });
}

void ObjectServiceImpl::CanCreateType(const ZelmProtocolMessage::CanCreateTypeRequest& request,
                                      zmqrpc::reply<ZelmProtocolMessage::CanCreateTypeResponse> reply)
{
    Answer(request.object_path(), LockMode::shared, reply,
           [&](Object& target, auto& response)
           { response.set_can_create_type(target.CanCreateType(request.storage_type_name().c_str())); });
}

void ObjectServiceImpl::GetParameterDescriptor(
    const ZelmProtocolMessage::GetParameterDescriptorRequest& request,
    zmqrpc::reply<ZelmProtocolMessage::GetParameterDescriptorResponse> reply)
{
    // A descriptor outside the descriptor map (the placeholder of objects without a value) has id 0.
    Answer(request.object_path(), LockMode::shared, reply,
           [](Object& target, auto& response)
           {
               // Without a descriptor the id is left unset.
               if (ParameterDescriptor* descriptor = target.GetParameterDescriptor())
                   response.set_value_descriptor_id(descriptor->GetID());
           });
}

void ObjectServiceImpl::GetValue(const ZelmProtocolMessage::GetValueRequest& request,
                                 zmqrpc::reply<ZelmProtocolMessage::GetValueResponse> reply)
{
    // The value is read under the shared lock without the map lock and written into the response
    // as GetValue returns it.
    Answer(request.object_path(), LockMode::shared, reply,
           [](Object& target, auto& response) { target.GetValue().ToMessage(*response.mutable_value()); });
}

void ObjectServiceImpl::SetValue(const ZelmProtocolMessage::SetValueRequest& request,
                                 zmqrpc::reply<ZelmProtocolMessage::SetValueResponse> reply)
{
    // Setting a value takes the exclusive lock and the object map, and goes through the undoable
    // change mode.
    Answer(request.object_path(), LockMode::exclusiveWithMap, reply,
           [&](Object& target, auto&)
           { target.SetValue(RequestValue(request.value()), ServerObject::undoableChangeMode); });
}

void ObjectServiceImpl::SetValueByRelativeSteps(
    const ZelmProtocolMessage::SetValueByRelativeStepsRequest& request,
    zmqrpc::reply<ZelmProtocolMessage::SetValueByRelativeStepsResponse> reply)
{
    Answer(request.object_path(), LockMode::exclusiveWithMap, reply,
           [&](Object& target, auto&)
           {
               target.SetValueByRelativeSteps(request.step(), request.coarse_change(),
                                              ServerObject::undoableChangeMode);
           });
}

void ObjectServiceImpl::SuggestValue(const ZelmProtocolMessage::SuggestValueRequest& request,
                                     zmqrpc::reply<ZelmProtocolMessage::SuggestValueResponse> reply)
{
    // A suggestion takes the exclusive lock but not the map, and passes no change mode.
    Answer(request.object_path(), LockMode::exclusive, reply,
           [&](Object& target, auto&) { target.SuggestValue(RequestValue(request.value())); });
}

void ObjectServiceImpl::SetObjectInfo(const ZelmProtocolMessage::SetObjectInfoRequest& request,
                                      zmqrpc::reply<ZelmProtocolMessage::SetObjectInfoResponse> reply)
{
    Answer(request.object_path(), LockMode::exclusive, reply,
           [&](Object& target, auto&) { target.SetObjectInfo(request.object_info()); });
}

//==============================================================================
void ObjectServiceImpl::WriteToFile(const ZelmProtocolMessage::WriteToFileRequest& request,
                                    zmqrpc::reply<ZelmProtocolMessage::WriteToFileResponse> reply)
{
    Answer(request.object_path(), LockMode::shared, reply,
           [&](Object& target, auto& response)
           {
               // Only ServerObject targets write files; any other target, or a path the file
               // system refuses, answers RESULT_FILE_IO_ERROR.
               auto* object = dynamic_cast<ServerObject*>(&target);
               const std::string path = ResolveFilePath(request.file_path());
               bool written = false;
               if (object != nullptr && !path.empty())
                   CallLocked([&] { written = object->WriteToFile(path, nullptr); });
               if (!written)
                   response.set_result(RESULT_FILE_IO_ERROR);
           });
}

void ObjectServiceImpl::ReadFromFile(const ZelmProtocolMessage::ReadFromFileRequest& request,
                                     zmqrpc::reply<ZelmProtocolMessage::ReadFromFileResponse> reply)
{
    Answer(request.object_path(), LockMode::exclusive, reply,
           [&](Object& target, auto& response)
           {
               auto* object = dynamic_cast<ServerObject*>(&target);
               const std::string path = ResolveFilePath(request.file_path());
               bool read = false;
               if (object != nullptr && !path.empty())
                   object->PerformEdit([&] { read = object->ReadFromFile(path, nullptr); });
               if (!read)
                   response.set_result(RESULT_FILE_IO_ERROR);
           });
}

void ObjectServiceImpl::WriteToBuffer(const ZelmProtocolMessage::WriteToBufferRequest& request,
                                      zmqrpc::reply<ZelmProtocolMessage::WriteToBufferResponse> reply)
{
    Answer(request.object_path(), LockMode::shared, reply,
           [&](Object& target, auto& response)
           {
               bool written = false;
               // The buffer is written straight into the response; a false return answers
               // RESULT_MEMORY_ERROR.
               CallLocked([&] { written = target.WriteToBuffer(*response.mutable_buffer()); });
               if (!written)
                   response.set_result(RESULT_MEMORY_ERROR);
           });
}

void ObjectServiceImpl::ReadFromBuffer(const ZelmProtocolMessage::ReadFromBufferRequest& request,
                                       zmqrpc::reply<ZelmProtocolMessage::ReadFromBufferResponse> reply)
{
    Answer(request.object_path(), LockMode::exclusive, reply,
           [&](Object& target, auto& response)
           {
               bool read = false;
               // An undoable read goes through ReadFromBufferUndoable on any object; otherwise a
               // ServerObject reads inside PerformEdit and any other object reads directly.
               if (request.should_be_undoable())
                   read = target.ReadFromBufferUndoable(request.buffer());
               else if (auto* object = dynamic_cast<ServerObject*>(&target))
                   object->PerformEdit([&] { read = object->ReadFromBuffer(request.buffer()); });
               else
                   read = target.ReadFromBuffer(request.buffer());
               if (!read)
                   response.set_result(RESULT_MEMORY_ERROR);
           });
}

void ObjectServiceImpl::WriteToDatabase(const ZelmProtocolMessage::WriteToDatabaseRequest& request,
                                        zmqrpc::reply<ZelmProtocolMessage::WriteToDatabaseResponse> reply)
{
    Answer(request.object_path(), LockMode::exclusive, reply,
           [&](Object& target, auto& response)
           {
               const int32_t* types = target.GetDatabaseTypes();
               // An object with no database types, a null list or one that starts with 0, answers
               // RESULT_NO_OBJECT without writing.
               if (types == nullptr || types[0] == 0)
               {
                   response.set_result(RESULT_NO_OBJECT);
                   return;
               }
               // Anything but 16 bytes leaves the object its own UUID.
               Poco::UUID uuid;
               Uuid::FromBytes(request.new_uuid(), uuid);
               int64_t row = 0;
               CallLocked(
                   [&] {
                       // A null UUID is passed on as nullptr; a returned row of 0 counts as a
                       // failed write and answers RESULT_FILE_IO_ERROR.
                       row =
                           target.WriteToDatabase(request.database_row_id(), uuid.isNull() ? nullptr : &uuid);
                   });
               if (row != 0)
                   response.set_database_row_id(row);
               else
                   response.set_result(RESULT_FILE_IO_ERROR);
           });
}

void ObjectServiceImpl::CopyFromDatabase(const ZelmProtocolMessage::CopyFromDatabaseRequest& request,
                                         zmqrpc::reply<ZelmProtocolMessage::CopyFromDatabaseResponse> reply)
{
    Answer(request.object_path(), LockMode::exclusive, reply,
           [&](Object& target, auto& response)
           {
               // After a successful copy the object's ObjectInfo, when it has one, is returned
               // with the answer.
               if (!target.CopyFromDatabase(request.database_row_id(), ServerObject::undoableChangeMode))
                   response.set_result(RESULT_FILE_IO_ERROR);
               else if (const ZelmProtocolMessage::ObjectInfo* info = target.GetObjectInfo())
                   *response.mutable_object_info() = *info;
           });
}

void ObjectServiceImpl::HasDefaultSettings(
    const ZelmProtocolMessage::HasDefaultSettingsRequest& request,
    zmqrpc::reply<ZelmProtocolMessage::HasDefaultSettingsResponse> reply)
{
    Answer(request.object_path(), LockMode::shared, reply,
           [](Object& target, auto& response)
           { response.set_has_default_settings(target.HasDefaultSettings()); });
}

void ObjectServiceImpl::WriteAsDefaults(const ZelmProtocolMessage::WriteAsDefaultsRequest& request,
                                        zmqrpc::reply<ZelmProtocolMessage::WriteAsDefaultsResponse> reply)
{
    Answer(request.object_path(), LockMode::shared, reply,
           [&](Object& target, auto& response)
           {
               bool written = false;
               // Runs under the shared lock, with the write through CallLocked; a false return
               // answers RESULT_FILE_IO_ERROR.
               CallLocked([&] { written = target.WriteAsDefaults(); });
               if (!written)
                   response.set_result(RESULT_FILE_IO_ERROR);
           });
}

void ObjectServiceImpl::RecallDefaultSettings(
    const ZelmProtocolMessage::RecallDefaultSettingsRequest& request,
    zmqrpc::reply<ZelmProtocolMessage::RecallDefaultSettingsResponse> reply)
{
    Answer(request.object_path(), LockMode::exclusive, reply,
           [&](Object& target, auto& response)
           {
               bool recalled = false;
               // Takes the same three paths as ReadFromBuffer; the outcome goes only into
               // had_default_settings and never sets a failure result.
               if (request.should_be_undoable())
                   recalled = target.RecallDefaultSettingsUndoable();
               else if (auto* object = dynamic_cast<ServerObject*>(&target))
                   object->PerformEdit([&] { recalled = object->RecallDefaultSettings(); });
               else
                   recalled = target.RecallDefaultSettings();
               response.set_had_default_settings(recalled);
           });
}

//==============================================================================
void ObjectServiceImpl::GetProgramFromPool(
    const ZelmProtocolMessage::GetProgramFromPoolRequest&,
    zmqrpc::reply<ZelmProtocolMessage::GetProgramFromPoolResponse> reply)
{
    // Pool programs are not served: every request answers RESULT_NO_OBJECT, without taking any
    // lock.
    ZelmProtocolMessage::GetProgramFromPoolResponse response;
    response.set_result(RESULT_NO_OBJECT);
    reply.send(response);
}

void ObjectServiceImpl::GetPerformanceFromPool(
    const ZelmProtocolMessage::GetPerformanceFromPoolRequest& request,
    zmqrpc::reply<ZelmProtocolMessage::GetPerformanceFromPoolResponse> reply)
{
    AnswerLocked(LockMode::exclusive, reply,
                 [&](auto& response)
                 {
                     EngineContext* context = EngineContextOf(server.GetObjectTree());
                     // With no engine context or no pool, or a pool id of 0 or below, nothing is
                     // fetched and the answer is RESULT_NO_OBJECT.
                     PerformancePool* pool = PerformancePoolOf(context);
                     // Only a stored performance's row: the pool makes a fresh default performance
                     // for any other, and kept, those of a peer's made-up rows would fill it.
                     PoolObject* pooled =
                         pool != nullptr && request.pool_id() > 0
                             ? pool->GetObjectForRow(request.pool_id(), BackgroundLoader::synchronousLoad,
                                                     nullptr)
                             : nullptr;
                     // A pooled object that is not a Performance, or whose load status is past
                     // Loaded, is released with true and refused.
                     auto* performance = dynamic_cast<Performance*>(pooled);
                     if (performance == nullptr || pooled->GetLoadStatus() > PoolObject::Loaded)
                     {
                         if (pooled != nullptr)
                             pooled->Release(true);
                         response.set_result(RESULT_NO_OBJECT);
                         return;
                     }
                     // The performance takes the requested row id and its id is answered before
                     // the pool's reference is released with false.
                     performance->SetDatabaseRowId(request.pool_id());
                     response.set_object_id(performance->GetID());
                     performance->PoolObject::Release(false);
                 });
}

void ObjectServiceImpl::DebugString(const ZelmProtocolMessage::DebugStringRequest& request,
                                    zmqrpc::reply<ZelmProtocolMessage::DebugStringResponse> reply)
{
    Answer(request.object_path(), LockMode::shared, reply,
           [](Object& target, auto& response) { response.set_debug_string(target.DebugString()); });
}

void ObjectServiceImpl::CollectModulationTargets(
    const ZelmProtocolMessage::CollectModulationTargetsRequest& request,
    zmqrpc::reply<ZelmProtocolMessage::CollectModulationTargetsResponse> reply)
{
    Answer(request.object_path(), LockMode::shared, reply,
           [](Object& target, auto& response)
           {
               // The list holds its objects until it goes, however the digests end.
               std::vector<boost::intrusive_ptr<Object>> targets;
               target.CollectModulationTargets(targets);
               // The same budget rule as GetMultipleDigests: the digest that overflows is removed,
               // the ones before it stay, and the answer is RESULT_GENERIC_FAILURE.
               DigestBudget budget;
               for (const boost::intrusive_ptr<Object>& object : targets)
               {
                   auto* digest = response.add_digest();
                   FillDigest(*object, *digest);
                   if (!budget.Take(*digest))
                   {
                       response.mutable_digest()->RemoveLast();
                       response.set_result(RESULT_GENERIC_FAILURE);
                       return;
                   }
               }
           });
}

void ObjectServiceImpl::GetModulatedValuesAndSources(
    const ZelmProtocolMessage::GetModulatedValuesAndSourcesRequest& request,
    zmqrpc::reply<ZelmProtocolMessage::GetModulatedValuesAndSourcesResponse> reply)
{
    EngineContext* context = EngineContextOf(server.GetObjectTree());
    Engine* engine = context != nullptr ? context->GetEngine() : nullptr;
    // With no engine, or while audio is not live, the answer is RESULT_NO_OBJECT before any lock
    // is taken.
    if (engine == nullptr || !engine->IsAudioLive())
    {
        ZelmProtocolMessage::GetModulatedValuesAndSourcesResponse response;
        response.set_result(RESULT_NO_OBJECT);
        reply.send(response);
        return;
    }
    AnswerLocked(LockMode::shared, reply,
                 [&](auto& response)
                 {
                     // The server fills the response on the engine thread when a call queue
                     // exists, otherwise on this thread, in both cases while the shared lock is
                     // held.
                     const auto read = [&] { server.GetModulatedValuesAndSources(request, response); };
                     if (EngineCallQueue* queue = context->GetEngineCallQueue())
                         queue->CallOnEngineThread(read);
                     else
                         read();
                 });
}

} // namespace Corvane
