/*
 * Implements the base tree node: it registers in the current-object map, keeps the child list,
 * runs the deletion sequence and passes tree-wide questions up to the parent. A child list is
 * never edited in place for a structural change. A new vector is built and installed through
 * SwapChildVector or an atomic store, on the engine thread via CallOnEngineThread when the object
 * cannot be modified directly, and only then is the old vector freed. Deletion runs in two stages:
 * the destroying operator delete calls PrepareForDestruction (leave the map, remember the tree,
 * drop automation) before the destructor detaches children, leaves the parent and sends the
 * deleted notice. Notifications find their tree through GetNotificationTree, which falls back to
 * lastTree while deleting and to a process-wide state when no tree is found.
 */
#include "Object/ServerObject.h"

#include "Object/CurrentObjectMap.h"
#include "Object/ObjectServices.h"
#include "Object/ObjectTree.h"
#include "Object/Threads/EngineThread.h"
#include "Object/Undo/ChildCreateAction.h"
#include "Object/Undo/ChildDeleteAction.h"
#include "Object/Undo/RecallActions.h"
#include "Object/Undo/UndoManager.h"
#include "Object/Undo/ValueChangeAction.h"
#include "Parameter/DummyParameterDescriptor.h"
#include "Parameter/IntParameterDescriptor.h"
#include "Parameter/ParameterBase.h"

#include <algorithm>
#include <cstring>
#include <stdexcept>

namespace Corvane
{

namespace
{

// What the objects of trees without an engine root share.
struct ProcessWideNotificationState
{
    // Used in place of an ObjectTree's listener mutex, notification depth and deferred cleanup
    // whenever GetNotificationTree returns null.
    std::mutex listenerMutex;
    int32_t notificationDepth = 0;
    Object::DeferredListenerCleanup deferredCleanup;
};

ProcessWideNotificationState& ProcessWideState()
{
    // A function-local static, so it is built on first use (thread-safely, as the language
    // guarantees) and shared by every tree-less object in the process.
    static ProcessWideNotificationState state;
    return state;
}

} // namespace

//==============================================================================
ServerObject::ServerObject(const char* objectName)
    : serverObjectName(objectName)
{
    // The id stays registered until PrepareForDestruction or the destructor erases it; queued
    // edits and remote requests look objects up by it.
    id = CurrentObjectMap::GetInstance()->Register(this);
}

ServerObject::~ServerObject()
{
    // The map lock is taken before the object's mutex. Holding both keeps id lookups and the
    // parameter smoother, which only try-locks the mutex, out while the object is dismantled.
    CurrentObjectMap& map = *CurrentObjectMap::GetInstance();
    const auto mapLock = map.Lock();
    std::unique_lock objectLock(mutex);

    // No smoother may keep a pointer to the object once it is gone, whether or not the object is
    // still attached to the tree whose engine runs the smoother. (Usually it has been forgotten
    // already, before its derived parts went; this is the last safety.)
    ParameterSmoothing::ForgetDeletedObject(this);
    pendingAutomation = nullptr;

    // Objects that go without a delete, such as members or locals, never pass through the
    // destroying operator delete, so the id is erased here as well.
    map.Erase(id);

    // Children are only detached, not deleted, because their owners delete them. The list pointer
    // is then exchanged for null and the last vector freed.
    RemoveChildren(0, GetNumChildren(), false);
    delete children.exchange(nullptr);

    // The notice reaches the tree the object was in, which its parent led to until now.
    RememberTree();
    // A part of an object deleted outside its tree finds no tree through its parent, whose own parts
    // may be gone: a client that follows it hears of it in the tree the deleted object was in.
    if (lastTree == nullptr && IsPublished())
        lastTree = TreeOfDeletedAncestor();
    // IndexOfChild finds this object's slot, so the parent's list drops exactly this entry instead
    // of keeping a pointer to a destroyed object.
    if (ServerObject* parentObject = GetParentObject())
        parentObject->RemoveChildren(parentObject->IndexOfChild(this), 1, false);

    // Set before NotifyDeleted so that GetNotificationTree, which finds no tree once the object
    // has left its parent, falls back to lastTree.
    deleting = true;
    NotifyDeleted();
}

void ServerObject::operator delete(ServerObject* object, std::destroying_delete_t)
{
    // Runs before the most derived destructor starts, so virtual calls such as GetObjectTree still
    // reach the full object.
    object->PrepareForDestruction();
    // A dynamic_cast to void* yields the start of the most derived object, which is the address
    // operator new returned, even when the pointer being deleted is a base subobject.
    void* const allocation = dynamic_cast<void*>(object);
    // The virtual destructor runs the whole chain, from the most derived class down to this one.
    object->~ServerObject();
    ::operator delete(allocation);
}

void* ServerObject::operator new(std::size_t size)
{
    return ::operator new(size);
}

// Only reached when a constructor throws; then there is no object to take apart.
void ServerObject::operator delete(void* allocation) noexcept
{
    ::operator delete(allocation);
}

bool ServerObject::IsBeingTakenApart() const
{
    // Walks up through raw parent pointers and reads only base fields; the caller's map lock keeps
    // takenApart and the parent links from changing during the walk.
    for (const ServerObject* object = this; object != nullptr;
         object = static_cast<const ServerObject*>(object->parent))
        if (object->takenApart)
            return true;
    return false;
}

//==============================================================================
bool ServerObject::IsAttached()
{
    return parent != nullptr;
}

void ServerObject::SetName(const char* newName)
{
    // Only the pointer is kept, so the string must outlive the object.
    serverObjectName = newName;
}

const char* ServerObject::GetName()
{
    return serverObjectName;
}

std::string ServerObject::GetFullPath()
{
    return BuildFullPath();
}

std::string ServerObject::GetDisplayPath(Object* upTo)
{
    return BuildDisplayPath(upTo);
}

const int32_t* ServerObject::GetDatabaseTypes()
{
    // By default an object has no database presence: no types, a null UUID, row id 0, and a copy
    // that fails.
    return nullptr;
}

Poco::UUID ServerObject::GetDatabaseUuid()
{
    return Poco::UUID::null();
}

int64_t ServerObject::WriteToDatabase(int64_t, const Poco::UUID*)
{
    return 0;
}

bool ServerObject::CopyFromDatabase(int64_t, ChangeMode)
{
    return false;
}

int32_t ServerObject::GetNumChildren()
{
    // Another thread may swap the vector at any time; loading it once keeps the size and the
    // element from the same list.
    const std::vector<ServerObject*>* current = LoadChildren();
    return current != nullptr ? static_cast<int32_t>(current->size()) : 0;
}

ServerObject* ServerObject::GetChild(int32_t index)
{
    const std::vector<ServerObject*>* current = LoadChildren();
    if (current == nullptr || index < 0 || static_cast<size_t>(index) >= current->size())
        return nullptr;
    return (*current)[static_cast<size_t>(index)];
}

ServerObject* ServerObject::GetChildAt(int32_t index)
{
    const std::vector<ServerObject*>* current = LoadChildren();
    // Negative indices are rejected by hand because the cast to size_t would wrap. For indices
    // past the end, vector::at throws std::out_of_range.
    if (current == nullptr || index < 0)
        throw std::out_of_range("ServerObject::GetChildAt: no child at index " + std::to_string(index));
    return current->at(static_cast<size_t>(index));
}

bool ServerObject::HasDynamicChildren()
{
    return false;
}

const char* ServerObject::GetChildStorageTypeName()
{
    return "";
}

bool ServerObject::CanCreateType(const char* storageTypeName)
{
    const char* own = GetChildStorageTypeName();
    // Both names must be non-null and equal as C strings.
    return storageTypeName != nullptr && own != nullptr && std::strcmp(storageTypeName, own) == 0;
}

int32_t ServerObject::CreateChild(int32_t index, int32_t count, ChangeMode changeMode)
{
    // A non-positive count creates nothing. An index outside 0..numChildren appends, e.g. index 7
    // with 3 children becomes 3.
    if (count <= 0)
        return 0;
    const int32_t numChildren = GetNumChildren();
    if (index < 0 || index > numChildren)
        index = numChildren;

    // Any mode other than undoable goes straight to CreateChildrenDirect, which creates nothing in
    // this base class.
    if (changeMode != undoableChangeMode)
        return CreateChildrenDirect(index, count);

    UndoManagerBase* manager = GetUndoManager();
    if (manager == nullptr)
        return 0;
    // The result is the growth in the child count, e.g. 3 children before and 5 after gives 2. A
    // refused action gives 0.
    return manager->Perform(CreateChildCreateAction(index, count), {}) ? GetNumChildren() - numChildren : 0;
}

bool ServerObject::DeleteChild(int32_t index, int32_t count, ChangeMode changeMode)
{
    // Only the start index is checked here; how far the count reaches is left to RemoveChildren or
    // the delete action.
    if (count < 1 || index < 0 || index >= GetNumChildren())
        return false;

    if (changeMode != undoableChangeMode)
        return RemoveChildren(index, count, true);

    UndoManagerBase* manager = GetUndoManager();
    // Without an undo manager, an undoable delete does nothing and returns false.
    return manager != nullptr && manager->Perform(CreateChildDeleteAction(index, count), {});
}

void ServerObject::RearrangeChild(const std::vector<int32_t>& newPositions, ChangeMode)
{
    const size_t count = newPositions.size();
    // Checks that newPositions is a permutation of 0..count-1, with each position in range and
    // used once. For example, {2,0,1} passes, while {0,0,1} stops at the repeated 0.
    std::vector<bool> taken(count, false);
    for (const int32_t position : newPositions)
    {
        if (position < 0 || static_cast<size_t>(position) >= count || taken[static_cast<size_t>(position)])
            return;
        taken[static_cast<size_t>(position)] = true;
    }

    const std::vector<ServerObject*>* current = LoadChildren();
    // The permutation must cover exactly the current children; a null list or a size mismatch
    // changes nothing.
    if (current == nullptr || current->size() != count)
        return;

    auto rearranged = new std::vector<ServerObject*>(count, nullptr);
    // Child i moves to index newPositions[i]: with {2,0,1}, children A,B,C become B,C,A.
    for (size_t i = 0; i < count; ++i)
        (*rearranged)[static_cast<size_t>(newPositions[i])] = (*current)[i];
    SwapChildVector(rearranged);
    // The old vector is freed only after the new list has been installed.
    delete current;

    // The hook runs before the listeners are told, so subclasses can reorder their own state
    // first.
    ChildrenRearranged(newPositions);
    NotifyChildRearranged(newPositions);
}

ParameterDescriptor* ServerObject::GetParameterDescriptor()
{
    return &DummyParameterDescriptor::GetInstance();
}

bool ServerObject::HasValue()
{
    // An object has a value exactly when it supplies a descriptor other than the shared dummy one.
    return GetParameterDescriptor() != &DummyParameterDescriptor::GetInstance();
}

Value ServerObject::GetValue()
{
    return {};
}

bool ServerObject::IsValueEditable()
{
    return true;
}

bool ServerObject::ReadFromBufferUndoable(const std::string& buffer)
{
    // An object that is not storable refuses before any undo action is built.
    if (!IsStorable())
        return false;
    UndoManagerBase* manager = GetUndoManager();
    return manager != nullptr && manager->Perform(CreateReadFromBufferAction(buffer), {});
}

bool ServerObject::RecallDefaultSettingsUndoable()
{
    if (!IsStorable())
        return false;
    UndoManagerBase* manager = GetUndoManager();
    return manager != nullptr && manager->Perform(CreateRecallDefaultSettingsAction(), {});
}

void ServerObject::CollectModulationTargets(std::vector<boost::intrusive_ptr<Object>>& targets)
{
    // First pass: only the direct children that are modulatable, so they come before any nested
    // targets.
    const int32_t count = GetNumChildren();
    for (int32_t i = 0; i < count; ++i)
        if (ServerObject* child = GetChild(i); child != nullptr && child->IsModulatable())
            targets.emplace_back(child);

    // Second pass: the search descends only into value-less children that share this object's
    // modulation scope. Children with a value or with their own scope are not entered.
    ModulationContext* scope = GetModulationScope();
    for (int32_t i = 0; i < count; ++i)
    {
        ServerObject* child = GetChild(i);
        if (child != nullptr && !child->HasValue() && child->GetModulationScope() == scope)
            child->CollectModulationTargets(targets);
    }
}

std::string ServerObject::GetValueAsText(const Value& value)
{
    return GetParameterDescriptor()->ConvertValueToText(value);
}

UndoManagerBase* ServerObject::GetUndoManager()
{
    if (ServerObject* parentObject = GetParentObject())
        return parentObject->GetUndoManager();
    return &UndoManager::GetDefaultManager();
}

void ServerObject::StoreValue(const Value&) {}

void ServerObject::DetachChildren(int32_t index, int32_t count, bool deleteChildren)
{
    // The count is clipped to the children from the index on, e.g. index 2 and count 10 with 5
    // children removes 3. An out-of-range index removes nothing.
    std::vector<ServerObject*>* current = LoadChildren();
    const int32_t numChildren = current != nullptr ? static_cast<int32_t>(current->size()) : 0;
    if (index < 0 || index >= numChildren)
        return;
    count = std::min(count, numChildren - index);
    if (count <= 0)
        return;

    const auto first = current->begin() + index;
    const auto last = first + count;
    const std::vector<ServerObject*> removed(first, last);

    std::vector<ServerObject*>* remaining = nullptr;
    // When every child goes, the list becomes null rather than an empty vector, which matches the
    // state before the first child.
    if (numChildren > count)
    {
        remaining = new std::vector<ServerObject*>(current->begin(), first);
        remaining->insert(remaining->end(), last, current->end());
    }
    SwapChildVector(remaining);

    {
        // Parent links are cleared under the map lock, because IsBeingTakenApart and
        // TreeOfDeletedAncestor read them under it.
        const auto mapLock = CurrentObjectMap::GetInstance()->Lock();
        for (ServerObject* child : removed)
            if (child != nullptr)
                child->parent = nullptr;
    }
    // Deletion follows the swap and the unlinking, so deleted children are no longer reachable
    // from this list or through their parent link.
    if (deleteChildren)
        for (ServerObject* child : removed)
            if (child != nullptr)
                DeleteDetachedChild(child);
    // The old vector is freed last, after its replacement is installed.
    delete current;
}

void ServerObject::PrepareForDestruction()
{
    {
        CurrentObjectMap& map = *CurrentObjectMap::GetInstance();
        const auto mapLock = map.Lock();
        // Set under the same lock as the erase, so id lookups and IsBeingTakenApart see this
        // object and everything below it as going in one step.
        takenApart = true;
        map.Erase(id);
    }
    // With every part in place, which may keep the engine root itself.
    RememberTree();
    ForgetAutomation();
}

void ServerObject::DeleteDetachedChild(ServerObject* child)
{
    if (child == nullptr)
        return;
    // Only now, so that no engine root is kept past its life.
    child->lastTree = GetObjectTree();
    delete child;
}

void ServerObject::RememberTree()
{
    // A null tree leaves any earlier remembered tree in place.
    if (ObjectTree* context = GetObjectTree())
        lastTree = context;
}

// Returns the first non-null lastTree going up; only ancestors in the middle of deletion have set
// one.
ObjectTree* ServerObject::TreeOfDeletedAncestor() const
{
    // Only the fields of the ancestors: their derived parts may be gone already.
    for (const ServerObject* above = static_cast<const ServerObject*>(parent); above != nullptr;
         above = static_cast<const ServerObject*>(above->parent))
        if (above->lastTree != nullptr)
            return above->lastTree;
    return nullptr;
}

ObjectTree* ServerObject::GetNotificationTree()
{
    ObjectTree* context = GetObjectTree();
    // Outside deletion this is the live tree, possibly null. While deleting with no reachable
    // tree, it is the remembered one.
    return context != nullptr || !deleting ? context : lastTree;
}

void ServerObject::ForgetAutomation()
{
    {
        // The mutex keeps this clearing from racing the smoother, which touches pendingAutomation
        // while holding it.
        std::lock_guard objectLock(mutex);
        ParameterSmoothing::ForgetDeletedObject(this);
        pendingAutomation = nullptr;
    }
    // The own children: an alias answers another object's children, which are not going.
    if (const std::vector<ServerObject*>* own = LoadChildren())
        for (ServerObject* child : *own)
            if (child != nullptr)
                child->ForgetAutomation();
}

//==============================================================================
void ServerObject::AdjustNotificationDepth(int32_t delta)
{
    // Each notification accessor here chooses the same way: the notification tree when there is
    // one, else the process-wide state. The publisher has no process-wide fallback and is null
    // without a tree.
    if (ObjectTree* context = GetNotificationTree())
        context->AdjustNotificationDepth(delta);
    else
        ProcessWideState().notificationDepth += delta;
}

int32_t ServerObject::GetNotificationDepth()
{
    if (ObjectTree* context = GetNotificationTree())
        return context->GetNotificationDepth();
    return ProcessWideState().notificationDepth;
}

Object::Listener* ServerObject::GetNotificationPublisher()
{
    ObjectTree* context = GetNotificationTree();
    return context != nullptr ? context->GetObjectNotificationPublisher() : nullptr;
}

std::mutex& ServerObject::GetListenerMutex()
{
    if (ObjectTree* context = GetNotificationTree())
        return context->GetListenerMutex();
    return ProcessWideState().listenerMutex;
}

Object::DeferredListenerCleanup& ServerObject::GetDeferredListenerCleanup()
{
    if (ObjectTree* context = GetNotificationTree())
        return context->GetDeferredListenerCleanup();
    return ProcessWideState().deferredCleanup;
}

//==============================================================================
ObjectTree* ServerObject::GetObjectTree()
{
    // The base answer walks up to the root; an override higher up ends the walk with an actual
    // tree.
    ServerObject* parentObject = GetParentObject();
    return parentObject != nullptr ? parentObject->GetObjectTree() : nullptr;
}

void ServerObject::CopyValuesFrom(ServerObject* source)
{
    // A null source copies nothing.
    if (source == nullptr)
        return;
    const int32_t count = source->GetNumChildren();
    for (int32_t i = 0; i < count; ++i)
    {
        ServerObject* sourceChild = source->GetChild(i);
        if (sourceChild == nullptr)
            continue;
        // Children are matched by name, not by index, and source children without a same-named own
        // child are skipped. The copy then recurses into each matched pair.
        if (auto* own = static_cast<ServerObject*>(FindChild(sourceChild->GetName())))
            own->CopyValuesFrom(sourceChild);
    }
}

void ServerObject::PrepareInsertedChild(int32_t) {}

void ServerObject::PlacedInTree() {}

int32_t ServerObject::CreateChildrenDirect(int32_t, int32_t)
{
    return 0;
}

float ServerObject::GetVoiceControlPosition(ServerObject* parameter, const ModulationSourceData* voices,
                                            int32_t lane)
{
    // A null parameter gives position 0.
    if (parameter == nullptr)
        return 0.0f;
    ParameterDescriptor* descriptor = parameter->GetParameterDescriptor();
    // Integer descriptors answer per voice lane from the voices data. Any other descriptor maps
    // the parameter's single current value, so every lane sees the same position.
    if (auto* integerDescriptor = dynamic_cast<IntParameterDescriptor*>(descriptor))
        return integerDescriptor->GetVoiceControlPosition(parameter, voices, lane);
    return descriptor->ValueToControlPosition(parameter->GetValue());
}

void ServerObject::ValueSuggested(const Value&) {}

void ServerObject::ChildValueSuggested(ServerObject*, const Value&) {}

bool ServerObject::RequiresEngineSync()
{
    return false;
}

ServerObject* ServerObject::GetEnclosingPatch()
{
    // These delegations walk up to the first ancestor that overrides them; at a root they end with
    // null, false, true or nothing done.
    ServerObject* parentObject = GetParentObject();
    return parentObject != nullptr ? parentObject->GetEnclosingPatch() : nullptr;
}

ServerObject* ServerObject::GetEnclosingPerformance()
{
    ServerObject* parentObject = GetParentObject();
    return parentObject != nullptr ? parentObject->GetEnclosingPerformance() : nullptr;
}

ServerObject* ServerObject::GetEnclosingPerformanceObject()
{
    ServerObject* parentObject = GetParentObject();
    return parentObject != nullptr ? parentObject->GetEnclosingPerformanceObject() : nullptr;
}

void ServerObject::SampleStatusChanged()
{
    if (ServerObject* parentObject = GetParentObject())
        parentObject->SampleStatusChanged();
}

void ServerObject::PerformEdit(const std::function<void()>& edit)
{
    // Without a parent, the edit runs at once on the caller's thread.
    if (ServerObject* parentObject = GetParentObject())
        parentObject->PerformEdit(edit);
    else
        edit();
}

bool ServerObject::IsActiveInEngine()
{
    ServerObject* parentObject = GetParentObject();
    return parentObject != nullptr && parentObject->IsActiveInEngine();
}

bool ServerObject::CanModifyDirectly()
{
    ServerObject* parentObject = GetParentObject();
    // A root may be modified directly unless an override says otherwise, so tree-less objects
    // install child lists immediately.
    return parentObject == nullptr || parentObject->CanModifyDirectly();
}

void ServerObject::AddToEngineCounter(int32_t delta)
{
    if (ServerObject* parentObject = GetParentObject())
        parentObject->AddToEngineCounter(delta);
}

ModulationContext* ServerObject::GetModulationScope()
{
    ServerObject* parentObject = GetParentObject();
    return parentObject != nullptr ? parentObject->GetModulationScope() : nullptr;
}

std::unique_ptr<UndoableAction> ServerObject::CreateValueChangeAction(const Value& value)
{
    // Each factory binds its action to this object; subclasses override them to record other
    // actions.
    return std::make_unique<ValueChangeAction>(this, value);
}

std::unique_ptr<UndoableAction> ServerObject::CreateChildCreateAction(int32_t index, int32_t count)
{
    return std::make_unique<ChildCreateAction>(this, index, count);
}

std::unique_ptr<UndoableAction> ServerObject::CreateChildDeleteAction(int32_t index, int32_t count)
{
    return std::make_unique<ChildDeleteAction>(this, index, count);
}

std::unique_ptr<UndoableAction> ServerObject::CreateReadFromBufferAction(const std::string& buffer)
{
    return std::make_unique<ReadFromBufferAction>(this, buffer);
}

std::unique_ptr<UndoableAction> ServerObject::CreateRecallDefaultSettingsAction()
{
    return std::make_unique<RecallDefaultSettingsAction>(this);
}

//==============================================================================
void ServerObject::AddParameter(ParameterBase& parameter, const char* parameterName,
                                ParameterDescriptor* descriptor, const Value& initialValue,
                                int32_t enabledState)
{
    // The parameter is initialised before it is appended, so listeners told of the new child
    // already find its name and value.
    parameter.Initialise(parameterName, descriptor, initialValue, enabledState);
    AddChild(&parameter);
}

bool ServerObject::AddChild(ServerObject* child)
{
    // Index -1 means append.
    return InsertChildren(&child, 1, -1);
}

bool ServerObject::InsertChildren(ServerObject* const* newChildren, int32_t count, int32_t index)
{
    // A null or empty batch changes nothing and still reports success.
    if (newChildren == nullptr || count <= 0)
        return true;

    {
        // Parents are set before the list is published. The release store then guarantees that an
        // engine reader that finds a child also sees its parent.
        const auto mapLock = CurrentObjectMap::GetInstance()->Lock();
        for (int32_t i = 0; i < count; ++i)
            newChildren[i]->parent = this;
    }

    std::vector<ServerObject*>* current = LoadChildren();
    // Copy-on-write: the current list is copied, or a new one started, so readers of the old list
    // are never disturbed.
    auto grown =
        current != nullptr ? new std::vector<ServerObject*>(*current) : new std::vector<ServerObject*>();
    // An out-of-range index, e.g. -1 or 9 with 4 children, inserts at 4, the end.
    if (index < 0 || static_cast<size_t>(index) >= grown->size())
        index = static_cast<int32_t>(grown->size());
    grown->insert(grown->begin() + index, newChildren, newChildren + count);

    const auto prepare = [this, index, count]
    {
        for (int32_t i = 0; i < count; ++i)
            PrepareInsertedChild(index + i);
    };

    // When the object may be modified directly, the list is published at once and the per-child
    // preparation runs on the engine thread only if the engine uses the object. Otherwise the
    // store and the preparation run together on the engine thread, so the engine never sees an
    // unprepared child.
    if (CanModifyDirectly())
    {
        children.store(grown, std::memory_order_release);
        if (IsActiveInEngine())
            CallOnEngineThread(prepare);
    }
    else
    {
        // Capturing prepare by reference relies on CallOnEngineThread returning only after the
        // function ran.
        CallOnEngineThread(
            [this, grown, &prepare]
            {
                children.store(grown, std::memory_order_release);
                prepare();
            });
    }
    // The old vector is freed only after the new list has been stored.
    delete current;

    // The hook runs first, then the listeners, then PlacedInTree on each new child. This order
    // lets the children resolve their ancestry after the parent has settled.
    ChildrenAdded(index, count);
    NotifyChildAdded(index, count);
    for (int32_t i = 0; i < count; ++i)
        newChildren[i]->PlacedInTree();
    return true;
}

bool ServerObject::ReplaceChild(int32_t index, ServerObject* newChild, bool copyValues,
                                const std::function<void()>& whenReplaced)
{
    // GetChild returns null for a bad index, so an invalid index and a null new child both fail
    // without any change.
    ServerObject* old = GetChild(index);
    if (old == nullptr || newChild == nullptr)
        return false;

    NotifyChildAboutToChange(index, old);
    // The slot is written inside the current vector under engine synchronisation; no new list is
    // swapped in.
    RunEngineSynchronised([this, index, newChild]
                          { (*LoadChildren())[static_cast<size_t>(index)] = newChild; });
    {
        // The links are switched under the map lock, like every other parent change.
        const auto mapLock = CurrentObjectMap::GetInstance()->Lock();
        newChild->parent = this;
        old->parent = nullptr;
    }
    // Values are copied after the new child is linked, so the copy already sees the new child's
    // place in the tree.
    if (copyValues)
        newChild->CopyValuesFrom(old);
    if (whenReplaced)
        whenReplaced();
    NotifyChildChanged(index, old);
    newChild->PlacedInTree();
    return true;
}

void ServerObject::SwapChildVector(std::vector<ServerObject*>* newChildren)
{
    // Only the pointer store runs synchronised; freeing the previous list is left to the caller.
    RunEngineSynchronised([this, newChildren] { children.store(newChildren, std::memory_order_release); });
}

void ServerObject::RunEngineSynchronised(const std::function<void()>& function)
{
    if (CanModifyDirectly())
        function();
    else
        CallOnEngineThread(function);
}

void ServerObject::CallOnEngineThread(const std::function<void()>& function)
{
    // Without a tree or a queue, e.g. for an object not yet attached, the function runs
    // immediately on the caller's thread.
    ObjectTree* context = GetObjectTree();
    EngineThread* queue = context != nullptr ? context->GetEngineThread() : nullptr;
    if (queue != nullptr)
        queue->CallOnEngineThread(function);
    else
        function();
}

void ServerObject::SetEnabled(bool shouldBeEnabled)
{
    // Setting the same state again sends no notification.
    if (enabled == shouldBeEnabled)
        return;
    enabled = shouldBeEnabled;
    NotifyEnablementChanged();
}

bool ServerObject::IsNotOnAudioThread()
{
    const ObjectServices* services = ObjectServicesOf(GetObjectTree());
    // Without services, e.g. outside a tree, every thread counts as not being an audio thread.
    return services == nullptr || !services->IsAudioThread();
}

} // namespace Corvane
