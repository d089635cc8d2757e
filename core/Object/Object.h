#pragma once

#include "Object/ChangeMode.h"
#include "Object/Storable/StorableObjectBase.h"
#include "Parameter/Value.h"

#include <Poco/UUID.h>
#include <boost/intrusive_ptr.hpp>

#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>
#include <set>
#include <string>
#include <vector>

namespace Corvane
{

class ParameterDescriptor;
class UndoManagerBase;

/** The abstract node of the framework's object tree.

    Server objects implement it with real children and values; remote proxies implement the same
    interface by remote calls, so clients, services and the model treat both alike. An object has an
    id, a name, a parent, ordered children, an enabled state, optionally a value described by a
    parameter descriptor, and listeners that it tells about fifteen kinds of change.

    Paths: an object's full path is its parent's full path, "|" and its own name; a root has the
    empty path when unnamed and "|" followed by its name otherwise. Names are never escaped, so a
    valid name holds no "|" (IsValidName).

    Notifications: every broadcast runs with the tree's listener mutex released around each callback,
    so a callback may add or remove listeners, change other objects and start nested broadcasts.
    A listener removed during a broadcast is only marked and taken out when the outermost broadcast
    of the tree ends. Published objects also tell the tree's notification publisher, always last.
*/
class Object : public StorableObjectBase
{
public:
    /** Receives an object's notifications. Every callback does nothing by default; the first
        argument is always the object that changed. Listeners must drop their pointer to an object in
        ObjectDeleted and must not rely on its derived parts there.
    */
    class Listener
    {
    public:
        virtual ~Listener();

        virtual void ObjectDeleted(Object* object);
        virtual void ObjectEnablementChanged(Object* object);
        virtual void ObjectRenamed(Object* object);
        virtual void ObjectValueAboutToChange(Object* object);
        virtual void ObjectValueChanged(Object* object, ChangeMode changeMode);
        virtual void ObjectValueDescriptorReassigned(Object* object);
        virtual void ObjectInfoChanged(Object* object);
        virtual void ObjectDatabaseIdChanged(Object* object, bool changedDuringWrite);
        virtual void ObjectRecallStarted(Object* object);
        virtual void ObjectRecallCompleted(Object* object);
        virtual void ObjectChildAboutToChange(Object* object, int32_t index, Object* currentChild);
        virtual void ObjectChildChanged(Object* object, int32_t index, Object* replacedChild);
        virtual void ObjectChildAdded(Object* object, int32_t firstIndex, int32_t count);
        virtual void ObjectChildRemoved(Object* object, int32_t firstIndex, int32_t count);

        /** newPositions[i] is the new index of the child that was at index i. */
        virtual void ObjectChildRearranged(Object* object, const std::vector<int32_t>& newPositions);
    };

    /** Objects whose listener lists hold removed (null) entries, compacted when the tree's
        outermost broadcast ends.
    */
    using DeferredListenerCleanup = std::set<Object*>;

    Object();

    /** Frees the listener list, never the listeners. Implementations call NotifyDeleted first. */
    ~Object() override;

    //==============================================================================
    // The tree.
    virtual bool IsAttached() = 0;
    virtual int64_t GetID();
    virtual void SetName(const char* name) = 0;
    virtual const char* GetName() = 0;
    virtual std::string GetFullPath() = 0;

    /** A readable path from below upTo (null: the whole way up) down to this object, for example
        "Tracks: 1: Lead: Volume".
    */
    virtual std::string GetDisplayPath(Object* upTo) = 0;
    virtual Object* GetParent();

    // The sound database.
    virtual const int32_t* GetDatabaseTypes() = 0;
    virtual Poco::UUID GetDatabaseUuid() = 0;
    virtual int64_t GetDatabaseRowId();
    virtual Poco::UUID GetCopiedFromDatabaseUuid();
    virtual int64_t GetCopiedFromDatabaseRowId();
    virtual void SetCopiedFromDatabaseUuid(const Poco::UUID& uuid);
    virtual int64_t WriteToDatabase(int64_t rowId, const Poco::UUID* uuid) = 0;
    virtual bool CopyFromDatabase(int64_t rowId, ChangeMode changeMode) = 0;

    /** Stores this object (counted) into the reference and returns it; an alias answers its target. */
    virtual boost::intrusive_ptr<Object> GetResolvedObject(boost::intrusive_ptr<Object>& reference);

    // Children.
    virtual int32_t GetNumChildren() = 0;

    /** The first non-null child whose name equals the name byte for byte, or null. */
    virtual Object* FindChild(const char* name);
    virtual Object* GetChild(int32_t index) = 0;

    /** Resolves a path relative to this object: components are separated by "|" (empty ones are
        ignored) and ".." goes to the parent. Null as soon as a step finds nothing, and for a path
        with a NUL byte in it.
    */
    virtual Object* FindObjectByPath(const std::string& path);
    virtual int32_t IndexOfChildNamed(const char* name);
    virtual int32_t IndexOfChild(Object* child);
    virtual bool HasDynamicChildren() = 0;
    virtual bool CanCreateChild();
    virtual const char* GetChildStorageTypeName() = 0;
    virtual bool CanCreateType(const char* storageTypeName) = 0;
    virtual int32_t CreateChild(int32_t index, int32_t count, ChangeMode changeMode) = 0;
    virtual bool DeleteChild(int32_t index, int32_t count, ChangeMode changeMode) = 0;
    virtual void RearrangeChild(const std::vector<int32_t>& newPositions, ChangeMode changeMode) = 0;

    // Counted references (boost::intrusive_ptr); a server object ignores them. They count through
    // RetainReference and ReleaseReference, so that a class's own Release (an EQ's, which gives back
    // its cost) never runs when a reference to it is dropped.
    void Retain() { RetainReference(); }
    void Release() { ReleaseReference(); }
    virtual int32_t GetReferenceCount();

    // The value.
    virtual ParameterDescriptor* GetParameterDescriptor() = 0;
    virtual bool HasValue() = 0;
    virtual Value GetValue() = 0;
    virtual void SetValue(const Value& value, ChangeMode changeMode) = 0;
    virtual void SetValueByRelativeSteps(int32_t steps, bool coarseChange, ChangeMode changeMode) = 0;
    virtual void SuggestValue(const Value& value) = 0;
    virtual bool IsValueEditable() = 0;
    virtual bool ReadFromBufferUndoable(const std::string& buffer) = 0;
    virtual bool RecallDefaultSettingsUndoable() = 0;
    virtual void CollectModulationTargets(std::vector<boost::intrusive_ptr<Object>>& targets) = 0;
    virtual std::string GetValueAsText(const Value& value) = 0;

    // Listeners.
    /** Adds a listener once; adding it again does nothing. */
    virtual void AddListener(Listener* listener);

    /** Removes a listener; during a broadcast the entry is only marked and removed afterwards. */
    virtual void RemoveListener(Listener* listener);

    virtual UndoManagerBase* GetUndoManager() = 0;
    virtual void SetValueDirect(const Value& value, ChangeMode changeMode) = 0;

    // Hooks by which a parent hears of its children; they do nothing here.
    virtual void ChildValueAboutToChange(Object* child, const Value& newValue);
    virtual void ChildValueChanged(Object* child, ChangeMode changeMode);
    virtual void ChildrenAdded(int32_t firstIndex, int32_t count);
    virtual void ChildrenAboutToBeRemoved(int32_t firstIndex, int32_t count);
    virtual void ChildrenRemoved(int32_t firstIndex, int32_t count);
    virtual void ChildrenRearranged(const std::vector<int32_t>& newPositions);

    // What implementations provide for the operations above.
    virtual void StoreValue(const Value& value) = 0;
    virtual Object* GetChildAt(int32_t index) = 0;

    /** Takes a run of children out (deleting them when asked), limited to the children that exist. */
    virtual void DetachChildren(int32_t index, int32_t count, bool deleteChildren) = 0;

    // The notification state shared by the objects of one tree.
    virtual void AdjustNotificationDepth(int32_t delta) = 0;
    virtual int32_t GetNotificationDepth() = 0;
    virtual Listener* GetNotificationPublisher() = 0;
    virtual std::mutex& GetListenerMutex() = 0;
    virtual DeferredListenerCleanup& GetDeferredListenerCleanup() = 0;

    //==============================================================================
    /** False for a null name and for a name holding "|" or a line feed; the empty name is valid. */
    static bool IsValidName(const char* name);

    /** Renames and tells the listeners, when the name differs. The text must outlive the object. */
    void SetNameIfChanged(const char* name);

    /** Appends one child (CreateChild at the end, in the given change mode) and returns it; null
        when none was created.
    */
    Object* CreateChildAt(ChangeMode changeMode);

    /** This object when it is storable, else its nearest storable ancestor, else null. */
    Object* FindStorableAncestor();

    /** True when other is a strict ancestor of this object. */
    bool IsDescendantOf(Object* other);

    bool HasDatabaseUuid();

    /** The database UUID while the object has a row, otherwise the UUID it was copied from. */
    Poco::UUID GetEffectiveDatabaseUuid();

    bool IsModulatable();

    /** The current value as text, with or without its unit. */
    std::string GetValueAsString(bool withUnit);

    /** The value's text and unit: "50%" for the unit "%", "12 dB" for any other unit. */
    std::string GetValueTextWithUnit(const Value& value);

    /** Marks this object and all its ancestors as handed to a client; never undone. */
    void MarkPublished();
    bool IsPublished() const { return published.load(std::memory_order_relaxed); }
    bool IsEnabled() const { return enabled.load(); }

    /** Tells the parent's hook, then the listeners, that the value is about to change. */
    void BeginValueChange(const Value& newValue);

    /** Tells the parent's hook, then the listeners, that the value changed. */
    void EndValueChange(ChangeMode changeMode);

    /** Removes a run of children through DetachChildren, with the hooks and the notification
        around it; a run reaching beyond the end stops at the last child. False (and nothing told)
        for an empty run or a start out of range.
    */
    bool RemoveChildren(int32_t index, int32_t count, bool deleteChildren);

    // The broadcasts, one per listener callback.
    void NotifyEnablementChanged();
    void NotifyRenamed();
    void NotifyValueAboutToChange();
    void NotifyValueChanged(ChangeMode changeMode);
    void NotifyValueDescriptorReassigned();
    void NotifyInfoChanged();
    void NotifyDatabaseIdChanged(bool changedDuringWrite);
    void NotifyRecallStarted();
    void NotifyRecallCompleted();
    void NotifyChildAboutToChange(int32_t index, Object* currentChild);
    void NotifyChildChanged(int32_t index, Object* replacedChild);
    void NotifyChildAdded(int32_t firstIndex, int32_t count);
    void NotifyChildRemoved(int32_t firstIndex, int32_t count);
    void NotifyChildRearranged(const std::vector<int32_t>& newPositions);

    /** Tells the listeners that the object goes, then drops them all; every implementation's
        destructor calls it. The publisher hears of the deletion once, though a class may tell of it
        before its base does.
    */
    void NotifyDeleted();

    /** The same for an object that lives on (a proxy whose original went away). */
    void NotifyDeletedDeferred();

    void RemoveAllListeners();

    /** True for the names left out of display paths ("Object", "Filter Matrix"). */
    static bool IsHiddenPathComponent(const char* name);

    /** ": ", between the components of a display path. */
    static const std::string& GetDisplayPathSeparator();

protected:
    /** What Retain and Release count; nothing here. */
    virtual void RetainReference();
    virtual void ReleaseReference();

    /** The full path by the rule above, for implementations of GetFullPath. */
    std::string BuildFullPath();

    /** The display path by the rule of GetDisplayPath, for its implementations. */
    std::string BuildDisplayPath(Object* upTo);

    std::atomic<bool> published{false};
    std::atomic<bool> enabled{true}; // a proxy's is written by its client's thread, read by any
    Object* parent = nullptr;        // a server object's changes under the current-object map's lock
    int64_t id = 0;                  // set by the implementation
    std::unique_ptr<std::vector<Listener*>> listeners;

private:
    /** Tells the listeners, then the publisher unless told not to; true when the publisher heard it. */
    template <typename Callback> bool Broadcast(Callback callback, bool toPublisher = true);

    void DropListeners();
    static void CompactDeferredListeners(DeferredListenerCleanup& cleanup);

    bool deletionPublished = false; // the deleting thread's own

    Object(const Object&) = delete;
    Object& operator=(const Object&) = delete;
};

/** The hooks of boost::intrusive_ptr<Object>. */
inline void intrusive_ptr_add_ref(Object* object)
{
    object->Retain();
}

inline void intrusive_ptr_release(Object* object)
{
    object->Release();
}

} // namespace Corvane
